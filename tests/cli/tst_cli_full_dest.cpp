// Every job that writes into DEST, on a DEST that fills up half-way (a small
// tmpfs): the job fails and DEST holds what it held, byte for byte, the
// output the user had included; nothing half written is left.
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QtTest>

#include "CliHarness.h"
#include "ToolHarness.h"

class CliFullDestTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CliFolder> f_;
  QString pack_;       // data61.chk, with data61.vif beside it
  QString recording_;  // a WAV for replace

 private slots:
  void initTestCase() {
    CliFolder::English() = true;
    f_ = std::make_unique<CliFolder>();
    QVERIFY(f_->isValid());
    QVERIFY(f_->LinkRealTools());
    const QString prompts = f_->app() + "prompts";
    QVERIFY(MakePromptFolder(prompts));
    const ToolRun joined = RunTool(kVifTool, {"join", "61", "Maria", "data61.vif"}, prompts);
    QVERIFY2(joined.exitCode == 0, joined.err.constData());
    pack_ = prompts + "/data61.chk";
    recording_ = f_->app() + "turn.wav";
    QVERIFY(CliFolder::WriteFile(recording_, MakeToneWav(22050, 1.0, 440)));
  }
  void cleanupTestCase() { f_.reset(); }

  void leavesDestAsItWas_data() {
    QTest::addColumn<QStringList>("args");  // <P> the pack, <R> the recording, <D> DEST
    QTest::addColumn<QString>("had");       // an output the user already had in DEST
    QTest::addColumn<int>("room");          // KiB free in DEST: a part of the output only
    QTest::newRow("extract") << QStringList{"extract", "--overwrite", "<P>", "<D>"} << "After.ogg" << 24;
    QTest::newRow("extract --wav") << QStringList{"extract", "--wav", "--overwrite", "<P>", "<D>"} << "After.wav" << 24;
    QTest::newRow("convert") << QStringList{"convert", "--device", "go", "--overwrite", "<P>", "<D>"}
                             << "data261.vif" << 24;
    QTest::newRow("say --out")
        << QStringList{"say", "--overwrite", "--out", "<D>said.wav", "<P>", "After", "200", "Meters", "TurnLeft"}
        << "said.wav" << 4;
    QTest::newRow("drive --out") << QStringList{"drive", "--overwrite", "--out", "<D>drive.wav", "<P>"}
                                 << "drive.wav" << 24;
    QTest::newRow("replace") << QStringList{"replace", "--overwrite", "<P>", "TurnLeft", "<R>", "<D>"}
                             << "data61.vif" << 24;
  }
  void leavesDestAsItWas() {
    QFETCH(QStringList, args);
    QFETCH(QString, had);
    QFETCH(int, room);
    if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
    const QString dest = f_->app() + "full/";
    QVERIFY(QDir().mkpath(dest));
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", dest}) != 0)
      QSKIP("this machine cannot mount a tmpfs");
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {dest}); });
    QVERIFY(CliFolder::WriteFile(dest + had, "the user's own " + had.toUtf8() + "\n"));
    QVERIFY(CliFolder::WriteFile(dest + "notes.txt", "kept\n"));
    const qint64 available = QStorageInfo(dest).bytesAvailable();
    QVERIFY(available > room * 1024);
    QVERIFY(CliFolder::WriteFile(dest + "filler", QByteArray(available - room * 1024, 'f')));
    const QMap<QString, QByteArray> before = CliFolder::Snapshot(dest);

    for (QString& arg : args) arg.replace("<P>", pack_).replace("<R>", recording_).replace("<D>", dest);
    const CliResult r = f_->Run(args);
    QVERIFY2(r.exitCode == 1, Describe(r).constData());
    QCOMPARE(CliFolder::Snapshot(dest), before);
  }
};

QTEST_GUILESS_MAIN(CliFullDestTest)
#include "tst_cli_full_dest.moc"
