// Names of files taken apart.
#include "FileNames.h"

#include "Text.h"

// Without a separator the whole path is the name and the folder part is empty, so folder plus name
// always gives back the path.
std::string ExtractFileName(const std::string& path) {
  auto slash = sys::LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path) {
  auto slash = sys::LastSeparator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  auto slash = sys::LastSeparator(path);
  auto dot = path.find_last_of('.');
  // A dot before the last separator belongs to a folder: "a.b/c" with ".txt" becomes "a.b/c.txt",
  // not "a.txt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}
