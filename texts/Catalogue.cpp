// The language from the locale variables, and gettext bound to the program's
// own catalogues whatever locales the system has generated.
#include "Catalogue.h"

#include "Text.h"

#include <libintl.h>
#include <unistd.h>  // environ

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kDomain = "parlanda";
constexpr std::string_view kLanguageVariable = "LANGUAGE";

UiLanguage g_language = UiLanguage::Italian;
// LANGUAGE as the user had it before SetUpCatalogue set its own.
bool g_changedLanguage = false;
std::optional<std::string> g_userLanguage;

// The set-up left for the first use, and its one run.
void (*g_deferredSetUp)() = nullptr;
std::once_flag g_deferredOnce;

void RunDeferredSetUp() {
  if (g_deferredSetUp != nullptr) std::call_once(g_deferredOnce, g_deferredSetUp);
}

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// "C", "POSIX", "C.UTF-8", "C.utf8": locales that name no language.
bool NamesNoLanguage(std::string_view locale) {
  return locale == "C" || locale == "POSIX" || locale.starts_with("C.") || locale.starts_with("C@");
}

// The language part of a locale name: "it" of "it_IT.UTF-8@euro".
std::string_view LanguagePart(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_.@"));
}

UiLanguage LanguageOf(std::string_view locale) {
  const std::string_view part = LanguagePart(locale);
  const bool italian = part.size() == 2 && (part[0] == 'i' || part[0] == 'I') &&
                       (part[1] == 't' || part[1] == 'T');
  return italian ? UiLanguage::Italian : UiLanguage::English;
}

}  // namespace

UiLanguage ResolveUiLanguage(const char* language, const char* lcAll, const char* lcMessages,
                             const char* lang) {
  const char* locale = IsSet(lcAll) ? lcAll : IsSet(lcMessages) ? lcMessages : IsSet(lang) ? lang : nullptr;
  if (locale == nullptr || NamesNoLanguage(locale)) return UiLanguage::Italian;
  if (IsSet(language)) {
    std::string_view list = language;
    // The first entry that names something; empty entries are skipped.
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view entry = list.substr(0, colon);
      if (!entry.empty()) return NamesNoLanguage(entry) ? UiLanguage::Italian : LanguageOf(entry);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return LanguageOf(locale);
}

void SetUpCatalogue(const std::string& programFolder) {
  const char* language = std::getenv("LANGUAGE");
  const char* lcAll = std::getenv("LC_ALL");
  const char* lcMessages = std::getenv("LC_MESSAGES");
  const char* lang = std::getenv("LANG");
  // Where no locale variable is set, the system's own setting of the
  // interface's language (Windows keeps one; POSIX has none).
  const std::string system = IsSet(lcAll) || IsSet(lcMessages) || IsSet(lang) ? std::string() : sys::SystemUiLanguage();
  if (!system.empty()) lang = system.c_str();
  g_language = ResolveUiLanguage(language, lcAll, lcMessages, lang);
  g_userLanguage = language != nullptr ? std::optional<std::string>(language) : std::nullopt;

  // A locale that is not generated on this system leaves the C one; the
  // UTF-8 C locale still lets gettext choose a catalogue by LANGUAGE, which
  // the plain C locale would ignore.
  if (::setlocale(LC_ALL, "") == nullptr) ::setlocale(LC_ALL, "C.UTF-8");
  const char* messages = ::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
    ::setlocale(LC_MESSAGES, "C.UTF-8");
  // Numbers are parsed and written in files in one form only.
  ::setlocale(LC_NUMERIC, "C");

  // putenv keeps the text itself, so it lives as long as the program.
  static char italian[] = "LANGUAGE=it";
  static char english[] = "LANGUAGE=en";
  ::putenv(g_language == UiLanguage::Italian ? italian : english);
  g_changedLanguage = true;

  bindtextdomain(kDomain, (programFolder + "locale").c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

void SetUpCatalogueOnFirstUse(void (*setUp)()) { g_deferredSetUp = setUp; }

UiLanguage CurrentUiLanguage() {
  RunDeferredSetUp();
  return g_language;
}

const char* Tr(const char* italian) {
  RunDeferredSetUp();
  return dgettext(kDomain, italian);
}

const char* TrN(const char* one, const char* many, unsigned long n) {
  RunDeferredSetUp();
  return dngettext(kDomain, one, many, n);
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '%' && next >= '1' && next <= '9' &&
        static_cast<std::size_t>(next - '1') < values.size()) {
      out += values.begin()[next - '1'];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const bool isLanguage = text.size() > kLanguageVariable.size() &&
                            text.starts_with(kLanguageVariable) && text[kLanguageVariable.size()] == '=';
    if (isLanguage && g_changedLanguage) continue;
    result.emplace_back(text);
  }
  if (g_changedLanguage && g_userLanguage) result.push_back("LANGUAGE=" + *g_userLanguage);
  return result;
}

std::vector<std::string> ChildEnvironmentInOurLanguage() {
  std::vector<std::string> result;
  for (std::string& entry : ChildEnvironment()) {
    const bool isLanguage = entry.size() > kLanguageVariable.size() && entry.starts_with(kLanguageVariable) &&
                            entry[kLanguageVariable.size()] == '=';
    if (!isLanguage) result.push_back(std::move(entry));
  }
  result.push_back(g_language == UiLanguage::Italian ? "LANGUAGE=it" : "LANGUAGE=en");
  return result;
}
