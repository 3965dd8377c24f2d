// The recording studio without its sound: the folder of recordings, its 59
// rows with their measures and problems, the takes written into it, imported
// or deleted. Plain C++ on the recordings routines, so every rule here runs
// in a test without a sound server.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Recordings.h"
#include "SoundFiles.h"
#include "TakeFile.h"

// The marks of a take that did not end as asked, kept in Italian and shown
// through the catalogue.
inline constexpr char kMarkInterrupted[] = N_("interrotta");
inline constexpr char kMarkTooLong[] = N_("troppo lunga");

// A problem of a take in the studio's words: "troppo bassa", "distorta",
// "silenzio all'inizio" (the measure says at which end the silence is).
std::string ProblemWords(Problem problem, const RecordingMeasure& measure);

// One row of the studio's table.
struct StudioRow {
  int position = 0;        // 1..59
  std::string fileName;    // in the folder's scheme ("After.wav" or "01.wav")
  std::string path;
  RecordingMeasure measure;
  std::vector<Problem> problems;  // Missing alone when there is no take
  // What went wrong while the take was recorded (kMarkInterrupted,
  // kMarkTooLong); empty for a take that ended as asked.
  std::string mark;

  bool onDisk = false;  // a file has the prompt's name, whatever it holds

  // A readable sound file has the prompt's name.
  bool HasTake() const { return measure.present && measure.readable; }
  // A file has the prompt's name but is no sound file that can be read.
  bool Unreadable() const { return onDisk && !HasTake(); }
  // Why it cannot be read.
  std::string UnreadableReason() const;
  // A take with at least one problem.
  bool HasProblems() const { return HasTake() && (!problems.empty() || !mark.empty()); }
  // "mancante", "illeggibile: <why>", "ok", or the mark and the problems'
  // words joined by ", ", in the interface's language.
  std::string State() const;
  // What is wrong with the take, in words a speaker acts on; empty when
  // nothing is.
  std::string Advice() const;
  // Where the sound starts and ends, in seconds from the start of the take
  // (the silence measured at either end left out); end <= start when the
  // take holds no sound.
  double SoundStart() const { return measure.leadingSilence; }
  double SoundEnd() const { return measure.duration - measure.trailingSilence; }
};

// The studio's folder and its 59 rows.
class StudioFolder {
 public:
  // Opens `folder`: the scheme of the recordings already there (the set a
  // create run would find, or the one with more recordings; the named
  // scheme for a folder without any), and every row measured.
  void Open(const std::string& folder);
  bool IsOpen() const { return !folder_.empty(); }
  const std::string& Folder() const { return folder_; }  // ends with '/'
  RecordingScheme Scheme() const { return scheme_; }
  const StudioRow& Row(int position) const { return rows_[static_cast<size_t>(position - 1)]; }

  // Measures every row again.
  void Refresh();
  // Measures the row of `position` again (its take changed) and judges every
  // row again against the set's median loudness, which may have moved.
  void RefreshRow(int position);
  // What the session knows of the take of `position` beyond its file: the
  // mark of a take that did not end as asked, and the measures of the take
  // as recorded when the file holds its prepared copy (the row is judged on
  // those). They stay until set again (a new take, an import, a deletion)
  // or another folder is opened; RefreshRow shows them.
  void SetTakeNotes(int position, const std::string& mark, const RecordingMeasure* recorded = nullptr);

  // The first prompt after `position` (wrapping around, `position` itself
  // last) without a take; 0 when all 59 have one. After(0) is the first
  // prompt without a take.
  int NextWithoutTake(int position) const;
  // The same for a good take: the first prompt after `position` without a
  // take, or whose take has a problem or cannot be read.
  int NextWithoutGoodTake(int position) const;
  int Recorded() const;      // rows with a take
  int WithProblems() const;  // rows with a take that has problems
  // "<k> di 59 frasi registrate, <p> con problemi", in the interface's language.
  std::string Summary() const;

  // The path a take of `position` is written to, in the folder's scheme.
  std::string TakePath(int position) const;
  // Starts a take of `position`; `sink` null for the file sink.
  std::unique_ptr<Take> StartTake(int position, int rate, int channels,
                                  std::unique_ptr<TakeSink> sink = nullptr) const;
  // Any sound file libsndfile reads becomes the take of `position`: a 16-bit
  // WAV at its own rate and channels, prepared as `options` ask. False with
  // the reason; the earlier take is then unchanged.
  bool Import(int position, const std::string& source, const PrepareOptions& options,
              std::string& error);
  // Removes the take of `position`. False with the reason.
  bool Delete(int position, std::string& error);

  // The previous take of each prompt: one level, in a hidden folder inside
  // the recordings folder. KeepPrevious makes the file now at the prompt's
  // name (whatever it holds) the previous take, leaving it in place; true
  // when there is nothing to keep. RestorePrevious puts the previous take
  // back byte for byte, and what it displaces becomes the previous take.
  static constexpr const char* kPreviousFolder = ".precedenti";
  std::string PreviousPath(int position) const;
  bool HasPrevious(int position) const;
  bool KeepPrevious(int position, std::string& error) const;
  bool RestorePrevious(int position, std::string& error) const;

 private:
  void Judge();
  void MeasureRow(int position);

  std::string folder_;
  RecordingScheme scheme_ = RecordingScheme::Named;
  std::array<StudioRow, kPromptCount> rows_{};
  // Measures of takes as recorded, for rows whose file is a prepared copy.
  std::array<RecordingMeasure, kPromptCount> recorded_{};
  std::array<bool, kPromptCount> hasRecorded_{};
};

