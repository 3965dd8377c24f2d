#include "VoiceDescription.h"

#include <optional>
#include <vector>

#include "Catalogue.h"
#include "Cp1252.h"

namespace oggtools {

namespace {

// The lines of `bytes`, as bytes, without their LF (or CR LF). A last line
// without its LF counts when it holds anything.
std::vector<std::string_view> Lines(std::string_view bytes, std::size_t wanted) {
  std::vector<std::string_view> lines;
  while (!bytes.empty() && lines.size() < wanted) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

// A whole number, "-" allowed in front, blanks around it allowed.
std::optional<int> Number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string Line(std::string_view text) { return std::string(text) + "\n"; }

}  // namespace

std::string DescriptionText(const VoiceDescription& d) {
  const std::string& label = d.label.empty() ? d.voiceName : d.label;
  return Line(Utf8ToCp1252(label)) + Line(Utf8ToCp1252(d.packName)) + Line(Utf8ToCp1252(d.voiceName)) +
         Line(std::to_string(d.gender)) + Line(std::to_string(d.language)) + Line(std::to_string(d.flag)) +
         Line("1");
}

DescriptionRead ReadDescription(std::string_view bytes) {
  DescriptionRead read;
  const std::vector<std::string_view> lines = Lines(bytes, 7);
  // Five lines: name, gender, language, flag, version. Seven: label and
  // pack name in front of them.
  const bool older = lines.size() >= 2 && Number(lines[1]).has_value();
  read.lines = older ? 5 : 7;
  const std::size_t first = older ? 0 : 2;  // where the voice name is
  // The version line may be missing, as some writers leave it out.
  if (lines.size() < first + 4) {
    read.error = Fill(Tr("ha %1 delle sue %2 righe"), {std::to_string(lines.size()), std::to_string(read.lines)});
    return read;
  }
  const auto gender = Number(lines[first + 1]);
  const auto language = Number(lines[first + 2]);
  const auto flag = Number(lines[first + 3]);
  if (!gender || !language || !flag) {
    read.error = Tr("il genere, la lingua o la bandiera non è un numero");
    return read;
  }
  VoiceDescription& d = read.description;
  d.voiceName = Cp1252ToUtf8(lines[first]);
  d.label = older ? d.voiceName : Cp1252ToUtf8(lines[0]);
  if (!older) d.packName = Cp1252ToUtf8(lines[1]);
  d.gender = *gender;
  d.language = *language;
  d.flag = *flag;
  read.readable = true;
  return read;
}

bool RelabelDescription(std::string& bytes, std::string_view label, std::string_view packName,
                        std::string& error) {
  const DescriptionRead read = ReadDescription(bytes);
  if (!read.readable) {
    error = read.error;
    return false;
  }
  const std::vector<std::string_view> lines = Lines(bytes, 7);
  std::string text = Line(Utf8ToCp1252(label));
  if (read.lines == 5) {
    text += Line(Utf8ToCp1252(packName));
    for (std::size_t i = 0; i < 4; ++i) text += Line(lines[i]);
  } else {
    for (std::size_t i = 1; i < 6; ++i) text += Line(lines[i]);
  }
  text += Line("1");
  bytes = text;
  return true;
}

}  // namespace oggtools
