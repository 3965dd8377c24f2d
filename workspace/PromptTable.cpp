// The voice prompt table and its derived names.
#include "PromptTable.h"

#include <stdexcept>

#include "Workspace.h"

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

// What each prompt says, in Italian (UTF-8), in pack order; PromptPhrases[0] is position 1.
const std::array<std::string_view, kPromptCount> PromptPhrases = {
    "dopo",                                      // After
    "cinquanta",                                 // 50
    "ottanta",                                   // 80
    "cento",                                     // 100
    "duecento",                                  // 200
    "trecento",                                  // 300
    "quattrocento",                              // 400
    "cinquecento",                               // 500
    "seicento",                                  // 600
    "settecento",                                // 700
    "ottocento",                                 // 800
    "metri",                                     // Meters
    "sei arrivato a destinazione",               // Arrive
    "svolta a destra",                           // TurnRight
    "prendi la seconda a sinistra",              // 2ndLeft
    "prendi la seconda a destra",                // 2ndRight
    "prendi la terza a sinistra",                // 3rdLeft
    "prendi la terza a destra",                  // 3rdRight
    "più avanti, prendi l'uscita",               // AhExit
    "più avanti, prendi l'uscita a sinistra",    // AhExitLeft
    "più avanti, prendi l'uscita a destra",      // AhExitRight
    "più avanti, prendi il traghetto",           // AhFerry
    "più avanti, mantieni la sinistra",          // AhKeepLeft
    "più avanti, mantieni la destra",            // AhKeepRight
    "più avanti, svolta a sinistra",             // AhLeftTurn
    "più avanti, svolta a destra",               // AhRightTurn
    "più avanti, fai inversione a U",            // AhUTurn
    "tieniti a sinistra",                        // BearLeft
    "tieniti a destra",                          // BearRight
    "strada a pedaggio",                         // Charge
    "partenza: segui il percorso",               // Depart
    "mantieni la sinistra",                      // KeepLeft
    "mantieni la destra",                        // KeepRight
    "usa la corsia di sinistra",                 // LnLeft
    "usa la corsia di destra",                   // LnRight
    "entra in autostrada",                       // MwEnter
    "esci dall'autostrada",                      // MwExit
    "esci dall'autostrada a sinistra",           // MwExitLeft
    "esci dall'autostrada a destra",             // MwExitRight
    "alla rotonda, torna indietro",              // RbBack
    "alla rotonda, prosegui dritto",             // RbCross
    "alla rotonda, prendi la prima uscita",      // RbExit1
    "alla rotonda, prendi la seconda uscita",    // RbExit2
    "alla rotonda, prendi la terza uscita",      // RbExit3
    "alla rotonda, prendi la quarta uscita",     // RbExit4
    "alla rotonda, prendi la quinta uscita",     // RbExit5
    "alla rotonda, prendi la sesta uscita",      // RbExit6
    "alla rotonda, svolta a sinistra",           // RbLeft
    "alla rotonda, svolta a destra",             // RbRight
    "alla fine della strada",                    // RoadEnd
    "svolta stretta a sinistra",                 // SharpLeft
    "svolta stretta a destra",                   // SharpRight
    "prosegui dritto",                           // Straight
    "prendi il traghetto",                       // TakeFerry
    "poi",                                       // Then
    "appena possibile, fai inversione a U",      // TryUTurn
    "svolta a sinistra",                         // TurnLeft
    "fai inversione a U",                        // UTurn
    "iarde",                                     // Yards
};

static void CheckPosition(int k) {
  if (k < 1 || k > kPromptCount) throw std::out_of_range("prompt position out of range");
}

std::string OggName(int k) {
  CheckPosition(k);
  return std::string(PromptNames[k - 1]);
}

std::string WavName(int k) { return ChangeFileExt(OggName(k), ".wav"); }

std::string NumberedName(int k) {
  CheckPosition(k);
  return (k < 10 ? "0" : "") + std::to_string(k) + ".wav";
}

std::string PromptPhrase(int k) {
  CheckPosition(k);
  return std::string(PromptPhrases[k - 1]);
}
