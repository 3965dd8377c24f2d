// The reasons the system gives for a failure, in the program's own words:
// the C library's texts follow its own catalogue, not the program's language.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <system_error>

// Our words for an errno value, in the language the program speaks. A value
// without words of its own reads "errore di sistema N", followed in English
// runs by the C library's own English text in parentheses.
std::string SystemReason(int error);

// The same for an error code of any category: the system's codes (Windows'
// own among them) are read through their portable condition; a code that has
// none is told by its number.
std::string SystemReason(const std::error_code& error);

// The errno value whose C library text is `text`, in English (the C locale's)
// or in the language this program speaks; nothing when none has that text.
// For a reason read from another program's output.
std::optional<int> ErrnoOfText(const std::string& text);

// What an error caught far from where it was raised says to the user: the
// program's own errors as they are; a system error (std::filesystem's among
// them) and a lack of memory in our words, since their own texts are English.
std::string ErrorText(const std::exception& error);
