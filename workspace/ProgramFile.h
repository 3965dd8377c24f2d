// Where the running program file lies.
#pragma once

#include <string>

// Folder of the running program file, ending with '/'; the current folder
// when the system does not say.
std::string ProgramFileFolder();
