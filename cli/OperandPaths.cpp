/*
 * Turns command-line words into checked values: the system's file status tells what a path is,
 * FilePath builds on FolderPath to make it absolute, and NumberIn parses digits without throwing.
 */
#include "OperandPaths.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "Catalogue.h"
#include "Files.h"
#include "Paths.h"
#include "SystemReason.h"

namespace fs = std::filesystem;

bool IsFolder(const std::string& path) { return !path.empty() && sys::StatusOf(path).folder; }

bool IsFile(const std::string& path) { return !path.empty() && sys::StatusOf(path).regular; }

std::string PackOperandProblem(const std::string& path) {
  const sys::Status status = sys::StatusOf(path);
  // Saved at once, because later calls may change errno before the reason is chosen.
  const int error = errno;
  if (status.regular) return std::string();
  if (status.exists) return Fill(Tr("%1: PACCHETTO non è un file"), {path});
  if (error == ENOENT || error == ENOTDIR) return Fill(Tr("%1: PACCHETTO non esiste"), {path});
  return Fill(Tr("%1: PACCHETTO non si può leggere (%2)"), {path, SystemReason(error)});
}

std::string FolderPath(const std::string& path) {
  std::error_code ec;
  std::string out = sys::Utf8Of(fs::canonical(sys::FsPath(path), ec));
  // canonical fails for a folder that does not exist; absolute needs no existing entry.
  if (ec) out = sys::Utf8Of(fs::absolute(sys::FsPath(path), ec));
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string FilePath(const std::string& path) {
  const fs::path given = sys::FsPath(path);
  // A bare "data5.chk" has no parent, so its folder is the current one.
  return FolderPath(given.has_parent_path() ? sys::Utf8Of(given.parent_path()) : ".") +
         sys::Utf8Of(given.filename());
}

std::optional<int> NumberIn(const std::string& text, int low, int high) {
  // Four digits keep value at 9999 or less, so it cannot overflow; "0012" gives 12, "-1" is
  // refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}
