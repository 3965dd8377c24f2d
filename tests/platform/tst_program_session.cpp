// The per-user program folder, its links, and the one-at-a-time lock, as
// parlanda-cli (ProgramLock) and the window (WindowLock, QLockFile) take it.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ProgramSession.h"
#include "Runner.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "WindowLock.h"
#include "Workspace.h"

// Which front end takes the lock: parlanda-cli's ProgramLock, or the
// window's WindowLock.
enum class Side { Cli, Window };
// The _data tables below keep Side values in QTest columns, which store them through Qt's
// meta-type system, so the type has to be declared to it.
Q_DECLARE_METATYPE(Side)

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sets an environment variable for the life of the object.
class EnvGuard {
 public:
  // A null value means that the variable is to be absent while the guard lives, which is not the
  // same as set to an empty text.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      // The old value is copied, since the text getenv points to may change or go away with the
      // setenv or unsetenv that follows.
      old_ = old;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // had_ tells a variable that was set but empty from one that was not set at all, so either state
  // comes back exactly as it was.
  ~EnvGuard() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Just the pointer is kept, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

using Result = ProgramLock::Result;

// The lock of a program folder as one side takes it; released with the object.
class SideLock {
 public:
  // Exactly one of the two pointers is filled here, and Take and Error choose the side by testing
  // cli_.
  SideLock(Side side, const std::string& folder) {
    if (side == Side::Cli)
      cli_ = std::make_unique<ProgramLock>(folder);
    else
      window_ = std::make_unique<WindowLock>(folder);
  }
  // May be called again on the same object after a refusal, as the test that kills the holder
  // does.
  Result Take() { return cli_ ? cli_->Take() : window_->Take(); }
  const std::string& Error() const { return cli_ ? cli_->Error() : window_->Error(); }

 private:
  std::unique_ptr<ProgramLock> cli_;
  std::unique_ptr<WindowLock> window_;
};

// With "--hold cli|window FOLDER" this test program takes that lock, says
// "taken" (or "refused") on standard output and holds it until killed.
int HoldLock(const char* side, const char* folder) {
  // Any word other than "window" selects the parlanda-cli side.
  SideLock lock(std::strcmp(side, "window") == 0 ? Side::Window : Side::Cli, folder);
  const bool taken = lock.Take() == Result::Taken;
  std::puts(taken ? "taken" : "refused");
  // Standard output is a pipe when Holder starts this process, so the line would stay in the
  // buffer: pause() below never lets the program reach its normal end, and Holder would wait out
  // its 30 seconds.
  std::fflush(stdout);
  if (!taken) return 1;
  // pause() returns after a handled signal, hence the loop. The lock object stays in scope and its
  // destructor never runs, so the lock file outlives the process when it is killed.
  for (;;) ::pause();
}

// Another process of this test program, holding the lock of a folder.
class Holder {
 public:
  // Blocks until the child has said how its Take went, so a test can rely on the lock being held
  // as soon as Holds() is true. If nothing arrives within 30 seconds, said_ stays empty and
  // Holds() is false.
  Holder(Side side, const std::string& folder) {
    process_.start(QCoreApplication::applicationFilePath(),
                   {"--hold", side == Side::Cli ? "cli" : "window", Q(folder)});
    if (process_.waitForReadyRead(30000)) said_ = process_.readLine().trimmed();
  }
  ~Holder() { Kill(); }

  // Repeats what the child said at its start; it stays true after Kill().
  bool Holds() const { return said_ == "taken"; }
  // QProcess gives 0 once the process has ended, so the pid has to be read before Kill().
  qint64 Pid() const { return process_.processId(); }
  // Ended as a crash ends it, leaving its lock file behind.
  void Kill() {
    // SIGKILL cannot be caught, so no destructor in the child removes the lock file. Waiting for
    // the end also makes sure that the pid is gone before a test tries the lock again.
    if (SignalProcess(process_, SIGKILL)) process_.waitForFinished(30000);
  }

 private:
  QProcess process_;
  QByteArray said_;
};

QString LockPath(const QTemporaryDir& root) { return root.path() + "/parlanda.lock"; }

// The first line of a lock file is the holder's pid in decimal. An empty file gives an empty line,
// which matches no pid.
QByteArray FirstLine(const QString& path) { return ReadTestFile(path).split('\n').value(0); }

// Writes a lock file as a run that ended left it, last changed `ageSeconds` ago.
bool LeaveLockFile(const QString& path, const QByteArray& contents, int ageSeconds) {
  // The contents go in first, because writing sets the modification time to now and would undo the
  // ageing below.
  if (!WriteTestFile(path, contents)) return false;
  timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  // With ageSeconds 60 the file looks a minute old; with 0 it looks just written.
  times[0].tv_sec -= ageSeconds;
  // utimes takes the access time first and the modification time second; both get the same moment.
  times[1] = times[0];
  return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

// Takes the lock in a child process that may not write to a read-only
// folder: as the user "nobody" when the test runs as root, who may.
std::pair<Result, std::string> TakeWithoutPrivileges(Side side, const std::string& folder) {
  // The child's answer comes back through this pipe as one byte holding the Result, followed by
  // the error text.
  int out[2];
  // Trouble in this helper itself is returned as Result::Taken with a note. The test that calls it
  // expects Failed, so such trouble shows up as a failed comparison and is not mistaken for a
  // refused lock.
  if (::pipe(out) != 0) return {Result::Taken, "no pipe"};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {Result::Taken, "no child"};
  }
  if (child == 0) {
    ::close(out[0]);
    constexpr uid_t kNobody = 65534;
    // The order matters: after setuid the process no longer has the right to change its groups, so
    // the extra groups and the group id go first. Without root the child simply keeps the user it
    // has.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(3);
    // Made after the change of user, so that Take meets the folder with the lesser rights. The
    // child then leaves through _exit, which runs no destructors; the parent's QTemporaryDir,
    // copied by fork, is therefore not removed from here.
    SideLock lock(side, folder);
    const char result = static_cast<char>(lock.Take());
    // Adding a char to a string puts that byte in front of the text. A Result of value 0 is no
    // problem, as the length is sent along with the data and no terminator is looked for.
    const std::string said = result + lock.Error();
    const bool written = ::write(out[1], said.data(), said.size()) == ssize_t(said.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(out[1]);
  std::string said;
  char buffer[512];
  // Reads until end of file, which comes when the child ends. That works because the parent has
  // closed its own copy of the writing end; with it open, read would wait forever.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that got through sends at least the result byte, so an empty answer counts as a
  // failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || said.empty())
    return {Result::Taken, "the child failed with status " + std::to_string(status)};
  // Undoes the packing in the child: byte 0 is the Result, and the rest is the error text, which
  // may be empty.
  return {static_cast<Result>(said[0]), said.substr(1)};
}

}  // namespace

// QtTest runs each private slot as a test and calls the slot with the same name plus "_data" first
// to fill its table of rows. The tests work in temporary folders of their own, so no real program
// folder or lock is touched.
class TestProgramSession : public QObject {
  Q_OBJECT

 private slots:
  void perUserFolderFollowsXdg_data() {
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute XDG_DATA_HOME") << "/srv/data" << "/srv/data/parlanda/";
    QTest::newRow("relative XDG_DATA_HOME is ignored") << "rel/data"
                                                      << "/home/tester/.local/share/parlanda/";
    // A null QString, not an empty one: the test turns it into a null pointer, and EnvGuard then
    // removes the variable.
    QTest::newRow("unset") << QString() << "/home/tester/.local/share/parlanda/";
  }
  void perUserFolderFollowsXdg() {
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    // HOME is fixed as well, so that the fallback path does not depend on who runs the test.
    EnvGuard home("HOME", "/home/tester");
    const QByteArray xdgBytes = xdg.toUtf8();
    EnvGuard data("XDG_DATA_HOME", xdg.isNull() ? nullptr : xdgBytes.constData());
    QCOMPARE(Q(PerUserProgramFolder()), expected);
  }

  // A copy the user may write to is its own program folder, unless it is
  // the package's: that one is never written to, even by root.
  void programFolderOfACopy_data() {
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<bool>("ownFolder");
    QTest::newRow("writable copy: its own folder") << false << true;
    QTest::newRow("the package's copy, writable: a per-user folder") << true << false;
  }
  void programFolderOfACopy() {
    QFETCH(bool, packaged);
    QFETCH(bool, ownFolder);
    QTemporaryDir root;
    const std::string installed = root.path().toStdString() + "/usr/lib/parlanda/";
    QVERIFY(QDir().mkpath(Q(installed) + "Data"));
    // The marker file is the one difference between the two rows. The folder is writable in both,
    // so the marker alone must lead to the per-user folder.
    if (packaged) QVERIFY(WriteTestFile(Q(installed) + kPackageMarker, "the package's\n"));
    const QByteArray data = (root.path() + "/data").toUtf8();
    EnvGuard xdg("XDG_DATA_HOME", data.constData());
    // The program folder and the command interpreter are settings of the whole process, so they
    // are put back after the call.
    const std::string previous = AppFolder();

    std::string error;
    const bool settled = SettleProgramFolder(installed, error);
    // The outcome is copied and the settings are restored before the first check, because a
    // failing QVERIFY or QCOMPARE returns at once and would leave the changed folder to the tests
    // that follow.
    const std::string chosen = AppFolder();
    const std::string interpreter = CommandInterpreter();
    SetAppFolder(previous);
    SetCommandInterpreter("");
    QVERIFY2(settled, error.c_str());
    if (ownFolder) {
      QCOMPARE(Q(chosen), Q(installed));
    } else {
      QCOMPARE(Q(chosen), root.path() + "/data/parlanda/");
      QCOMPARE(QFile::symLinkTarget(Q(chosen) + "Data"), Q(installed) + "Data");
      // The interpreter is still the one in the installed folder, although the program folder has
      // moved to the user's.
      QCOMPARE(Q(interpreter), Q(installed) + "parlanda-cmd");
    }
  }

  void preparedFolderLinksToTheInstalledFiles() {
    QTemporaryDir root;
    const std::string installed = root.path().toStdString() + "/usr/lib/parlanda/";
    QVERIFY(QDir().mkpath(Q(installed) + "Data"));
    const std::string perUser = root.path().toStdString() + "/home/.local/share/parlanda/";

    std::string error;
    QVERIFY2(PreparePerUserFolder(perUser, installed, error), error.c_str());
    QCOMPARE(QFileInfo(Q(perUser) + "Data").symLinkTarget(), Q(installed) + "Data");
    QVERIFY(QFileInfo(Q(perUser) + "Data").isDir());
    // Guida.pdf is never created in the installed folder, so this link points at nothing. The test
    // compares the link's target and does not ask whether the file exists.
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Guida.pdf"), Q(installed) + "Guida.pdf");

    // A second start finds everything in place and changes nothing.
    QVERIFY2(PreparePerUserFolder(perUser, installed, error), error.c_str());
    QCOMPARE(QFileInfo(Q(perUser) + "Data").symLinkTarget(), Q(installed) + "Data");
  }

  void linkToAnOldPlaceIsCorrected() {
    QTemporaryDir root;
    const std::string installed = root.path().toStdString() + "/new/";
    QVERIFY(QDir().mkpath(Q(installed) + "Data"));
    const std::string perUser = root.path().toStdString() + "/user/";
    QVERIFY(QDir().mkpath(Q(perUser)));
    // Both links lead to a folder that was never made, as after a move of the installation.
    QVERIFY(QFile::link(root.path() + "/old/Data", Q(perUser) + "Data"));
    QVERIFY(QFile::link(root.path() + "/old/Guida.pdf", Q(perUser) + "Guida.pdf"));

    std::string error;
    QVERIFY2(PreparePerUserFolder(perUser, installed, error), error.c_str());
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Data"), Q(installed) + "Data");
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Guida.pdf"), Q(installed) + "Guida.pdf");
    // Correcting the link may not leave a second entry behind under this name.
    QVERIFY(!QFileInfo::exists(Q(perUser) + "Data.new"));
  }

  void usersOwnFilesAreLeftAlone() {
    QTemporaryDir root;
    const std::string installed = root.path().toStdString() + "/inst/";
    const std::string perUser = root.path().toStdString() + "/user/";
    // A real folder stands where the link to the installed Data would go. The call must still
    // succeed, and must neither replace the folder nor empty it.
    QVERIFY(QDir().mkpath(Q(perUser) + "Data"));
    QFile own(Q(perUser) + "Data/mine.txt");
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.close();

    std::string error;
    QVERIFY2(PreparePerUserFolder(perUser, installed, error), error.c_str());
    QVERIFY(!QFileInfo(Q(perUser) + "Data").isSymLink());
    QVERIFY(QFileInfo::exists(Q(perUser) + "Data/mine.txt"));
  }

  void folderThatCannotBeMadeIsReported() {
    QTemporaryDir root;
    // A plain file in the middle of the path makes the folder impossible even for root, whom a
    // missing write permission would not stop.
    QFile blocker(root.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::string error;
    QVERIFY(!PreparePerUserFolder(root.path().toStdString() + "/file/parlanda/",
                                  root.path().toStdString() + "/", error));
    QVERIFY2(error.find("file/parlanda/") != std::string::npos, error.c_str());
  }

  void secondLockIsRefusedUntilTheFirstEnds() {
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    {
      ProgramLock first(folder);
      QCOMPARE(first.Take(), ProgramLock::Result::Taken);
      // Both objects live in the same process, so the second is refused although the pid in the
      // file is its own.
      ProgramLock second(folder);
      QCOMPARE(second.Take(), ProgramLock::Result::HeldElsewhere);
    }
    // Both earlier objects are gone by now, so the folder must be free again.
    ProgramLock third(folder);
    QCOMPARE(third.Take(), ProgramLock::Result::Taken);
  }

  void lockOfAKilledRunIsTakenOver() {
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    const pid_t child = ::fork();
    if (child == 0) {
      // The child kills itself while this object is alive, so its destructor does not run and the
      // lock file stays, as after a crash.
      ProgramLock held(folder);
      if (held.Take() != ProgramLock::Result::Taken) ::_exit(3);
      ::kill(::getpid(), SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    // waitpid also clears away the ended child; until then its pid would still exist as a zombie
    // and could pass for a live holder.
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Shows that the child did get the lock: a refused Take would have ended it through _exit(3),
    // not through a signal.
    QVERIFY(WIFSIGNALED(status));
    QVERIFY(QFileInfo::exists(root.path() + "/parlanda.lock"));

    ProgramLock next(folder);
    QCOMPARE(next.Take(), ProgramLock::Result::Taken);
  }

  // parlanda-cli and the window exclude each other both ways, and each takes
  // over the lock of a run of either that was killed.
  void heldLockIsRefusedUntilItsHolderIsKilled_data() {
    QTest::addColumn<Side>("holder");
    QTest::addColumn<Side>("taker");
    QTest::newRow("cli holds, cli takes") << Side::Cli << Side::Cli;
    QTest::newRow("cli holds, window takes") << Side::Cli << Side::Window;
    QTest::newRow("window holds, cli takes") << Side::Window << Side::Cli;
    QTest::newRow("window holds, window takes") << Side::Window << Side::Window;
  }
  void heldLockIsRefusedUntilItsHolderIsKilled() {
    QFETCH(Side, holder);
    QFETCH(Side, taker);
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    Holder running(holder, folder);
    QVERIFY(running.Holds());

    SideLock lock(taker, folder);
    QCOMPARE(lock.Take(), Result::HeldElsewhere);
    // The refused attempt must leave the file as it was, still naming the holder.
    QCOMPARE(FirstLine(LockPath(root)), QByteArray::number(running.Pid()));

    running.Kill();
    // The file is still there, so the next Take has to take over a left file and does not just
    // make a new one.
    QVERIFY(QFileInfo::exists(LockPath(root)));
    QCOMPARE(lock.Take(), Result::Taken);
    QCOMPARE(FirstLine(LockPath(root)), QByteArray::number(QCoreApplication::applicationPid()));
    // Hidden files are listed too, so that a helper file left by the takeover would be noticed.
    QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"parlanda.lock"});
  }

  // What the window's QLockFile judges a lock file by: the same lines, in
  // the same order, with the same access.
  void bothSidesWriteTheSameLockFile() {
    QTemporaryDir cliRoot, windowRoot;
    {
      ProgramLock cli(cliRoot.path().toStdString() + "/");
      // Two folders let this one process hold both locks at once. The pid and program lines are
      // then the same, and the files can be compared byte for byte.
      WindowLock window(windowRoot.path().toStdString() + "/");
      QCOMPARE(cli.Take(), Result::Taken);
      QCOMPARE(window.Take(), Result::Taken);
      const QByteArray written = ReadTestFile(LockPath(cliRoot));
      QCOMPARE(written, ReadTestFile(LockPath(windowRoot)));
      // Five lines, each ended by a newline: pid, program, host name, machine id and boot id, in
      // the order of the placeholders in the next table.
      QCOMPARE(written.count('\n'), 5);
      QCOMPARE(QFileInfo(LockPath(cliRoot)).permissions(),
               QFileInfo(LockPath(windowRoot)).permissions());
    }
    // Leaving the block released the lock, which also removes its file.
    QVERIFY(!QFileInfo::exists(LockPath(cliRoot)));
  }

  // A lock file that nobody holds, judged as QLockFile judges it, and also
  // taken over when it names no process at all, unless it may be a start in
  // progress.
  void leftOverFileIsJudgedByWhatItSays_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<Result>("expected");
    // The placeholders stand for values known at run time; the test fills them in before it writes
    // the file.
    const QByteArray here = "@PID@\n@PROGRAM@\n@HOST@\n@MACHINE@\n@BOOT@\n";
    QTest::newRow("names a live run of this program") << here << 60 << Result::HeldElsewhere;
    QTest::newRow("its pid runs another program now")
        << QByteArray(here).replace("@PROGRAM@", "another-program") << 60 << Result::Taken;
    QTest::newRow("written before the last boot")
        << QByteArray(here).replace("@BOOT@", "00000000-0000-0000-0000-000000000000") << 60
        << Result::Taken;
    // The machine id decides here, not the host name. As the file belongs to this machine, the pid
    // can be checked, and it does not run "another-program".
    QTest::newRow("this machine under an older host name")
        << QByteArray("@PID@\nanother-program\nold-name\n@MACHINE@\n@BOOT@\n") << 60
        << Result::Taken;
    // The pid of another machine says nothing about processes here, so the lock counts as held
    // even though the program name does not match.
    QTest::newRow("from another machine")
        << QByteArray("@PID@\nanother-program\nelsewhere\n0123456789abcdef0123456789abcdef\n"
                      "00000000-0000-0000-0000-000000000000\n")
        << 60 << Result::HeldElsewhere;
    QTest::newRow("damaged") << QByteArray("\x01\xff garbage\n") << 0 << Result::Taken;
    QTest::newRow("empty, long left") << QByteArray() << 60 << Result::Taken;
    // An empty file this fresh may belong to a run that has created it but not yet written its
    // lines. The row above differs just in its age of 60 seconds and is taken over.
    QTest::newRow("empty, just made") << QByteArray() << 0 << Result::HeldElsewhere;
  }
  void leftOverFileIsJudgedByWhatItSays() {
    QFETCH(QByteArray, contents);
    QFETCH(int, ageSeconds);
    QFETCH(Result, expected);
    // The host name and the ids as the window writes them, for this machine.
    QTemporaryDir reference;
    QByteArrayList ours;
    {
      WindowLock window(reference.path().toStdString() + "/");
      QCOMPARE(window.Take(), Result::Taken);
      // Index 0 is the pid, and 1 to 4 are the program, host name, machine id and boot id that
      // replace the placeholders below.
      ours = ReadTestFile(LockPath(reference)).split('\n');
    }
    contents.replace("@PID@", QByteArray::number(QCoreApplication::applicationPid()))
        .replace("@PROGRAM@", ours.value(1))
        .replace("@HOST@", ours.value(2))
        .replace("@MACHINE@", ours.value(3))
        .replace("@BOOT@", ours.value(4));
    QTemporaryDir root;
    QVERIFY(LeaveLockFile(LockPath(root), contents, ageSeconds));

    ProgramLock lock(root.path().toStdString() + "/");
    QCOMPARE(lock.Take(), expected);
    // After a takeover the file names this process; after a refusal it must hold the same bytes as
    // before.
    if (expected == Result::Taken)
      QCOMPARE(FirstLine(LockPath(root)), QByteArray::number(QCoreApplication::applicationPid()));
    else
      QCOMPARE(ReadTestFile(LockPath(root)), contents);
    QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"parlanda.lock"});
  }

  // A file that says its holder is gone, while a live run still holds it
  // natively (its program was replaced under it, say), is never removed.
  void liveNativeLockIsNeverTakenOver_data() {
    QTest::addColumn<Side>("holder");
    QTest::addColumn<Side>("taker");
    QTest::newRow("window holds, cli takes") << Side::Window << Side::Cli;
    QTest::newRow("cli holds, window takes") << Side::Cli << Side::Window;
  }
  void liveNativeLockIsNeverTakenOver() {
    QFETCH(Side, holder);
    QFETCH(Side, taker);
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    Holder running(holder, folder);
    QVERIFY(running.Holds());
    QByteArrayList lines = ReadTestFile(LockPath(root)).split('\n');
    lines[1] = "another-program";
    // Splitting left an empty last element after the final newline, so joining gives back the same
    // five ended lines.
    const QByteArray says = lines.join('\n');
    QVERIFY(WriteTestFile(LockPath(root), says));

    SideLock lock(taker, folder);
    QCOMPARE(lock.Take(), Result::HeldElsewhere);
    QCOMPARE(ReadTestFile(LockPath(root)), says);
    QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"parlanda.lock"});
  }

  void lockThatCannotBeMadeIsReported_data() {
    QTest::addColumn<Side>("side");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");
    const QString denied = QString(": ") + std::strerror(EACCES);
    QTest::newRow("cli, read-only folder") << Side::Cli << "read-only" << denied;
    QTest::newRow("window, read-only folder") << Side::Window << "read-only" << denied;
    // For a plain file in the folder's place, the expected message ends after the quoted path,
    // with no system reason added.
    QTest::newRow("cli, a file in its place") << Side::Cli << "file" << QString();
    QTest::newRow("window, a file in its place") << Side::Window << "file" << QString();
  }
  void lockThatCannotBeMadeIsReported() {
    QFETCH(Side, side);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkdir("read-only"));
    QVERIFY(WriteTestFile(root.path() + "/file", "not a folder\n"));
    // The folder can still be listed and entered; just the creation of files in it is denied. The
    // rights for others matter when the test runs as root, since the child then arrives as
    // "nobody".
    const QFile::Permissions readOnly =
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(root.path() + "/read-only", readOnly));
    // QTemporaryDir opens its folder to the owner alone. Without this right "nobody" could not
    // even reach the read-only folder inside, and the test would fail for the wrong reason or pass
    // by accident.
    QVERIFY(QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFile::ExeOther));

    const QString lockPath = root.path() + "/" + folder + "/parlanda.lock";
    const auto [result, error] =
        TakeWithoutPrivileges(side, (root.path() + "/" + folder + "/").toStdString());
    QCOMPARE(result, Result::Failed);
    QCOMPARE(Q(error), "Impossibile creare il file \"" + lockPath + "\"" + reason);
    QVERIFY(!QFileInfo::exists(lockPath));
  }
};

int main(int argc, char** argv) {
  // Handled before QtTest sees the arguments, so a process started by Holder takes the lock and
  // never runs the tests. The four arguments are the program, "--hold", the side and the folder.
  if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return HoldLock(argv[2], argv[3]);
  QCoreApplication app(argc, argv);
  TestProgramSession test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_program_session.moc"
