// A voice pack opened in the studio, without the window: its 59 prompts
// decoded into a folder of the session's own so that they read as takes,
// the prompts replaced since, and the pack written again with them. Plain
// C++ on the replace routine; opening may run on a thread of its own.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "PromptReplace.h"
#include "Recordings.h"

class PackSession {
 public:
  PackSession() = default;
  ~PackSession();  // the decoded prompts go with the session
  PackSession(const PackSession&) = delete;
  PackSession& operator=(const PackSession&) = delete;
  // Closes this session and takes over `other`'s pack; `other` is left closed.
  PackSession& operator=(PackSession&& other) noexcept;

  // Reads the pack at `packPath` and decodes each prompt into `scratch`
  // (made, and emptied first) as a WAV named for its prompt. `decoded` is
  // called with each position once its prompt is there; `stop` is asked
  // before each prompt and, when it says so, the opening ends there, false
  // with `error` empty. On any failure nothing is left in `scratch`. Touches
  // nothing but this session and `scratch`.
  bool Open(const std::string& packPath, const std::string& scratch, std::string& error,
            const std::function<void(int position)>& decoded = {}, const std::function<bool()>& stop = {});
  bool IsOpen() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  const std::string& Scratch() const { return scratch_; }  // ends with '/'

  // The prompts replaced since the pack was opened or saved.
  const std::set<int>& Replaced() const { return replaced_; }
  void MarkReplaced(int position) { replaced_.insert(position); }

  // Replaced prompts outlive the scratch folder, which the next start
  // clears: each is copied into `keepFolder` (made when needed) with a
  // record naming the pack, until the pack is saved or closed without them.
  void SetKeepFolder(const std::string& keepFolder) { keep_ = keepFolder; }
  // Copies the replaced prompt `position` there. False with the reason.
  bool KeepReplaced(int position, std::string& error);
  // What an earlier session kept in `keepFolder`: the pack's path and the
  // positions of its replaced prompts (each a WAV named for its prompt
  // there). False when nothing is kept.
  static bool FindKept(const std::string& keepFolder, std::string& packPath, std::set<int>& positions);
  // Takes the kept prompts of `keepFolder` as this session's replacements.
  bool TakeKept(const std::set<int>& positions, std::string& error);
  // Forgets what is kept (saved, or dropped by the user).
  void DropKept();

  // Writes the pack with every replaced prompt to `outPath`, the new takes
  // trimmed and levelled as `prepare` asks, levelled to the median loudness
  // of the prompts that stay, as the replace command does. Runs the encoder
  // through the process runner. False with one line in `error`.
  bool Save(const std::string& outPath, const PrepareOptions& prepare, std::string& error);

  // Removes the decoded prompts and forgets the pack.
  void Close();

 private:
  std::string path_;
  std::string scratch_;
  std::set<int> replaced_;
  std::string keep_;
};
