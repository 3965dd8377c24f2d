// Voice languages: codes, names and the phrase of each prompt.
#include "VoiceLanguage.h"

#include <span>
#include <stdexcept>

#include "PhraseTables.h"
#include "PromptTable.h"

namespace {

// Ties each voice language to its code, its own name and its phrases. Lookups by enumerator go
// through Info; a phrase then needs a second search, which takes the code found there to the
// phrase tables. The code is thus the shared key, and changing it on one side only makes
// PromptPhrase throw.
struct LanguageInfo {
  VoiceLanguage language;
  std::string_view code;
  std::string_view name;
};

// Row order decides the order of VoiceLanguageCodes. A missing row would still compile, leaving a
// zeroed entry that reads as Italian with an empty code.
constexpr std::array<LanguageInfo, kVoiceLanguageCount> kLanguages = {{
    {VoiceLanguage::Italian, "it", "Italiano"},
    {VoiceLanguage::EnglishMetres, "en-metres", "English (metres)"},
    {VoiceLanguage::EnglishYards, "en-yards", "English (yards)"},
    {VoiceLanguage::German, "de", "Deutsch"},
    {VoiceLanguage::French, "fr", "Français"},
    {VoiceLanguage::Spanish, "es", "Español"},
    {VoiceLanguage::Dutch, "nl", "Nederlands"},
    {VoiceLanguage::Portuguese, "pt", "Português"},
}};

const LanguageInfo& Info(VoiceLanguage language) {
  for (const LanguageInfo& info : kLanguages)
    if (info.language == language) return info;
  // Reached only by a value without a row, such as an integer cast to the enumeration.
  throw std::invalid_argument("unknown voice language");
}

// Independent of the locale; bytes outside A to Z pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The tables are found by code, so the order in which the build lists the
// files does not have to match the enumeration.
const PhraseTable& Table(VoiceLanguage language) {
  const std::string_view code = Info(language).code;
  for (const PhraseTable& table : std::span(kPhraseTables, kPhraseTableCount))
    if (table.code == code) return table;
  throw std::logic_error("no phrase table for voice language " + std::string(code));
}

}  // namespace

std::string_view VoiceLanguageCode(VoiceLanguage language) { return Info(language).code; }

std::string_view VoiceLanguageName(VoiceLanguage language) { return Info(language).name; }

std::optional<VoiceLanguage> ParseVoiceLanguage(std::string_view code) {
  // An empty text matches no row, since every code has at least two characters.
  for (const LanguageInfo& info : kLanguages)
    if (EqualNoCase(code, info.code)) return info.language;
  return std::nullopt;
}

std::string VoiceLanguageCodes() {
  std::string codes;
  for (const LanguageInfo& info : kLanguages) {
    if (!codes.empty()) codes += ", ";
    codes += info.code;
  }
  return codes;
}

std::string PromptPhrase(VoiceLanguage language, int k) {
  // Checked before the table search, so a bad position throws out_of_range whatever the language.
  if (k < 1 || k > kPromptCount) throw std::out_of_range("prompt position out of range");
  return std::string(Table(language).phrases[k - 1]);
}

std::string PromptPhrase(int k) { return PromptPhrase(VoiceLanguage::Italian, k); }
