// The studio's folder, its rows and its takes.
#include "StudioFolder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "PromptTable.h"
#include "SystemReason.h"
#include "Workspace.h"

// Each prompt has a row here, tied to a take in the open folder. Open settles how takes are named,
// then Refresh measures the files and Judge turns the measures into problems, which State and
// Advice put into words. Judge goes over all the rows each time, because loudness is judged
// against their common median. Import, Delete, KeepPrevious and RestorePrevious work on files
// alone: the rows show the change only after RefreshRow or Refresh.
std::string ProblemWords(Problem problem, const RecordingMeasure& measure) {
  switch (problem) {
    case Problem::Missing: return Tr("mancante");
    case Problem::Unreadable: return Tr("illeggibile");
    case Problem::LowRate: return Tr("frequenza troppo bassa");
    case Problem::Channels: return Tr("più di due canali");
    case Problem::Clipping: return Tr("distorta");
    case Problem::Quiet: return Tr("troppo bassa");
    case Problem::Loudness: return Tr("volume diverso");
    case Problem::Silence: {
      const bool start = measure.leadingSilence > kSilenceAllowedSeconds;
      const bool end = measure.trailingSilence > kSilenceAllowedSeconds;
      if (start && end) return Tr("silenzio all'inizio e alla fine");
      return end ? Tr("silenzio alla fine") : Tr("silenzio all'inizio");
    }
  }
  return {};
}

std::string StudioRow::UnreadableReason() const {
  if (!measure.present) return Tr("file troppo piccolo per essere un file audio");
  // The library's own reason (in English) adds nothing a speaker acts on.
  return Tr("non è un file audio leggibile");
}

// The order of the tests counts: an unreadable file is told before a missing take, and "ok" needs
// both no problems and no mark. Clipping and Quiet without a mark read "distorta, troppo bassa".
std::string StudioRow::State() const {
  if (Unreadable()) return Fill(Tr("illeggibile: %1"), {UnreadableReason()});
  if (!HasTake()) return Tr("mancante");
  if (problems.empty() && mark.empty()) return Tr("ok");
  // Marks are stored untranslated and go through the catalogue only when shown; Advice compares
  // them in their stored form.
  std::string text = mark.empty() ? std::string() : Tr(mark.c_str());
  for (Problem problem : problems) {
    if (!text.empty()) text += ", ";
    text += ProblemWords(problem, measure);
  }
  return text;
}

// Gives one piece of advice for the mark and one for each problem, joined by "; ". Silence can
// give two, one for each end. A missing take gets an empty text, unlike in State.
std::string StudioRow::Advice() const {
  if (Unreadable()) return Fill(Tr("illeggibile: %1; registrala o importala di nuovo"), {UnreadableReason()});
  if (!HasTake()) return {};
  std::vector<std::string> lines;
  if (mark == kMarkInterrupted) lines.push_back(Tr("interrotta: registrala di nuovo"));
  if (mark == kMarkTooLong) lines.push_back(Tr("troppo lunga: fermata al limite, dilla più in breve"));
  for (Problem problem : problems) {
    switch (problem) {
      case Problem::Unreadable: break;
      case Problem::LowRate: lines.push_back(Tr("frequenza troppo bassa: scegli un altro microfono")); break;
      case Problem::Channels: lines.push_back(Tr("più di due canali: importala in mono o stereo")); break;
      case Problem::Clipping: lines.push_back(Tr("distorta: allontanati")); break;
      case Problem::Quiet: lines.push_back(Tr("troppo bassa: avvicinati al microfono o alza il volume")); break;
      case Problem::Loudness: lines.push_back(Tr("volume diverso dalle altre: parla alla stessa distanza")); break;
      case Problem::Silence:
        if (measure.leadingSilence > kSilenceAllowedSeconds)
          lines.push_back(Tr("silenzio all'inizio: parla subito dopo il tasto"));
        if (measure.trailingSilence > kSilenceAllowedSeconds)
          lines.push_back(Tr("silenzio alla fine: ferma appena hai finito"));
        break;
      case Problem::Missing: break;
    }
  }
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

// ---- StudioFolder

void StudioFolder::Open(const std::string& folder) {
  folder_ = WithSlash(folder);
  // Must come before Refresh, since TakePath builds each file name from the scheme.
  scheme_ = FindRecordingSet(folder_).scheme;
  // Marks and recorded measures speak of takes in the folder open before, so they must not be
  // carried over to this one.
  for (StudioRow& row : rows_) row.mark.clear();
  hasRecorded_.fill(false);
  Refresh();
}

std::string StudioFolder::TakePath(int position) const {
  return folder_ + (scheme_ == RecordingScheme::Named ? WavName(position) : NumberedName(position));
}

// Positions count from 1 and rows from 0. Problems are left as they were, so Judge has to follow.
void StudioFolder::MeasureRow(int k) {
  StudioRow& row = rows_[static_cast<size_t>(k - 1)];
  row.position = k;
  row.path = TakePath(k);
  row.fileName = ExtractFileName(row.path);
  row.measure = MeasureRecording(row.path);
  std::error_code ec;
  // Asked apart from the measure, which can call a file absent though it is on disk, as when it is
  // too small to be audio. An error counts as not on disk.
  row.onDisk = std::filesystem::is_regular_file(row.path, ec);
}

void StudioFolder::Judge() {
  std::vector<const RecordingMeasure*> judged;
  // Where SetTakeNotes gave a measure of the take as recorded, that one is judged in place of the
  // file's, and it enters the median too.
  for (size_t i = 0; i < rows_.size(); ++i) judged.push_back(hasRecorded_[i] ? &recorded_[i] : &rows_[i].measure);
  const double median = MedianLoudness(judged);
  for (size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].problems = RecordingProblems(*judged[i], median);
    // A row without a file is missing, whatever was recorded for it earlier.
    if (!rows_[i].measure.present) rows_[i].problems = {Problem::Missing};
  }
}

void StudioFolder::Refresh() {
  for (int k = 1; k <= kPromptCount; ++k) MeasureRow(k);
  Judge();
}

void StudioFolder::RefreshRow(int position) {
  if (position < 1 || position > kPromptCount) return;
  MeasureRow(position);
  // All rows are judged again, not just this one: a new take shifts the median and can give or
  // take away another row's Loudness problem.
  Judge();
}

// Copies the measure, so the caller's need not last; null goes back to judging the file itself.
// The row's problems change only at the next Refresh or RefreshRow.
void StudioFolder::SetTakeNotes(int position, const std::string& mark, const RecordingMeasure* recorded) {
  if (position < 1 || position > kPromptCount) return;
  const auto i = static_cast<size_t>(position - 1);
  rows_[i].mark = mark;
  hasRecorded_[i] = recorded != nullptr;
  if (recorded) recorded_[i] = *recorded;
}

// Walks forward from the position after this one and wraps round: after the last prompt comes 1.
// The given position is looked at last, so it is returned when it alone lacks a take; 0 means that
// none does.
int StudioFolder::NextWithoutTake(int position) const {
  for (int step = 1; step <= kPromptCount; ++step) {
    const int k = (position + step - 1) % kPromptCount + 1;
    if (!Row(k).HasTake()) return k;
  }
  return 0;
}

int StudioFolder::NextWithoutGoodTake(int position) const {
  for (int step = 1; step <= kPromptCount; ++step) {
    const int k = (position + step - 1) % kPromptCount + 1;
    if (!Row(k).HasTake() || Row(k).HasProblems()) return k;
  }
  return 0;
}

int StudioFolder::Recorded() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const StudioRow& r) { return r.HasTake(); }));
}

int StudioFolder::WithProblems() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const StudioRow& r) { return r.HasProblems(); }));
}

std::string StudioFolder::Summary() const {
  return Fill(Tr("%1 di %2 frasi registrate, %3 con problemi"),
              {std::to_string(Recorded()), std::to_string(kPromptCount), std::to_string(WithProblems())});
}

std::unique_ptr<Take> StudioFolder::StartTake(int position, int rate, int channels,
                                              std::unique_ptr<TakeSink> sink) const {
  // A null sink asks for the ordinary file sink.
  return std::make_unique<Take>(sink ? std::move(sink) : MakeFileSink(), TakePath(position), rate,
                                channels);
}

bool StudioFolder::Import(int position, const std::string& source, const PrepareOptions& options,
                          std::string& error) {
  return PrepareRecording(source, TakePath(position), options, error);
}

bool StudioFolder::Delete(int position, std::string& error) {
  std::error_code ec;
  // remove() also returns false when there was nothing to remove, and then leaves the error code
  // clear; that case gets words of its own.
  if (!std::filesystem::remove(TakePath(position), ec)) {
    error = ec ? SystemReason(ec) : Tr("il file non esiste");
    return false;
  }
  return true;
}


// The file name is the take's own, so there is room for one earlier take per position.
std::string StudioFolder::PreviousPath(int position) const {
  return folder_ + kPreviousFolder + "/" + ExtractFileName(TakePath(position));
}

bool StudioFolder::HasPrevious(int position) const {
  std::error_code ec;
  return std::filesystem::is_regular_file(PreviousPath(position), ec);
}

bool StudioFolder::KeepPrevious(int position, std::string& error) const {
  namespace fs = std::filesystem;
  const std::string current = TakePath(position);
  std::error_code ec;
  // With no take there is nothing to keep: that is a success, and an earlier previous take stays
  // as it is.
  if (!fs::is_regular_file(current, ec)) return true;
  ec.clear();
  fs::create_directories(folder_ + kPreviousFolder, ec);
  const std::string previous = PreviousPath(position);
  // The new copy is made under a name of its own and renamed at the end, so a copy that fails
  // halfway does not spoil the previous take already kept.
  const std::string staged = previous + ".nuova";
  // A leftover from an interrupted run would make the link fail, as the name would be taken.
  fs::remove(staged, ec);
  // A second name for the same bytes: the take stays where it is until the
  // new one takes its name. Where links are not to be had, a copy.
  fs::create_hard_link(current, staged, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(current, staged, ec);
  }
  if (!ec) fs::rename(staged, previous, ec);
  if (ec) {
    // A separate code, so that the clean-up does not overwrite the reason about to be reported.
    std::error_code ignored;
    fs::remove(staged, ignored);
    error = previous + ": " + SystemReason(ec);
    return false;
  }
  return true;
}

// Swaps the two takes by renaming: with A current and B previous, A steps aside, B becomes current
// and A becomes previous. A second call therefore undoes the first.
bool StudioFolder::RestorePrevious(int position, std::string& error) const {
  namespace fs = std::filesystem;
  const std::string current = TakePath(position);
  const std::string previous = PreviousPath(position);
  const std::string swap = previous + ".scambio";
  std::error_code ec;
  if (!fs::is_regular_file(previous, ec)) {
    error = Tr("nessuna registrazione precedente");
    return false;
  }
  // Without a current take the previous one simply moves into place, and no previous is left
  // afterwards.
  const bool hadCurrent = fs::is_regular_file(current, ec);
  // Looking for a file that is not there can set the code, which the next test would take for a
  // failed rename.
  ec.clear();
  if (hadCurrent) fs::rename(current, swap, ec);
  if (ec) {
    error = SystemReason(ec);
    return false;
  }
  fs::rename(previous, current, ec);
  if (ec) {
    std::error_code ignored;
    // The current take goes back to its name, so that a failed restore does not leave the prompt
    // without one.
    if (hadCurrent) fs::rename(swap, current, ignored);
    error = SystemReason(ec);
    return false;
  }
  if (hadCurrent) fs::rename(swap, previous, ec);
  if (ec) {
    error = SystemReason(ec);
    return false;
  }
  return true;
}
