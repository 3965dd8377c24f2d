// Conversion between UTF-8 text and Windows code page 1252.
#pragma once

#include <string>
#include <string_view>

namespace oggtools {

// Characters that code page 1252 cannot hold, control characters and bytes
// that are not valid UTF-8 become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// Code page 1252 text as UTF-8 for the screen: control characters (escape
// sequences, NUL, ...) and the five bytes the code page leaves unassigned
// become '?'.
std::string Cp1252ToUtf8(std::string_view cp1252);

}  // namespace oggtools
