// Conversion of UTF-8 text to Windows code page 1252.
#pragma once

#include <string>
#include <string_view>

namespace oggtools {

// Characters that code page 1252 cannot hold, control characters and bytes
// that are not valid UTF-8 become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace oggtools
