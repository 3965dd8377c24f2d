// Quoting rules for text inside generated batch scripts.
#include "ScriptText.h"

namespace {
// Makes text fit between double quotes in a batch script by doubling percent signs. For a quote or
// control character, QuoteSafe refuses the whole text, while ScriptVoiceName drops just that
// character.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
}  // namespace

std::optional<std::string> QuoteSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == '"' || IsControl(static_cast<unsigned char>(ch))) return std::nullopt;
    out += ch;
    // So "50%" comes out as "50%%".
    if (ch == '%') out += '%';
  }
  return out;
}

std::string ScriptVoiceName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    if (ch == '"' || IsControl(static_cast<unsigned char>(ch))) continue;
    out += ch;
    if (ch == '%') out += '%';
  }
  return out;
}
