// Parsing of the small batch scripts the program writes.
#include "BatchScript.h"

#include <algorithm>
#include <cctype>

#include "Catalogue.h"
#include "Runner.h"

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold, as the bytes of an accented letter do.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Reads "%%" as "%". A lone '%' would be a variable expansion, which is not
// supported; false then.
bool ReducePercents(const std::string& in, std::string& out, std::string& error) {
  // "50%%" gives "50%", while "%%%" is refused at its third sign, which has no partner left.
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 1 < in.size() && in[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    error = Tr("l'espansione delle variabili non è ammessa");
    return false;
  }
  return true;
}

// Outside double quotes the command interpreter gives these characters a
// meaning (chaining, pipes, redirection, escapes) that this one does not have.
bool HasUnquotedOperator(const std::string& line, char& found) {
  // Each quote flips the state, so "a&b" inside quotes passes and a bare a&b stops at '&'.
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>' || c == '^')) {
      found = c;
      return true;
    }
  }
  return false;
}

BatchLine ParseLine(const std::string& raw, int number) {
  BatchLine line;
  line.number = number;
  const std::string trimmed = Trim(raw);
  if (trimmed.empty()) return line;

  // Drops whatever path and arguments were already set, so a refused line carries nothing to run,
  // only its number and reason.
  auto invalid = [&](std::string why) {
    line.kind = BatchLine::Kind::Invalid;
    line.error = std::move(why);
    line.path.clear();
    line.args.clear();
    return line;
  };

  const unsigned char drive = static_cast<unsigned char>(trimmed[0]);
  // Tested before the splitting, since a colon in a program name is refused further down. "/:"
  // counts as a drive because WriteJoinScript writes the first character of the program folder,
  // which is '/' in a POSIX path.
  if (trimmed.size() == 2 && trimmed[1] == ':' && (std::isalpha(drive) || drive == '/')) {
    line.kind = BatchLine::Kind::Drive;
    return line;
  }

  std::string text;
  std::string error;
  if (!ReducePercents(trimmed, text, error)) return invalid(error);
  char op = 0;
  if (HasUnquotedOperator(text, op)) return invalid(Fill(Tr("operatore non ammesso '%1'"), {std::string(1, op)}));
  if (std::count(text.begin(), text.end(), '"') % 2 != 0) return invalid(Tr("virgolette doppie non appaiate"));
  // Read as unsigned, the bytes of UTF-8 letters are 0x80 or more and pass; as negative chars they
  // would be refused.
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t') return invalid(Tr("carattere di controllo nella riga"));

  std::vector<std::string> words = SplitCommandLine(text);
  if (words.empty()) return invalid(Tr("niente da eseguire"));
  const std::string verb = Lower(words[0]);

  if (verb == "cd") {
    if (words.size() != 2 || words[1].empty()) return invalid(Tr("cd vuole una cartella"));
    line.kind = BatchLine::Kind::ChangeDir;
    line.path = words[1];
    return line;
  }
  if (verb == "rd") {
    if (words.size() != 4 || Lower(words[1]) != "/s" || Lower(words[2]) != "/q" || words[3].empty())
      return invalid(Tr("RD è ammesso solo come RD /S /Q \"cartella\""));
    line.kind = BatchLine::Kind::RemoveDir;
    line.path = words[3];
    return line;
  }
  // RunProgram appends this name to the current folder, so a '/' or ".." would lead out of it.
  if (words[0].find_first_of("/:") != std::string::npos || words[0] == "." || words[0] == "..")
    return invalid(Tr("il programma dev'essere un file della cartella corrente"));
  line.kind = BatchLine::Kind::Program;
  // The name as written, not the lowercased verb: file names can be case-sensitive.
  line.path = words[0];
  line.args.assign(words.begin() + 1, words.end());
  return line;
}

}  // namespace

std::vector<BatchLine> ParseBatchScript(const std::string& text) {
  std::vector<BatchLine> lines;
  size_t start = 0;
  int number = 0;
  // "a\r\nb" gives "a" from 0 to the LF at 2, then "b" from 3. A final line end adds no empty
  // line, and an empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string raw = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Blank and refused lines are kept and counted too, so numbers match the script and a refusal
    // takes effect only when its turn comes.
    lines.push_back(ParseLine(raw, ++number));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}
