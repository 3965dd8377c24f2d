// What the console front end's operands name: paths and their absolute
// forms, and small whole numbers.
#pragma once

#include <optional>
#include <string>

// True for a folder (or a link to one); false for anything else or an error.
bool IsFolder(const std::string& path);
// True for a regular file (or a link to one).
bool IsFile(const std::string& path);
// Why the PACCHETTO operand `path` is not a pack to read, as the line to
// show: it does not exist, it cannot be looked at (the system's reason), or
// it is not a file. Empty for a regular file (or a link to one).
std::string PackOperandProblem(const std::string& path);
// The folder's real absolute path, ending with '/'.
std::string FolderPath(const std::string& path);
// The file's absolute path: its folder resolved, its own name kept (the
// pack number comes from the name the user gave).
std::string FilePath(const std::string& path);
// A whole number of at most four decimal digits within [low, high];
// nullopt otherwise.
std::optional<int> NumberIn(const std::string& text, int low, int high);
