// A main window running in a throw-away program folder, with every dialog
// and box answered by the test, and a snapshot of what a way out of a
// command leaves behind: Busy, the nine locked items, the window, the boxes.
#pragma once

#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLoopHost.h"
#include "Form1.h"
#include "PromptTable.h"
#include "Runner.h"
#include "TUpDown.h"
#include "UiSeams.h"
#include "Workspace.h"

// Every box in the order shown. A plain message is recorded with type
// "message"; dialogs with their type and buttons.
class BoxLog final : public Messages {
 public:
  struct Box {
    QString kind;  // "message", "warning", "error", "information", "confirmation"
    QString text;
    bool operator==(const Box&) const = default;
  };

  void ShowMessage(const std::string& text) override {
    boxes.push_back({"message", QString::fromStdString(text)});
  }
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                          TMsgDlgButtons buttons) override {
    static const char* const kinds[] = {"warning", "error", "information", "confirmation"};
    boxes.push_back({kinds[static_cast<int>(type)], QString::fromStdString(text)});
    if (buttons == TMsgDlgButtons::mbOK) {
      ++okOnly;
      return TModalResult::mrOk;
    }
    TModalResult answer = answers.empty() ? TModalResult::mrNo : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }

  // Texts of the boxes of one kind, in order.
  QStringList Texts(const QString& kind) const {
    QStringList out;
    for (const Box& b : boxes)
      if (b.kind == kind) out << b.text;
    return out;
  }

  std::vector<Box> boxes;
  std::deque<TModalResult> answers;  // for Yes/No dialogs; No once used up
  int okOnly = 0;
};

inline QDebug operator<<(QDebug d, const BoxLog::Box& b) { return d << b.kind << b.text; }
inline char* toString(const BoxLog::Box& b) { return qstrdup(qPrintable(b.kind + ": " + b.text)); }

// Busy, the nine items of the lock, and whether the window is still open.
struct WindowState {
  bool busy = false;
  QList<bool>
      enabled;  // File1, Edit1, Edit2, UpDown2, Edit3, UpDown1, RadioButton1, RadioButton2, Button1
  bool open = true;

  static WindowState Of(TForm1& form) {
    WindowState s;
    s.busy = Busy;
    s.enabled = {form.File1->menuAction()->isEnabled(),
                 form.Edit1->isEnabled(),
                 form.Edit2->isEnabled(),
                 form.UpDown2->isEnabled(),
                 form.Edit3->isEnabled(),
                 form.UpDown1->isEnabled(),
                 form.RadioButton1->isEnabled(),
                 form.RadioButton2->isEnabled(),
                 form.Button1->isEnabled()};
    s.open = form.isVisible() && !form.Closing();
    return s;
  }
  // Expected states, by the names of the window states.
  static WindowState Idle() { return {false, QList<bool>(9, true), true}; }
  static WindowState Stopped() { return {false, QList<bool>(9, false), true}; }
  static WindowState Abandoned() { return {true, QList<bool>(9, false), true}; }
  static WindowState EndedLocked() { return {false, QList<bool>(9, false), false}; }
  static WindowState EndedUnlocked() { return {false, QList<bool>(9, true), false}; }

  bool operator==(const WindowState&) const = default;
};

inline char* toString(const WindowState& s) {
  QString items;
  for (bool e : s.enabled) items += e ? '1' : '0';
  return qstrdup(qPrintable(
      QString("Busy=%1 items=%2 %3").arg(s.busy).arg(items).arg(s.open ? "open" : "closed")));
}

// A program folder (Data/ with tools, Temp/ as scratch) pointed to by
// AppFolder, and the main window built in it.
class CommandHarness {
 public:
  // `nameTemplate` ends in XXXXXX; the blank tests the quoting of paths.
  explicit CommandHarness(const QString& nameTemplate = "parlanda cmd XXXXXX")
      : dir_(QDir::tempPath() + "/" + nameTemplate) {
    QDir(dir_.path()).mkpath("Data/viftool");
    SetAppFolder(QFile::encodeName(app()).toStdString());
    SetCommandInterpreter(PARLANDA_CMD);
  }
  ~CommandHarness() {
    form_.reset();
    SetUnhandledErrorSink({});
    SetRunnerHost(nullptr);
    host_.reset();
    SetCommandInterpreter("");
    SetAppFolder("");
  }
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString app() const { return dir_.path() + "/"; }
  QString data() const { return app() + "Data/"; }
  QString scratch() const { return app() + "Temp/"; }

  // Builds the window as start-up does (its creation purges Temp/) and shows
  // it, with a fresh box log; a window built earlier is destroyed first.
  TForm1& Start() {
    form_.reset();
    host_ = std::make_unique<EventLoopHost>();
    SetRunnerHost(host_.get());
    form_ = std::make_unique<TForm1>(host_.get());
    boxes = BoxLog();
    unhandled.clear();
    odShown = sdShown = 0;
    form_->SetMessages(&boxes);
    host_->SetMessages(&boxes);
    SetUnhandledErrorSink(
        [this](const std::string& text) { unhandled << QString::fromStdString(text); });
    form_->show();
    return *form_;
  }
  TForm1& form() { return *form_; }

  // Answers OD with `file` and SD1 with `saveAs`; an empty text cancels that
  // dialog. The filter OD shows is kept in odFilter.
  void AnswerDialogs(const QString& file, const QString& saveAs) {
    form_->OD.ExecuteHook = [this, file](TFileDialog& d) {
      ++odShown;
      odFilter = d.Filter;
      if (file.isEmpty()) return false;
      d.FileName = file;
      return true;
    };
    form_->SD1.ExecuteHook = [this, saveAs](TFileDialog& d) {
      ++sdShown;
      if (saveAs.isEmpty()) return false;
      d.FileName = saveAs;
      return true;
    };
  }

  WindowState State() { return WindowState::Of(*form_); }

  static bool WriteFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    return WriteTestFile(path, bytes, executable);
  }
  static QByteArray ReadFile(const QString& path) { return ReadTestFile(path); }
  // A /bin/sh script at `relPath` below the program folder.
  bool WriteScript(const QString& relPath, const QByteArray& body) const {
    return WriteFile(app() + relPath, "#!/bin/sh\n" + body + "\n", true);
  }
  bool LinkTool(const QString& relPath, const QString& target) const {
    QFile::remove(app() + relPath);
    return QFile::link(target, app() + relPath);
  }
  // Names in `folder`, sorted.
  static QStringList Files(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                               QDir::System | QDir::Hidden);
    names.sort();
    return names;
  }

  BoxLog boxes;
  QStringList unhandled;  // texts that reached the top-level error handler
  QString odFilter;
  int odShown = 0;
  int sdShown = 0;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<EventLoopHost> host_;
  std::unique_ptr<TForm1> form_;
};

inline QString QOgg(int k) { return QString::fromStdString(OggName(k)); }
inline QString QWav(int k) { return QString::fromStdString(WavName(k)); }
inline QString QNumbered(int k) { return QString::fromStdString(NumberedName(k)); }
