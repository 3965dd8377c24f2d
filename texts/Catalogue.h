// The language the program speaks to its user, and the catalogue of its texts.
// Texts are written in Italian at the place that shows them; Tr() gives them
// in the language chosen from the environment (Italian or English).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

enum class UiLanguage { Italian, English };

// The language the locale variables ask for, as the C library reads them:
// the locale of messages is the first set of LC_ALL, LC_MESSAGES and LANG;
// LANGUAGE (a list like "en:it") counts only when that locale is not C or
// POSIX, and then its first entry decides. Italian when the language asked
// for is Italian or none is named (C, POSIX, nothing set); English for any
// other. A null pointer stands for an unset variable.
UiLanguage ResolveUiLanguage(const char* language, const char* lcAll, const char* lcMessages,
                             const char* lang);

// Sets up the language from the environment and binds the catalogue found
// under <programFolder>/locale (programFolder ends with '/'). Call once, first
// thing in main(). Numbers stay in the "C" form whatever the locale.
void SetUpCatalogue(const std::string& programFolder);
// The environment variable naming the installed program folder, whose
// locale/ a tool copied into a per-user scratch folder (with no catalogues
// above it) reads.
inline constexpr char kInstalledFolderVariable[] = "PARLANDA_INSTALLED_FOLDER";

// Leaves the set-up to `setUp` (which calls SetUpCatalogue), run once when a
// text or the language is first asked for: for programs that start often and
// mostly print nothing, which then never pay for loading the locale.
void SetUpCatalogueOnFirstUse(void (*setUp)());

// The language chosen by SetUpCatalogue (Italian before it is called).
UiLanguage CurrentUiLanguage();

// The user text for an Italian text (the catalogue's key), UTF-8.
const char* Tr(const char* italian);

// The plural form for n of a text with a singular and a plural form:
// TrN("%d file", "%d file", n).
const char* TrN(const char* one, const char* many, unsigned long n);

// The text with %1 ... %9 replaced by the values in order, so that each
// language can place them where its words want them: Fill(Tr("%1 non è una
// cartella"), path). A % before anything else stays as it is.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> values);

// Marks a text for the catalogue where it is written (in a table) and
// translated with Tr() where it is shown.
#define N_(text) text

// The environment for the programs this one starts: today's, with the
// variables SetUpCatalogue set for itself put back as the user had them.
std::vector<std::string> ChildEnvironment();
// The same with LANGUAGE naming the language this program speaks ("it" or
// "en"): for a program whose lines are read and told in our own words, so
// that they come in a language those words are known in.
std::vector<std::string> ChildEnvironmentInOurLanguage();
