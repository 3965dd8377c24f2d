// The main window: the create-voice inputs, the progress list, the menu and
// the commands that chain the stages.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "MessageBoxes.h"
#include "UiSeams.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class TUpDown;
class TAboutBox;
class EventLoopHost;
class RunnerHost;
class StudioWindow;

// True while a command does its work; read only when the window is asked to close.
extern bool Busy;

// One file dialog of the window; it keeps the name chosen last and shows it
// at its next use. Execute() returns false when the user cancels.
class TFileDialog {
 public:
  enum class Kind { Open, Save };
  explicit TFileDialog(Kind kind) : kind_(kind) {}

  QString Filter;    // "Description (*.ext)|*.ext", empty for none
  QString FileName;  // full path of the name chosen last
  bool Execute(QWidget* parent);

  // Tests answer the dialog here instead of a person; returns what Execute returns.
  std::function<bool(TFileDialog&)> ExecuteHook;
  // Once this host has received the quit request, Execute() shows nothing
  // and answers as a cancelled dialog.
  const RunnerHost* QuitSource = nullptr;

 private:
  Kind kind_;
};

// The progress list as the stages see it.
class ListBoxProgress final : public ProgressList {
 public:
  // A counter line may change far more often than anyone can read it: the
  // list shows its latest text at most once per this interval (and at once
  // when it has been still for as long).
  static constexpr int kCounterPaintMs = 250;
  // Refresh paints at once at most once per screen frame; a call within this
  // time of the last one leaves the row to the next events.
  static constexpr int kRefreshMs = 16;

  explicit ListBoxProgress(QListWidget* list);
  void Add(const std::string& line) override;
  void ReplaceLast(const std::string& line) override;
  void Refresh() override;
  void Clear() override;

 private:
  class CounterPainter;
  QListWidget* list_;
  CounterPainter* counter_ = nullptr;  // a child of the list
  QElapsedTimer lastRefresh_;
};

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // `host` is the process runner's wait; the window tells it about the quit request.
  explicit TForm1(EventLoopHost* host, QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, named as in the designer.
  QLabel* Label1 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  TUpDown* UpDown2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  TUpDown* UpDown1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QPushButton* Button1 = nullptr;
  QListWidget* ListBox1 = nullptr;

  QMenu* File1 = nullptr;
  QAction* converti1 = nullptr;
  QAction* ConvertiVoceperTomTommobile1 = nullptr;
  QAction* Estraiaudiowavdalchk1 = nullptr;
  QAction* ModificaVoce1 = nullptr;
  QAction* RegistraVoce1 = nullptr;
  QAction* ProvaSuStrada1 = nullptr;  // "Prova su strada..."
  QAction* InviaNavigatore1 = nullptr;  // "Invia al navigatore..."
  QAction* Uscita1 = nullptr;
  QMenu* N1 = nullptr;
  QAction* info1 = nullptr;
  QAction* About1 = nullptr;

  TFileDialog OD{TFileDialog::Kind::Open};
  TFileDialog SD1{TFileDialog::Kind::Save};

  // The About box shown by About1Click; created by start-up after this window.
  TAboutBox* AboutBox = nullptr;

  void FormCreate();
  void LockControls();
  void UnlockControls();
  // True when the window may close now.
  bool FormCloseQuery();

  void Button1Click();
  void converti1Click();
  void ConvertiVoceperTomTommobile1Click();
  void Estraiaudiowavdalchk1Click();
  void ModificaVoce1Click();
  void RegistraVoce1Click();
  // Shows the recording studio, on `folder` when it is not empty.
  void OpenStudio(const QString& folder);
  // Asks for a pack and plays its test drive in a window of its own.
  void ProvaSuStrada1Click();
  // Opens the dialog that sends a voice onto a navigation device.
  void InviaNavigatore1Click();
  void Uscita1Click();
  void info1Click();
  void About1Click();

  ProgressList& Progress() { return progress_; }
  Messages& Msgs() { return *msgs_; }
  // Tests put a recorder in place of the message boxes; nullptr restores the boxes.
  void SetMessages(Messages* msgs);

  // True once the close has been allowed (the program is ending).
  bool Closing() const { return closing_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  // Runs a handler; an error that escapes it is shown by the top-level handler.
  void Guarded(const std::function<void()>& handler);
  // The shared flow of the two convert commands.
  void ConvertVoice(const std::string& sampleRate);
  // The shared flow of the two extract commands.
  void ExtractPrompts(bool asWav);

  // The runner's report of a program that could not be started: an error
  // box naming it, shown through the window's current messages.
  class StartFailureBoxes final : public Messages {
   public:
    explicit StartFailureBoxes(TForm1& form) : form_(form) {}
    void ShowMessage(const std::string& text) override;
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override;

   private:
    TForm1& form_;
  };

  EventLoopHost* host_;
  ListBoxProgress progress_;
  BoxMessages boxes_;
  Messages* msgs_;
  StartFailureBoxes startFailures_{*this};
  bool closing_ = false;
  QPointer<StudioWindow> studio_;
};

// The top-level error handler: shows an error that no routine handled in an
// error box (error icon, the application title, the text, one OK button).
void ShowUnhandledError(const std::string& text);
// A box shown at start-up, before the main window exists: the application
// title as caption, the text, one OK button, and the error icon when
// `isError` (the information icon otherwise).
void ShowStartupMessage(const std::string& text, bool isError);
// Installs a replacement for the top-level error box (tests record the text);
// an empty function restores the box.
void SetUnhandledErrorSink(std::function<void(const std::string&)> sink);

// The application title made from the program file's name: the name up to its
// first '.', every letter after the first in lower case ("PARLANDA.EXE" gives
// "Parlanda").
QString ApplicationTitle(const QString& programFile);

// The application object. An error that escapes an event handler is shown by
// the top-level handler instead of crossing the event loop.
class TApplication final : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// From now on SIGTERM and SIGINT run `onSignal` from the event loop (start-up
// closes the window with it, as its close box does). Each kind of signal is
// caught once: the next one of the same kind ends the program the usual way.
void WatchTerminationSignals(std::function<void()> onSignal);
