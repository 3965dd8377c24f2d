// The tools' all-or-nothing output file: what a folder holds after a commit,
// after a failed one, and after a process that never got to commit.
#include "AtomicFile.h"
#include "ToolHarness.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

using oggtools::AtomicFile;

namespace {

// A short write counts as a failure, as does the -1 of an error: nothing is retried, so true means
// that the whole array went out in one call.
bool WriteFd(int fd, const QByteArray& bytes) {
  return ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
}

}  // namespace

// Each test opens a fresh folder as a directory descriptor, hands that to AtomicFile, and then
// judges the outcome by listing the folder and reading files back by path.
class TestAtomicFile : public QObject {
  Q_OBJECT

  QTemporaryDir root_;

  QString NewFolder(const QString& name) const { return EmptyFolder(root_.path(), name); }

 private slots:
  void initTestCase() { QVERIFY(root_.isValid()); }

  // What stands under the final name before the commit.
  void commit_data() {
    QTest::addColumn<QString>("old");   // "", "file", "link" or "folder"
    QTest::addColumn<int>("errnoWanted");  // 0: the commit succeeds
    QTest::newRow("name free") << "" << 0;
    QTest::newRow("old file replaced") << "file" << 0;
    QTest::newRow("link replaced, its target kept") << "link" << 0;
    // rename() refuses to put a file over a directory and sets EISDIR, so this row takes the
    // failure path without needing special rights or a full disk.
    QTest::newRow("folder in the way") << "folder" << EISDIR;
  }

  void commit() {
    QFETCH(QString, old);
    QFETCH(int, errnoWanted);
    const QString folder = NewFolder("commit " + old);
    const QString target = NewFolder("outside " + old) + "/target";
    QVERIFY(WriteTestFile(target, "target"));
    const QString path = folder + "/out.bin";
    if (old == "file") QVERIFY(WriteTestFile(path, "old contents"));
    if (old == "link") QVERIFY(QFile::link(target, path));
    if (old == "folder") QVERIFY(QDir().mkpath(path));
    // Taken after the old entry is planted, so the same comparison serves the free name, where the
    // list is empty, and the three occupied ones.
    const QStringList before = Entries(folder);

    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dir >= 0);
    {
      // The inner block ends the object's life before the listing below. In the folder row the
      // rename fails, and a temporary still there after the destructor would show up as a second
      // entry.
      AtomicFile file;
      QVERIFY(file.Create(dir, "out.bin"));
      QVERIFY(WriteFd(file.fd(), "new contents"));
      QVERIFY(file.Close(false));
      // Not visible before the rename; any old file is still whole.
      QCOMPARE(Entries(folder), before);
      if (old == "file") QCOMPARE(ReadTestFile(path), QByteArray("old contents"));
      // Cleared first, so that an EISDIR left by an earlier call can't pass for the one Rename()
      // must report.
      errno = 0;
      QCOMPARE(file.Rename(), errnoWanted == 0);
      if (errnoWanted != 0) QCOMPARE(errno, errnoWanted);
    }
    ::close(dir);

    QCOMPARE(Entries(folder), QStringList{"out.bin"});
    // Had the commit written through the link, the new bytes would be here, outside the folder.
    QCOMPARE(ReadTestFile(target), QByteArray("target"));
    if (errnoWanted == 0) {
      QVERIFY(!QFileInfo(path).isSymLink());
      QCOMPARE(ReadTestFile(path), QByteArray("new contents"));
    } else {
      QVERIFY(QFileInfo(path).isDir());
    }
  }

  void discardLeavesOldFileAndNothingElse() {
    const QString folder = NewFolder("discard");
    QVERIFY(WriteTestFile(folder + "/out.bin", "old contents"));
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dir >= 0);
    {
      // Neither Close() nor Rename() is called, so the end of the block is the discard under test.
      AtomicFile file;
      QVERIFY(file.Create(dir, "out.bin"));
      QVERIFY(WriteFd(file.fd(), "half"));
    }  // never committed
    ::close(dir);
    QCOMPARE(Entries(folder), QStringList{"out.bin"});
    QCOMPARE(ReadTestFile(folder + "/out.bin"), QByteArray("old contents"));
  }

  // A process killed while writing leaves no trace where unnamed files exist.
  void killedWriterLeavesNothing() {
    const QString folder = NewFolder("killed");
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dir >= 0);
    {
      // The probe has its own block so that it is gone before the fork. QSKIP returns from the
      // test, hence the close of dir ahead of it.
      AtomicFile probe;
      QVERIFY(probe.Create(dir, "probe"));
      if (!probe.unnamed()) {
        ::close(dir);
        QSKIP("this file system has no unnamed files; a killed writer leaves its hidden temporary");
      }
    }
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      AtomicFile file;
      // SIGKILL can't be caught, so no destructor gets to clean up. If a step fails, _exit(1) ends
      // the child without running the test program's exit handlers a second time, and the parent
      // sees a normal exit instead of the signal.
      if (file.Create(dir, "out.bin") && WriteFd(file.fd(), "half") && file.Close(false)) ::raise(SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::close(dir);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(Entries(folder), QStringList());
  }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
