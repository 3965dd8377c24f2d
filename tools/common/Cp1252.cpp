/*
 * Converts between code page 1252 and UTF-8 one character at a time, with a code point as the step
 * between. Both directions share kHighBlock, indexed by byte when decoding and searched when
 * encoding. Neither reports an error: what cannot be converted becomes '?'.
 */
#include "Cp1252.h"

#include <cstdint>

namespace oggtools {

namespace {

// Code points of the bytes 0x80-0x9F; 0 where the byte is unassigned.
constexpr char32_t kHighBlock[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToCp1252(char32_t c) {
  if (c < 0x20 || c == 0x7F) return '?';
  if (c < 0x80) return static_cast<char>(c);
  // Here byte and code point are equal. Code points 0x80 to 0x9F are control characters and end at
  // the final '?'.
  if (c >= 0xA0 && c <= 0xFF) return static_cast<char>(static_cast<unsigned char>(c));
  for (int i = 0; i < 32; ++i)
    if (kHighBlock[i] != 0 && kHighBlock[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

// Three bytes are enough, as the largest code point in kHighBlock is 0x2122. 0x20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (const char ch : cp1252) {
    const auto b = static_cast<unsigned char>(ch);
    char32_t c = b;
    if (b >= 0x80 && b < 0xA0) c = kHighBlock[b - 0x80];
    if (c < 0x20 || c == 0x7F) c = '?';  // unassigned bytes are 0 in the table
    AppendUtf8(out, c);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t c = 0;
    // The smallest code point that needs this length; anything lower is an overlong form, such as
    // C0 80 for 0.
    char32_t min = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      out += '?';
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= static_cast<size_t>(extra); ++j) {
      if (i + j >= utf8.size()) break;
      const auto cont = static_cast<unsigned char>(utf8[i + j]);
      if ((cont & 0xC0) != 0x80) break;
      c = (c << 6) | (cont & 0x3F);
    }
    if (j <= static_cast<size_t>(extra)) {
      // Truncated sequence: one '?' for the bytes read so far.
      out += '?';
      // j counts the lead byte and its valid continuations, so the byte that broke the sequence is
      // read again: E2 82 41 gives "?A".
      i += j;
      continue;
    }
    i += j;
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += '?';
      continue;
    }
    out += ToCp1252(c);
  }
  return out;
}

}  // namespace oggtools
