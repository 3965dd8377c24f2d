// The window's "Invia al navigatore..." driven offscreen against a fake
// device found in a mount table: the voices listed, a used number asked
// about (No leaves the device alone, Yes replaces the voice), a refusal box,
// and another folder chosen through "Altra cartella...".
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "EventLoopHost.h"
#include "Form1.h"
#include "RecordingUi.h"
#include "Runner.h"
#include "SendDialog.h"
#include "TestFiles.h"
#include "ToolHarness.h"
#include "Workspace.h"

namespace {

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

QMap<QString, QByteArray> Snapshot(const QString& folder) {
  QMap<QString, QByteArray> files;
  for (const QString& name : Entries(folder)) files.insert(name, ReadTestFile(folder + "/" + name));
  return files;
}

}  // namespace

class SendDialogTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_{QDir::tempPath() + "/parlanda send XXXXXX"};
  QString app() const { return dir_.path() + "/"; }
  QString mounts() const { return app() + "mounts/"; }
  QString device() const { return mounts() + "media/u/TOMTOM/"; }
  QString voices() const { return device() + "voices/"; }
  QString packs() const { return app() + "packs/"; }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    SetAppFolder(Bytes(app()));
    SetCommandInterpreter(PARLANDA_CMD);
    QDir().mkpath(app() + "Data/viftool");
    QVERIFY(QFile::link(kVifTool, app() + "Data/viftool/viftool.exe"));

    const QString prompts = app() + "prompts";
    QVERIFY(MakePromptFolder(prompts));
    QVERIFY(RunTool(kVifTool, {"join", "61", "Maria", "data61.vif"}, prompts).exitCode == 0);
    QDir().mkpath(voices());
    QDir().mkpath(packs());
    QVERIFY(QFile::copy(prompts + "/data61.chk", voices() + "data61.chk"));
    QVERIFY(QFile::copy(prompts + "/data61.vif", voices() + "data61.vif"));
    QVERIFY(QFile::copy(prompts + "/data61.chk", voices() + "DATA62.CHK"));
    QVERIFY(WriteTestFile(voices() + "notes.txt", "not a voice\n"));
    QVERIFY(WriteTestFile(device() + "ttgo.bif", "[TomTomGo]\n"));
    QVERIFY(QFile::copy(prompts + "/data61.chk", packs() + "data61.chk"));
    QVERIFY(WriteTestFile(packs() + "data61.vif", "Nuova\n2\n2\n114\n1\n"));
    QVERIFY(WriteTestFile(app() + "other/voices/.keep", ""));

    QVERIFY(WriteTestFile(mounts() + "mountinfo",
                          "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                          "40 22 8:17 / /media/u/TOMTOM rw,nosuid - vfat /dev/sdb1 rw\n"));
    qputenv("PARLANDA_TEST_MOUNTS", QFile::encodeName(mounts()));
  }
  void cleanupTestCase() {
    qunsetenv("PARLANDA_TEST_MOUNTS");
    SetCommandInterpreter("");
    SetAppFolder("");
  }

  void sendsThroughTheDialog() {
    EventLoopHost host;
    SetRunnerHost(&host);
    TForm1 form(&host);
    RecordingMessages boxes;
    form.SetMessages(&boxes);
    form.show();
    QVERIFY(form.InviaNavigatore1->isEnabled());

    const auto before = Snapshot(voices());
    // What the dialog showed, step by step, checked once it has closed.
    QStringList devices, listed, otherListed;
    QString noteForOwnNumber, noteForFree;
    QMap<QString, QByteArray> afterNo, afterNoSpace;
    bool found = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      watch.stop();
      auto* dialog = qobject_cast<TSendDialog*>(modal);
      if (!dialog) {
        modal->close();
        return;
      }
      found = true;
      for (int i = 0; i < dialog->DeviceBox->count(); ++i) devices << dialog->DeviceBox->itemText(i);
      listed = Items(dialog->VoicesList);

      // The pack is chosen in its open dialog; its own number is used.
      dialog->PackDialog.ExecuteHook = [&](TFileDialog& d) {
        d.FileName = packs() + "data61.chk";
        return true;
      };
      dialog->PackButton->click();
      noteForOwnNumber = dialog->NumberNote->text();

      boxes.answers = {TModalResult::mrNo};
      dialog->SendButton->click();
      afterNo = Snapshot(voices());

      qputenv("PARLANDA_TEST_FREE_BYTES", "10");
      qputenv("PARLANDA_TEST_UNIT_BYTES", "1");
      boxes.answers = {TModalResult::mrYes};
      dialog->SendButton->click();
      qunsetenv("PARLANDA_TEST_FREE_BYTES");
      qunsetenv("PARLANDA_TEST_UNIT_BYTES");
      afterNoSpace = Snapshot(voices());

      boxes.answers = {TModalResult::mrYes};
      dialog->SendButton->click();

      // Another folder: the voices folder itself may be named.
      dialog->ChooseFolderHook = [&] { return app() + "other/voices"; };
      dialog->DeviceBox->setCurrentIndex(dialog->DeviceBox->count() - 1);
      emit dialog->DeviceBox->activated(dialog->DeviceBox->count() - 1);
      dialog->NumberBox->setValue(75);
      noteForFree = dialog->NumberNote->text();
      dialog->SendButton->click();
      otherListed = Items(dialog->VoicesList);
      dialog->CloseButton->click();
    });
    watch.start();
    form.InviaNavigatore1->trigger();
    SetRunnerHost(nullptr);

    QVERIFY(found);
    QCOMPARE(devices, (QStringList{device(), "Altra cartella..."}));
    QCOMPARE(listed, (QStringList{"61  Maria", "62  DATA62.CHK (senza descrizione)"}));
    QCOMPARE(noteForOwnNumber, QString("Numero già usato da data61.chk «Maria»"));
    QCOMPARE(noteForFree, QString("Numero libero"));

    QCOMPARE(boxes.dialogs.size(), std::size_t(6));
    // A used number is asked about, naming the voice; No leaves everything.
    QCOMPARE(boxes.dialogs[0].buttons, TMsgDlgButtons::mbYesNo);
    QCOMPARE(QString::fromStdString(boxes.dialogs[0].text),
             QString("Il numero 61 è già usato da data61.chk «Maria». Sostituire questa voce?"));
    QCOMPARE(afterNo, before);
    // Too little space: both sizes, and the device as it was.
    QCOMPARE(boxes.dialogs[2].type, TMsgDlgType::mtError);
    // Both files and the send's record of its renames, in allocation units of one byte.
    const qint64 needed =
        QFileInfo(packs() + "data61.chk").size() + QFileInfo(packs() + "data61.vif").size() + 256;
    QCOMPARE(QString::fromStdString(boxes.dialogs[2].text),
             QString("Spazio insufficiente sul navigatore: la voce richiede %1 byte, liberi 10 byte")
                 .arg(needed));
    QCOMPARE(afterNoSpace, before);
    // Yes replaces the voice.
    QCOMPARE(boxes.dialogs[4].type, TMsgDlgType::mtInformation);
    QCOMPARE(QString::fromStdString(boxes.dialogs[4].text),
             "Voce inviata: " + voices() + "data61.chk e " + voices() +
                 "data61.vif. Ora il navigatore può essere scollegato.");
    QCOMPARE(ReadTestFile(voices() + "data61.vif"), QByteArray("Nuova\n2\n2\n114\n1\n"));
    QCOMPARE(Entries(voices()), (QStringList{"DATA62.CHK", "data61.chk", "data61.vif", "notes.txt"}));
    // The other folder got the voice under the number typed.
    QCOMPARE(boxes.dialogs[5].type, TMsgDlgType::mtInformation);
    QCOMPARE(otherListed, QStringList{"75  Nuova"});
    QCOMPARE(ReadTestFile(app() + "other/voices/data75.chk"), ReadTestFile(packs() + "data61.chk"));
    QVERIFY(!Busy);
  }
  // The copy runs off the window's thread: the window handles "Ferma" while
  // the pack is being written, and the device keeps what it had.
  void stopsWhileWriting() {
    EventLoopHost host;
    SetRunnerHost(&host);
    RecordingMessages boxes;
    TSendDialog dialog(boxes);
    dialog.SetDevice(device());
    // "Ferma" is clicked on the first progress the copy reports, which the
    // copy waits to see shown.
    const QString big = app() + "big/";
    QVERIFY(WriteTestFile(big + "data90.chk", ReadTestFile(voices() + "data61.chk")));
    QVERIFY(WriteTestFile(big + "data90.vif", "Grande\n1\n2\n114\n1\n"));
    const auto before = Snapshot(voices());
    dialog.SetPack(big + "data90.chk");
    QCOMPARE(dialog.NumberBox->value(), 90);
    bool stopEnabled = false;
    bool working = false;
    QObject::connect(dialog.Bar, &QProgressBar::valueChanged, &dialog, [&](int value) {
      if (value <= 0 || stopEnabled) return;
      stopEnabled = dialog.StopButton->isEnabled();
      working = dialog.Working();
      dialog.StopButton->click();
    });
    dialog.SendButton->click();
    SetRunnerHost(nullptr);
    QVERIFY(stopEnabled);
    QVERIFY(working);
    QVERIFY(!dialog.Working());
    QVERIFY(boxes.dialogs.empty());
    QCOMPARE(dialog.StepLabel->text(), QString("Invio fermato: il navigatore conserva le voci che aveva"));
    QCOMPARE(Snapshot(voices()), before);
    QVERIFY(dialog.SendButton->isEnabled());
    QVERIFY(!dialog.StopButton->isEnabled());
    QVERIFY(!Busy);
  }

  // The dialog goes by the same rule for voice N as the command line:
  // Data063.chk is voice 63, and replacing it keeps its names.
  void oneMeaningOfANumber() {
    EventLoopHost host;
    SetRunnerHost(&host);
    RecordingMessages boxes;
    const QString own = app() + "own/";
    QVERIFY(WriteTestFile(own + "voices/Data063.chk", ReadTestFile(voices() + "DATA62.CHK")));
    QVERIFY(WriteTestFile(own + "voices/Data063.vif", "Vecchia\n1\n2\n114\n1\n"));
    TSendDialog dialog(boxes);
    dialog.SetDevice(own);
    dialog.SetPack(packs() + "data61.chk");
    dialog.NumberBox->setValue(63);
    QCOMPARE(dialog.NumberNote->text(), QString("Numero già usato da Data063.chk «Vecchia»"));
    boxes.answers = {TModalResult::mrYes};
    dialog.SendButton->click();
    SetRunnerHost(nullptr);
    QCOMPARE(boxes.dialogs.size(), std::size_t(2));
    QCOMPARE(boxes.dialogs[1].type, TMsgDlgType::mtInformation);
    QCOMPARE(Entries(own + "voices"), (QStringList{"Data063.chk", "Data063.vif"}));
    QCOMPARE(ReadTestFile(own + "voices/Data063.vif"), ReadTestFile(packs() + "data61.vif"));
  }

  // While another job holds the card, the dialog lists the voices without
  // repairing them and says so, and "Invia" waits a moment, says the device
  // is busy and changes nothing; once the card is free the send goes on.
  void waitsForTheCard() {
    EventLoopHost host;
    SetRunnerHost(&host);
    RecordingMessages boxes;
    const QString own = app() + "busy/";
    QVERIFY(WriteTestFile(own + "voices/data61.chk", ReadTestFile(voices() + "DATA62.CHK")));
    QVERIFY(WriteTestFile(own + "voices/data61.vif", "Vecchia\n1\n2\n114\n1\n"));
    // What a cut send left: a repair would remove it.
    QVERIFY(WriteTestFile(own + "voices/.parlanda-data70.chk.part", "part"));
    device::CardLock other;
    int error = 0;
    QCOMPARE(other.TryTake(Bytes(own + "voices/"), error), device::CardLock::Result::Taken);
    const QMap<QString, QByteArray> before = Snapshot(own + "voices");
    qputenv("PARLANDA_TEST_DEVICE_WAIT_MS", "200");
    TSendDialog dialog(boxes);
    dialog.SetDevice(own);
    dialog.SetPack(packs() + "data61.chk");
    QCOMPARE(dialog.StepLabel->text(),
             QString("Il navigatore è occupato da un altro lavoro: le voci sono elencate senza riparare nulla"));
    QCOMPARE(Items(dialog.VoicesList), QStringList{"61  Vecchia"});
    boxes.answers = {TModalResult::mrYes};
    dialog.SendButton->click();
    QCOMPARE(boxes.dialogs.size(), std::size_t(2));
    QCOMPARE(boxes.dialogs[1].type, TMsgDlgType::mtError);
    QVERIFY2(QString::fromStdString(boxes.dialogs[1].text).startsWith("Il navigatore è occupato da un altro lavoro"),
             boxes.dialogs[1].text.c_str());
    QCOMPARE(Snapshot(own + "voices"), before);
    QVERIFY(dialog.SendButton->isEnabled());

    other.Release();
    boxes.answers = {TModalResult::mrYes};
    dialog.SendButton->click();
    qunsetenv("PARLANDA_TEST_DEVICE_WAIT_MS");
    SetRunnerHost(nullptr);
    QCOMPARE(boxes.dialogs.size(), std::size_t(4));
    QCOMPARE(boxes.dialogs[3].type, TMsgDlgType::mtInformation);
    QCOMPARE(Entries(own + "voices"), (QStringList{"data61.chk", "data61.vif"}));
    QCOMPARE(ReadTestFile(own + "voices/data61.vif"), ReadTestFile(packs() + "data61.vif"));
  }

  // With no device connected the dialog says so at once; "Aggiorna" finds
  // the device once it is there.
  void saysWhenNoDeviceIsConnected() {
    RecordingMessages boxes;
    const QString none = app() + "no-mounts/";
    QVERIFY(WriteTestFile(none + "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"));
    qputenv("PARLANDA_TEST_MOUNTS", QFile::encodeName(none));
    TSendDialog dialog(boxes);
    qputenv("PARLANDA_TEST_MOUNTS", QFile::encodeName(mounts()));
    QVERIFY(dialog.Device().isEmpty());
    QVERIFY(!dialog.DeviceNote->isHidden());
    QCOMPARE(dialog.DeviceNote->text(), QString("Nessun navigatore collegato: collegalo e premi Aggiorna"));
    QCOMPARE(dialog.VoicesList->count(), 0);
    dialog.RefreshButton->click();
    QCOMPARE(dialog.Device(), device());
    QVERIFY(dialog.DeviceNote->isHidden());
    QVERIFY(dialog.VoicesList->count() > 0);
    QVERIFY(boxes.dialogs.empty());
  }

  // Enter sends, from the field that has the focus.
  void enterSends_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("number") << "number";
    QTest::newRow("pack") << "pack";
    QTest::newRow("voices") << "voices";
  }
  void enterSends() {
    QFETCH(QString, focus);
    EventLoopHost host;
    SetRunnerHost(&host);
    const auto unset = qScopeGuard([] { SetRunnerHost(nullptr); });
    RecordingMessages boxes;
    const QString target = app() + "enter-" + focus + "/";
    QVERIFY(QDir().mkpath(target + "voices"));
    TSendDialog dialog(boxes);
    dialog.SetDevice(target);
    dialog.SetPack(packs() + "data61.chk");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget* field = focus == "number" ? static_cast<QWidget*>(dialog.NumberBox)
                     : focus == "pack" ? static_cast<QWidget*>(dialog.PackEdit)
                                       : static_cast<QWidget*>(dialog.VoicesList);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(Entries(target + "voices"), (QStringList{"data61.chk", "data61.vif"}));
    QCOMPARE(ReadTestFile(target + "voices/data61.chk"), ReadTestFile(packs() + "data61.chk"));
    QCOMPARE(boxes.dialogs.size(), std::size_t(1));
    QCOMPARE(boxes.dialogs[0].type, TMsgDlgType::mtInformation);
  }
};

QTEST_MAIN(SendDialogTest)
#include "tst_send_dialog.moc"
