// The built program, started offscreen in a copy of its folder: it clears
// the scratch folder an earlier run left, leaves no purge script behind, and
// ends cleanly on SIGTERM; without a display it says so and stops.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool CopyProgram(const QString& from, const QString& to) {
  return QFile::copy(from, to) &&
         QFile::setPermissions(to, QFile::permissions(from) | QFile::ExeOwner);
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_{QDir::tempPath() + "/parlanda start XXXXXX"};
  QString app() const { return dir_.path() + "/"; }

  QProcessEnvironment Environment(bool display) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (display) env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(CopyProgram(PARLANDA_PROGRAM, app() + "Parlanda"));
    // The interpreter, behind a script that notes every script it is given.
    QVERIFY(CopyProgram(PARLANDA_CMD, app() + "parlanda-cmd.real"));
    QVERIFY(WriteFile(app() + "parlanda-cmd",
                      "#!/bin/sh\n"
                      "here=$(dirname \"$0\")\n"
                      "printf '%s\\n' \"$*\" >> \"$here/cmd.log\"\n"
                      "exec \"$here/parlanda-cmd.real\" \"$@\"\n"));
    QVERIFY(QFile::setPermissions(app() + "parlanda-cmd",
                                  QFile::permissions(app() + "parlanda-cmd") | QFile::ExeOwner));
  }

  void startClearsLeftoverScratch_data() {
    QTest::addColumn<bool>("leftover");
    QTest::newRow("scratch full of files") << true;
    QTest::newRow("no scratch folder") << false;
  }
  void startClearsLeftoverScratch() {
    QFETCH(bool, leftover);
    const QString scratch = app() + "Temp/";
    if (leftover) {
      for (int k = 1; k <= 59; ++k)
        QVERIFY(WriteFile(scratch + QString("%1.wav").arg(k, 2, 10, QChar('0')), "RIFF"));
      QVERIFY(WriteFile(scratch + "viftool/viftool.exe", "tool"));
      QVERIFY(WriteFile(scratch + "crea.bat", "cd \"/\"\r\n"));
      QVERIFY(WriteFile(scratch + "nome con spazi %1.ogg", "OggS"));
    }
    QVERIFY(WriteFile(app() + "Data/keep.txt", "k"));
    QFile::remove(app() + "cmd.log");

    QProcess program;
    program.setProcessEnvironment(Environment(true));
    program.setWorkingDirectory(QDir::tempPath());
    program.start(app() + "Parlanda", {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    // The purge script runs with or without a scratch folder, and the
    // program deletes it again once it has run.
    const QString script = app() + "DelFOL.bat";
    auto purged = [&] {
      QFile log(app() + "cmd.log");
      return log.open(QIODevice::ReadOnly) && log.readAll() == script.toUtf8() + "\n" &&
             !QFileInfo::exists(script);
    };
    QTRY_VERIFY_WITH_TIMEOUT(purged(), 30000);
    QVERIFY(!QFileInfo::exists(scratch));
    QCOMPARE(program.state(), QProcess::Running);

    ::kill(program.processId(), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(scratch));
    QVERIFY(!QFileInfo::exists(app() + "DelFOL.bat"));
    QVERIFY(QFileInfo::exists(app() + "Data/keep.txt"));
  }

  void withoutDisplaySaysSoAndStops() {
    QProcess program;
    program.setProcessEnvironment(Environment(false));
    program.start(app() + "Parlanda", {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains("display"), qPrintable(err));
    QVERIFY(program.readAllStandardOutput().isEmpty());
  }
};

QTEST_GUILESS_MAIN(StartupTest)

#include "tst_startup.moc"
