// The stages' progress list and messages on the console: progress lines on
// standard error, messages as "parlanda-cli: <text>" lines.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UiSeams.h"
#include "Usage.h"

class RunnerHost;

// Prefix of every line the program writes about a failure.
inline constexpr char kProgramName[] = "parlanda-cli";

// One line on standard error per line of the list. On a terminal a replaced
// line (a counter such as "Creazione file ogg 12/59") is rewritten in place.
// Elsewhere each line is printed once it is final, when the next one is
// added or the progress ends, so a counter prints only its last value.
class ConsoleProgress final : public ProgressList {
 public:
  ConsoleProgress(bool quiet, bool terminal) : quiet_(quiet), terminal_(terminal) {}

  void Add(const std::string& line) override;
  void ReplaceLast(const std::string& line) override;
  void Refresh() override {}
  // Lines already printed stay; the list starts again below them.
  void Clear() override;

  // Prints what is still held back and ends a line left open, so that the
  // next output starts on a line of its own. Progress may go on afterwards.
  void Finish();
  // The last line of the list; empty when there is none.
  const std::string& LastLine() const { return last_; }

 private:
  bool quiet_;
  bool terminal_;
  std::string last_;
  std::size_t shownWidth_ = 0;       // terminal: bytes of the line left open
  bool open_ = false;                // terminal: a line is shown without its newline
  std::optional<std::string> held_;  // elsewhere: the last line, not yet printed
};

// A box becomes a line: failures and warnings as "parlanda-cli: <text>" on
// standard error (also when quiet), the assembly stage's "cancellato<k>"
// notes as one counting progress line, "Eliminazione file ogg <k>/59".
// Nothing is shown once the job is being stopped by a signal: what the
// stages report then is the stop itself.
class ConsoleMessages final : public Messages {
 public:
  ConsoleMessages(ConsoleProgress& progress, const RunnerHost& host)
      : progress_(progress), host_(host) {}

  void ShowMessage(const std::string& text) override;
  // There is nobody to ask. A dialog with one OK button is a message of its
  // type and is answered OK; a Yes/No question is answered No, the answer
  // that leaves things as they are (no flow run here asks one).
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                          TMsgDlgButtons buttons) override;

  // The tool's own line, as it wrote it, below the failure line.
  void ToolErrorLine(const std::string& line) override;
  // Paths to show as the user gave them: each `absolute` (a file, or a
  // folder ending with '/') at the start of a path in a line becomes `given`.
  void ShowPathsAs(const std::vector<std::pair<std::string, std::string>>& shown) { shown_ = shown; }
  // `text` with the paths shown as the user gave them.
  std::string AsGiven(const std::string& text) const;
  // Prints a failure line after the progress so far.
  void Fail(const std::string& text);
  // True once a failure line has been printed.
  bool Reported() const { return reported_; }

 private:
  ConsoleProgress& progress_;
  const RunnerHost& host_;
  bool reported_ = false;
  std::vector<std::pair<std::string, std::string>> shown_;
};
