// The way out of the extract commands when the export reports a failure.
// The real copy practically never reports one (it raises instead), so this
// program links its own export in place of the pipeline's.
#include <QtTest>

#include "CommandHarness.h"
#include "FakeTools.h"
#include "Pipeline.h"

namespace {

QStringList g_exports;  // "ogg <folder>" or "wav <folder>" per call

}  // namespace

bool ExportPromptsOgg(const std::string& destFolder, ProgressList&, Messages& msgs) {
  g_exports << QString::fromStdString("ogg " + destFolder);
  msgs.ShowMessage("Errore durante la copia");
  return false;
}

bool ExportPromptsWav(const std::string& destFolder, ProgressList&, Messages&) {
  g_exports << QString::fromStdString("wav " + destFolder);
  return false;
}

class CommandExportFaultTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void exportFailureEndsLocked_data() {
    QTest::addColumn<bool>("asWav");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("ogg") << false
                         << QStringList{"message: Errore durante la copia",
                                        "error: Errore Spostamento File ogg"};
    QTest::newRow("wav") << true << QStringList{"error: Errore Spostamento File wav"};
  }

  void exportFailureEndsLocked() {
    QFETCH(bool, asWav);
    QFETCH(QStringList, boxes);
    g_exports.clear();
    CommandHarness h;
    QVERIFY(h.isValid());
    FakeTools tools(h);
    QVERIFY(tools.All());
    TForm1& form = h.Start();
    const QString source = h.app() + "packs/data61.chk";
    QVERIFY(h.WriteFile(source, QByteArray(300, 'p')));
    h.AnswerDialogs(source, h.app() + "dest/Fai Click su Salva");

    (asWav ? form.ModificaVoce1 : form.Estraiaudiowavdalchk1)->trigger();

    QCOMPARE(h.State(), WindowState::EndedLocked());
    QStringList shown;
    for (const BoxLog::Box& b : h.boxes.boxes) shown << b.kind + ": " + b.text;
    QCOMPARE(shown, boxes);
    QCOMPARE(h.unhandled, QStringList());
    QCOMPARE(g_exports, QStringList{(asWav ? "wav " : "ogg ") + h.app() + "dest/"});
  }
};

QTEST_MAIN(CommandExportFaultTest)
#include "tst_command_export_fault.moc"
