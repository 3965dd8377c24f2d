// A voice pack made from the studio's folder with the stages of the create
// command: the recordings found and staged (prepared copies when asked),
// encoded, joined into data<N>.chk and data<N>.vif, and delivered to the
// destination. Plain C++; the encoder runs through the process runner.
#pragma once

#include <functional>
#include <string>

#include "Recordings.h"
#include "UiSeams.h"

struct VoiceRequest {
  std::string recordings;   // the folder of the 59 recordings
  std::string voice;        // the voice's name
  // The name the device shows in its menu (the .vif's first line); empty for
  // the voice's name.
  std::string menuLabel;
  std::string chkNumber = "61";
  std::string sampleRate = "16000";  // 16000 for TomTom Mobile, 22000 for GO
  std::string quality = "3";
  std::string destination;  // the folder the pack goes to
  PrepareOptions prepare;   // trimming and levelling, as create --trim --normalize
};

// The number a new voice gets unless the user picks another: the lowest one
// free on the first connected device, 61 when no device is connected (or its
// voices folder is not there yet, or all its numbers are used).
int DefaultVoiceNumber();

// The files a request makes.
std::string VoicePackPath(const VoiceRequest& request);  // <destination>/data<N>.chk
std::string VoiceVifPath(const VoiceRequest& request);

// Makes the pack. `progress` gets the stages' lines; `stop` is asked between
// prompts while preparing. False with one line in `error` (empty when
// stopped); what was at the destination is then as it was.
bool MakeVoice(const VoiceRequest& request, ProgressList& progress, std::string& error,
               const std::function<bool()>& stop = {});
