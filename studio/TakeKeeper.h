// What becomes of a take once it has ended: kept (marked when it did not end
// as asked), dropped as too short or without sound, or thrown away; the
// earlier take set aside as the previous one; a take deleted, and the
// previous one put back. Plain C++ on the folder and the take file, so every
// rule runs in a test that feeds it ended takes, without a sound server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "StudioFolder.h"
#include "TakeFile.h"

inline constexpr char kSaveFailed[] = N_("Impossibile salvare la registrazione: ");

// How a take ended.
enum class TakeEnd { Asked, Discarded, Limit, SpeechEnded, WriteFailed, SourceFailed };

// What the recorder knew of the take when it ended.
struct EndedTake {
  TakeEnd how = TakeEnd::Asked;
  bool hasSound = false;   // any window was sound by the silence rule
  int64_t soundEnd = 0;    // frames, where the last sound ended
  std::string why;         // the source's own reason, when it failed
  bool tooShort = false;   // its sound is too short to be a phrase
};

// What the window shows once the take has been dealt with.
struct TakeVerdict {
  bool kept = false;      // the take is the prompt's file now
  std::string status;     // the line under the table
  bool problem = false;   // that line tells of a problem
  int select = 0;         // the prompt to select next
  std::string warning;    // a box to show first: the take stopped by itself, or was kept with a loss
  std::string error;      // a box: the take could not be saved
};

class TakeKeeper {
 public:
  // A take shorter than this, or without sound, never replaces an earlier one.
  static constexpr double kShortestKeptSeconds = 0.3;
  // Of the silence that ended a take, this much stays in it.
  static constexpr double kKeptEndSilence = 0.3;

  explicit TakeKeeper(StudioFolder& folder) : folder_(folder) {}

  // Decides the fate of `take` (of prompt `position`), which ended as
  // `ended` says: commits it (prepared as `prepare` asks) or abandons it.
  // With `onwards`, a good take moves the selection to the next prompt
  // without a good take (the continuous mode); otherwise to the next one
  // without any take.
  TakeVerdict End(int position, std::unique_ptr<Take> take, const EndedTake& ended,
                  const PrepareOptions& prepare, bool onwards = false);

  // Removes the take of `position`, kept as the previous one. False with the reason.
  bool Delete(int position, std::string& error);
  // Puts the previous take of `position` back. False with the reason.
  bool Undo(int position, std::string& error);

 private:
  StudioFolder& folder_;
};
