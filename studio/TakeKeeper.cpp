// The fate of a take: the rules, in the order the window applies them.
#include "TakeKeeper.h"

// Decides whether an ended take replaces the prompt's file, and gathers what the window has to say
// about it. End first turns the way the take ended into a mark and a reason, then either drops the
// take or sets the earlier one aside and commits. The take is destroyed before the row is read
// again, and that fresh row decides the status line and the next selection. Delete and Undo work
// on the same folder, clearing the prompt's notes and refreshing its row.
TakeVerdict TakeKeeper::End(int k, std::unique_ptr<Take> take, const EndedTake& ended,
                            const PrepareOptions& prepare, bool onwards) {
  TakeVerdict verdict;
  const std::string name = folder_.Row(k).fileName;
  const TakeEnd how = ended.how;
  std::string mark;
  std::string reason = ended.why;
  if (how == TakeEnd::Limit) mark = kMarkTooLong;
  if (how == TakeEnd::WriteFailed) reason = take->WriteError();
  if (how == TakeEnd::WriteFailed || how == TakeEnd::SourceFailed) mark = kMarkInterrupted;
  // Comes before the length check below, which so measures the shortened take. At 48000 Hz, with
  // the sound ending at frame 96000, 14400 frames of silence stay and 110400 are kept.
  if (how == TakeEnd::SpeechEnded)
    take->Shorten(ended.soundEnd + static_cast<int64_t>(kKeptEndSilence * take->Rate()));

  // Empty means the take is to be kept; otherwise it holds the reason for dropping it. A take the
  // user discarded is reported as such even if it is also short or silent.
  std::string dropped;
  if (how == TakeEnd::Discarded)
    dropped = Fill(Tr("Registrazione di %1 scartata."), {name});
  else if (take->Seconds() < kShortestKeptSeconds || ended.tooShort)
    dropped = Fill(Tr("Registrazione di %1 troppo corta: scartata."), {name});
  else if (!ended.hasSound)
    dropped = Fill(Tr("Registrazione di %1 senza suono: scartata."), {name});
  std::string failure;
  if (dropped.empty()) {
    // The new take is complete on the disk: it is kept even when the
    // earlier one cannot be set aside, and the user is told.
    std::string previousError;
    // Has to come before Commit, which renames the new file over the earlier one.
    const bool previousKept = folder_.KeepPrevious(k, previousError);
    if (take->Commit(prepare)) {
      verdict.kept = true;
      const bool prepared = (prepare.trim || prepare.normalize) && take->PrepareError().empty();
      // The measures live inside the take, so they are handed over before it is reset below.
      folder_.SetTakeNotes(k, mark, prepared ? &take->RawMeasure() : nullptr);
      if (!previousKept)
        verdict.warning = Fill(Tr("La registrazione precedente di %1 non si è potuta conservare: %2"),
                               {name, previousError});
      if (!take->PrepareError().empty())
        verdict.warning = Fill(Tr("%1 è stata salvata com'era, senza rifilarla né uniformarne il volume: %2"),
                               {name, take->PrepareError()});
    } else {
      // Copied, because the take is gone by the time the verdict uses it.
      failure = take->Error();
    }
  } else {
    take->Abandon();
    if (folder_.Row(k).HasTake()) dropped += Tr(" Resta la registrazione precedente.");
  }
  // Destroying the take removes any hidden file still there before the row is refreshed.
  take.reset();
  if (verdict.kept) folder_.RefreshRow(k);
  // Fetched after the refresh, so the problems are those of the file just saved. When there are
  // some, the selection stays on this prompt.
  const StudioRow& row = folder_.Row(k);
  if (verdict.kept && row.HasProblems()) {
    verdict.select = k;
    verdict.status = name + ": " + row.Advice();
    verdict.problem = true;
  } else if (verdict.kept) {
    const int next = onwards ? folder_.NextWithoutGoodTake(k) : folder_.NextWithoutTake(k);
    // A result of 0 or less means there is no prompt to move on to, and the selection stays.
    verdict.select = next > 0 ? next : k;
    verdict.status = Fill(Tr("%1 registrata: ok."), {name});
  } else {
    verdict.select = k;
    verdict.status = dropped;
    // A discard the user asked for is no problem. When saving failed, `dropped` is empty and the
    // message goes into `error` instead.
    verdict.problem = !dropped.empty() && how != TakeEnd::Discarded;
  }
  // Added on a new line to a warning already set, so an interrupted take can report both.
  if (how == TakeEnd::WriteFailed || how == TakeEnd::SourceFailed)
    verdict.warning += std::string(verdict.warning.empty() ? "" : "\n") + Tr("La registrazione si è interrotta: ") + reason +
                      (verdict.kept ? Tr(" La parte registrata è stata salvata.")
                                    : Tr(" La registrazione è stata scartata."));
  if (!failure.empty()) verdict.error = Tr(kSaveFailed) + failure;
  return verdict;
}

// The deletion is tried only after the take has been set aside, so a failure there leaves it in
// place.
bool TakeKeeper::Delete(int k, std::string& error) {
  // The take stays as the previous one, for "Ripristina precedente".
  const bool deleted = folder_.KeepPrevious(k, error) && folder_.Delete(k, error);
  folder_.SetTakeNotes(k, {});
  folder_.RefreshRow(k);
  return deleted;
}

// The notes described the take that was replaced, so they are cleared, but only once the previous
// one is back.
bool TakeKeeper::Undo(int k, std::string& error) {
  if (!folder_.RestorePrevious(k, error)) return false;
  folder_.SetTakeNotes(k, {});
  folder_.RefreshRow(k);
  return true;
}
