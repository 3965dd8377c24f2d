// Starting a program hidden and waiting for it inside the Qt event loop.
#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <stdexcept>

#include "EventLoopHost.h"
#include "RecordingUi.h"
#include "Runner.h"
#include "Workspace.h"
#include "TestFiles.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

bool WriteProgram(const QString& path, const QByteArray& body) {
  return WriteTestFile(path, body, true);
}

// The processes whose parent is this one, ended ones not yet reaped included:
// a tool that was started shows here until it is waited for.
QSet<int> ChildPids() {
  QSet<int> pids;
  const QString self = QString::number(::getpid());
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (!number) continue;
    // "pid (name) state ppid ...": the name may hold blanks and brackets.
    const QByteArray stat = ReadTestFile("/proc/" + entry + "/stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1] == self.toUtf8()) pids.insert(pid);
  }
  return pids;
}

// A tool that waits until the file "$1.go" exists (30 s at most), then makes
// "$1" and ends.
const QByteArray kWaitsForGo =
    "#!/bin/sh\n: > \"$1.started\"\nn=0\n"
    "while [ ! -e \"$1.go\" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
    ": > \"$1\"\n";

bool Touch(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly);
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
  void outputDoesNotWakeTheWait();
  void noPidfdIsAStartFailure();
  void eventsBetweenWaitsDoNotSpin();
  void waitBegunInsideAnotherWait();
  void parallelJobs_data();
  void parallelJobs();
  void jobsRunSideBySide();
  void jobSteps_data();
  void jobSteps();
  void quitRequestEndsTheJobsWait();
  void errorInACallbackWaitsForTheRunsUnderWay();
  void stopToolsOnQuit_data();
  void stopToolsOnQuit();
  void argumentsReachTheChild();
  void batchScriptGoesToTheInterpreter();
  void childStartsWithDefaultSignalsAndNoConsole();
  void runResults_data();
  void runResults();
  void startFailures_data();
  void startFailures();

 private:
  EventLoopHost* host_ = nullptr;
  RecordingMessages msgs_;
  QString startFolder_;
};

void TestRunnerWait::init() {
  host_ = new EventLoopHost;
  host_->SetMessages(&msgs_);
  msgs_.shown.clear();
  SetRunnerHost(host_);
  SetCommandInterpreter(PARLANDA_CMD);
  startFolder_ = QDir::currentPath();
}

void TestRunnerWait::cleanup() {
  SetRunnerHost(nullptr);
  SetCommandInterpreter("");
  delete host_;
  host_ = nullptr;
  QDir::setCurrent(startFolder_);
}

void TestRunnerWait::splitCommandLine_data() {
  QTest::addColumn<QByteArray>("parameters");
  QTest::addColumn<QStringList>("args");
  QTest::newRow("empty") << QByteArray("") << QStringList();
  QTest::newRow("blanks and tabs") << QByteArray("  -q\t5  a.wav ") << QStringList{"-q", "5", "a.wav"};
  QTest::newRow("quoted path with blanks") << QByteArray("-o \"/opt/x y/Temp/After.ogg\" in.wav")
                                           << QStringList{"-o", "/opt/x y/Temp/After.ogg", "in.wav"};
  QTest::newRow("quoted text ending in a backslash") << QByteArray("\"D:\\Prog\\temp\\\" next")
                                                     << QStringList{"D:\\Prog\\temp\\", "next"};
  QTest::newRow("empty quotes") << QByteArray("a \"\" b") << QStringList{"a", "", "b"};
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

// The window's timer keeps firing while a tool runs: the tool ends only once
// the timer's fifth tick has made the file it waits for.
void TestRunnerWait::timerKeepsFiringWhileTheChildRuns() {
  QTemporaryDir root;
  const QString program = root.filePath("tool.exe");
  const QString marker = root.filePath("ticked");
  QVERIFY(WriteProgram(program, kWaitsForGo));
  int ticks = 0;
  QTimer timer;
  connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 5) Touch(marker + ".go");
  });
  timer.start(20);

  const RunResult r = RunHidden({"\"" + S(program) + "\"", "\"" + S(marker) + "\""});
  QVERIFY(r.Succeeded());
  QVERIFY(QFileInfo::exists(marker));  // it saw the tick's file, not the end of its time
  QVERIFY(ticks >= 5);
}

void TestRunnerWait::programThatEndsAtOnceStillProcessesPendingEvents() {
  bool handled = false;
  QMetaObject::invokeMethod(this, [&] { handled = true; }, Qt::QueuedConnection);
  QVERIFY(RunHidden({"/bin/true", ""}).started);
  QVERIFY(handled);
}

void TestRunnerWait::quitRequestEndsTheWaitAndLeavesTheChildRunning() {
  QTemporaryDir root;
  const QString program = root.filePath("slow tool");
  const QString marker = root.filePath("finished");
  QVERIFY(WriteProgram(program, kWaitsForGo));
  QTimer::singleShot(100, host_, &EventLoopHost::RequestQuit);

  const RunResult r = RunHidden({"\"" + S(program) + "\"", "\"" + S(marker) + "\""});
  QVERIFY(r.started);
  QVERIFY(!r.ended);
  // The tool cannot end before it is told to go: the wait ended on the request.
  QVERIFY(!QFileInfo::exists(marker));

  // Once quitting, nothing starts any more: the call reports no start, and
  // without a box, since nobody is left to read it. A started tool would be
  // a child of this process until waited for.
  const QSet<int> children = ChildPids();
  const QString late = root.filePath("late");
  QVERIFY(!RunHidden({"\"" + S(program) + "\"", "\"" + S(late) + "\""}).started);
  QVERIFY(!RunHidden({S(root.filePath("missing.exe")), ""}).started);
  QCOMPARE(ChildPids(), children);
  QVERIFY(msgs_.shown.empty());

  // The child was not ended: it finishes its work on its own.
  QVERIFY(Touch(marker + ".go"));
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
}

// What a tool writes goes to a file, not through the wait: a tool that
// writes a megabyte wakes it once, when it ends.
void TestRunnerWait::outputDoesNotWakeTheWait() {
  RecordingRunnerHost host;
  HiddenRun run{"/bin/sh", "-c \"head -c 1000000 /dev/zero | tr '\\0' x; echo done >&2\""};
  run.captureOutput = true;
  const RunResult r = RunHidden(run);
  QVERIFY(r.Succeeded());
  QCOMPARE(r.output, std::string(1000000, 'x'));
  QCOMPARE(r.lastErrorLine, std::string("done"));
  QCOMPARE(host.waits, 1);
}

// On a system that gives no pidfd, nothing would tell when a tool ends: the
// run counts as not started, the user is told, and the tool is ended and
// reaped at once. Run in a child process whose pidfd_open fails as on a
// kernel without it.
void TestRunnerWait::noPidfdIsAStartFailure() {
  QTemporaryDir root;
  const QString program = root.filePath("slow tool");
  const QString marker = root.filePath("finished");
  QVERIFY(WriteProgram(program, kWaitsForGo));
  const std::string file = "\"" + S(program) + "\"";
  const std::string parameters = "\"" + S(marker) + "\"";
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filterProgram{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filterProgram) != 0)
      ::_exit(10);
    RecordingRunnerHost host;
    const RunResult r = RunHidden({file, parameters});
    if (r.started) ::_exit(11);
    if (host.startFailures.size() != 1 || host.startFailures[0] != S(program)) ::_exit(12);
    if (!host.started.empty()) ::_exit(13);
    // The tool was reaped: this process has no child left.
    errno = 0;
    if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 0);
}

// A batch waits on one descriptor from tool to tool. Events handled between
// two waits (a message box shown by a callback) while a tool has ended and is
// not yet reaped must not wake the loop over and over.
void TestRunnerWait::eventsBetweenWaitsDoNotSpin() {
  int wakes = -1;
  RunHiddenJobs(
      2,
      [](std::size_t i) { return i == 0 ? HiddenRun{"/bin/true", ""} : HiddenRun{"/bin/sleep", "0.2"}; },
      [&](std::size_t i, const RunResult&) {
        if (i == 0) {
          QThread::msleep(500);  // the second tool ends meanwhile
          wakes = 0;
          auto* dispatcher = QAbstractEventDispatcher::instance();
          const auto counter = connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakes; });
          QEventLoop box;
          QTimer::singleShot(200, &box, &QEventLoop::quit);
          box.exec();
          disconnect(counter);
        }
        return JobStep{};
      },
      2);
  // A loop that spins wakes thousands of times in 200 ms; one that waits,
  // a handful.
  QVERIFY2(wakes >= 0 && wakes < 100, QByteArray::number(wakes));
}

// A tool run from an event handled during another wait has a wait of its
// own; the first wait still ends when its tool does.
void TestRunnerWait::waitBegunInsideAnotherWait() {
  bool innerRan = false;
  QTimer::singleShot(50, [&] { innerRan = RunHidden({"/bin/true", ""}).started; });
  QElapsedTimer clock;
  clock.start();
  QVERIFY(RunHidden({"/bin/sleep", "0.3"}).started);
  QVERIFY(innerRan);
  QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
}

void TestRunnerWait::parallelJobs_data() {
  QTest::addColumn<QByteArray>("value");  // "<unset>" for no variable
  QTest::addColumn<int>("jobs");          // 0: the processors this program may use
  QTest::newRow("unset") << QByteArray("<unset>") << 0;
  QTest::newRow("one") << QByteArray("1") << 1;
  QTest::newRow("four") << QByteArray("4") << 4;
  QTest::newRow("empty") << QByteArray("") << 0;
  QTest::newRow("zero") << QByteArray("0") << 0;
  QTest::newRow("negative") << QByteArray("-3") << 0;
  QTest::newRow("not a number") << QByteArray("many") << 0;
  QTest::newRow("trailing text") << QByteArray("2x") << 0;
}

void TestRunnerWait::parallelJobs() {
  QFETCH(QByteArray, value);
  QFETCH(int, jobs);
  cpu_set_t set;
  QCOMPARE(::sched_getaffinity(0, sizeof set, &set), 0);
  if (jobs == 0) jobs = std::max(1, CPU_COUNT(&set));
  const QByteArray old = qgetenv("PARLANDA_JOBS");
  const bool had = qEnvironmentVariableIsSet("PARLANDA_JOBS");
  if (value == "<unset>")
    qunsetenv("PARLANDA_JOBS");
  else
    qputenv("PARLANDA_JOBS", value);
  const int got = ParallelJobs();
  if (had)
    qputenv("PARLANDA_JOBS", old);
  else
    qunsetenv("PARLANDA_JOBS");
  QCOMPARE(got, jobs);
}

// Six jobs, three at a time: never more than three run, they do run side by
// side, and the window's timer keeps firing meanwhile.
void TestRunnerWait::jobsRunSideBySide() {
  QTemporaryDir root;
  const QString program = root.filePath("tool.exe");
  const QString log = root.filePath("log");
  QVERIFY(WriteProgram(program, "#!/bin/sh\necho + >> \"$1\"\nsleep 0.5\necho - >> \"$1\"\n"));
  int ticks = 0;
  QTimer timer;
  connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);

  std::vector<std::size_t> ended;
  const std::size_t begun = RunHiddenJobs(
      6, [&](std::size_t) { return HiddenRun{"\"" + S(program) + "\"", "\"" + S(log) + "\""}; },
      [&](std::size_t i, const RunResult& r) {
        if (r.started) ended.push_back(i);
        return JobStep{};
      },
      3);
  QCOMPARE(begun, std::size_t(6));
  std::sort(ended.begin(), ended.end());
  QCOMPARE(ended, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  int now = 0;
  int most = 0;
  const QList<QByteArray> marks = ReadTestFile(log).split('\n');
  for (const QByteArray& mark : marks) {
    if (mark == "+") most = std::max(most, ++now);
    if (mark == "-") --now;
  }
  QCOMPARE(marks.count("+"), 6);
  QVERIFY2(most <= 3 && most >= 2, QByteArray::number(most));
  QVERIFY(ticks > 0);
}

void TestRunnerWait::jobSteps_data() {
  QTest::addColumn<int>("maxRunning");
  QTest::newRow("one at a time") << 1;
  QTest::newRow("three at a time") << 3;
}

// Job 0 asks for a second run whose program is missing; job 1 for a second
// run that works; job 2 asks to begin no further job. Jobs 3 and 4 never
// begin, and the runs under way, second runs included, still take place.
// Three at a time, the first runs of jobs 0 and 1 end only once job 2's run
// has been waited for, so that no place frees before job 2 asks to stop.
void TestRunnerWait::jobSteps() {
  QFETCH(int, maxRunning);
  QTemporaryDir root;
  const QString program = "\"" + root.filePath("tool.exe") + "\"";
  const QString log = root.filePath("log");
  const QString pid2 = root.filePath("pid 2");
  // tool.exe <log> <mark> [<pid file to wait for>] [<pid file to write>]
  QVERIFY(WriteProgram(root.filePath("tool.exe"),
                       "#!/bin/sh\n"
                       "[ -n \"$4\" ] && echo $$ > \"$4.tmp\" && mv \"$4.tmp\" \"$4\"\n"
                       "n=0\n"
                       "if [ -n \"$3\" ]; then\n"
                       "  while [ ! -e \"$3\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
                       "  while kill -0 \"$(cat \"$3\")\" 2>/dev/null && [ $n -lt 1000 ]; do\n"
                       "    sleep 0.01; n=$((n+1))\n"
                       "  done\n"
                       "fi\n"
                       "echo \"$2\" >> \"$1\"\n"));
  const std::string waitFor = maxRunning > 1 ? " \"" + S(pid2) + "\"" : "";
  auto run = [&](const QString& tool, const QByteArray& mark, const std::string& more = "") {
    return HiddenRun{S(tool), "\"" + S(log) + "\" " + mark.toStdString() + more};
  };
  auto first = [&](std::size_t i) {
    const QByteArray mark = QByteArray::number(int(i)) + "a";
    return i == 2 ? run(program, mark, " \"\" \"" + S(pid2) + "\"") : run(program, mark, waitFor);
  };
  const std::string missing = S(root.filePath("missing.exe"));
  QStringList calls;
  std::vector<int> runs(5, 0);
  const std::size_t begun = RunHiddenJobs(
      5, first,
      [&](std::size_t i, const RunResult& r) {
        calls << QString("%1:%2").arg(i).arg(r.started);
        JobStep step;
        if (++runs[i] == 1 && i == 0) step.next = HiddenRun{missing, ""};
        if (runs[i] == 1 && i == 1) step.next = run(program, "1b");
        step.stopStarting = i == 2;
        return step;
      },
      maxRunning);
  QCOMPARE(begun, std::size_t(3));
  QStringList marks = QString::fromUtf8(ReadTestFile(log)).split('\n', Qt::SkipEmptyParts);
  const QStringList inOrder = {"0a", "1a", "1b", "2a"};
  const QStringList callsInOrder = {"0:1", "0:0", "1:1", "1:1", "2:1"};
  if (maxRunning == 1) {
    QCOMPARE(marks, inOrder);
    QCOMPARE(calls, callsInOrder);
  } else {
    QCOMPARE(Sorted(marks), Sorted(inOrder));
    QCOMPARE(Sorted(calls), Sorted(callsInOrder));
  }
  QCOMPARE(msgs_.shown.size(), size_t(1));
  QVERIFY(QString::fromStdString(msgs_.shown[0]).contains(QString::fromStdString(missing)));
}

// The quit request ends the wait of a batch: the runs under way count as
// ended and are left running, no further job begins; after it, a batch
// begins nothing.
void TestRunnerWait::quitRequestEndsTheJobsWait() {
  QTemporaryDir root;
  const QString program = root.filePath("slow tool");
  QVERIFY(WriteProgram(program, kWaitsForGo));
  auto marker = [&](std::size_t i) { return root.filePath(QString("job %1").arg(i)); };
  auto first = [&](std::size_t i) {
    return HiddenRun{"\"" + S(program) + "\"", "\"" + S(marker(i)) + "\""};
  };
  QStringList calls;
  auto ended = [&](std::size_t i, const RunResult& r) {
    calls << QString("%1:%2").arg(i).arg(r.started);
    return JobStep{first(i), false};  // would run again, but nothing starts after the request
  };
  const QSet<int> before = ChildPids();
  QTimer::singleShot(100, host_, &EventLoopHost::RequestQuit);
  QCOMPARE(RunHiddenJobs(4, first, ended, 2), std::size_t(2));
  calls.sort();
  QCOMPARE(calls, (QStringList{"0:0", "0:1", "1:0", "1:1"}));
  // Two tools were started, and neither can have ended before it is told to go.
  const QSet<int> leftRunning = ChildPids() - before;
  QCOMPARE(leftRunning.size(), 2);
  QVERIFY(!QFileInfo::exists(marker(0)) && !QFileInfo::exists(marker(1)));

  calls.clear();
  QCOMPARE(RunHiddenJobs(4, first, ended, 2), std::size_t(0));
  QVERIFY(calls.isEmpty());
  QCOMPARE(ChildPids() - before, leftRunning);
  QVERIFY(msgs_.shown.empty());
  // Left running, the two tools finish on their own.
  QVERIFY(Touch(marker(0) + ".go") && Touch(marker(1) + ".go"));
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker(0)) && QFileInfo::exists(marker(1)), 10000);
  for (std::size_t i = 2; i < 4; ++i) QVERIFY(!QFileInfo::exists(marker(i) + ".started"));
}

// Job 0's callback raises: no further job begins, job 1's run (under way) is
// waited for, and the error reaches the caller.
void TestRunnerWait::errorInACallbackWaitsForTheRunsUnderWay() {
  RecordingRunnerHost host;
  QTemporaryDir root;
  const QString program = root.filePath("tool.exe");
  QVERIFY(WriteProgram(program, "#!/bin/sh\n[ \"$2\" = 1 ] && sleep 0.5\n: > \"$1\"\n"));
  auto marker = [&](std::size_t i) { return root.filePath(QString("job %1").arg(i)); };
  QStringList calls;
  bool raised = false;
  try {
    RunHiddenJobs(
        4,
        [&](std::size_t i) {
          return HiddenRun{"\"" + S(program) + "\"", "\"" + S(marker(i)) + "\" " + std::to_string(i)};
        },
        [&](std::size_t i, const RunResult&) -> JobStep {
          calls << QString::number(i);
          if (i == 0) throw std::runtime_error("test error");
          return {};
        },
        2);
  } catch (const std::runtime_error& e) {
    raised = QByteArray(e.what()) == "test error";
  }
  QVERIFY(raised);
  QCOMPARE(calls, QStringList{"0"});
  QVERIFY(QFileInfo::exists(marker(1)));
  QCOMPARE(host.started.size(), std::size_t(2));
}

void TestRunnerWait::stopToolsOnQuit_data() {
  QTest::addColumn<int>("jobs");  // 0: RunHidden
  QTest::addColumn<bool>("ignoresTerm");
  QTest::newRow("one run") << 0 << false;
  QTest::newRow("three jobs, two at a time") << 3 << false;
  // Killed once the grace time is over, instead of holding the call for its 10 s.
  QTest::newRow("a tool that ignores SIGTERM") << 0 << true;
}

// A host that asks for it gets the tools still running when the quit request
// ends the wait stopped: each gets SIGTERM (SIGKILL after the grace time) and
// is reaped before the call returns.
void TestRunnerWait::stopToolsOnQuit() {
  QFETCH(int, jobs);
  QFETCH(bool, ignoresTerm);
  QTemporaryDir root;
  const QString program = root.filePath("tool.exe");
  const QByteArray trap = ignoresTerm ? "trap '' TERM\n" : "trap 'echo term > \"$1.term\"; exit 0' TERM\n";
  QVERIFY(WriteProgram(program,
                       "#!/bin/sh\n" + trap +
                       "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n"
                       "n=0; while [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n"
                       "echo done > \"$1.done\"\n"));
  const int running = jobs == 0 ? 1 : 2;
  auto pidFile = [&](int i) { return root.filePath(QString("pid %1").arg(i)); };
  RecordingRunnerHost host;
  host.stopToolsOnQuit = true;
  // The request comes once the tools run with their handler in place.
  host.quitWhen = [&] {
    for (int i = 0; i < running; ++i)
      if (!QFileInfo::exists(pidFile(i))) return false;
    return true;
  };
  auto run = [&](std::size_t i) {
    return HiddenRun{"\"" + S(program) + "\"", "\"" + S(pidFile(int(i))) + "\""};
  };
  if (jobs == 0) {
    const HiddenRun one = run(0);
    QVERIFY(RunHidden({one.file, one.parameters}).started);
  } else {
    QCOMPARE(RunHiddenJobs(jobs, run, [](std::size_t, const RunResult&) { return JobStep{}; }, 2),
             std::size_t(2));
  }
  for (int i = 0; i < running; ++i) {
    QVERIFY(!QFileInfo::exists(pidFile(i) + ".done"));
    if (ignoresTerm)
      QVERIFY(!QFileInfo::exists(pidFile(i) + ".term"));
    else
      QCOMPARE(ReadTestFile(pidFile(i) + ".term"), QByteArray("term\n"));
    const pid_t pid = ReadTestFile(pidFile(i)).trimmed().toInt();
    QVERIFY(pid > 0);
    errno = 0;
    QCOMPARE(::kill(pid, 0), -1);  // reaped: the process is gone
    QCOMPARE(errno, ESRCH);
  }
  QCOMPARE(host.started.size(), std::size_t(running));  // the third job never began
}

void TestRunnerWait::argumentsReachTheChild() {
  QTemporaryDir root;
  const QString folder = root.filePath("x y & 50%");
  QVERIFY(QDir().mkpath(folder));
  const QString program = folder + "/tool.exe";
  QVERIFY(WriteProgram(program, kArgsProgram));
  QVERIFY(QDir::setCurrent(root.path()));

  QVERIFY(RunHidden({"\"" + S(program) + "\"", "join 61 \"Voce 50% è\" \"/a b/\" $(id) > x"}).started);
  QCOMPARE(ReadTestFile(program + ".out"),
           root.path().toUtf8() + "\n[join]\n[61]\n[Voce 50% è]\n[/a b/]\n[$(id)]\n[>]\n[x]\n");
  QVERIFY(!QFileInfo::exists(root.filePath("x")));
}

void TestRunnerWait::batchScriptGoesToTheInterpreter() {
  QTemporaryDir root;
  const QString temp = root.filePath("prog 1/Temp/");
  QVERIFY(QDir().mkpath(temp));
  QVERIFY(WriteProgram(temp + "viftool.exe", kArgsProgram));
  QFile script(root.filePath("crea.bat"));
  QVERIFY(script.open(QIODevice::WriteOnly));
  script.write("/:\r\ncd \"" + temp.toUtf8() + "\"\r\nviftool.exe join 61 \"Voce\" data61.vif\r\n");
  script.close();

  QVERIFY(RunHidden({S(script.fileName()), ""}).started);
  QCOMPARE(ReadTestFile(temp + "viftool.exe.out"),
           temp.chopped(1).toUtf8() + "\n[join]\n[61]\n[Voce]\n[data61.vif]\n");
}

void TestRunnerWait::childStartsWithDefaultSignalsAndNoConsole() {
  // The signals this test was started with ignored are the only ones its
  // tools may find ignored (none, unless ctest runs under nohup or the like).
  quint64 ignoredAtStart = 0;
  for (int sig = 1; sig < 32; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      ignoredAtStart |= quint64(1) << (sig - 1);
  }
  // What the window may have set up for itself must not reach the tools.
  struct sigaction handler {};
  handler.sa_handler = [](int) {};
  struct sigaction oldUsr1 {};
  struct sigaction oldPipe {};
  QCOMPARE(::sigaction(SIGUSR1, &handler, &oldUsr1), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  QCOMPARE(::sigaction(SIGPIPE, &ignore, &oldPipe), 0);
  sigset_t usr2;
  sigset_t oldMask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  QCOMPARE(::pthread_sigmask(SIG_BLOCK, &usr2, &oldMask), 0);

  QTemporaryDir root;
  const QString program = root.filePath("tool.exe");
  QVERIFY(WriteProgram(program,
                       "#!/bin/sh\n"
                       "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                       "{ echo \"$fds\"; grep -E '^Sig(Blk|Ign)' /proc/self/status; } > \"$0.out\"\n"));
  const bool ran = RunHidden({"\"" + S(program) + "\"", ""}).started;

  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);
  QVERIFY(ran);
  // No input, output discarded, the error output kept in a file in memory.
  const QList<QByteArray> lines = ReadTestFile(program + ".out").split('\n');
  QCOMPARE(lines.size(), 6);
  QCOMPARE(lines[0], QByteArray("/dev/null"));
  QCOMPARE(lines[1], QByteArray("/dev/null"));
  QVERIFY2(lines[2].startsWith("/memfd:"), lines[2]);
  QCOMPARE(lines[3], QByteArray("SigBlk:\t0000000000000000"));
  QVERIFY(lines[4].startsWith("SigIgn:\t"));
  // The C library's own signals (32 and up) are its business.
  const quint64 ignored = lines[4].mid(8).toULongLong(nullptr, 16) & 0x7fffffff;
  QCOMPARE(ignored, ignoredAtStart);
}

void TestRunnerWait::runResults_data() {
  QTest::addColumn<QByteArray>("body");       // of tool.exe, a /bin/sh script
  QTest::addColumn<bool>("script");           // run through a .bat script
  QTest::addColumn<bool>("succeeded");
  QTest::addColumn<bool>("failed");
  QTest::addColumn<QString>("lastLine");
  QTest::addColumn<QByteArray>("output");     // captured standard output
  QTest::newRow("success") << QByteArray("echo out\necho one >&2\necho two >&2") << false
                           << true << false << "two" << QByteArray("out\n");
  QTest::newRow("nothing on the error output") << QByteArray(":") << false << true << false
                                               << "" << QByteArray();
  QTest::newRow("exit status 3") << QByteArray("echo 'tool: why' >&2\nexit 3") << false << false
                                 << true << "tool: why" << QByteArray();
  QTest::newRow("ended by a signal") << QByteArray("echo 'tool: why' >&2\nkill -TERM $$") << false
                                     << false << true << "tool: why" << QByteArray();
  QTest::newRow("progress counter, last line unended")
      << QByteArray("printf '10%%\\r20%%\\rdone' >&2") << false << true << false << "done"
      << QByteArray();
  QTest::newRow("empty lines do not count") << QByteArray("printf 'reason\\n\\n\\r\\n' >&2")
                                            << false << true << false << "reason" << QByteArray();
  // More than a pipe holds, on both outputs.
  QByteArray numbers;
  for (int i = 1; i <= 30000; ++i) numbers += QByteArray::number(i) + '\n';
  QTest::newRow("long outputs") << QByteArray("seq 1 30000 >&2\nseq 1 30000") << false << true
                                << false << "30000" << numbers;
  QTest::newRow("through the command interpreter")
      << QByteArray("echo 'tool: why' >&2\nexit 4") << true << false << true << "tool: why"
      << QByteArray();
}

// How a run ended and the last line of its error output reach the caller,
// with its standard output when asked for.
void TestRunnerWait::runResults() {
  QFETCH(QByteArray, body);
  QFETCH(bool, script);
  QFETCH(bool, succeeded);
  QFETCH(bool, failed);
  QFETCH(QString, lastLine);
  QFETCH(QByteArray, output);
  QTemporaryDir root;
  QVERIFY(WriteProgram(root.filePath("tool.exe"), "#!/bin/sh\n" + body + "\n"));
  HiddenRun run;
  if (script) {
    QFile bat(root.filePath("run.bat"));
    QVERIFY(bat.open(QIODevice::WriteOnly));
    bat.write("cd \"" + root.path().toUtf8() + "\"\r\ntool.exe\r\n");
    bat.close();
    run.file = S(bat.fileName());
  } else {
    run.file = "\"" + S(root.filePath("tool.exe")) + "\"";
    run.captureOutput = true;
  }
  const RunResult r = RunHidden(run);
  QVERIFY(r.started);
  QVERIFY(r.ended);
  QCOMPARE(r.Succeeded(), succeeded);
  QCOMPARE(r.Failed(), failed);
  QCOMPARE(QString::fromStdString(r.lastErrorLine), lastLine);
  QCOMPARE(QByteArray::fromStdString(r.output), output);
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
  file.replace("@", root.path());

  QVERIFY(!RunHidden({S(file), ""}).started);
  QCOMPARE(msgs_.shown.size(), size_t(1));
  QVERIFY2(QString::fromStdString(msgs_.shown[0]).contains(file), msgs_.shown[0].c_str());
}

QTEST_GUILESS_MAIN(TestRunnerWait)
#include "tst_runner_wait.moc"
