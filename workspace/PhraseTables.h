// The phrase tables as compiled into the program (generated from
// workspace/phrases/<code>.txt). Only VoiceLanguage.cpp reads them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "PromptTable.h"

struct PhraseTable {
  std::string_view code;  // the file's name without ".txt"
  std::array<std::string_view, kPromptCount> phrases;  // phrases[0] is position 1
};

// One table per voice language; the generated file checks that there are as
// many as VoiceLanguage.h lists.
extern const PhraseTable kPhraseTables[];
extern const std::size_t kPhraseTableCount;
