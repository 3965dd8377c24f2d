// Parsing of the small batch scripts the program writes (DelFOL.bat, crea.bat).
// Only four kinds of line are known; everything else is refused by line number.
#pragma once

#include <string>
#include <vector>

struct BatchLine {
  enum class Kind {
    Empty,      // blank line: nothing to do
    Drive,      // "X:": selects a drive; nothing to do on this platform
    ChangeDir,  // cd "folder"
    RemoveDir,  // RD /S /Q "folder"
    Program,    // program [arguments]: program found in the current folder
    Invalid,    // anything else: runs nothing
  };
  Kind kind = Kind::Empty;
  int number = 0;                  // 1-based line number in the script
  std::string path;                // folder of ChangeDir/RemoveDir, program of Program
  std::vector<std::string> args;   // arguments of Program
  std::string error;               // why an Invalid line was refused
};

// Splits `text` into lines (CR LF or LF) and classifies each one.
std::vector<BatchLine> ParseBatchScript(const std::string& text);
