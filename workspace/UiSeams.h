// What the stages need of the window: a progress list and message boxes.
// The main window implements both with widgets; tests implement them with recorders.
#pragma once

#include <string>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum class TMsgDlgButtons { mbOK, mbYesNo };
enum class TModalResult { mrOk, mrYes, mrNo, mrCancel };

class ProgressList {
 public:
  virtual ~ProgressList() = default;
  virtual void Add(const std::string& line) = 0;
  // Removes the last line (when there is one), then adds `line`.
  virtual void ReplaceLast(const std::string& line) = 0;
  // Repaints now.
  virtual void Refresh() = 0;
  virtual void Clear() = 0;
};

class Messages {
 public:
  virtual ~Messages() = default;
  // Plain box with the application title as caption and one OK button; waits for the user.
  virtual void ShowMessage(const std::string& text) = 0;
  // Typed dialog with an icon and buttons; returns the answer.
  virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                                  TMsgDlgButtons buttons) = 0;
  // The last line that a failed tool wrote on its error output, given right
  // after the message of the step that failed. The window's boxes keep their
  // texts and show nothing of it.
  virtual void ToolErrorLine(const std::string& line) { (void)line; }
};
