// The folders the program itself lives in: the program file's own folder
// and this user's folder for a program folder of their own.
#pragma once

#include <string>

namespace sys {

// The folder of the running program file, ending with '/'; the current
// folder when the system does not say. '/' separates its folders on both
// systems.
std::string ProgramFileFolder();
// The file name of the program `name` on this system ("parlanda-cmd",
// "parlanda-cmd.exe").
std::string ProgramFileName(const std::string& name);
// This user's program folder, ending with '/': $XDG_DATA_HOME/parlanda/ (or
// ~/.local/share/parlanda/ when XDG_DATA_HOME is unset or not absolute) on
// POSIX, %LOCALAPPDATA%\Parlanda\ on Windows.
std::string PerUserFolder();
// Whether a per-user program folder may lead to the installed files through
// links. Anyone may make them on POSIX; on Windows they need rights that most
// users lack, so there the per-user folder holds only what the program
// writes, and the installed files are used where they are.
extern const bool kPerUserLinks;

// Sets a variable of this process's environment, which the programs it
// starts inherit.
void SetInheritedVariable(const std::string& name, const std::string& value);

// Makes `link` lead to `target` (a file or a folder). An existing link that
// leads elsewhere is replaced; a real file or folder of that name is the
// user's own and is left alone. False, with errno set, when it cannot be made
// (EOPNOTSUPP where the system or file system makes no such link). On
// Windows a folder gets a junction, a file a symbolic link or a hard link.
// `replaced` tells whether an existing link was being replaced.
bool EnsureLink(const std::string& link, const std::string& target, bool& replaced);

}  // namespace sys
