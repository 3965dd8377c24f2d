// The per-user program folder, its links, and the one-at-a-time lock.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "ProgramSession.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sets an environment variable for the life of the object.
class EnvGuard {
 public:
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
  const char* name_;
  bool had_ = false;
  std::string old_;
};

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
    QTest::newRow("unset") << QString() << "/home/tester/.local/share/parlanda/";
  }
  void perUserFolderFollowsXdg() {
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    EnvGuard home("HOME", "/home/tester");
    const QByteArray xdgBytes = xdg.toUtf8();
    EnvGuard data("XDG_DATA_HOME", xdg.isNull() ? nullptr : xdgBytes.constData());
    QCOMPARE(Q(PerUserProgramFolder()), expected);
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
    QVERIFY(QFile::link(root.path() + "/old/Data", Q(perUser) + "Data"));
    QVERIFY(QFile::link(root.path() + "/old/Guida.pdf", Q(perUser) + "Guida.pdf"));

    std::string error;
    QVERIFY2(PreparePerUserFolder(perUser, installed, error), error.c_str());
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Data"), Q(installed) + "Data");
    QCOMPARE(QFile::symLinkTarget(Q(perUser) + "Guida.pdf"), Q(installed) + "Guida.pdf");
    QVERIFY(!QFileInfo::exists(Q(perUser) + "Data.new"));
  }

  void usersOwnFilesAreLeftAlone() {
    QTemporaryDir root;
    const std::string installed = root.path().toStdString() + "/inst/";
    const std::string perUser = root.path().toStdString() + "/user/";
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
      ProgramLock second(folder);
      QCOMPARE(second.Take(), ProgramLock::Result::HeldElsewhere);
    }
    ProgramLock third(folder);
    QCOMPARE(third.Take(), ProgramLock::Result::Taken);
  }

  void lockOfAKilledRunIsTakenOver() {
    QTemporaryDir root;
    const std::string folder = root.path().toStdString() + "/";
    const pid_t child = ::fork();
    if (child == 0) {
      ProgramLock held(folder);
      if (held.Take() != ProgramLock::Result::Taken) ::_exit(3);
      ::kill(::getpid(), SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QVERIFY(QFileInfo::exists(root.path() + "/parlanda.lock"));

    ProgramLock next(folder);
    QCOMPARE(next.Take(), ProgramLock::Result::Taken);
  }
};

QTEST_GUILESS_MAIN(TestProgramSession)
#include "tst_program_session.moc"
