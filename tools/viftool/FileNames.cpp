// The one file routine the prompt table needs, without the program's whole
// file library (which the tool has no use for and which is POSIX only).
#include "Workspace.h"

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}
