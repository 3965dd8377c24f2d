// The batch interpreter: how lines are classified, and what running a script
// does to the file system.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include "BatchScript.h"
#include "TestFiles.h"

using Kind = BatchLine::Kind;
// QTest hands table cells around as QVariant, so addColumn and QFETCH need Kind registered as a
// metatype.
Q_DECLARE_METATYPE(BatchLine::Kind)

namespace {

// Doubles every percent sign, as the program does for text inside a script.
QByteArray Doubled(QByteArray text) { return text.replace("%", "%%"); }

// What a finished interpreter leaves to compare: its exit code, which counts only for a process
// that was not ended by a signal, and its error output. Standard output is not kept.
struct Run {
  int exitCode;
  QByteArray stderrText;
};

// Starts the interpreter as a process of its own and blocks until it ends, for at most 30 seconds.
// `workDir` is the folder it starts in, which matters for a script that names a program without a
// "cd" before it.
Run RunScript(const QString& script, const QString& workDir) {
  QProcess p;
  p.setWorkingDirectory(workDir);
  p.start(PARLANDA_CMD, {script});
  p.waitForFinished(30000);
  return {p.exitCode(), p.readAllStandardError()};
}

}  // namespace

// The first two tests call ParseBatchScript in this process; the others start PARLANDA_CMD and
// judge it by its exit code, its error output and the files that are left. Each of those that run
// a script builds its tree in a QTemporaryDir of its own, so no test depends on another's files.
class TestBatchScript : public QObject {
  Q_OBJECT
 private slots:
  // The interpreter's lines are read in English here, whatever the machine's locale.
  void initTestCase() {
    // Both are set in the test's own environment because the interpreter inherits it. LANGUAGE has
    // to go as well: GNU gettext ranks it above LC_ALL.
    qunsetenv("LANGUAGE");
    qputenv("LC_ALL", "en_GB.UTF-8");
  }
  void classifiesLines_data();
  void classifiesLines();
  void splitsLinesOnCrLfAndLf();
  void removesOnlyTheNamedFolder_data();
  void removesOnlyTheNamedFolder();
  void runsJoinLineInTheFolderItChangedTo();
  void stopsAtTheFirstFailingLine_data();
  void stopsAtTheFirstFailingLine();
  void usageErrors();
  void italianUnderTheCLocale();
  void stopSignalEndsTheRunningProgram_data();
  void stopSignalEndsTheRunningProgram();
  void refusesWhatIsNotAPlainFolder_data();
  void refusesWhatIsNotAPlainFolder();
};

// `path` is the folder or program name as it must come out, without quotes and with "%%" turned
// into "%"; `args` is filled for programs only. For Invalid rows both stay empty and are not
// compared.
void TestBatchScript::classifiesLines_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<Kind>("kind");
  QTest::addColumn<QByteArray>("path");
  QTest::addColumn<QStringList>("args");

  QTest::newRow("drive letter") << QByteArray("C:") << Kind::Drive << QByteArray() << QStringList();
  QTest::newRow("root drive line") << QByteArray("/:") << Kind::Drive << QByteArray() << QStringList();
  QTest::newRow("blank") << QByteArray("   ") << Kind::Empty << QByteArray() << QStringList();
  QTest::newRow("cd quoted") << QByteArray("cd \"/opt/x y/Temp/\"") << Kind::ChangeDir
                             << QByteArray("/opt/x y/Temp/") << QStringList();
  QTest::newRow("cd percent") << QByteArray("cd \"/a/100%% b/\"") << Kind::ChangeDir
                              << QByteArray("/a/100% b/") << QStringList();
  QTest::newRow("CD upper case") << QByteArray("CD \"/a\"") << Kind::ChangeDir << QByteArray("/a")
                                 << QStringList();
  // Within quotes the operators & | < > ^ are plain characters of the name. The rows further down
  // expect Invalid for the same characters outside quotes.
  QTest::newRow("rd") << QByteArray("RD /S /Q \"/p/a&b|c<d>e^f(g)h!i;j/\"") << Kind::RemoveDir
                      << QByteArray("/p/a&b|c<d>e^f(g)h!i;j/") << QStringList();
  QTest::newRow("rd lower case") << QByteArray("rd /s /q \"/p/t\"") << Kind::RemoveDir
                                 << QByteArray("/p/t") << QStringList();
  QTest::newRow("join") << QByteArray("viftool.exe join 61 \"Voce 50%% è\" data61.vif")
                        << Kind::Program << QByteArray("viftool.exe")
                        << QStringList{"join", "61", "Voce 50% è", "data61.vif"};
  // The two blanks where the number would stand count as one separator: "V" becomes the second
  // argument, with no empty one before it.
  QTest::newRow("join, empty number") << QByteArray("viftool.exe join  \"V\" data.vif")
                                      << Kind::Program << QByteArray("viftool.exe")
                                      << QStringList{"join", "V", "data.vif"};
  // The line reads "Voce\" with a single backslash, which does not escape the quote after it: the
  // quote still closes the name, and the backslash stays part of it.
  QTest::newRow("join, name ending in a backslash")
      << QByteArray("viftool.exe join 61 \"Voce\\\" data61.vif") << Kind::Program
      << QByteArray("viftool.exe") << QStringList{"join", "61", "Voce\\", "data61.vif"};
  QTest::newRow("not a drive") << QByteArray("1:") << Kind::Invalid << QByteArray() << QStringList();
  QTest::newRow("rd without switches") << QByteArray("RD \"/p/t\"") << Kind::Invalid << QByteArray()
                                       << QStringList();
  QTest::newRow("cd two folders") << QByteArray("cd \"/a\" \"/b\"") << Kind::Invalid << QByteArray()
                                  << QStringList();
  QTest::newRow("chained command") << QByteArray("viftool.exe join & del x") << Kind::Invalid
                                   << QByteArray() << QStringList();
  QTest::newRow("pipe") << QByteArray("prog | more") << Kind::Invalid << QByteArray() << QStringList();
  QTest::newRow("redirection") << QByteArray("prog > out") << Kind::Invalid << QByteArray()
                               << QStringList();
  // The caret is no way round the ban on operators: it is refused itself instead of making the &
  // literal.
  QTest::newRow("escape") << QByteArray("prog ^&") << Kind::Invalid << QByteArray() << QStringList();
  // Variables are not expanded; a percent sign that is meant literally has to be doubled, as in
  // "100%%".
  QTest::newRow("variable") << QByteArray("prog %PATH%") << Kind::Invalid << QByteArray()
                            << QStringList();
  QTest::newRow("unbalanced quotes") << QByteArray("cd \"/a") << Kind::Invalid << QByteArray()
                                     << QStringList();
  // A program is named without any folder, absolute here and relative in the next row.
  QTest::newRow("program with a folder") << QByteArray("/bin/rm -rf x") << Kind::Invalid
                                         << QByteArray() << QStringList();
  QTest::newRow("program up a folder") << QByteArray("../x.exe") << Kind::Invalid << QByteArray()
                                       << QStringList();
}

void TestBatchScript::classifiesLines() {
  QFETCH(QByteArray, line);
  QFETCH(Kind, kind);
  QFETCH(QByteArray, path);
  QFETCH(QStringList, args);

  // The line end added here must not produce a second, empty entry, hence the size of exactly 1.
  const auto lines = ParseBatchScript(line.toStdString() + "\r\n");
  QCOMPARE(lines.size(), size_t(1));
  QCOMPARE(lines[0].kind, kind);
  QCOMPARE(lines[0].number, 1);
  // Any message will do here; stopsAtTheFirstFailingLine compares the wording of some.
  if (kind == Kind::Invalid) {
    QVERIFY(!lines[0].error.empty());
    return;
  }
  QCOMPARE(QByteArray::fromStdString(lines[0].path), path);
  QStringList got;
  for (const auto& a : lines[0].args) got << QString::fromStdString(a);
  QCOMPARE(got, args);
}

void TestBatchScript::splitsLinesOnCrLfAndLf() {
  // The middle line ends in a bare LF between two that end in CRLF. A CR left on a line would
  // spoil the comparison of its path or kind.
  const auto lines = ParseBatchScript("/:\r\ncd \"/a\"\nbogus line &\r\n");
  QCOMPARE(lines.size(), size_t(3));
  QCOMPARE(lines[0].kind, Kind::Drive);
  QCOMPARE(lines[1].kind, Kind::ChangeDir);
  QCOMPARE(lines[1].path, std::string("/a"));
  // A line that cannot be understood is still returned, as an entry with its own number, so the
  // lines before it stay available.
  QCOMPARE(lines[2].kind, Kind::Invalid);
  QCOMPARE(lines[2].number, 3);
}

void TestBatchScript::removesOnlyTheNamedFolder_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::newRow("blanks") << QByteArray("x y");
  // Goes into the script as "100%% x%%y%%"; with single signs, %y% would read as a variable.
  QTest::newRow("percent") << QByteArray("100% x%y%");
  QTest::newRow("operators") << QByteArray("a&b|c<d>e^f");
  QTest::newRow("brackets, bang, semicolon") << QByteArray("(a)!b;c");
  QTest::newRow("non-ASCII") << QByteArray("voci è ü ñ");
}

void TestBatchScript::removesOnlyTheNamedFolder() {
  QFETCH(QByteArray, name);
  QTemporaryDir root;
  QVERIFY(root.isValid());
  const QString base = root.path() + "/" + QString::fromUtf8(name);
  const QString temp = base + "/Temp";
  QVERIFY(QDir().mkpath(temp + "/sub"));
  QVERIFY(QDir().mkpath(base + "/keep"));
  QVERIFY(QDir().mkpath(root.path() + "/outside"));
  QVERIFY(WriteTestFile(temp + "/sub/file", "x"));
  QVERIFY(WriteTestFile(temp + "/file", "x"));
  // A link inside the tree must not lead the removal outside of it.
  QVERIFY(QFile::link(root.path() + "/outside", temp + "/link"));
  QVERIFY(WriteTestFile(root.path() + "/outside/precious", "x"));

  // The folder is named with a trailing slash, which a real folder may have;
  // refusesWhatIsNotAPlainFolder covers the link written that way.
  const QByteArray folder = (temp + "/").toUtf8();
  QVERIFY(WriteTestFile(root.path() + "/DelFOL.bat", "/:\r\nRD /S /Q \"" + Doubled(folder) + "\"\r\n"));
  const Run run = RunScript(root.path() + "/DelFOL.bat", root.path());

  QCOMPARE(run.exitCode, 0);
  QVERIFY(!QFileInfo::exists(temp));
  QVERIFY(QFileInfo::exists(base + "/keep"));
  // This file could be reached only through the link in Temp: the link goes with the tree, its
  // target stays.
  QVERIFY(QFileInfo::exists(root.path() + "/outside/precious"));
}

// A shell script plays viftool.exe and writes each argument in brackets on a line of its own, so a
// split, joined or altered argument shows. It writes args.txt into its current folder: finding
// that file in Temp proves that "cd" took effect for the program too.
void TestBatchScript::runsJoinLineInTheFolderItChangedTo() {
  QTemporaryDir root;
  const QString temp = root.path() + "/prog 50% & (x)/Temp/";
  QVERIFY(QDir().mkpath(temp));
  QVERIFY(WriteTestFile(
      temp + "viftool.exe",
      "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n", true));
  const QByteArray script = "/:\r\ncd \"" + Doubled(temp.toUtf8()) +
                            "\"\r\nviftool.exe join 61 \"Voce 100%% & <co>\" data61.vif\r\n";
  QVERIFY(WriteTestFile(root.path() + "/crea.bat", script));

  // Started in the root, not in Temp, so that only the script's own "cd" can lead to viftool.exe.
  const Run run = RunScript(root.path() + "/crea.bat", root.path());
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(ReadTestFile(temp + "args.txt"), QByteArray("[join]\n[61]\n[Voce 100% & <co>]\n[data61.vif]\n"));
}

void TestBatchScript::stopsAtTheFirstFailingLine_data() {
  QTest::addColumn<QByteArray>("firstLine");
  QTest::addColumn<QByteArray>("message");
  // There is no built-in echo: the word is looked up as a program in the current folder.
  QTest::newRow("unknown command") << QByteArray("echo hello")
                                   << QByteArray("parlanda-cmd: line 1: echo: not found in the current folder\n");
  QTest::newRow("chaining") << QByteArray("del x & rd y")
                            << QByteArray("parlanda-cmd: line 1: unsupported operator '&'\n");
  QTest::newRow("missing folder for cd") << QByteArray("cd \"/nonexistent/folder\"")
                                         << QByteArray("parlanda-cmd: line 1: /nonexistent/folder: cannot change to it: no such file or folder\n");
}

void TestBatchScript::stopsAtTheFirstFailingLine() {
  QFETCH(QByteArray, firstLine);
  QFETCH(QByteArray, message);
  QTemporaryDir root;
  QVERIFY(QDir().mkpath(root.path() + "/victim"));
  QVERIFY(WriteTestFile(root.path() + "/s.bat",
                        firstLine + "\r\nRD /S /Q \"" + root.path().toUtf8() + "/victim\"\r\n"));
  const Run run = RunScript(root.path() + "/s.bat", root.path());
  QVERIFY(run.exitCode != 0);
  QCOMPARE(run.stderrText, message);
  QVERIFY(QFileInfo::exists(root.path() + "/victim"));
}

// Exit code 2 stands for a wrong call, 1 for a script that cannot be opened. The reason after
// "cannot open it: " is left unchecked.
void TestBatchScript::usageErrors() {
  QProcess p;
  p.start(PARLANDA_CMD, {});
  p.waitForFinished();
  QCOMPARE(p.exitCode(), 2);
  QCOMPARE(p.readAllStandardError(), QByteArray("parlanda-cmd: usage: parlanda-cmd SCRIPT.bat\n"));

  QTemporaryDir root;
  const Run run = RunScript(root.path() + "/missing.bat", root.path());
  QCOMPARE(run.exitCode, 1);
  QVERIFY2(run.stderrText.startsWith("parlanda-cmd: " + (root.path() + "/missing.bat: cannot open it: ").toUtf8()),
           run.stderrText);
}

// LC_ALL is replaced for this one process, over the en_GB set in initTestCase; LANGUAGE is already
// gone from the environment copied here.
void TestBatchScript::italianUnderTheCLocale() {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C");
  p.setProcessEnvironment(env);
  p.start(PARLANDA_CMD, {});
  p.waitForFinished();
  QCOMPARE(p.exitCode(), 2);
  QCOMPARE(p.readAllStandardError(), QByteArray("parlanda-cmd: uso: parlanda-cmd SCRIPT.bat\n"));
}

void TestBatchScript::stopSignalEndsTheRunningProgram_data() {
  QTest::addColumn<int>("sig");
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGINT") << int(SIGINT);
}

// Asked to stop while a line's program runs, the interpreter passes the signal
// on, waits for the program, runs no further line and ends by that signal.
void TestBatchScript::stopSignalEndsTheRunningProgram() {
  QFETCH(int, sig);
  QTemporaryDir root;
  const QString dir = root.path();
  QVERIFY(QDir().mkpath(dir + "/victim"));
  // "exec" lets sleep take over the shell's process, so the number written is that of the
  // interpreter's own child. Renaming the finished file makes "pid" appear complete, never half
  // written, to the wait below.
  QVERIFY(WriteTestFile(dir + "/slow.exe", "#!/bin/sh\necho $$ > pid.tmp && mv pid.tmp pid\nexec sleep 30\n", true));
  QVERIFY(WriteTestFile(dir + "/s.bat", "slow.exe\r\nRD /S /Q \"" + dir.toUtf8() + "/victim\"\r\n"));
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(PARLANDA_CMD, {dir + "/s.bat"});
  QVERIFY(p.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir + "/pid"), 10000);
  const pid_t child = ReadTestFile(dir + "/pid").trimmed().toInt();
  QVERIFY(child > 0);

  // The signal goes to the interpreter alone, so the program ends early only if it is passed on.
  QCOMPARE(::kill(static_cast<pid_t>(p.processId()), sig), 0);
  // Ten seconds is well short of the program's 30, so waiting for sleep to run out would fail
  // here.
  QVERIFY(p.waitForFinished(10000));
  // QProcess reports an end by signal as CrashExit; an interpreter that caught the signal and
  // returned an exit code would give NormalExit.
  QCOMPARE(p.exitStatus(), QProcess::CrashExit);
  // The program was ended and reaped by the interpreter, not left running.
  QCOMPARE(::kill(child, 0), -1);
  QCOMPARE(errno, ESRCH);
  QVERIFY(QFileInfo::exists(dir + "/victim"));
}

void TestBatchScript::refusesWhatIsNotAPlainFolder_data() {
  QTest::addColumn<QString>("folder");  // "@" stands for the test's own folder
  QTest::newRow("root") << "/";
  // With a trailing slash, path lookup follows the link, so even an lstat of this path reports a
  // folder; the link shows only once the slash is taken off.
  QTest::newRow("link to a folder, trailing slash") << "@/link/";
  QTest::newRow("link to a folder") << "@/link";
  // Resolves to the test's own folder, the parent of "victim".
  QTest::newRow("dot-dot") << "@/victim/..";
  QTest::newRow("a file") << "@/victim/file";
  QTest::newRow("missing") << "@/nothing/";
}

// Each folder but the missing one is, contains or leads to "victim/file", so a removal that went
// ahead would take that file with it. For the missing one only the exit code and the message tell.
void TestBatchScript::refusesWhatIsNotAPlainFolder() {
  QFETCH(QString, folder);
  QTemporaryDir root;
  QVERIFY(QDir().mkpath(root.path() + "/victim"));
  QVERIFY(WriteTestFile(root.path() + "/victim/file", "x"));
  QVERIFY(QFile::link(root.path() + "/victim", root.path() + "/link"));
  folder.replace("@", root.path());
  QVERIFY(WriteTestFile(root.path() + "/s.bat", "RD /S /Q \"" + folder.toUtf8() + "\"\r\n"));

  const Run run = RunScript(root.path() + "/s.bat", root.path());
  QCOMPARE(run.exitCode, 1);
  // Only the start is compared: the rest of the message is not part of this test.
  QVERIFY(run.stderrText.startsWith("parlanda-cmd: line 1: "));
  QVERIFY(QFileInfo::exists(root.path() + "/victim/file"));
}

QTEST_GUILESS_MAIN(TestBatchScript)
#include "tst_batch_script.moc"
