// The phrase tables as compiled into the program (generated from
// workspace/phrases/<code>.txt). Only VoiceLanguage.cpp reads them.
#pragma once

#include <array>
#include <string_view>

#include "PromptTable.h"
#include "VoiceLanguage.h"

struct PhraseTable {
  std::string_view code;  // the file's name without ".txt"
  std::array<std::string_view, kPromptCount> phrases;  // phrases[0] is position 1
};

extern const std::array<PhraseTable, kVoiceLanguageCount> kPhraseTables;
