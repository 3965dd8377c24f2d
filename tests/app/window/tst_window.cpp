// The main window in a throw-away program folder: start values and look,
// spinners, menu, lock order, close rule in every window state, errors that
// escape a handler, the file dialogs, the boxes, and the quit request.
#include <signal.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QTableWidget>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "DesktopServices.h"
#include "EventLoopHost.h"
#include "Form1.h"
#include "RecordingUi.h"
#include "Runner.h"
#include "CreateVoiceDialog.h"
#include "SendDialog.h"
#include "StudioWindow.h"
#include "TUpDown.h"
#include "Workspace.h"
#include "TestFiles.h"

namespace {

// The workspace and the runner take paths as byte strings, so the text goes through the encoding
// Qt uses for file names. A plain UTF-8 conversion could name another file under a locale with a
// different encoding.
std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Runs `act` on the next modal widget as soon as one is open. The watcher
// deletes itself once it has acted; deleting it earlier stops it.
QPointer<QTimer> OnNextModal(std::function<void(QWidget*)> act) {
  // The timer has no parent. It is freed either by its own deleteLater or by a caller that deletes
  // it through the returned pointer, which turns null once the timer is gone.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopping comes before acting because `act` may open another modal widget with an event
      // loop of its own, and a timer still running would then act a second time. The deleteLater
      // waits until control is back in the loop that called this slot, so what `act` captured
      // stays alive while it runs.
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
  return timer;
}

// Closes every modal widget that opens while it lives, and counts them.
class ModalCatcher {
 public:
  // The timer can only tick while an event loop runs, which is what a modal box or dialog starts.
  // Calls that answer without opening one therefore leave the count at 0. The timer is a member,
  // so the polling ends with the catcher.
  ModalCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ++count;
        modal->close();
      }
    });
    timer_.start(5);
  }
  int count = 0;

 private:
  QTimer timer_;
};

// The nine items of the lock as the lock visits them.
QList<bool> LockedItems(TForm1& f) {
  // File1 is a menu, so its enabled state is read from the action that stands for it in the menu
  // bar; the others are plain widgets. Tests compare the result with nine equal values, so an item
  // added to the lock needs an entry here and a larger count there.
  return {f.File1->menuAction()->isEnabled(), f.Edit1->isEnabled(),        f.Edit2->isEnabled(),
          f.UpDown2->isEnabled(),             f.Edit3->isEnabled(),        f.UpDown1->isEnabled(),
          f.RadioButton1->isEnabled(),        f.RadioButton2->isEnabled(), f.Button1->isEnabled()};
}

// Stands in for the desktop when a test needs a menu handler to fail. The address is noted before
// the throw, so `opened` also counts the attempts that failed.
class ThrowingDesktop final : public DesktopServices {
 public:
  void OpenUrl(const QUrl& url) override {
    opened << url;
    throw FileError("Impossibile aprire il file \"/x/Guida.pdf\": Permission denied");
  }
  bool StartSystemInfo() override { return false; }
  QList<QUrl> opened;
};

// Notes the addresses it is asked to open and starts nothing, so a test can compare them without a
// viewer coming up.
class RecordingDesktop final : public DesktopServices {
 public:
  void OpenUrl(const QUrl& url) override { opened << url; }
  bool StartSystemInfo() override { return false; }
  QList<QUrl> opened;
};

}  // namespace

// Refuses every close event of the object it watches, and counts them.
class CloseRefuser : public QObject {
 public:
  // QWidget::close() judges by whether the close event is still accepted, and close events start
  // out accepted. So the filter must call ignore() as well as return true: the return value only
  // keeps the event from the watched object, and without ignore() the close would still count as
  // agreed.
  int refused = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    ++refused;
    return true;
  }
};

// Each test builds its own window with Make(), drives it through its public controls, and replaces
// the outside world where needed: the desktop, the message boxes, the error sink and the dialog
// hooks. The program folder and the interpreter are set once for the whole run, while cleanup()
// takes back the per-test state after each function and each data row. Files written to the folder
// stay for later tests, except what a new window purges from Temp.
class WindowTest : public QObject {
  Q_OBJECT

 private:
  // The template holds spaces, so every path below the folder does too. Scripts and commands that
  // forget to quote a path fail here.
  QTemporaryDir dir_{QDir::tempPath() + "/parlanda win XXXXXX"};
  // Declared before the window so that it is destroyed after it: the window is given a bare
  // pointer to this host.
  std::unique_ptr<EventLoopHost> host_;
  std::unique_ptr<TForm1> form_;

  QString app() const { return dir_.path() + "/"; }

  // A fresh window made as start-up makes it, not yet shown.
  TForm1& Make() {
    // The old window goes first because it was built on the old host, which the next line
    // replaces. The runner gets the new host before the window is constructed, since construction
    // already purges the scratch folder. The reference returned is good until the next Make() or
    // cleanup().
    form_.reset();
    host_ = std::make_unique<EventLoopHost>();
    SetRunnerHost(host_.get());
    form_ = std::make_unique<TForm1>(host_.get());
    return *form_;
  }

 private slots:
  // Runs once, before any window exists. The folder and the interpreter must be in place by then
  // because creating a window purges Temp inside that folder. The environment is set here as well,
  // so that no studio opened later reads the settings of the person running the tests.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // The studio remembers its folder under here, and finds no sound server.
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("PULSE_SERVER", (dir_.path() + "/no-sound-server").toLocal8Bit());
    SetAppFolder(Bytes(app()));
    SetCommandInterpreter(PARLANDA_CMD);
  }
  // The test framework calls this after every test function and data row, also after a failed one.
  // The window goes before its host, and the runner lets go of the host before it is freed. The
  // sink and the desktop usually refer to locals of the test that has just ended, so both are put
  // back to their defaults. Busy is a global that outlives the window, and a test that left it set
  // would change how the next window closes.
  void cleanup() {
    form_.reset();
    SetRunnerHost(nullptr);
    host_.reset();
    SetUnhandledErrorSink({});
    SetDesktop(nullptr);
    Busy = false;
  }
  void cleanupTestCase() {
    SetCommandInterpreter("");
    SetAppFolder("");
  }

  // The leftovers cover a plain file, a file in a subfolder whose name has a space, and a hidden
  // file, each of which a careless delete pattern could miss.
  void creationPurgesScratchBeforeShowing() {
    const QString scratch = app() + "Temp/";
    QVERIFY(WriteTestFile(scratch + "data61.chk", "x"));
    QVERIFY(WriteTestFile(scratch + "sub dir/After.ogg", "y"));
    QVERIFY(WriteTestFile(scratch + ".hidden", "z"));
    // Set beforehand so that the check below proves something: Busy can only be false afterwards
    // if creating the window cleared it.
    Busy = true;

    TForm1& form = Make();
    QVERIFY(!form.isVisible());
    QVERIFY(!QFileInfo::exists(scratch));
    QVERIFY(!QFileInfo::exists(app() + "DelFOL.bat"));
    QVERIFY(!Busy);
    // Other things in the program folder stay.
    QVERIFY(WriteTestFile(app() + "Data/keep.txt", "k"));
    // A second creation purges again, this time with no Temp folder to remove and with a file
    // beside it that has to survive. It destroys the first window, so `form` must not be used from
    // here on.
    Make();
    QVERIFY(QFileInfo::exists(app() + "Data/keep.txt"));
    QVERIFY(!QFileInfo::exists(app() + "DelFOL.bat"));
  }

  void startValuesAndLook() {
    TForm1& form = Make();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), QString("Parlanda v 1.00"));
    // The size is that of the central widget, so the height of the menu bar, which depends on the
    // style, does not enter into it.
    QCOMPARE(form.centralWidget()->size(), QSize(231, 402));
    QCOMPARE(form.pos(), QPoint(392, 177));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!form.windowIcon().pixmap(QSize(70, 67)).isNull());

    QCOMPARE(form.Edit1->text(), QString());
    QCOMPARE(form.Edit2->text(), QString("61"));
    QCOMPARE(form.Edit3->text(), QString("3"));
    QVERIFY(form.Edit2->isReadOnly());
    QVERIFY(form.Edit3->isReadOnly());
    QVERIFY(!form.Edit1->isReadOnly());
    QVERIFY(form.RadioButton2->isChecked());
    QVERIFY(!form.RadioButton1->isChecked());
    QCOMPARE(form.ListBox1->count(), 0);
    QCOMPARE(LockedItems(form), QList<bool>(9, true));
    QVERIFY(!Busy);
    QCOMPARE(form.SD1.FileName, QString("Fai Click su Salva"));
    QCOMPARE(form.OD.Filter, QString("File Voce TomTom (*.chk)|*.chk"));
    QVERIFY(form.SD1.Filter.isEmpty());

    // One row per control: position and size inside the central widget, then the text. Rectangles
    // are given as x, y, width, height, so Edit2 covers x 96 to 128 and its spinner starts right
    // beside it at 129.
    struct Place {
      QWidget* widget;
      QRect rect;
      QString text;
    };
    const Place places[] = {
        {form.Label1, {8, 8, 111, 16}, "Creazione Voce"},
        {form.Label5, {8, 36, 70, 13}, "Nome Voce:"},
        {form.Label3, {8, 60, 86, 13}, "Chk Associato:"},
        {form.Label4, {8, 84, 70, 13}, "Qualità ogg:"},
        {form.Edit1, {96, 32, 89, 21}, ""},
        {form.Edit2, {96, 56, 33, 21}, "61"},
        {form.UpDown2, {129, 56, 16, 21}, ""},
        {form.Edit3, {96, 80, 25, 21}, "3"},
        {form.UpDown1, {121, 80, 16, 21}, ""},
        {form.RadioButton1, {8, 112, 169, 17}, "TomTomGO/Navigator (22khz)"},
        {form.RadioButton2, {8, 128, 137, 17}, "TomTom Mobile (16khz)"},
        {form.Button1, {8, 160, 217, 41}, "Crea Voce (*.chk - *.vif)"},
        {form.ListBox1, {8, 208, 217, 185}, ""},
    };
    for (const Place& p : places) {
      // geometry() is relative to the parent, so the parent is checked first; the same numbers
      // under another parent would mean another place on the window.
      QCOMPARE(p.widget->parentWidget(), form.centralWidget());
      QCOMPARE(p.widget->geometry(), p.rect);
      QString text;
      // At most one of these casts succeeds for a control. Radio buttons are abstract buttons, so
      // the third covers them and Button1. The spinners and the list match none and keep the empty
      // text their rows expect.
      if (auto* label = qobject_cast<QLabel*>(p.widget)) text = label->text();
      if (auto* edit = qobject_cast<QLineEdit*>(p.widget)) text = edit->text();
      if (auto* button = qobject_cast<QAbstractButton*>(p.widget)) text = button->text();
      QCOMPARE(text, p.text);
    }

    // Every caption is fully visible in its control.
    const QLabel* labels[] = {form.Label1, form.Label5, form.Label3, form.Label4};
    // The sizes are fixed, so a caption wider than its label would be cut off. Measuring with the
    // label's own font makes a change of font or caption fail here instead of on the screen.
    for (const QLabel* label : labels) {
      QVERIFY(label->font().bold());
      const QFontMetrics metrics(label->font());
      QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
      QVERIFY2(metrics.height() <= label->height(), qPrintable(label->text()));
    }
    QVERIFY(form.Label1->font().pixelSize() > form.Label5->font().pixelSize());
    const QRadioButton* radios[] = {form.RadioButton1, form.RadioButton2};
    for (const QRadioButton* radio : radios) {
      const QStyle* style = radio->style();
      // A radio button needs room for its round indicator and the gap after it as well as for its
      // text, and the style decides the first two. Measuring the text alone would let a cut
      // caption pass.
      const int needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio) +
                         radio->fontMetrics().horizontalAdvance(radio->text());
      QVERIFY2(needed <= radio->width(), qPrintable(radio->text()));
    }
    // At least 16 pixels must stay free beside the caption: in the button's 217 pixels the text
    // may take up to 201.
    QVERIFY(form.Button1->fontMetrics().horizontalAdvance(form.Button1->text()) + 16 <=
            form.Button1->width());

    // Tab order as the window's table gives it: the controls that Tab can
    // reach, in the order that the focus chain meets them from Edit1 (the
    // spinners take no focus; the arrow keys in their edits step them).
    const QList<QWidget*> order = {form.Edit1,        form.Edit2,   form.RadioButton1,
                                   form.RadioButton2, form.Button1, form.ListBox1,
                                   form.Edit3};
    QCOMPARE(form.UpDown1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.UpDown2->focusPolicy(), Qt::NoFocus);
    // The focus chain is a ring that also holds widgets Tab does not stop at, so the walk goes
    // once round from Edit1 and keeps only those with Tab focus in this window. The loop tests its
    // condition last because it starts on the very widget that ends it.
    QList<QWidget*> met;
    QWidget* w = form.Edit1;
    do {
      if ((w->focusPolicy() & Qt::TabFocus) && w->window() == &form && !met.contains(w)) met << w;
      w = w->nextInFocusChain();
    } while (w != form.Edit1);
    QCOMPARE(met, order);
  }

  void radioButtonsFormOneGroup() {
    TForm1& form = Make();
    form.show();
    // RadioButton2 is the one checked at the start, so clicking the other first makes sure that
    // both clicks really change something.
    form.RadioButton1->click();
    QVERIFY(form.RadioButton1->isChecked());
    QVERIFY(!form.RadioButton2->isChecked());
    form.RadioButton2->click();
    QVERIFY(!form.RadioButton1->isChecked());
    QVERIFY(form.RadioButton2->isChecked());
  }

  // `chk` picks the pair under test: true for UpDown2 with Edit2, false for UpDown1 with Edit3.
  // `keys` picks how it is stepped, with the arrow keys in the edit or with mouse clicks on the
  // spinner's buttons. Both ways have to keep the same limits.
  void spinnerLimits_data() {
    QTest::addColumn<bool>("chk");
    QTest::addColumn<bool>("keys");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::newRow("chk number, arrows") << true << false << 61 << 61 << 200;
    QTest::newRow("chk number, keys") << true << true << 61 << 61 << 200;
    QTest::newRow("quality, arrows") << false << false << 3 << 1 << 10;
    QTest::newRow("quality, keys") << false << true << 3 << 1 << 10;
  }
  void spinnerLimits() {
    QFETCH(bool, chk);
    QFETCH(bool, keys);
    QFETCH(int, start);
    QFETCH(int, min);
    QFETCH(int, max);
    TForm1& form = Make();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TUpDown* spin = chk ? form.UpDown2 : form.UpDown1;
    QLineEdit* edit = chk ? form.Edit2 : form.Edit3;
    QCOMPARE(spin->Associate(), edit);
    QCOMPARE(spin->Position(), start);
    QCOMPARE(spin->Min(), min);
    QCOMPARE(spin->Max(), max);

    // The keys go to the edit, not to the spinner, because the spinner takes no focus. A person
    // stepping by keyboard does it from the edit as well.
    auto step = [&](bool up) {
      if (keys)
        QTest::keyClick(edit, up ? Qt::Key_Up : Qt::Key_Down);
      else
        QTest::mouseClick(up ? spin->UpButton() : spin->DownButton(), Qt::LeftButton);
    };
    step(true);
    QCOMPARE(edit->text(), QString::number(start + 1));
    step(false);
    step(false);
    // One step up and two down end one below the start, unless the minimum is in the way. Quality
    // goes 3, 4, 3, 2 and shows 2; the chk number goes 61, 62, 61 and then stays at 61, which is
    // what std::max(61, 60) gives.
    QCOMPARE(edit->text(), QString::number(std::max(min, start - 1)));
    // Down past the minimum, then up past the maximum: each limit holds, no wrap.
    for (int i = 0; i < max - min + 3; ++i) step(false);
    QCOMPARE(edit->text(), QString::number(min));
    QCOMPARE(spin->Position(), min);
    // The count reaches past the far limit from the near one. For quality, 10 - 1 + 3 is 12 steps:
    // nine lead from 1 to 10 and three more push against the limit. For the chk number it is 142
    // steps, of which 139 lead from 61 to 200.
    for (int i = 0; i < max - min + 3; ++i) step(true);
    QCOMPARE(edit->text(), QString::number(max));
    QCOMPARE(spin->Position(), max);
    step(true);
    QCOMPARE(edit->text(), QString::number(max));
    step(false);
    QCOMPARE(edit->text(), QString::number(max - 1));

    // Typing does not change the value.
    QTest::keyClicks(edit, "7");
    QCOMPARE(edit->text(), QString::number(max - 1));

    // A locked spinner does not step.
    form.LockControls();
    // LockControls() disables both the edit and its spinner, so neither the key nor the click may
    // get through. The value stays one below the maximum, where a step would still have been
    // possible.
    step(true);
    QCOMPARE(edit->text(), QString::number(max - 1));
  }

  void menuOrderAndCaptions() {
    TForm1& form = Make();
    QStringList bar;
    for (QAction* a : form.menuBar()->actions()) bar << a->text();
    QCOMPARE(bar, QStringList({"File", "?"}));
    // The actions are compared by identity before the captions are looked at, so a menu whose
    // texts are right but whose items are wired in another order still fails.
    QCOMPARE(form.menuBar()->actions().value(0), form.File1->menuAction());
    QCOMPARE(form.menuBar()->actions().value(1), form.N1->menuAction());
    QCOMPARE(form.File1->actions(),
             QList<QAction*>({form.converti1, form.ConvertiVoceperTomTommobile1,
                              form.Estraiaudiowavdalchk1, form.ModificaVoce1, form.RegistraVoce1,
                              form.ProvaSuStrada1, form.InviaNavigatore1, form.Uscita1}));
    QCOMPARE(form.N1->actions(), QList<QAction*>({form.info1, form.About1}));
    QStringList file;
    for (QAction* a : form.File1->actions()) {
      file << a->text();
      QVERIFY(a->shortcut().isEmpty());
    }
    QCOMPARE(file, QStringList({"Converti Voce per TomTomGo/Navigator",
                                "Converti Voce per TomTom Mobile", "Estrai audio (ogg) dal *.chk",
                                "Estrai audio (wav) dal *.chk", "Registra voce...",
                                "Prova su strada...", "Invia al navigatore...", "Uscita"}));
    QCOMPARE(form.info1->text(), QString("Guida"));
    QCOMPARE(form.About1->text(), QString("About"));
  }

  // "Registra voce..." opens the studio; its "Crea voce..." opens the
  // studio's own dialog, only while the main window runs no command.
  void studioOpensAndLeadsOnToCreateVoice() {
    // One studio is followed through its life: opened from the menu, given a folder, opened again,
    // used to reach the create and send dialogs, closed, and opened anew. The steps build on each
    // other: the folder chosen at the start is the one the last studio has to come back to.
    TForm1& form = Make();
    form.show();
    form.Edit1->setText("Maria");
    const QString folder = QDir::cleanPath(app() + "voce maria");
    form.RegistraVoce1->trigger();
    // A QPointer, because the studio deletes itself some time after it is closed. It then turns
    // null, which is how the test sees below that the studio is gone.
    QPointer<StudioWindow> studio = form.findChild<StudioWindow*>();
    QVERIFY(studio);
    QVERIFY(studio->isVisible());
    QCOMPARE(studio->windowTitle(), QString("Studio di registrazione"));
    // The hook answers in place of the folder dialog. The folder it names does not exist yet, so
    // the check after the click shows that choosing a folder also creates it.
    studio->ChooseFolderHook = [&] { return folder; };
    studio->FolderButton->click();
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(studio->windowTitle(), "Studio di registrazione - " + folder);
    QCOMPARE(studio->SummaryLabel->text(), QString("0 di 59 frasi registrate, 0 con problemi"));

    // Space, Enter, Esc and Delete belong to the studio; every other control
    // has an accelerator of its own, on its caption or on its label.
    QMap<QWidget*, QString> mnemonics;
    // Maps each control to its accelerator. A button carries it in its own caption; tables, boxes
    // and edits get it from the label that names them as its buddy.
    for (QAbstractButton* b : studio->findChildren<QAbstractButton*>())
      if (!QKeySequence::mnemonic(b->text()).isEmpty()) mnemonics[b] = QKeySequence::mnemonic(b->text()).toString();
    for (QLabel* l : studio->findChildren<QLabel*>())
      if (l->buddy()) mnemonics[l->buddy()] = QKeySequence::mnemonic(l->text()).toString();
    for (QWidget* w : {static_cast<QWidget*>(studio->FolderButton), static_cast<QWidget*>(studio->MicrophoneBox),
                       static_cast<QWidget*>(studio->Table), static_cast<QWidget*>(studio->ImportButton),
                       static_cast<QWidget*>(studio->PrepareBox), static_cast<QWidget*>(studio->CreateButton),
                       static_cast<QWidget*>(studio->OpenPackButton), static_cast<QWidget*>(studio->ReplaceButton),
                       static_cast<QWidget*>(studio->SavePackButton)})
      QVERIFY2(!mnemonics.value(w).isEmpty(), qPrintable(w->metaObject()->className()));
    // A set drops duplicates, so equal sizes mean that no two controls share an accelerator. Two
    // labels with a buddy but no accelerator would clash here as well, since both would enter an
    // empty text.
    QCOMPARE(QSet<QString>(mnemonics.begin(), mnemonics.end()).size(), mnemonics.size());
    QCOMPARE(studio->RecordButton->text(), QString("Registra"));
    QCOMPARE(studio->PlayButton->text(), QString("Ascolta"));
    QCOMPARE(studio->DeleteButton->text(), QString("Elimina"));

    // The item opens the same studio again, not a second one.
    form.RegistraVoce1->trigger();
    QCOMPARE(form.findChildren<StudioWindow*>().size(), 1);

    int dialogs = 0;
    studio->CreateVoiceHook = [&](CreateVoiceDialog&) { ++dialogs; };
    // Not while the main window runs a command: the studio says why.
    RecordingMessages studioBoxes;
    studio->SetMessages(&studioBoxes);
    // Locking sets Busy just as a running command does. The click must then bring up one message
    // and no dialog, and the same click after unlocking must reach the hook.
    form.LockControls();
    studio->CreateButton->click();
    QCOMPARE(dialogs, 0);
    QCOMPARE(studioBoxes.dialogs.size(), size_t(1));
    form.UnlockControls();
    studio->CreateButton->click();
    QCOMPARE(dialogs, 1);
    QVERIFY(studio && studio->isVisible());
    QVERIFY(form.File1->menuAction()->isEnabled());

    // "Invia al navigatore..." opens the window's send dialog over the studio
    // (empty: the studio has made no pack).
    studio->CreateVoiceHook = [&](CreateVoiceDialog& dialog) {
      dialog.VoiceEdit->setText("Maria");
      dialog.DestinationEdit->setText(app());
      dialog.Make();  // no recordings: nothing is made
    };
    studio->CreateButton->click();
    QString offeredPack = "none";
    // The send dialog blocks inside the click below, so whatever inspects it has to be queued
    // beforehand and runs in the dialog's own event loop. The text "none" cannot come from an
    // empty pack field, so it tells a dialog that never appeared from one that offered nothing.
    QTimer::singleShot(0, [&] {
      if (auto* send = qobject_cast<TSendDialog*>(QApplication::activeModalWidget())) {
        offeredPack = send->PackEdit->text();
        static_cast<QDialog*>(send)->reject();
      }
    });
    studio->SendButton->click();
    QCOMPARE(offeredPack, QString());
    studio->close();
    // The studio is not deleted within close() but later from the event loop, so the test has to
    // wait. Going on too early could let findChild() return the old studio instead of a new one.
    QTRY_VERIFY(!studio);

    // A new studio opens on the folder used last.
    form.RegistraVoce1->trigger();
    studio = form.findChild<StudioWindow*>();
    QVERIFY(studio);
    // The chosen path was cleaned and has no slash at its end, while the studio's folder does
    // carry one, hence the slash added for the comparison.
    QCOMPARE(QString::fromStdString(studio->Folder().Folder()), folder + "/");

    // Quitting asks the studio first: a studio that will not close (a pack
    // with replacements not saved, where the user answered No) keeps the
    // main window open too.
    CloseRefuser refuser;
    studio->installEventFilter(&refuser);
    QVERIFY(!form.close());
    QCOMPARE(refuser.refused, 1);
    QVERIFY(studio->isVisible());
    studio->removeEventFilter(&refuser);
  }

  void lockAndUnlockVisitTheItemsInOrder() {
    TForm1& form = Make();
    QStringList steps;
    QWidget* widgets[] = {form.Edit1,   form.Edit2,        form.UpDown2,
                          form.Edit3,   form.UpDown1,      form.RadioButton1,
                          form.RadioButton2, form.Button1};
    // Notes each change of state in the order it happens, together with the value of Busy at that
    // moment. Qt sends EnabledChange after the state has changed, so isEnabled() already gives the
    // new one. Returning false lets the widget handle the event as usual.
    struct Recorder : QObject {
      QStringList* steps;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
          *steps << QString("%1 %2 busy=%3")
                        .arg(watched->objectName())
                        .arg(static_cast<QWidget*>(watched)->isEnabled() ? "on" : "off")
                        .arg(Busy);
        return false;
      }
    } recorder;
    recorder.steps = &steps;
    const char* names[] = {"Edit1", "Edit2", "UpDown2", "Edit3", "UpDown1",
                           "RadioButton1", "RadioButton2", "Button1"};
    for (std::size_t i = 0; i < std::size(widgets); ++i) {
      widgets[i]->setObjectName(names[i]);
      widgets[i]->installEventFilter(&recorder);
    }
    // The first item is a menu action, not a widget, and gets no EnabledChange event. Its signal
    // writes to the same list, so its place in the order is checked with the rest.
    connect(form.File1->menuAction(), &QAction::enabledChanged, this, [&](bool on) {
      steps << QString("File1 %1 busy=%2").arg(on ? "on" : "off").arg(Busy);
    });

    form.LockControls();
    QVERIFY(Busy);
    QCOMPARE(LockedItems(form), QList<bool>(9, false));
    // "?" and the progress list stay usable.
    QVERIFY(form.N1->menuAction()->isEnabled());
    QVERIFY(form.info1->isEnabled());
    QVERIFY(form.About1->isEnabled());
    QVERIFY(form.ListBox1->isEnabled());
    form.UnlockControls();
    QVERIFY(!Busy);
    QCOMPARE(LockedItems(form), QList<bool>(9, true));

    QStringList expected;
    const char* all[] = {"File1", "Edit1", "Edit2", "UpDown2", "Edit3", "UpDown1",
                         "RadioButton1", "RadioButton2", "Button1"};
    // This makes 18 steps, from "File1 off busy=1" to "Button1 on busy=0". They pin down that Busy
    // is set before the first item is disabled and cleared before the first is enabled again, so
    // no item ever changes while Busy has its old value.
    for (const char* n : all) expected << QString("%1 off busy=1").arg(n);
    for (const char* n : all) expected << QString("%1 on busy=0").arg(n);
    QCOMPARE(steps, expected);
  }

  // The close rule in each window state; Abandoned is reached through an
  // error escaping a handler while Running.
  void closeRule_data() {
    // `answer` is what the message double would reply. The rows where no question is expected
    // still carry No: should the window ask after all, it would stay open and the row would fail.
    // A box closed without an answer counts as No.
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");
    const int yes = int(TModalResult::mrYes), no = int(TModalResult::mrNo),
              cancel = int(TModalResult::mrCancel);
    QTest::newRow("idle") << "idle" << no << false << true;
    QTest::newRow("stopped") << "stopped" << no << false << true;
    QTest::newRow("running, yes") << "running" << yes << true << true;
    QTest::newRow("running, no") << "running" << no << true << false;
    QTest::newRow("running, dialog closed") << "running" << cancel << true << false;
    QTest::newRow("abandoned, yes") << "abandoned" << yes << true << true;
    QTest::newRow("abandoned, no") << "abandoned" << no << true << false;
  }
  void closeRule() {
    QFETCH(QString, state);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closes);
    TForm1& form = Make();
    RecordingMessages msgs;
    msgs.answers.push_back(TModalResult(answer));
    form.SetMessages(&msgs);
    QStringList unhandled;
    SetUnhandledErrorSink([&](const std::string& t) { unhandled << QString::fromStdString(t); });
    ThrowingDesktop desktop;
    SetDesktop(&desktop);
    form.show();

    // The states are built from two things, the lock and Busy. "stopped" keeps the items disabled
    // but clears Busy, which shows that the question depends on Busy and not on how the controls
    // look. "abandoned" is a locked window whose handler threw; the Guide item can still be
    // triggered because the lock leaves the "?" menu alone.
    if (state != "idle") form.LockControls();
    if (state == "stopped") Busy = false;
    if (state == "abandoned") {
      form.info1->trigger();
      QCOMPARE(unhandled.size(), 1);
    }
    // Taken just before the close because the states differ in both values. Closing or refusing to
    // close must not alter either, so a refused close leaves a running command as it was.
    const bool busyBefore = Busy;
    const QList<bool> itemsBefore = LockedItems(form);

    const bool closed = form.close();
    // The return value, the visibility, Closing() and the quit request have to agree. A window
    // that hid itself without asking the host to quit would leave the program running with nothing
    // on the screen.
    QCOMPARE(closed, closes);
    QCOMPARE(form.isVisible(), !closes);
    QCOMPARE(form.Closing(), closes);
    QCOMPARE(host_->QuitRequested(), closes);
    QCOMPARE(msgs.dialogs.size(), std::size_t(asked ? 1 : 0));
    if (asked) {
      QCOMPARE(msgs.dialogs[0].text,
               std::string("Il programma sta eseguendo una operazione, uscire comunque?"));
      QVERIFY(msgs.dialogs[0].type == TMsgDlgType::mtConfirmation);
      QVERIFY(msgs.dialogs[0].buttons == TMsgDlgButtons::mbYesNo);
    }
    QCOMPARE(Busy, busyBefore);
    QCOMPARE(LockedItems(form), itemsBefore);
    QVERIFY(msgs.shown.empty());
  }

  void exitItemClosesAsTheCloseBox() {
    TForm1& form = Make();
    RecordingMessages msgs;
    form.SetMessages(&msgs);
    form.show();
    form.Uscita1->trigger();
    QVERIFY(!form.isVisible());
    QVERIFY(form.Closing());
    QVERIFY(host_->QuitRequested());
    QVERIFY(msgs.dialogs.empty());
  }

  void guideOpensTheInstalledCopy() {
    TForm1& form = Make();
    RecordingDesktop desktop;
    SetDesktop(&desktop);
    form.info1->trigger();
    QCOMPARE(desktop.opened, QList<QUrl>({QUrl::fromLocalFile(app() + "Guida.pdf")}));
  }

  void errorEscapingAHandler() {
    TForm1& form = Make();
    // No error sink is set here, so the first error takes the path a user sees, with a real
    // message box. The sink is only put in place for the second one.
    form.show();
    ThrowingDesktop desktop;
    SetDesktop(&desktop);
    form.LockControls();

    // The real error box: error icon, the application title, the text, one OK.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      box->button(QMessageBox::Ok)->click();
    });
    // trigger() returns only after the box has been answered, so the values filled in by the
    // watcher are complete on the next line.
    form.info1->trigger();
    QCOMPARE(text, QString("Impossibile aprire il file \"/x/Guida.pdf\": Permission denied"));
    QCOMPARE(title, QCoreApplication::applicationName());
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // Nothing is undone and the window goes on working.
    QVERIFY(Busy);
    QCOMPARE(LockedItems(form), QList<bool>(9, false));
    QVERIFY(form.isVisible());
    QStringList unhandled;
    SetUnhandledErrorSink([&](const std::string& t) { unhandled << QString::fromStdString(t); });
    // The same item fails a second time, which shows that the first error did not break its
    // connection. The desktop has then been called twice, while the sink holds one text because
    // the first error went to the box.
    form.info1->trigger();
    QCOMPARE(unhandled.size(), 1);
    QCOMPARE(desktop.opened.size(), 2);
  }

  // Here the exception starts in an object's event function and not in a menu handler. It must not
  // leave sendEvent(): the application object catches it, hands its text to the sink and reports
  // the event as not handled.
  void errorEscapingAnEventHandler() {
    struct Throwing : QObject {
      bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("evento fallito");
        return QObject::event(e);
      }
    } target;
    QStringList unhandled;
    SetUnhandledErrorSink([&](const std::string& t) { unhandled << QString::fromStdString(t); });
    QEvent event(QEvent::User);
    QVERIFY(!QCoreApplication::sendEvent(&target, &event));
    QCOMPARE(unhandled, QStringList({"evento fallito"}));
  }

  // The title is the last part of the path up to its first dot, with the first letter kept and the
  // rest in lower case. "/x/PARLANDA.tar.gz" gives PARLANDA and then Parlanda. In "/a.b/TOOL" the
  // dot belongs to the folder and does not cut anything, so the result is Tool.
  void applicationTitle_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/opt/Parlanda/Parlanda" << "Parlanda";
    QTest::newRow("upper case with extension") << "C:/Prog/PARLANDA.EXE" << "Parlanda";
    QTest::newRow("up to the first dot") << "/x/PARLANDA.tar.gz" << "Parlanda";
    QTest::newRow("first letter kept as it is") << "/x/parlanda" << "parlanda";
    QTest::newRow("dots in the folder") << "/a.b/TOOL" << "Tool";
  }
  void applicationTitle() {
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(file), title);
  }

  void progressList() {
    TForm1& form = Make();
    form.show();
    ProgressList& list = form.Progress();
    // On an empty list ReplaceLast() has nothing to replace and adds the line. "Divisione" is then
    // added as the second line and overwritten by the next call, so three lines are left after
    // four calls. The accented line checks that the text is read as UTF-8.
    list.ReplaceLast("Creazione file ogg 1/59");
    list.Add("Divisione");
    list.ReplaceLast("Creazione file ogg 2/59");
    list.Add("à è");
    list.Refresh();
    QStringList lines;
    for (int i = 0; i < form.ListBox1->count(); ++i) lines << form.ListBox1->item(i)->text();
    QCOMPARE(lines, QStringList({"Creazione file ogg 1/59", "Creazione file ogg 2/59", "à è"}));
    QCOMPARE(form.ListBox1->visualItemRect(form.ListBox1->item(0)).height(), 13);
    list.Clear();
    QCOMPARE(form.ListBox1->count(), 0);
  }

  // A counter changes faster than the list paints it; what the screen shows
  // once the changes stop must still be the last text. What the list should
  // show is the viewport drawn afresh from its lines; the screen must come to
  // show the same, however long the paints take.
  void progressListShowsTheLastCounter() {
    TForm1& form = Make();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ProgressList& list = form.Progress();
    QWidget* viewport = form.ListBox1->viewport();
    // Reads what is really on the screen, cut down to the list's viewport. Both pictures are
    // brought to the same pixel format, so a difference in format alone cannot make them unequal.
    auto shown = [&] {
      const QRect area(viewport->mapTo(&form, QPoint(0, 0)), viewport->size());
      return form.screen()->grabWindow(form.winId()).toImage().copy(area).convertToFormat(
          QImage::Format_RGB32);
    };
    auto drawn = [&] { return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32); };

    list.Add("Creazione file ogg 2/59");
    // The reference pictures come from the list itself with the wanted line in it, so they carry
    // the same font and style as the real thing. No stored image has to match the machine.
    const QImage second = drawn();
    list.Clear();
    list.Add("Creazione file ogg 59/59");
    const QImage last = drawn();
    QVERIFY(second != last);  // the comparison can tell the lines apart
    QTRY_COMPARE(shown(), last);

    list.Clear();
    list.Add("Creazione file ogg 1/59");
    list.ReplaceLast("Creazione file ogg 2/59");
    QTRY_COMPARE(shown(), second);  // the first change is painted at once
    // These 57 changes run without a return to the event loop, so the list gets no chance to paint
    // from queued events in between. Only the waiting comparison below lets events run, and by
    // then the last text has to win.
    for (int k = 3; k <= 59; ++k) list.ReplaceLast("Creazione file ogg " + std::to_string(k) + "/59");
    QTRY_COMPARE(shown(), last);

    // A stage that refreshes after every change, faster than a frame: the
    // refreshes that are not painted at once are painted with the next events.
    list.Clear();
    list.Add("Creazione file ogg 1/59");
    for (int k = 2; k <= 59; ++k) {
      list.ReplaceLast("Creazione file ogg " + std::to_string(k) + "/59");
      list.Refresh();
    }
    QTRY_COMPARE(shown(), last);
  }

  // Enumerations travel as int columns and are cast back in the test. In the last row `press` is 0
  // and the box is left with Escape: a box with Yes and No must then answer No, the choice that
  // changes nothing.
  void boxes_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<int>("press");  // a QMessageBox::StandardButton, or 0 to close the box
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("result");
    const int warning = int(TMsgDlgType::mtWarning), error = int(TMsgDlgType::mtError),
              info = int(TMsgDlgType::mtInformation), confirm = int(TMsgDlgType::mtConfirmation);
    QTest::newRow("warning") << warning << false << int(QMessageBox::Ok)
                             << int(QMessageBox::Warning) << int(TModalResult::mrOk);
    QTest::newRow("error") << error << false << int(QMessageBox::Ok) << int(QMessageBox::Critical)
                           << int(TModalResult::mrOk);
    QTest::newRow("information") << info << false << int(QMessageBox::Ok)
                                 << int(QMessageBox::Information) << int(TModalResult::mrOk);
    QTest::newRow("confirmation, yes") << confirm << true << int(QMessageBox::Yes)
                                       << int(QMessageBox::Question) << int(TModalResult::mrYes);
    QTest::newRow("confirmation, no") << confirm << true << int(QMessageBox::No)
                                      << int(QMessageBox::Question) << int(TModalResult::mrNo);
    QTest::newRow("confirmation, closed") << confirm << true << 0 << int(QMessageBox::Question)
                                          << int(TModalResult::mrNo);
  }
  void boxes() {
    QFETCH(int, type);
    QFETCH(bool, yesNo);
    QFETCH(int, press);
    QFETCH(int, icon);
    QFETCH(int, result);
    TForm1& form = Make();
    form.show();
    QString title, text;
    // No icon has this value, so a box that never appeared cannot pass for one without an icon.
    int shownIcon = -1;
    bool plain = false;
    QMessageBox::StandardButtons buttons;
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      plain = box->textFormat() == Qt::PlainText;
      shownIcon = box->icon();
      buttons = box->standardButtons();
      if (press)
        box->button(QMessageBox::StandardButton(press))->click();
      else
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // The text contains markup on purpose: file names and system errors end up in these boxes, and
    // they must be shown letter by letter. The call blocks until the watcher has pressed a button.
    const TModalResult answer = form.Msgs().MessageDlg(
        "Uno o più <b>file</b>", TMsgDlgType(type),
        yesNo ? TMsgDlgButtons::mbYesNo : TMsgDlgButtons::mbOK);
    QCOMPARE(int(answer), result);
    QCOMPARE(text, QString("Uno o più <b>file</b>"));
    QVERIFY(plain);
    QCOMPARE(title, QCoreApplication::applicationName());
    QCOMPARE(shownIcon, icon);
    QCOMPARE(buttons, yesNo ? QMessageBox::Yes | QMessageBox::No
                            : QMessageBox::StandardButtons(QMessageBox::Ok));

    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      shownIcon = box->icon();
      buttons = box->standardButtons();
      box->button(QMessageBox::Ok)->click();
    });
    form.Msgs().ShowMessage("Processo completato con successo");
    QCOMPARE(text, QString("Processo completato con successo"));
    QCOMPARE(title, QCoreApplication::applicationName());
    // ShowMessage() differs from an information box in this respect: it has the same title and the
    // same single button, but no icon.
    QCOMPARE(shownIcon, int(QMessageBox::NoIcon));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

  // The open dialog takes a name that does not exist, the save dialog
  // replaces an existing one without asking, and both show the last name.
  void fileDialogs() {
    TForm1& form = Make();
    form.show();
    const QString folder = app() + "scelta/";
    QVERIFY(WriteTestFile(folder + "data61.chk", "x"));

    // Filled in by the watcher while a dialog is open and read after Execute() has returned. Each
    // dialog overwrites it, so the checks have to follow their own call directly.
    struct Seen {
      QFileDialog::AcceptMode mode;
      QStringList filters;
      QString directory;
      QString name;
      int questions = 0;
    } seen;
    auto answer = [&](const QString& choice) {
      // `choice` is captured by copy because the watcher runs after answer() has returned, when
      // the parameter is gone. The rest is captured by reference and lives in the test function.
      OnNextModal([&, choice](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        seen.mode = dialog->acceptMode();
        seen.filters = dialog->nameFilters();
        seen.directory = QDir(dialog->directory()).absolutePath();
        auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(nameEdit);
        seen.name = nameEdit->text();
        seen.questions = 0;
        if (choice.isEmpty()) {
          dialog->reject();
          return;
        }
        dialog->selectFile(choice);
        // A question about replacing the file would be a modal box of its own.
        QPointer<QTimer> question = OnNextModal([&](QWidget* next) {
          if (auto* box = qobject_cast<QMessageBox*>(next)) {
            ++seen.questions;
            box->button(QMessageBox::Yes)->click();
          }
        });
        // QFileDialog declares accept() as protected, while it is public in QDialog. The cast
        // makes the call possible, and being virtual it still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
        delete question.data();
      });
    };

    // This file was never written; only data61.chk exists in the folder. The open dialog has to
    // return the name all the same.
    answer(folder + "data99.chk");
    QVERIFY(form.OD.Execute(&form));
    QCOMPARE(seen.mode, QFileDialog::AcceptOpen);
    QCOMPARE(seen.filters, QStringList({"File Voce TomTom (*.chk)"}));
    QCOMPARE(form.OD.FileName, folder + "data99.chk");

    // An empty choice cancels the dialog. The name chosen before must survive that, and the dialog
    // must have opened in that file's folder with only "data99.chk" in its name field.
    answer("");
    QVERIFY(!form.OD.Execute(&form));
    QCOMPARE(seen.directory + "/", folder);
    QCOMPARE(seen.name, QString("data99.chk"));
    QCOMPARE(form.OD.FileName, folder + "data99.chk");

    answer(folder + "data61.chk");
    QVERIFY(form.SD1.Execute(&form));
    QCOMPARE(seen.mode, QFileDialog::AcceptSave);
    QCOMPARE(seen.name, QString("Fai Click su Salva"));
    QCOMPARE(seen.questions, 0);
    QCOMPARE(form.SD1.FileName, folder + "data61.chk");
  }

  // A filter is a list of "caption|patterns" pairs with ";" between patterns, and Qt wants
  // "caption (patterns)" with spaces. "Voci|*.chk;*.vif" becomes "Voci (*.chk *.vif)". Where the
  // caption already ends in brackets, these are replaced by the real patterns: "Tutti (*.*)|*"
  // becomes "Tutti (*)".
  void fileDialogFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("chk") << "File Voce TomTom (*.chk)|*.chk"
                         << QStringList({"File Voce TomTom (*.chk)"});
    QTest::newRow("wav") << "File Audio Wav (*.wav)|*.wav"
                         << QStringList({"File Audio Wav (*.wav)"});
    QTest::newRow("two pairs, several patterns")
        << "Voci|*.chk;*.vif|Tutti (*.*)|*" << QStringList({"Voci (*.chk *.vif)", "Tutti (*)"});
  }
  void fileDialogFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    TForm1& form = Make();
    form.OD.Filter = filter;
    QStringList seen;
    OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      seen = dialog->nameFilters();
      dialog->reject();
    });
    QVERIFY(!form.OD.Execute(&form));
    QCOMPARE(seen, shown);
  }

  // Once the close is allowed, a wait in progress ends, later calls start
  // nothing, and boxes and dialogs answer Cancel unseen.
  void quitRequestEndsWaitsAndBoxes() {
    TForm1& form = Make();
    RecordingMessages confirm;
    confirm.answers.push_back(TModalResult::mrYes);
    form.SetMessages(&confirm);
    form.show();
    form.LockControls();
    const QString tool = app() + "slow tool";
    // The script writes down its process id and then turns into sleep by exec, which keeps that
    // id. The number in the file is thus the one of the process that goes on running.
    QVERIFY(WriteTestFile(tool, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 600\n", true));

    // The close box while the tool runs: the confirmation, then the wait ends.
    QTimer::singleShot(50, &form, [&] { form.close(); });
    const QString firstPid = app() + "first.pid";
    // Both paths hold spaces and are therefore put in quotes. `started` is true although the wait
    // was cut short: it tells that the tool was launched, not that it finished.
    QVERIFY(RunHidden({"\"" + Bytes(tool) + "\"", "\"" + Bytes(firstPid) + "\""}).started);
    QCOMPARE(confirm.dialogs.size(), std::size_t(1));
    QVERIFY(form.Closing());
    QVERIFY(host_->QuitRequested());

    // No tool starts after the request.
    const QString secondPid = app() + "second.pid";
    QVERIFY(!RunHidden({"\"" + Bytes(tool) + "\"", "\"" + Bytes(secondPid) + "\""}).started);
    // The first tool was left running, so its wait did not end by the tool ending.
    QTRY_VERIFY(QFileInfo(firstPid).size() > 0);
    QFile f(firstPid);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const pid_t pid = f.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    // Signal 0 delivers nothing and only asks whether the process exists. The process is killed
    // afterwards because nobody else would end it before its 600 seconds are up.
    QCOMPARE(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
    QVERIFY(!QFileInfo::exists(secondPid));

    // Takes the message double away so that the calls below go through the real boxes. The catcher
    // would count and close one that appeared.
    form.SetMessages(nullptr);
    ModalCatcher catcher;
    form.Msgs().ShowMessage("Processo completato con successo");
    // Cancel is not among the buttons asked for, so the caller can tell this answer from a No,
    // which is what a box closed by the user gives.
    QCOMPARE(form.Msgs().MessageDlg("Il programma sta eseguendo una operazione, uscire comunque?",
                                    TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo),
             TModalResult::mrCancel);
    QCOMPARE(form.Msgs().MessageDlg("Errore Spostamento File wav", TMsgDlgType::mtError,
                                    TMsgDlgButtons::mbOK),
             TModalResult::mrCancel);
    ShowUnhandledError("Impossibile creare il file");
    int hooked = 0;
    // The hook would return true, so a false result together with a count of 0 shows that the quit
    // request is looked at before the hook.
    form.SD1.ExecuteHook = [&](TFileDialog&) { return ++hooked, true; };
    QVERIFY(!form.OD.Execute(&form));
    QVERIFY(!form.SD1.Execute(&form));
    QCOMPARE(hooked, 0);
    QCOMPARE(catcher.count, 0);
  }
};

// Written out instead of using a QTest macro because the tests need TApplication, which catches
// errors that escape a handler. It is created before the test object and so outlives it, as
// widgets must not exist without an application.
int main(int argc, char** argv) {
  TApplication app(argc, argv);
  WindowTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
