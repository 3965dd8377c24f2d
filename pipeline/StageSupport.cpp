// Small helpers shared by the stages.
#include "StageSupport.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "Catalogue.h"
#include "Paths.h"
#include "PromptTable.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace {

// A system reason as a tool wrote it, in our words when it is one the C
// library gives.
std::string ToolSystemReason(const std::string& text) {
  // A text that matches no known system error has no errno value and comes back as the tool wrote
  // it, so no detail is lost.
  const std::optional<int> error = ErrnoOfText(text);
  return error ? SystemReason(*error) : text;
}

// `line` is `head` + a quoted file name + `middle`, then the rest: the file
// name and the rest (empty when `middle` ends the line).
bool QuotedFileLine(const std::string& line, std::string_view head, std::string_view middle,
                    std::string& file, std::string& rest) {
  // `file` and `rest` are assigned only once both markers are found, so a failed match leaves them
  // as they were and the caller can try the next pattern with the same two strings.
  if (!line.starts_with(head)) return false;
  // Searching from the end keeps a file name whole even when it contains `middle` itself: the last
  // occurrence is taken as the separator.
  const std::size_t end = line.rfind(middle);
  // The head ends in a quote and `middle` begins with one, so `middle` can match on the head's own
  // last character. Without the second test the length below, an unsigned subtraction, would wrap
  // around.
  if (end == std::string::npos || end < head.size()) return false;
  file = line.substr(head.size(), end - head.size());
  rest = line.substr(end + middle.size());
  return true;
}

}  // namespace

namespace stage {

// Counting has to start at 1, and no other line may be added to the list between calls, because
// every later value overwrites whatever line is last.
void ShowCounter(ProgressList& list, const std::string& prefix, int k) {
  const std::string line = prefix + std::to_string(k) + "/" + std::to_string(kPromptCount);
  if (k == 1)
    list.Add(line);
  else
    list.ReplaceLast(line);
}

void MarkExecutable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // With `add` the other permission bits stay as they are, and passing `ec` keeps a failure from
  // throwing.
  fs::permissions(sys::FsPath(path), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
}

void StageTool(const std::string& source, const std::string& target) {
  // All three execute bits are required before linking: a second name shares its mode with the
  // source, so marking it executable would change the source as well.
  constexpr mode_t kEveryoneRuns = S_IXUSR | S_IXGRP | S_IXOTH;
  struct stat st {};
  const bool runnable = ::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                        (st.st_mode & kEveryoneRuns) == kEveryoneRuns;
  // A false result here still leaves a copy at `target`, so the byte copy below is skipped and
  // only the permission is added.
  if (runnable && LinkOrCopyFile(source, target)) return;  // the same file, already executable
  if (!runnable) CopyFileByStream(source, target);
  MarkExecutable(target);
}

std::string CodecToolReason(const std::string& tool, const std::string& line) {
  if (line.empty() || line.starts_with(tool + ": ")) return line;
  std::string file, rest;
  // The encoder's.
  if (QuotedFileLine(line, "ERROR: Cannot open input file \"", "\": ", file, rest))
    return Fill(Tr("il codificatore non riesce ad aprire %1: %2"), {file, ToolSystemReason(rest)});
  if (QuotedFileLine(line, "ERROR: Cannot open output file \"", "\": ", file, rest))
    return Fill(Tr("il codificatore non riesce a creare %1: %2"), {file, ToolSystemReason(rest)});
  // Requiring an empty `rest` accepts the line only when it ends with this phrase; with anything
  // after it, the line falls through to the general sentence at the end.
  if (QuotedFileLine(line, "ERROR: Input file \"", "\" is not a supported format", file, rest) && rest.empty())
    return Fill(Tr("%1 non è un file audio che il codificatore sa leggere"), {file});
  if (QuotedFileLine(line, "ERROR: Input file \"", "\" has invalid sampling rate", file, rest) && rest.empty())
    return Fill(Tr("%1 ha una frequenza di campionamento non valida"), {file});
  if (line == "Failed writing data to output stream" || line == "Failed writing header to output stream")
    return Tr("il codificatore non riesce a scrivere il file ogg");
  if (line == "Couldn't initialise resampler")
    return Tr("il codificatore non riesce a cambiare la frequenza di campionamento");
  // The decoder's.
  constexpr std::string_view kCannotRead = "ERROR: Failed to open input file: ";
  constexpr std::string_view kCannotCreate = "ERROR: Failed to open output file: ";
  constexpr std::string_view kCannotWriteHeader = "ERROR: Failed to write Wave header: ";
  constexpr std::string_view kCannotWrite = "Error writing to file: ";
  // What follows the prefix is the system reason: "ERROR: Failed to open input file: No such file
  // or directory" passes on "No such file or directory".
  if (line.starts_with(kCannotRead))
    return Fill(Tr("il decodificatore non riesce ad aprire il file ogg: %1"),
                {ToolSystemReason(line.substr(kCannotRead.size()))});
  if (line.starts_with(kCannotCreate))
    return Fill(Tr("il decodificatore non riesce a creare il file wav: %1"),
                {ToolSystemReason(line.substr(kCannotCreate.size()))});
  if (line.starts_with(kCannotWriteHeader) || line.starts_with(kCannotWrite)) {
    const std::size_t at = line.find(": ") + 2;
    return Fill(Tr("il decodificatore non riesce a scrivere il file wav: %1"), {ToolSystemReason(line.substr(at))});
  }
  if (line == "ERROR: Failed to open input as Vorbis")
    return Tr("il file non è Ogg Vorbis, o è danneggiato");
  if (line == "=== Vorbis library reported a stream error.") return Tr("i dati Ogg Vorbis sono danneggiati");
  // Any other: the tool's own words add what we cannot say.
  return Fill(Tr("%1 si è fermato per un errore (%2)"), {tool, line});
}

}  // namespace stage
