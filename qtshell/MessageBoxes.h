// Message boxes for the stages, the commands and the studio. Once the
// application has been asked to quit, every box closes at once with the
// answer Cancel.
#pragma once

#include <QString>
#include <string>

#include "Runner.h"
#include "UiSeams.h"

class QWidget;

class BoxMessages final : public Messages {
 public:
  // `title` is the boxes' caption; empty for the application's name.
  explicit BoxMessages(QWidget* owner, QString title = {}) : owner_(owner), title_(std::move(title)) {}
  void ShowMessage(const std::string& text) override;
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
  // The host whose quit request makes every later box answer Cancel at once.
  void SetQuitSource(const RunnerHost* host) { quitSource_ = host; }
  // Which button a Yes/No question has as its default (the one Enter presses).
  void SetDefaultNo(bool no) { defaultNo_ = no; }

 private:
  bool QuitRequested() const;
  QString Title() const;

  QWidget* owner_;
  QString title_;
  const RunnerHost* quitSource_ = nullptr;
  bool defaultNo_ = false;
};
