// The voice prompt table and its derived names.
#include "PromptTable.h"

#include <stdexcept>

#include "FileNames.h"

// Turns a prompt position, counted from 1, into the file names derived from it. One array holds
// the stored names, and each function rejects a bad position before a name is built. The entries'
// order is the numbering itself: inserting or moving one shifts the positions of its neighbours.
const std::array<std::string_view, kPromptCount> PromptNames = {
    "After.ogg",     "50.ogg",          "80.ogg",         "100.ogg",         "200.ogg",
    "300.ogg",       "400.ogg",         "500.ogg",        "600.ogg",         "700.ogg",
    "800.ogg",       "Meters.ogg",      "Arrive.ogg",     "TurnRight.ogg",   "2ndLeft.ogg",
    "2ndRight.ogg",  "3rdLeft.ogg",     "3rdRight.ogg",   "AhExit.ogg",      "AhExitLeft.ogg",
    "AhExitRight.ogg", "AhFerry.ogg",   "AhKeepLeft.ogg", "AhKeepRight.ogg", "AhLeftTurn.ogg",
    "AhRightTurn.ogg", "AhUTurn.ogg",   "BearLeft.ogg",   "BearRight.ogg",   "Charge.ogg",
    "Depart.ogg",    "KeepLeft.ogg",    "KeepRight.ogg",  "LnLeft.ogg",      "LnRight.ogg",
    "MwEnter.ogg",   "MwExit.ogg",      "MwExitLeft.ogg", "MwExitRight.ogg", "RbBack.ogg",
    "RbCross.ogg",   "RbExit1.ogg",     "RbExit2.ogg",    "RbExit3.ogg",     "RbExit4.ogg",
    "RbExit5.ogg",   "RbExit6.ogg",     "RbLeft.ogg",     "RbRight.ogg",     "RoadEnd.ogg",
    "SharpLeft.ogg", "SharpRight.ogg",  "Straight.ogg",   "TakeFerry.ogg",   "Then.ogg",
    "TryUTurn.ogg",  "TurnLeft.ogg",    "UTurn.ogg",      "Yards.ogg",
};

// Stops 0 and 60 alike before k - 1 can index outside the array.
static void CheckPosition(int k) {
  if (k < 1 || k > kPromptCount) throw std::out_of_range("prompt position out of range");
}

std::string OggName(int k) {
  CheckPosition(k);
  return std::string(PromptNames[k - 1]);
}

// Has no check of its own, because OggName throws first for a bad k.
std::string WavName(int k) { return ChangeFileExt(OggName(k), ".wav"); }

std::string NumberedName(int k) {
  CheckPosition(k);
  // Only one digit needs padding: 9 gives "09.wav", 10 gives "10.wav".
  return (k < 10 ? "0" : "") + std::to_string(k) + ".wav";
}
