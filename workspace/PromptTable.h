// The 59 voice prompts in pack order, and the file names derived from a position.
// Position k runs from 1 to 59; it is the k-th stream of every .chk pack.
#pragma once

#include <array>
#include <string>
#include <string_view>

inline constexpr int kPromptCount = 59;

// Ogg names in pack order; PromptNames[0] is position 1.
extern const std::array<std::string_view, kPromptCount> PromptNames;

// What the prompt at position k must say, in Italian, UTF-8, without quotes
// ("dopo" for k = 1, "alla rotonda, prendi la prima uscita" for k = 42). The
// guide's table prints it; VoiceLanguage.h has the other languages.
std::string PromptPhrase(int k);

// Ogg name of position k, as stored ("After.ogg" for k = 1).
std::string OggName(int k);
// Ogg name with its extension changed to ".wav" ("After.wav" for k = 1).
std::string WavName(int k);
// k as two digits followed by ".wav" ("01.wav" for k = 1, "59.wav" for k = 59).
std::string NumberedName(int k);
