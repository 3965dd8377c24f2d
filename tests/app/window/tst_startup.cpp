// The built program, started offscreen in a copy of its folder: it clears
// the scratch folder an earlier run left, leaves no purge script behind, and
// ends cleanly on SIGTERM; without a display it says so and stops; a second
// start while one runs is turned away before it touches anything, and a run
// that was killed does not hold the folder. Its boxes are read from the log
// that PARLANDA_TEST_BOX_LOG names (each box is answered at once).
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "TestProcess.h"
#include "TestFiles.h"

namespace {

bool CopyProgram(const QString& from, const QString& to) {
  return QFile::copy(from, to) &&
         QFile::setPermissions(to, QFile::permissions(from) | QFile::ExeOwner);
}

// The lines of a log: a box log holds one "icon|caption|text" per box shown.
QStringList Lines(const QString& log) {
  return QString::fromUtf8(ReadTestFile(log)).split('\n', Qt::SkipEmptyParts);
}

// What an earlier run left where the scratch folder goes.
enum Leftover { Files, Nothing, LinkToUserFolder };

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_{QDir::tempPath() + "/parlanda start XXXXXX"};
  QString app() const { return dir_.path() + "/"; }

  QProcessEnvironment Environment(bool display, const QString& boxLog = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.remove("PARLANDA_TEST_BOX_LOG");
    if (display) env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!boxLog.isEmpty()) env.insert("PARLANDA_TEST_BOX_LOG", boxLog);
    return env;
  }

  // Starts `folder`/Parlanda offscreen, its boxes noted in `boxLog`.
  bool Start(QProcess& program, const QString& folder, const QString& boxLog) const {
    program.setProcessEnvironment(Environment(true, boxLog));
    program.setWorkingDirectory(QDir::tempPath());
    program.start(folder + "Parlanda", {});
    return program.waitForStarted();
  }

  // Ends a running program as a session's end does, and checks that it ends well.
  static bool Stop(QProcess& program) {
    if (!SignalProcess(program, SIGTERM)) return false;
    return program.waitForFinished(30000) && program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == 0;
  }

  // Number of purges the interpreter wrapper has run to their end.
  int PurgesDone() const {
    return QFileInfo::exists(app() + "DelFOL.bat") ? -1 : Lines(app() + "cmd.log").size();
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(CopyProgram(PARLANDA_PROGRAM, app() + "Parlanda"));
    // The interpreter, behind a script that notes every script it is given.
    QVERIFY(CopyProgram(PARLANDA_CMD, app() + "parlanda-cmd.real"));
    QVERIFY(WriteTestFile(app() + "parlanda-cmd",
                      "#!/bin/sh\n"
                      "here=$(dirname \"$0\")\n"
                      "printf '%s\\n' \"$*\" >> \"$here/cmd.log\"\n"
                      "exec \"$here/parlanda-cmd.real\" \"$@\"\n"));
    QVERIFY(QFile::setPermissions(app() + "parlanda-cmd",
                                  QFile::permissions(app() + "parlanda-cmd") | QFile::ExeOwner));
  }

  void startClearsLeftoverScratch_data() {
    QTest::addColumn<int>("leftover");
    QTest::newRow("scratch full of files") << int(Files);
    QTest::newRow("no scratch folder") << int(Nothing);
    QTest::newRow("scratch is a link to a folder of the user's") << int(LinkToUserFolder);
  }
  // A link named Temp goes as a link: the folder it names keeps everything.
  void startClearsLeftoverScratch() {
    QFETCH(int, leftover);
    const QString scratch = app() + "Temp/";
    const QString mine = app() + "mine/";
    QDir(mine).removeRecursively();
    if (leftover == LinkToUserFolder) {
      QVERIFY(WriteTestFile(mine + "letter.txt", "keep me"));
      QVERIFY(WriteTestFile(mine + "photos/a.jpg", "and me"));
      QVERIFY(QFile::link(mine.chopped(1), app() + "Temp"));
    }
    if (leftover == Files) {
      for (int k = 1; k <= 59; ++k)
        QVERIFY(WriteTestFile(scratch + QString("%1.wav").arg(k, 2, 10, QChar('0')), "RIFF"));
      QVERIFY(WriteTestFile(scratch + "viftool/viftool.exe", "tool"));
      QVERIFY(WriteTestFile(scratch + "crea.bat", "cd \"/\"\r\n"));
      QVERIFY(WriteTestFile(scratch + "nome con spazi %1.ogg", "OggS"));
    }
    QVERIFY(WriteTestFile(app() + "Data/keep.txt", "k"));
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
    QVERIFY(!QFileInfo(app() + "Temp").isSymLink());
    if (leftover == LinkToUserFolder) {
      QCOMPARE(ReadTestFile(mine + "letter.txt"), QByteArray("keep me"));
      QCOMPARE(ReadTestFile(mine + "photos/a.jpg"), QByteArray("and me"));
    }
    QCOMPARE(program.state(), QProcess::Running);

    QVERIFY(SignalProcess(program, SIGTERM));
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(scratch));
    QVERIFY(!QFileInfo::exists(app() + "DelFOL.bat"));
    QVERIFY(QFileInfo::exists(app() + "Data/keep.txt"));
  }

  // The purge at start-up runs the command interpreter before the window
  // shows; when it cannot be started the user is told, in an error box that
  // names it, and the window still comes up.
  void interpreterMissingAtStartIsReported() {
    QTemporaryDir bare(QDir::tempPath() + "/parlanda bare XXXXXX");
    QVERIFY(bare.isValid());
    const QString folder = bare.path() + "/";
    QVERIFY(CopyProgram(PARLANDA_PROGRAM, folder + "Parlanda"));
    QVERIFY(WriteTestFile(folder + "Temp/After.ogg", "OggS"));
    const QString log = folder + "boxes.log";

    QProcess program;
    QVERIFY2(Start(program, folder, log), qPrintable(program.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(Lines(log).size(), 1, 30000);
    const QString box = Lines(log).first();
    QVERIFY2(box.startsWith("error|Parlanda|Impossibile avviare \"" + folder + "parlanda-cmd\": "),
             qPrintable(box));
    QVERIFY(Stop(program));
    QCOMPARE(Lines(log).size(), 1);
    // Nothing else could remove it.
    QVERIFY(QFileInfo::exists(folder + "Temp/After.ogg"));
  }

  // A second start while one runs would purge the first one's work: it says
  // so and ends without running anything. A run that was killed leaves its
  // lock file behind, which does not stop the next start.
  void oneRunAtATime() {
    const QString lock = app() + "parlanda.lock";
    const QString log = app() + "boxes.log";
    QFile::remove(app() + "cmd.log");
    QFile::remove(log);

    QProcess first;
    QVERIFY2(Start(first, app(), log), qPrintable(first.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(PurgesDone(), 1, 30000);
    QVERIFY(QFileInfo::exists(lock));
    // The first run's work in progress.
    QVERIFY(WriteTestFile(app() + "Temp/After.wav", "RIFF"));

    QProcess second;
    QVERIFY2(Start(second, app(), log), qPrintable(second.errorString()));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(Lines(log), QStringList{"information|Parlanda|Parlanda è già in esecuzione"});
    QCOMPARE(PurgesDone(), 1);
    QCOMPARE(ReadTestFile(app() + "Temp/After.wav"), QByteArray("RIFF"));
    QCOMPARE(first.state(), QProcess::Running);

    QVERIFY(SignalProcess(first, SIGKILL));
    QVERIFY(first.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(lock));

    QProcess third;
    QVERIFY2(Start(third, app(), log), qPrintable(third.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(PurgesDone(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(app() + "Temp"), 30000);
    QCOMPARE(third.state(), QProcess::Running);
    QVERIFY(Stop(third));
    QCOMPARE(Lines(log).size(), 1);
    QVERIFY(!QFileInfo::exists(lock));
  }

  // --studio FOLDER opens the studio on that folder: made, and remembered.
  void studioOption() {
    const QString folder = app() + "voce nuova";
    const QString settings = app() + "config/Parlanda/studio.conf";
    QProcess program;
    QProcessEnvironment env = Environment(true, app() + "studio-boxes.log");
    env.insert("XDG_CONFIG_HOME", app() + "config");
    env.insert("PULSE_SERVER", app() + "no-sound-server");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QDir::tempPath());
    program.start(app() + "Parlanda", {"--studio", folder});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder).isDir(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile(settings).open(QIODevice::ReadOnly), 10000);
    QFile remembered(settings);
    QVERIFY(remembered.open(QIODevice::ReadOnly));
    QVERIFY2(remembered.readAll().contains("voce nuova"), qPrintable(settings));
    QVERIFY(Stop(program));
    QVERIFY(!QFileInfo::exists(app() + "studio-boxes.log"));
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
    QVERIFY2(err.contains("schermo grafico"), qPrintable(err));
    QVERIFY(program.readAllStandardOutput().isEmpty());
  }
};

QTEST_GUILESS_MAIN(StartupTest)

#include "tst_startup.moc"
