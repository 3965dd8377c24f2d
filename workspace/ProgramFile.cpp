// Where the running program file lies.
#include "ProgramFile.h"

#include "Folders.h"

std::string ProgramFileFolder() { return sys::ProgramFileFolder(); }
