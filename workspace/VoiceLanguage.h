// The languages a voice can be recorded in, and what each prompt says in each.
// The phrases are chosen by the voice's language, apart from the language the
// program itself speaks: a German voice can be recorded with an Italian
// interface.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

enum class VoiceLanguage {
  Italian,
  EnglishMetres,  // distances announced in metres
  EnglishYards,   // distances announced in yards
  German,
  French,
  Spanish,
  Dutch,
  Portuguese,
};

inline constexpr int kVoiceLanguageCount = 8;

// Every voice language, in the order a choice lists them.
inline constexpr std::array<VoiceLanguage, kVoiceLanguageCount> kVoiceLanguages = {
    VoiceLanguage::Italian, VoiceLanguage::EnglishMetres, VoiceLanguage::EnglishYards,
    VoiceLanguage::German,  VoiceLanguage::French,        VoiceLanguage::Spanish,
    VoiceLanguage::Dutch,   VoiceLanguage::Portuguese,
};

// The short code used on command lines and in settings: "it", "en-metres",
// "en-yards", "de", "fr", "es", "nl", "pt".
std::string_view VoiceLanguageCode(VoiceLanguage language);

// The language's name in that language, UTF-8 ("Italiano", "English (metres)",
// "Deutsch", "Français", ...).
std::string_view VoiceLanguageName(VoiceLanguage language);

// The language of a code, compared without regard to ASCII case; nothing for
// an unknown or empty code.
std::optional<VoiceLanguage> ParseVoiceLanguage(std::string_view code);

// The codes of every language separated by ", ", for messages and help.
std::string VoiceLanguageCodes();

// What the prompt at position k (1 to 59) must say in `language`, UTF-8,
// without quotes. Throws std::out_of_range for a position outside the table.
std::string PromptPhrase(VoiceLanguage language, int k);
