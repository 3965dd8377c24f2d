// The per-user program folder, its links, and the one-at-a-time lock that
// parlanda-cli and the window both take (ProgramLock).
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
#include "SystemReason.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "Workspace.h"

namespace {

// Tests how the program's folder is chosen and filled with links to the installed files, and how
// ProgramLock admits one holder per folder. Tests that touch the disk work in a temporary folder
// of their own, and environment changes are undone by EnvGuard. Where a second process is needed,
// a test forks, drops root's rights in a child, or starts this same program with "--hold". That
// last way depends on main looking for the option before the tests start.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sets an environment variable for the life of the object.
class EnvGuard {
 public:
  // A null value unsets the variable. The old value is copied, because the pointer from getenv may
  // not outlive the setenv that follows.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive the guard; the callers pass literals.
  const char* name_;
  // Tells a variable that was unset from one set to an empty value, so each goes back to what it
  // was.
  bool had_ = false;
  std::string old_;
};

using Result = ProgramLock::Result;

// With "--hold FOLDER" this test program takes that folder's lock, says
// "taken" (or "refused") on standard output and holds it until killed.
int HoldLock(const char* folder) {
  ProgramLock lock(folder);
  const bool taken = lock.Take() == Result::Taken;
  std::puts(taken ? "taken" : "refused");
  // Output to a pipe is buffered and this process does not exit by itself, so without the flush
  // the parent would wait in vain for the line.
  std::fflush(stdout);
  if (!taken) return 1;
  // pause returns after a handled signal, so the loop is what keeps the lock object alive.
  for (;;) ::pause();
}

// Another process of this test program, holding the lock of a folder.
class Holder {
 public:
  explicit Holder(const std::string& folder) {
    // Needs the QCoreApplication that main creates, for the path of this program.
    process_.start(QCoreApplication::applicationFilePath(), {"--hold", Q(folder)});
    // Once the line is here the lock has been taken or refused, so the test need not guess with a
    // delay. After 30 seconds of silence said_ stays empty and Holds is false.
    if (process_.waitForReadyRead(30000)) said_ = process_.readLine().trimmed();
  }
  ~Holder() { Kill(); }

  // Reports what the process said at its start, so it stays true after Kill.
  bool Holds() const { return said_ == "taken"; }
  // QProcess gives 0 once the process has ended, so read this before Kill.
  qint64 Pid() const { return process_.processId(); }
  // Ended as a crash ends it, leaving its lock file behind.
  void Kill() {
    // The wait matters: the lock is free only when the process has really ended, and tests take it
    // right after this.
    if (SignalProcess(process_, SIGKILL)) process_.waitForFinished(30000);
  }

 private:
  QProcess process_;
  QByteArray said_;
};

QString LockPath(const QTemporaryDir& root) { return root.path() + "/parlanda.lock"; }

// The first line is where a holder's process number is expected. An empty file gives an empty
// array.
QByteArray FirstLine(const QString& path) { return ReadTestFile(path).split('\n').value(0); }

// Takes the lock in a child process that may not write to a read-only
// folder: as the user "nobody" when the test runs as root, who may.
std::pair<Result, std::string> TakeWithoutPrivileges(const std::string& folder) {
  int out[2];
  // Failures of the set-up are returned as Taken with a text. The caller expects Failed, so they
  // cannot pass for the result it tests.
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
    // Groups go first and the user last, because after setuid the process may no longer change its
    // groups. Kept supplementary groups could still grant root's access. A run that is not root
    // goes on as it is.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(3);
    ProgramLock lock(folder);
    const char result = static_cast<char>(lock.Take());
    // One byte for the result, then the error text; the parent splits them again at the first
    // byte.
    const std::string said = result + lock.Error();
    // The child leaves through _exit, so it neither runs the exit handlers nor flushes the output
    // buffers it copied from the test program.
    const bool written = ::write(out[1], said.data(), said.size()) == ssize_t(said.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(out[1]);
  // The parent's own write end had to be closed before this loop, or read would never report the
  // end. Reading comes before waitpid so that a child cannot block on a full pipe.
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 3 means the rights could not be dropped, 4 that the answer was not written. The text
  // shows the raw wait status, so on Linux code 3 appears as 768.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || said.empty())
    return {Result::Taken, "the child failed with status " + std::to_string(status)};
  return {static_cast<Result>(said[0]), said.substr(1)};
}

}  // namespace

class TestProgramSession : public QObject {
  Q_OBJECT

 private slots:
  void perUserFolderFollowsXdg_data() {
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute XDG_DATA_HOME") << "/srv/data" << "/srv/data/parlanda/";
    QTest::newRow("relative XDG_DATA_HOME is ignored") << "rel/data"
                                                      << "/home/tester/.local/share/parlanda/";
    // A null QString, not an empty one, marks the variable as unset; the test passes it on as a
    // null pointer.
    QTest::newRow("unset") << QString() << "/home/tester/.local/share/parlanda/";
  }
  void perUserFolderFollowsXdg() {
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    // Fixed, so the expected fallback paths do not depend on who runs the test.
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
    // The marker file is the only difference between the two rows; both folders are writable.
    if (packaged) QVERIFY(WriteTestFile(Q(installed) + kPackageMarker, "the package's\n"));
    const QByteArray data = (root.path() + "/data").toUtf8();
    // Keeps the per-user folder inside the temporary one, away from the real user's data.
    EnvGuard xdg("XDG_DATA_HOME", data.constData());
    // SettleProgramFolder changes settings of the whole process, so the previous folder is kept
    // for putting back.
    const std::string previous = AppFolder();

    std::string error;
    const bool settled = SettleProgramFolder(installed, error);
    // The results are copied and the settings put back before the first check, because a failing
    // QVERIFY returns at once and would leave them changed for the tests that follow.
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
      // The interpreter comes from the installed folder, even though the program folder is now the
      // per-user one.
      QCOMPARE(Q(interpreter), Q(installed) + "parlanda-cmd");
    }
  }

  void preparedFolderLinksToTheInstalledFiles() {
    QTemporaryDir root;
    const std::string installed = root.path().toStdString() + "/usr/lib/parlanda/";
    // Only Data is made. The other links are expected although their targets do not exist, so a
    // missing target must not stop PreparePerUserFolder.
    QVERIFY(QDir().mkpath(Q(installed) + "Data"));
    // None of these parent folders exists yet, so the call has to make the whole chain.
    const std::string perUser = root.path().toStdString() + "/home/.local/share/parlanda/";

    std::string error;
    QVERIFY2(PreparePerUserFolder(perUser, installed, error), error.c_str());
    QCOMPARE(QFileInfo(Q(perUser) + "Data").symLinkTarget(), Q(installed) + "Data");
    // isDir follows the link, so this shows that it really leads to a folder.
    QVERIFY(QFileInfo(Q(perUser) + "Data").isDir());
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Guida.pdf"), Q(installed) + "Guida.pdf");
    // The tools copied into the per-user scratch folder find the catalogues beside it.
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "locale"), Q(installed) + "locale");
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Guide.pdf"), Q(installed) + "Guide.pdf");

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
    // Both links dangle, since "old" is never made. They must be recognised by where they point,
    // not by whether the target exists.
    QVERIFY(QFile::link(root.path() + "/old/Data", Q(perUser) + "Data"));
    QVERIFY(QFile::link(root.path() + "/old/Guida.pdf", Q(perUser) + "Guida.pdf"));

    std::string error;
    QVERIFY2(PreparePerUserFolder(perUser, installed, error), error.c_str());
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Data"), Q(installed) + "Data");
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Guida.pdf"), Q(installed) + "Guida.pdf");
    // Correcting the link must leave no second entry beside it.
    QVERIFY(!QFileInfo::exists(Q(perUser) + "Data.new"));
  }

  void usersOwnFilesAreLeftAlone() {
    QTemporaryDir root;
    const std::string installed = root.path().toStdString() + "/inst/";
    const std::string perUser = root.path().toStdString() + "/user/";
    // A real folder stands where the link would go. The call must still succeed and leave both the
    // folder and its contents.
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
    // A plain file in the place of a parent folder makes the call fail even for root, whom
    // permissions would not stop.
    QFile blocker(root.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::string error;
    QVERIFY(!PreparePerUserFolder(root.path().toStdString() + "/file/parlanda/",
                                  root.path().toStdString() + "/", error));
    // The message has to name the folder that could not be made.
    QVERIFY2(error.find("file/parlanda/") != std::string::npos, error.c_str());
  }

  void secondLockIsRefusedUntilTheFirstEnds() {
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    {
      // Both locks belong to this process, so telling processes apart is not enough to refuse the
      // second. When the block ends, the lock file must be gone too.
      ProgramLock first(folder);
      QCOMPARE(first.Take(), ProgramLock::Result::Taken);
      ProgramLock second(folder);
      QCOMPARE(second.Take(), ProgramLock::Result::HeldElsewhere);
    }
    QVERIFY(!QFileInfo::exists(root.path() + "/parlanda.lock"));
    ProgramLock third(folder);
    QCOMPARE(third.Take(), ProgramLock::Result::Taken);
  }

  void lockOfAKilledRunIsTakenOver() {
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    const pid_t child = ::fork();
    if (child == 0) {
      ProgramLock held(folder);
      // Leaving by _exit makes the WIFSIGNALED check below fail, so the test cannot pass without
      // the lock having been held.
      if (held.Take() != ProgramLock::Result::Taken) ::_exit(3);
      ::kill(::getpid(), SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    // SIGKILL runs no destructor, so the file stays behind. The next Take has to succeed in spite
    // of it.
    QVERIFY(QFileInfo::exists(root.path() + "/parlanda.lock"));

    ProgramLock next(folder);
    QCOMPARE(next.Take(), ProgramLock::Result::Taken);
  }

  // Another run holds the lock until it is killed; then the lock is free at
  // once, with nothing left to judge.
  void heldLockIsRefusedUntilItsHolderIsKilled() {
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    Holder running(folder);
    QVERIFY(running.Holds());

    ProgramLock lock(folder);
    QCOMPARE(lock.Take(), Result::HeldElsewhere);
    // The refused Take must not have written its own number over the holder's.
    QCOMPARE(FirstLine(LockPath(root)), QByteArray::number(running.Pid()));

    running.Kill();
    QVERIFY(QFileInfo::exists(LockPath(root)));
    // The same object may try again after a refusal. It reuses the file left behind and puts its
    // own process number in the first line.
    QCOMPARE(lock.Take(), Result::Taken);
    QCOMPARE(FirstLine(LockPath(root)), QByteArray::number(QCoreApplication::applicationPid()));
    // Hidden files are listed as well, so a leftover helper file would show.
    QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"parlanda.lock"});
  }

  // Whatever a lock file says, it is the lock that counts: a file nobody
  // holds is taken, one that is held is refused.
  void lockFileContentsDoNotCount_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("held");
    QTest::newRow("names this live process, nobody holds it") << QByteArray("@PID@\n") << false;
    QTest::newRow("damaged, nobody holds it") << QByteArray("\x01\xff garbage\n") << false;
    QTest::newRow("empty, nobody holds it") << QByteArray() << false;
    QTest::newRow("names no process, held") << QByteArray("0\nanother-program\n") << true;
    QTest::newRow("empty, held") << QByteArray() << true;
  }
  void lockFileContentsDoNotCount() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, held);
    // The number of this process stands in for the mark, giving a file that names a live process
    // which does not hold the lock.
    contents.replace("@PID@", QByteArray::number(QCoreApplication::applicationPid()));
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    // Stays null in the rows where nobody holds the lock. Being declared after root, the holder is
    // killed before the folder is removed.
    std::unique_ptr<Holder> running;
    if (held) {
      running = std::make_unique<Holder>(folder);
      QVERIFY(running->Holds());
    }
    // Written after the holder has started, because taking the lock puts the holder's own number
    // in the file.
    QVERIFY(WriteTestFile(LockPath(root), contents));

    ProgramLock lock(folder);
    // A refusal must leave the file byte for byte as it was, while a success replaces the first
    // line.
    QCOMPARE(lock.Take(), held ? Result::HeldElsewhere : Result::Taken);
    if (held)
      QCOMPARE(ReadTestFile(LockPath(root)), contents);
    else
      QCOMPARE(FirstLine(LockPath(root)), QByteArray::number(QCoreApplication::applicationPid()));
    QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"parlanda.lock"});
  }

  void lockThatCannotBeMadeIsReported_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("error");
    QTest::newRow("read-only folder") << "read-only" << EACCES;
    // Here the parent of the lock's path is a plain file, hence ENOTDIR rather than a question of
    // rights.
    QTest::newRow("a file in its place") << "file" << ENOTDIR;
    // A link of the lock's name is not followed: the file it points to is
    // the user's, and stays as it was.
    QTest::newRow("a link in its place") << "link" << ELOOP;
  }
  void lockThatCannotBeMadeIsReported() {
    // The row's name picks one of the three places below, all of which are built for each row.
    QFETCH(QString, folder);
    QFETCH(int, error);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkdir("read-only"));
    QVERIFY(WriteTestFile(root.path() + "/file", "not a folder\n"));
    QVERIFY(QDir(root.path()).mkdir("link"));
    QVERIFY(WriteTestFile(root.path() + "/users-file", "the user's\n"));
    QVERIFY(QFile::link(root.path() + "/users-file", root.path() + "/link/parlanda.lock"));
    // Write permission is missing for the owner and for others, since the child may be either: the
    // user who runs the test, or "nobody".
    const QFile::Permissions readOnly =
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(root.path() + "/read-only", readOnly));
    // A temporary folder is open to its owner only. Without this, "nobody" could not get through
    // it, and each row would end in EACCES.
    QVERIFY(QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFile::ExeOther));
    // Others may write here, so the refusal has to come from the link itself and not from the
    // folder's rights.
    QVERIFY(QFile::setPermissions(root.path() + "/link", QFile::permissions(root.path() + "/link") |
                                                             QFile::WriteOther | QFile::ExeOther));
    // The file is writable as well, so following the link would succeed and the contents check
    // below would notice the change.
    QVERIFY(QFile::setPermissions(root.path() + "/users-file",
                                  QFile::permissions(root.path() + "/users-file") |
                                      QFile::WriteOther | QFile::ReadOther));

    const QString lockPath = root.path() + "/" + folder + "/parlanda.lock";
    const auto [result, reason] = TakeWithoutPrivileges((root.path() + "/" + folder + "/").toStdString());
    QCOMPARE(result, Result::Failed);
    QCOMPARE(Q(reason), "Impossibile creare il file \"" + lockPath + "\": " + QString::fromStdString(SystemReason(error)));
    // QFileInfo::exists follows links and would find the user's file, so this row compares the
    // contents instead.
    if (folder == "link")
      QCOMPARE(ReadTestFile(root.path() + "/users-file"), QByteArray("the user's\n"));
    else
      QVERIFY(!QFileInfo::exists(lockPath));
  }
};

int main(int argc, char** argv) {
  // Must come before qExec, which would take "--hold" for an option of its own and refuse it.
  // Holder passes exactly these two arguments.
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return HoldLock(argv[2]);
  QCoreApplication app(argc, argv);
  TestProgramSession test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_program_session.moc"
