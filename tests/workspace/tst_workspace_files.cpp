// Folders, copies, the presence test, text files and the purge script.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "RecordingUi.h"
#include "Runner.h"
#include "SystemReason.h"
#include "TestFiles.h"
#include "Workspace.h"

namespace {

// toStdString gives UTF-8, so non-ASCII folder names reach the tested functions as the bytes used
// on disk.
std::string S(const QString& s) { return s.toStdString(); }

// Linux lists a process's open descriptors as links in this folder. The tests compare the number
// before and after a call, so only a change counts: a higher number afterwards means a descriptor
// was left open. System adds the links that lead to sockets, pipes and devices.
int OpenDescriptors() { return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size()); }

QStringList Entries(const QString& folder) {
  // Hidden and System bring in dot files, sockets, pipes and dangling links, so a stray leftover
  // of such a kind is seen too. Sorting by name lets the result be compared with a fixed list.
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                                QDir::Name);
}

// A unix socket in the file system: it exists, is no folder, and cannot be opened.
bool MakeSocketFile(const QString& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray p = path.toUtf8();
  // The path must be shorter than sun_path, not equal to it, so that at least one zero byte from
  // the initialisation of addr stays behind it as the end mark.
  if (fd < 0 || size_t(p.size()) >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, p.constData(), p.size());
  // bind() is what creates the file at the path.
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  // The file outlives the closed descriptor; from now on opening it fails with ENXIO.
  return ok;
}

}  // namespace

// Each test builds its files in a temporary folder of its own, which is removed when the test
// ends. Failing cases are checked on disk as well as by result: old content, folder entries and
// open descriptors must be as they were. The purge tests also set the program folder, where the
// script DelFOL.bat is written, and the command interpreter that runs it. Those two settings
// outlast a test, so cleanup() sets them again.
class TestWorkspaceFiles : public QObject {
  Q_OBJECT
 private slots:
  void cleanup();
  void appFolderIsTheProgramsFolder();
  void ensureFolder_data();
  void ensureFolder();
  void copyReplacesContent_data();
  void copyReplacesContent();
  void copyFailures_data();
  void copyFailures();
  void linkOrCopy_data();
  void linkOrCopy();
  void fileHasContent_data();
  void fileHasContent();
  void fileHasContentRaisesWhenTheFileCannotBeOpened();
  void deleteFile_data();
  void deleteFile();
  void createTextFile();
  void purgeScriptBytes_data();
  void purgeScriptBytes();
  void purgeRemovesTheFolder_data();
  void purgeRemovesTheFolder();
  void purgeOfAMissingFolderIsTrue();
  void purgeRefusesAPathItCannotQuote();
  void purgeWithoutAWritableProgramFolder();
};

// Qt Test calls this after each test function and each data row, even when a check failed and
// returned early, so one test's program folder and interpreter do not reach the next.
void TestWorkspaceFiles::cleanup() {
  SetAppFolder("");
  SetCommandInterpreter("");
}

void TestWorkspaceFiles::appFolderIsTheProgramsFolder() {
  // Read before any SetAppFolder call in this test, so this is the folder of the test program
  // itself.
  QCOMPARE(QString::fromStdString(AppFolder()), QCoreApplication::applicationDirPath() + "/");
  SetAppFolder("/opt/x y");
  // A missing closing slash is added, and the Data and Temp folders are built on the result.
  QCOMPARE(AppFolder(), std::string("/opt/x y/"));
  QCOMPARE(DataFolder(), std::string("/opt/x y/Data/"));
  QCOMPARE(ScratchFolder(), std::string("/opt/x y/Temp/"));
  SetAppFolder("/");
  // A path that already ends in a slash gets no second one, so the root does not become "//".
  QCOMPARE(AppFolder(), std::string("/"));
}

void TestWorkspaceFiles::ensureFolder_data() {
  QTest::addColumn<QString>("folder");  // below the test's folder, which holds "dir/" and "file"
  QTest::addColumn<bool>("result");
  QTest::newRow("existing") << "dir" << true;
  QTest::newRow("existing, trailing slash") << "dir/" << true;
  QTest::newRow("with missing parents") << "a/b c/d/" << true;
  QTest::newRow("a file of that name") << "file" << false;
  // No folder can be made beneath a regular file, so this must fail without replacing the file.
  QTest::newRow("below a file") << "file/sub/" << false;
}

void TestWorkspaceFiles::ensureFolder() {
  QFETCH(QString, folder);
  QFETCH(bool, result);
  QTemporaryDir root;
  QVERIFY(QDir(root.path()).mkdir("dir"));
  // Content in the existing folder shows whether EnsureFolder leaves it alone or makes it anew.
  QVERIFY(WriteTestFile(root.filePath("dir/kept"), "k"));
  QVERIFY(WriteTestFile(root.filePath("file"), "f"));

  QCOMPARE(EnsureFolder(S(root.filePath(folder))), result);
  // The disk must agree with the returned value: true only where a folder now stands.
  QCOMPARE(QFileInfo(root.filePath(folder)).isDir(), result);
  QCOMPARE(ReadTestFile(root.filePath("file")), QByteArray("f"));
  QCOMPARE(ReadTestFile(root.filePath("dir/kept")), QByteArray("k"));
}

void TestWorkspaceFiles::copyReplacesContent_data() {
  QTest::addColumn<QByteArray>("source");
  QTest::addColumn<QByteArray>("oldTarget");  // empty: no target before the copy
  QTest::newRow("empty source") << QByteArray() << QByteArray();
  // Three bytes over 200000: if the old target were not cut short, its tail of x would follow
  // "abc".
  QTest::newRow("short over longer") << QByteArray("abc") << QByteArray(200000, 'x');
  // The length is odd, so a buffer of even size cannot divide it and the last read is a partial
  // one.
  QTest::newRow("several buffers, new target") << QByteArray(300001, '\xA7') << QByteArray();
  QTest::newRow("empty over content") << QByteArray() << QByteArray("old");
}

void TestWorkspaceFiles::copyReplacesContent() {
  QFETCH(QByteArray, source);
  QFETCH(QByteArray, oldTarget);
  QTemporaryDir root;
  const QString src = root.filePath("in.wav"), dst = root.filePath("out dir/After.wav");
  QVERIFY(QDir(root.path()).mkdir("out dir"));
  QVERIFY(WriteTestFile(src, source));
  // With no old target the copy has to create the file; otherwise it has to replace the content in
  // full.
  if (!oldTarget.isEmpty()) QVERIFY(WriteTestFile(dst, oldTarget));
  const int fds = OpenDescriptors();

  QVERIFY(CopyFileByStream(S(src), S(dst)));
  QCOMPARE(ReadTestFile(dst), source);
  QCOMPARE(ReadTestFile(src), source);
  // One entry only: a temporary file used on the way must be gone by now.
  QCOMPARE(Entries(root.filePath("out dir")), QStringList{"After.wav"});
  QCOMPARE(OpenDescriptors(), fds);
}

void TestWorkspaceFiles::copyFailures_data() {
  QTest::addColumn<QString>("source");  // "@" is the test's folder
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("named");  // the path the error names
  QTest::newRow("missing source") << "@/missing.wav" << "@/out/t.wav" << "@/missing.wav";
  // The source here is the folder that also holds the target; the error has to name the source.
  QTest::newRow("source is a folder") << "@/out" << "@/out/t.wav" << "@/out";
  QTest::newRow("target folder missing") << "@/in.wav" << "@/nowhere/t.wav" << "@/nowhere/t.wav";
  QTest::newRow("target is a folder") << "@/in.wav" << "@/out/dir" << "@/out/dir";
  // Reading the start of this file fails after it was opened: a failure in mid-copy.
  QTest::newRow("read fails during the copy") << "/proc/self/mem" << "@/out/t.wav" << "/proc/self/mem";
}

void TestWorkspaceFiles::copyFailures() {
  QFETCH(QString, source);
  QFETCH(QString, target);
  QFETCH(QString, named);
  QTemporaryDir root;
  // The temporary folder is known only at run time, so the rows write "@" for it. The /proc row
  // has none in its source and keeps that path.
  source.replace("@", root.path());
  target.replace("@", root.path());
  named.replace("@", root.path());
  // Makes both out, which holds the old target, and out/dir, which serves as a target that is a
  // folder.
  QVERIFY(QDir(root.path()).mkpath("out/dir"));
  QVERIFY(WriteTestFile(root.filePath("in.wav"), "new content"));
  QVERIFY(WriteTestFile(root.filePath("out/t.wav"), "old content"));
  // Taken after the setup and before the copy, so that anything the failed copy adds or removes is
  // a difference.
  const QStringList before = Entries(root.filePath("out"));
  const int fds = OpenDescriptors();

  bool raised = false;
  try {
    CopyFileByStream(S(source), S(target));
  } catch (const FileError& e) {
    raised = true;
    // The quotes are part of the search: without them the expected path "@/out" would also be
    // found inside "@/out/t.wav".
    QVERIFY2(QString::fromStdString(e.what()).contains("\"" + named + "\""), e.what());
  }
  // Without this flag a copy that returned normally would pass, as the catch block would not run.
  QVERIFY(raised);
  // The old target is whole, and no partial file is left beside it.
  QCOMPARE(ReadTestFile(root.filePath("out/t.wav")), QByteArray("old content"));
  QCOMPARE(Entries(root.filePath("out")), before);
  // A missing target folder is an error and is not created on the way.
  QVERIFY(!QFileInfo::exists(root.filePath("nowhere")));
  QCOMPARE(OpenDescriptors(), fds);
}

void TestWorkspaceFiles::linkOrCopy_data() {
  QTest::addColumn<QString>("source");  // "@" is the test's folder
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("outcome");  // "link", "copy", or the path a FileError names
  QTest::newRow("file") << "@/in.wav" << "@/out/t.wav" << "link";
  QTest::newRow("over an old target") << "@/in.wav" << "@/out/old.wav" << "link";
  QTest::newRow("symbolic link to a file") << "@/link.wav" << "@/out/t.wav" << "link";
  // A hard link cannot cross file systems, so this row needs /dev/shm to be a separate one;
  // linkOrCopy skips it otherwise.
  QTest::newRow("another file system") << "@/in.wav" << "/dev/shm/<unique>" << "copy";
  QTest::newRow("missing source") << "@/missing.wav" << "@/out/t.wav" << "@/missing.wav";
  QTest::newRow("source is a folder") << "@/out" << "@/out/t.wav" << "@/out";
  QTest::newRow("source is a socket") << "@/s.wav" << "@/out/t.wav" << "@/s.wav";
}

// A second name where one can be made, a copy elsewhere, and the copy's
// errors for anything that is not a readable file.
void TestWorkspaceFiles::linkOrCopy() {
  QFETCH(QString, source);
  QFETCH(QString, target);
  QFETCH(QString, outcome);
  QTemporaryDir root;
  QTemporaryDir other(QStringLiteral("/dev/shm/parlanda-test-XXXXXX"));
  source.replace("@", root.path());
  target.replace("@", root.path()).replace("/dev/shm/<unique>", other.filePath("t.wav"));
  outcome.replace("@", root.path());
  QVERIFY(QDir(root.path()).mkdir("out"));
  QVERIFY(WriteTestFile(root.filePath("in.wav"), "recording"));
  QVERIFY(WriteTestFile(root.filePath("out/old.wav"), "old content"));
  QVERIFY(QFile::link(root.filePath("in.wav"), root.filePath("link.wav")));
  QVERIFY(MakeSocketFile(root.filePath("s.wav")));
  // in describes in.wav before the call and out the target after it; comparing them tells a second
  // name from a copy.
  struct stat in {}, out {};
  QCOMPARE(::stat(root.filePath("in.wav").toUtf8().constData(), &in), 0);
  if (outcome == "copy") {
    // The folder must exist before stat is called on it, so this test comes first.
    if (!other.isValid()) QSKIP("no /dev/shm here");
    struct stat shm {};
    QCOMPARE(::stat(other.path().toUtf8().constData(), &shm), 0);
    // On the same file system a link would succeed and the row would expect the wrong outcome.
    if (shm.st_dev == in.st_dev) QSKIP("/dev/shm is on the same file system here");
  }

  if (outcome == "link" || outcome == "copy") {
    // The result is true for a link and false for a copy; both count as success.
    QCOMPARE(LinkOrCopyFile(S(source), S(target)), outcome == "link");
    QCOMPARE(ReadTestFile(target), QByteArray("recording"));
    QCOMPARE(::stat(target.toUtf8().constData(), &out), 0);
    // An inode number is unique only within one file system, so the device is compared too. stat
    // follows symbolic links, so the link.wav row is judged by the file it leads to.
    QCOMPARE(out.st_ino == in.st_ino && out.st_dev == in.st_dev, outcome == "link");
    // The rest is for the rows whose outcome is a path, where an error is expected.
    return;
  }
  bool raised = false;
  try {
    LinkOrCopyFile(S(source), S(target));
  } catch (const FileError& e) {
    raised = true;
    QVERIFY2(QString::fromStdString(e.what()).contains("\"" + outcome + "\""), e.what());
  }
  QVERIFY(raised);
  // The failing rows all aim at out/t.wav, which the setup does not create, so a file found here
  // would come from the failed call.
  QVERIFY(!QFileInfo::exists(target));
}

void TestWorkspaceFiles::fileHasContent_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("present");
  QTest::newRow("missing") << "missing.wav" << false;
  QTest::newRow("folder") << "dir" << false;
  QTest::newRow("0 bytes") << "0.wav" << false;
  // The limit lies between this row and the next: 127 bytes count as no content, 128 as present.
  QTest::newRow("127 bytes") << "127.wav" << false;
  QTest::newRow("128 bytes") << "128.wav" << true;
  QTest::newRow("300 bytes") << "300.wav" << true;
  // Asking for write access would fail here for an ordinary user; reading has to be enough.
  QTest::newRow("read-only, 128 bytes") << "ro.wav" << true;
  // A plain open for reading waits until a writer appears, so a careless check would hang here
  // instead of failing.
  QTest::newRow("pipe with no writer") << "fifo.wav" << false;
  QTest::newRow("link to 128 bytes") << "link.wav" << true;
  QTest::newRow("link to nothing") << "dangling.wav" << false;
  QTest::newRow("below a file") << "128.wav/x.wav" << false;
}

void TestWorkspaceFiles::fileHasContent() {
  QFETCH(QString, name);
  QFETCH(bool, present);
  QTemporaryDir root;
  QVERIFY(QDir(root.path()).mkdir("dir"));
  // The files are named after their size, so the row "127.wav" finds 127 bytes.
  for (int size : {0, 127, 128, 300}) QVERIFY(WriteTestFile(root.filePath(QString("%1.wav").arg(size)), QByteArray(size, 'a')));
  QVERIFY(WriteTestFile(root.filePath("ro.wav"), QByteArray(128, 'a')));
  QVERIFY(QFile::setPermissions(root.filePath("ro.wav"), QFile::ReadOwner | QFile::ReadGroup));
  QVERIFY(::mkfifo(root.filePath("fifo.wav").toUtf8().constData(), 0644) == 0);
  QVERIFY(QFile::link(root.filePath("128.wav"), root.filePath("link.wav")));
  // gone.wav is not created, which leaves the link dangling.
  QVERIFY(QFile::link(root.filePath("gone.wav"), root.filePath("dangling.wav")));
  const int fds = OpenDescriptors();

  QCOMPARE(FileHasContent(S(root.filePath(name))), present);
  QCOMPARE(OpenDescriptors(), fds);
  // Nothing holds the file: it can be moved straight away.
  if (QFileInfo::exists(root.filePath(name)))
    QVERIFY(QFile::rename(root.filePath(name), root.filePath("moved")));
}

void TestWorkspaceFiles::fileHasContentRaisesWhenTheFileCannotBeOpened() {
  QTemporaryDir root;
  const QString socketPath = root.filePath("s.wav");
  QVERIFY(MakeSocketFile(socketPath));
  const int fds = OpenDescriptors();
  bool raised = false;
  try {
    FileHasContent(S(socketPath));
  } catch (const FileError& e) {
    raised = true;
    // The whole message is compared: it is the system's reason alone, without the path that the
    // copy errors carry.
    QCOMPARE(QString::fromStdString(e.what()), QString::fromStdString(SystemReason(ENXIO)));
  }
  QVERIFY(raised);
  QCOMPARE(OpenDescriptors(), fds);
}

void TestWorkspaceFiles::deleteFile_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("deleted");
  QTest::addColumn<QStringList>("left");  // the folder's entries afterwards
  // link.wav still points at the deleted a.wav; Entries lists it although it now leads nowhere.
  QTest::newRow("file") << "a.wav" << true << QStringList{"dir", "link.wav"};
  QTest::newRow("missing") << "b.wav" << false << QStringList{"a.wav", "dir", "link.wav"};
  // The folder is empty, yet it is refused: DeleteFile removes files and links, not folders.
  QTest::newRow("folder") << "dir" << false << QStringList{"a.wav", "dir", "link.wav"};
  QTest::newRow("link: the link goes, not its file") << "link.wav" << true << QStringList{"a.wav", "dir"};
}

void TestWorkspaceFiles::deleteFile() {
  QFETCH(QString, name);
  QFETCH(bool, deleted);
  QFETCH(QStringList, left);
  QTemporaryDir root;
  QVERIFY(WriteTestFile(root.filePath("a.wav"), "RIFF"));
  QVERIFY(QDir(root.path()).mkdir("dir"));
  QVERIFY(QFile::link(root.filePath("a.wav"), root.filePath("link.wav")));

  QCOMPARE(DeleteFile(S(root.filePath(name))), deleted);
  QCOMPARE(Entries(root.path()), left);
}

void TestWorkspaceFiles::createTextFile() {
  QTemporaryDir root;
  const QString path = root.filePath("a.txt");
  // Longer than the new text, so leftover bytes would show if the file were not emptied on
  // creation.
  QVERIFY(WriteTestFile(path, "a much longer earlier content"));
  {
    TextFile file;
    QVERIFY(CreateTextFile(file, S(path)));
    QVERIFY(file.WriteLine("uno"));
    QVERIFY(file.WriteLine(""));
    QVERIFY(file.WriteLine("tre"));
    QVERIFY(file.Close());
  }
  // Each line ends in CR LF on Linux as well, and the empty line is just that pair.
  QCOMPARE(ReadTestFile(path), QByteArray("uno\r\n\r\ntre\r\n"));

  TextFile bad;
  // A missing folder and a path that is itself a folder both give false, with no exception.
  QVERIFY(!CreateTextFile(bad, S(root.filePath("missing/a.txt"))));
  QVERIFY(!CreateTextFile(bad, S(root.path())));
  QVERIFY(!bad.IsOpen());
  // After a failed creation the object stays closed, and writing to it reports false.
  QVERIFY(!bad.WriteLine("x"));
}

void TestWorkspaceFiles::purgeScriptBytes_data() {
  QTest::addColumn<QByteArray>("folder");
  QTest::addColumn<QByteArray>("script");
  // The script's first line is the folder's first character and a colon, here "D:"; the second
  // removes the folder. A path that starts with a slash gives "/:" by the same rule.
  QTest::newRow("drive folder") << QByteArray("D:\\Prog\\temp\\")
                                << QByteArray("D:\r\nRD /S /Q \"D:\\Prog\\temp\\\"\r\n");
  QTest::newRow("folder with a blank") << QByteArray("/opt/x y/Temp/")
                                       << QByteArray("/:\r\nRD /S /Q \"/opt/x y/Temp/\"\r\n");
  // In a batch file a single percent sign starts a variable, and "%%" stands for one literal sign.
  QTest::newRow("percent signs doubled") << QByteArray("/opt/50%/a%b%/Temp/")
                                         << QByteArray("/:\r\nRD /S /Q \"/opt/50%%/a%%b%%/Temp/\"\r\n");
  // Inside the quotes these operators are plain text, so they need no escaping, and the letter
  // keeps its UTF-8 bytes.
  QTest::newRow("operators and non-ASCII kept") << QByteArray("/o/a&b|(c)!^;è/Temp/")
                                                << QByteArray("/:\r\nRD /S /Q \"/o/a&b|(c)!^;è/Temp/\"\r\n");
}

void TestWorkspaceFiles::purgeScriptBytes() {
  QFETCH(QByteArray, folder);
  QFETCH(QByteArray, script);
  QTemporaryDir root;
  // Stands in for the interpreter and keeps a copy of the script it is handed.
  const QString capture = root.filePath("capture.sh");
  // $1 is the script's path and $0 that of capture.sh itself, so the copy lands in
  // capture.sh.script. A copy is needed because PurgeFolder deletes the script before it returns.
  QVERIFY(WriteTestFile(capture, "#!/bin/sh\ncp \"$1\" \"$0.script\"\n"));
  QVERIFY(QFile::setPermissions(capture, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  SetAppFolder(S(root.path()));
  SetCommandInterpreter(S(capture));
  RecordingRunnerHost host;

  QVERIFY(PurgeFolder(folder.toStdString()));
  QCOMPARE(ReadTestFile(capture + ".script"), script);
  QVERIFY(!QFileInfo::exists(root.filePath("DelFOL.bat")));
  QVERIFY(host.startFailures.empty());
}

void TestWorkspaceFiles::purgeRemovesTheFolder_data() {
  QTest::addColumn<QString>("program");  // the program folder's name
  QTest::newRow("blanks") << "my prog";
  QTest::newRow("percent, operators, non-ASCII") << "50% & (a)!^;è <b>|c";
}

void TestWorkspaceFiles::purgeRemovesTheFolder() {
  QFETCH(QString, program);
  QTemporaryDir root;
  const QString app = root.filePath(program) + "/";
  QVERIFY(QDir().mkpath(app + "Temp/sub dir"));
  QVERIFY(QDir().mkpath(app + "Data"));
  QVERIFY(WriteTestFile(app + "Temp/sub dir/After.wav", "x"));
  // A file directly in Temp and another in a subfolder make the removal go through more than one
  // level.
  QVERIFY(WriteTestFile(app + "Temp/data61.chk", "x"));
  SetAppFolder(S(app));
  SetCommandInterpreter(PARLANDA_CMD);
  RecordingRunnerHost host;

  QVERIFY(PurgeFolder(S(app + "Temp/")));
  QVERIFY(!QFileInfo::exists(app + "Temp"));
  // Data beside it survives, and DelFOL.bat is gone from the program folder.
  QCOMPARE(Entries(app), QStringList{"Data"});
  QVERIFY(host.startFailures.empty());
}

void TestWorkspaceFiles::purgeOfAMissingFolderIsTrue() {
  QTemporaryDir root;
  QVERIFY(QDir(root.path()).mkdir("Data"));
  SetAppFolder(S(root.path()));
  SetCommandInterpreter(PARLANDA_CMD);
  RecordingRunnerHost host;

  // The wanted state is already there, so having nothing to delete counts as success.
  QVERIFY(PurgeFolder(S(root.filePath("Temp/"))));
  QCOMPARE(Entries(root.path()), QStringList{"Data"});
}

void TestWorkspaceFiles::purgeRefusesAPathItCannotQuote() {
  QTemporaryDir root;
  const QString victim = root.filePath("victim");
  QVERIFY(QDir().mkpath(victim));
  // This folder really exists, so a purge that went ahead in spite of the quote could be noticed
  // below.
  QVERIFY(QDir().mkpath(root.filePath("a\"b/Temp")));
  // A script left behind by an earlier run must not run in place of this one.
  QVERIFY(WriteTestFile(root.filePath("DelFOL.bat"), "/:\r\nRD /S /Q \"" + victim.toUtf8() + "\"\r\n"));
  SetAppFolder(S(root.path()));
  SetCommandInterpreter(PARLANDA_CMD);
  RecordingRunnerHost host;

  // A quote would end the quoted path early, and a line break would split the command in two, so
  // both paths are refused.
  QVERIFY(!PurgeFolder(S(root.filePath("a\"b/Temp/"))));
  QVERIFY(!PurgeFolder(S(root.filePath("a\nb/Temp/"))));
  QVERIFY(QFileInfo::exists(victim));
  QVERIFY(QFileInfo::exists(root.filePath("a\"b/Temp")));
  // The stale script is removed even though no new one was run.
  QVERIFY(!QFileInfo::exists(root.filePath("DelFOL.bat")));
  // One recorded failure for each of the two refusals.
  QCOMPARE(host.startFailures.size(), size_t(2));
}

void TestWorkspaceFiles::purgeWithoutAWritableProgramFolder() {
  QTemporaryDir root;
  const QString target = root.filePath("Temp");
  QVERIFY(QDir().mkpath(target));
  // The program folder does not exist, so the script cannot be written there.
  SetAppFolder(S(root.filePath("gone")));
  SetCommandInterpreter(PARLANDA_CMD);
  RecordingRunnerHost host;

  QVERIFY(!PurgeFolder(S(target + "/")));
  QVERIFY(QFileInfo::exists(target));
  // The recorded failure names the script that could not be written, not the folder to be purged.
  QCOMPARE(host.startFailures, std::vector<std::string>{S(root.filePath("gone/DelFOL.bat"))});
}

QTEST_GUILESS_MAIN(TestWorkspaceFiles)
#include "tst_workspace_files.moc"
