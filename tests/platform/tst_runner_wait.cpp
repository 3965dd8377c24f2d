// Starting a program hidden and waiting for it inside the Qt event loop.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <pthread.h>
#include <signal.h>

#include "EventLoopHost.h"
#include "RecordingUi.h"
#include "Runner.h"
#include "Workspace.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// A file that cannot be opened gives a visible marker text, so a failed comparison shows the cause
// and an absent file does not pass for an empty one.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool WriteProgram(const QString& path, const QByteArray& body) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size()) return false;
  // Closed before it is run: this writes out what is buffered, and Linux refuses to execute a file
  // that is still open for writing.
  f.close();
  return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes its working folder and then each argument in brackets to "$0.out".
const QByteArray kArgsProgram =
    "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$0.out\"\n";

}  // namespace

class TestRunnerWait : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void splitCommandLine_data();
  void splitCommandLine();
  void timerKeepsFiringWhileTheChildRuns();
  void programThatEndsAtOnceStillProcessesPendingEvents();
  void quitRequestEndsTheWaitAndLeavesTheChildRunning();
  void argumentsReachTheChild();
  void batchScriptGoesToTheInterpreter();
  void childStartsWithDefaultSignalsAndNoConsole();
  void startFailures_data();
  void startFailures();

 private:
  // Made anew for each test, because a host that was asked to quit makes later waits return at
  // once.
  EventLoopHost* host_ = nullptr;
  RecordingMessages msgs_;
  QString startFolder_;
};

// QtTest calls this before each test and each data row, and cleanup after it, even when the test
// failed.
void TestRunnerWait::init() {
  host_ = new EventLoopHost;
  host_->SetMessages(&msgs_);
  msgs_.shown.clear();
  SetRunnerHost(host_);
  SetCommandInterpreter(PARLANDA_CMD);
  startFolder_ = QDir::currentPath();
}

void TestRunnerWait::cleanup() {
  // The runner lets go of the host before it is deleted, so that it is never left with a pointer
  // to a dead object.
  SetRunnerHost(nullptr);
  SetCommandInterpreter("");
  delete host_;
  host_ = nullptr;
  // One test changes into its temporary folder, which is removed at its end; the next test needs a
  // current folder that exists.
  QDir::setCurrent(startFolder_);
}

void TestRunnerWait::splitCommandLine_data() {
  QTest::addColumn<QByteArray>("parameters");
  QTest::addColumn<QStringList>("args");
  QTest::newRow("empty") << QByteArray("") << QStringList();
  QTest::newRow("blanks and tabs") << QByteArray("  -q\t5  a.wav ") << QStringList{"-q", "5", "a.wav"};
  QTest::newRow("quoted path with blanks") << QByteArray("-o \"/opt/x y/Temp/After.ogg\" in.wav")
                                           << QStringList{"-o", "/opt/x y/Temp/After.ogg", "in.wav"};
  // A backslash does not escape the quote after it: the quote closes the text, the backslash stays
  // in the argument, and "next" is an argument of its own.
  QTest::newRow("quoted text ending in a backslash") << QByteArray("\"D:\\Prog\\temp\\\" next")
                                                     << QStringList{"D:\\Prog\\temp\\", "next"};
  QTest::newRow("empty quotes") << QByteArray("a \"\" b") << QStringList{"a", "", "b"};
  // Quotes do not split a word: x, the quoted text and y join into the one argument "xa by".
  QTest::newRow("quotes inside a word") << QByteArray("x\"a b\"y") << QStringList{"xa by"};
  QTest::newRow("shell characters are plain") << QByteArray("\"50% è\" $HOME a;b `c` *")
                                              << QStringList{"50% è", "$HOME", "a;b", "`c`", "*"};
}

void TestRunnerWait::splitCommandLine() {
  QFETCH(QByteArray, parameters);
  QFETCH(QStringList, args);
  QStringList got;
  for (const auto& a : SplitCommandLine(parameters.toStdString())) got << QString::fromStdString(a);
  QCOMPARE(got, args);
}

void TestRunnerWait::timerKeepsFiringWhileTheChildRuns() {
  int ticks = 0;
  QTimer timer;
  connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  // At 20 ms a wait of one second leaves room for about 50 ticks. The test asks for 10, so a busy
  // machine still passes, while a wait that blocks the event loop gives none.
  timer.start(20);
  QElapsedTimer clock;
  clock.start();

  QVERIFY(RunHiddenAndWait("/bin/sleep", "1"));
  const qint64 elapsed = clock.elapsed();
  QVERIFY2(elapsed >= 950, QByteArray::number(elapsed));
  QVERIFY2(elapsed < 3000, QByteArray::number(elapsed));  // returns once the child ends
  QVERIFY2(ticks >= 10, QByteArray::number(ticks));
}

void TestRunnerWait::programThatEndsAtOnceStillProcessesPendingEvents() {
  bool handled = false;
  // A queued call runs when events are processed, so handled stays false if the wait returns early
  // for a child that has already ended.
  QMetaObject::invokeMethod(this, [&] { handled = true; }, Qt::QueuedConnection);
  QVERIFY(RunHiddenAndWait("/bin/true", ""));
  QVERIFY(handled);
}

void TestRunnerWait::quitRequestEndsTheWaitAndLeavesTheChildRunning() {
  QTemporaryDir root;
  const QString program = root.filePath("slow tool");
  const QString marker = root.filePath("finished");
  // The script creates the file named by its first argument after a second, which tells whether it
  // was allowed to finish.
  QVERIFY(WriteProgram(program, "#!/bin/sh\nsleep 1\n: > \"$1\"\n"));
  // Fires inside the wait itself, since nothing else runs the event loop at that time.
  QTimer::singleShot(100, host_, &EventLoopHost::RequestQuit);
  QElapsedTimer clock;
  clock.start();

  QVERIFY(RunHiddenAndWait("\"" + S(program) + "\"", "\"" + S(marker) + "\""));
  // Less than the script's one second, so the return must come from the quit request and not from
  // the end of the child.
  QVERIFY2(clock.elapsed() < 800, QByteArray::number(clock.elapsed()));
  QVERIFY(!QFileInfo::exists(marker));
  // The child was not ended: it finishes its work on its own.
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);

  // Once quitting, a wait returns right after the start.
  clock.restart();
  QVERIFY(RunHiddenAndWait("/bin/sleep", "3"));
  QVERIFY2(clock.elapsed() < 1500, QByteArray::number(clock.elapsed()));
}

void TestRunnerWait::argumentsReachTheChild() {
  QTemporaryDir root;
  const QString folder = root.filePath("x y & 50%");
  QVERIFY(QDir().mkpath(folder));
  const QString program = folder + "/tool.exe";
  QVERIFY(WriteProgram(program, kArgsProgram));
  // The child is to inherit this folder; it differs from the program's own, so the first line of
  // the output tells which of the two was used.
  QVERIFY(QDir::setCurrent(root.path()));

  QVERIFY(RunHiddenAndWait("\"" + S(program) + "\"", "join 61 \"Voce 50% è\" \"/a b/\" $(id) > x"));
  QCOMPARE(ReadAll(program + ".out"),
           root.path().toUtf8() + "\n[join]\n[61]\n[Voce 50% è]\n[/a b/]\n[$(id)]\n[>]\n[x]\n");
  // With a shell in between, "> x" would have sent the output to a file x in the current folder.
  QVERIFY(!QFileInfo::exists(root.filePath("x")));
}

void TestRunnerWait::batchScriptGoesToTheInterpreter() {
  QTemporaryDir root;
  const QString temp = root.filePath("prog 1/Temp/");
  QVERIFY(QDir().mkpath(temp));
  QVERIFY(WriteProgram(temp + "viftool.exe", kArgsProgram));
  QFile script(root.filePath("crea.bat"));
  QVERIFY(script.open(QIODevice::WriteOnly));
  // The tool is named without a path, so it is found just if the interpreter follows the cd line,
  // whose folder contains a blank.
  script.write("/:\r\ncd \"" + temp.toUtf8() + "\"\r\nviftool.exe join 61 \"Voce\" data61.vif\r\n");
  script.close();

  QVERIFY(RunHiddenAndWait(S(script.fileName()), ""));
  // pwd prints the folder without its final slash, so that character is cut from the expected
  // text.
  QCOMPARE(ReadAll(temp + "viftool.exe.out"),
           temp.chopped(1).toUtf8() + "\n[join]\n[61]\n[Voce]\n[data61.vif]\n");
}

void TestRunnerWait::childStartsWithDefaultSignalsAndNoConsole() {
  // What the window may have set up for itself must not reach the tools.
  struct sigaction handler {};
  handler.sa_handler = [](int) {};
  struct sigaction oldUsr1 {};
  struct sigaction oldPipe {};
  QCOMPARE(::sigaction(SIGUSR1, &handler, &oldUsr1), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across exec, and so does the blocked mask set below, whereas a
  // handler function falls back to the default. The first two reach the tool unless the runner
  // resets them.
  QCOMPARE(::sigaction(SIGPIPE, &ignore, &oldPipe), 0);
  sigset_t usr2;
  sigset_t oldMask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  QCOMPARE(::pthread_sigmask(SIG_BLOCK, &usr2, &oldMask), 0);

  QTemporaryDir root;
  const QString program = root.filePath("tool.exe");
  // The script notes where its three standard streams lead. grep inherits the shell's signal
  // state, so /proc/self/status shows what the child was started with.
  QVERIFY(WriteProgram(program,
                       "#!/bin/sh\n"
                       "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                       "{ echo \"$fds\"; grep -E '^Sig(Blk|Ign)' /proc/self/status; } > \"$0.out\"\n"));
  // The result is checked after the signal settings are restored, because a failing check would
  // return and leave them changed for the tests that follow.
  const bool ran = RunHiddenAndWait("\"" + S(program) + "\"", "");

  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);
  QVERIFY(ran);
  // A zero mask means that no signal is blocked or ignored, and the three streams must lead to
  // /dev/null.
  QCOMPARE(ReadAll(program + ".out"),
           QByteArray("/dev/null\n/dev/null\n/dev/null\n"
                      "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"));
}

void TestRunnerWait::startFailures_data() {
  QTest::addColumn<QString>("file");  // "@" is the test's folder
  QTest::newRow("missing program") << "@/missing.exe";
  QTest::newRow("a folder") << "@";
  QTest::newRow("not executable") << "@/plain.txt";
  QTest::newRow("missing script") << "@/missing.bat";
}

void TestRunnerWait::startFailures() {
  QFETCH(QString, file);
  QTemporaryDir root;
  QFile plain(root.filePath("plain.txt"));
  QVERIFY(plain.open(QIODevice::WriteOnly));
  plain.close();
  // The row "@" becomes the temporary folder itself, and "@/plain.txt" the file made above, which
  // has no execute permission.
  file.replace("@", root.path());

  QVERIFY(!RunHiddenAndWait(S(file), ""));
  // Each failure shows exactly one message, and it must contain the full path of what could not be
  // started.
  QCOMPARE(msgs_.shown.size(), size_t(1));
  QVERIFY2(QString::fromStdString(msgs_.shown[0]).contains(file), msgs_.shown[0].c_str());
}

QTEST_GUILESS_MAIN(TestRunnerWait)
#include "tst_runner_wait.moc"
