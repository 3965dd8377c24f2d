// Pack assembly with a fake voice-pack tool run through crea.bat and the
// batch interpreter; the script's exact bytes; pack numbers from file names.
#include <sys/stat.h>

#include <QtTest>

#include "Pipeline.h"
#include "ProgramFolder.h"
#include "RecordingUi.h"
#include "Runner.h"

namespace {

// Logs its arguments and working folder, then runs `body` there.
QByteArray Tool(const QByteArray& body) {
  // The doubled backslashes reach the shell as \n, so printf repeats its format and writes one
  // line each for the argument count, the first four arguments and the working folder. The log
  // goes one level up, outside the scratch folder, so it never turns up in scratchFiles().
  return "printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" \"$4\" \"$(pwd)\" > ../viftool.log\n" + body;
}
// $2 is the pack number, so "join 61 ..." creates data61.chk and data61.vif in the folder the tool
// is run in.
const QByteArray kWritesPack =
    Tool("printf 'pack' > \"data$2.chk\"\nprintf 'vif' > \"data$2.vif\"");

// The messages expected when prompts from..to are deleted, one per file and in order. Numbering
// starts at 1, so the default skip of 0 leaves none out.
QStringList Cancelled(int from, int to, int skip = 0) {
  QStringList out;
  for (int k = from; k <= to; ++k)
    if (k != skip) out << QString("cancellato%1").arg(k);
  return out;
}

// Rebuilds the script on its own, to compare byte for byte: a drive line, a quoted cd and the
// tool's line, each ended by CR LF. Percent signs in the path are doubled because a batch file
// reads a single one as the start of a variable. `line3` is used as given, so rows must pass it
// already escaped.
QByteArray ScriptFor(const QString& app, const QByteArray& line3) {
  QByteArray scratch = (app + "Temp/").toUtf8();
  scratch.replace("%", "%%");
  return app.left(1).toUtf8() + ":\r\ncd \"" + scratch + "\"\r\n" + line3 + "\r\n";
}

}  // namespace

class AssemblyTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetCommandInterpreter(PARLANDA_CMD); }
  void cleanupTestCase() { SetCommandInterpreter(""); }

  void ways_data() {
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QByteArray>("tool");  // empty: no Data/viftool/viftool.exe
    QTest::addColumn<int>("missingPrompt");  // 0: all 59 prompt files present
    QTest::addColumn<QStringList>("before");  // extra names in the scratch folder; "/" ends a folder
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("left");

    // The blanks and the percent sign put every row using this name through both the quoting and
    // the doubling in crea.bat. QTemporaryDir replaces the X's.
    const QString plain = "parlanda 50% pipe XXXXXX";
    const QStringList done = {"File data61.chk creato", "Eliminazione dei file temporanei"};
    const QStringList failed = {"Creazione File data61.chk"};
    const QStringList noPack = {"Errore durante la creazione del file data61.chk"};
    // What a failed assembly leaves behind: all prompts, the staged tool and the script, so
    // nothing is cleaned up unless the pack was made.
    const QStringList untouched = OggNames(1, 59) + QStringList{"viftool.exe", "crea.bat"};

    QTest::newRow("tool writes the pack")
        << plain << kWritesPack << 0 << QStringList() << true << done << Cancelled(1, 59)
        << QStringList{"data61.chk", "data61.vif"};
    // The .chk alone decides success. A missing .vif changes neither the result nor the lines.
    QTest::newRow("tool writes no .vif")
        << plain << Tool("printf 'pack' > \"data$2.chk\"") << 0 << QStringList() << true << done
        << Cancelled(1, 59) << QStringList{"data61.chk"};
    // A prompt that is already gone is no failure. It only drops its own message, so "cancellato5"
    // is absent between 4 and 6.
    QTest::newRow("prompt 5 already gone")
        << plain << kWritesPack << 5 << QStringList() << true << done << Cancelled(1, 59, 5)
        << QStringList{"data61.chk", "data61.vif"};
    // The reverse of the row without a .vif: a .vif alone counts as failure, and it stays in the
    // scratch folder with the prompts.
    QTest::newRow("tool writes no .chk")
        << plain << Tool("printf 'vif' > \"data$2.vif\"") << 0 << QStringList() << false << failed
        << noPack << untouched + QStringList{"data61.vif"};
    // A pack left from before does not turn a script that could not be written into success.
    QTest::newRow("crea.bat cannot be written")
        << plain << kWritesPack << 0 << QStringList{"crea.bat/", "data61.chk"} << false << failed
        << noPack << untouched + QStringList{"data61.chk"};
    // A double quote in the path would end the quoted argument of cd, so no script is written. The
    // tool has been staged by then, which is why viftool.exe is left but crea.bat is not.
    QTest::newRow("program folder with a double quote")
        << "parlanda \"pipe XXXXXX" << kWritesPack << 0 << QStringList() << false << failed
        << noPack << OggNames(1, 59) + QStringList{"viftool.exe"};
  }

  void ways() {
    QFETCH(QString, folderName);
    QFETCH(QByteArray, tool);
    QFETCH(int, missingPrompt);
    QFETCH(QStringList, before);
    QFETCH(bool, result);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, left);

    ProgramFolder folder(folderName);
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    if (!tool.isEmpty()) QVERIFY(folder.writeScript("Data/viftool/viftool.exe", tool));
    folder.makeScratch();
    // The content is only filler, since the fake tool never opens the prompts.
    for (int k = 1; k <= kPromptCount; ++k)
      if (k != missingPrompt)
        QVERIFY(ProgramFolder::writeFile(folder.scratch() + QOgg(k), QByteArray(200, 'o')));
    // A name ending in "/" becomes a folder. As "crea.bat/" it occupies the script's name, so the
    // script cannot be opened for writing.
    for (const QString& name : before) {
      if (name.endsWith('/'))
        QVERIFY(QDir().mkpath(folder.scratch() + name));
      else
        QVERIFY(ProgramFolder::writeFile(folder.scratch() + name, "earlier"));
    }

    RecordingList list;
    // A line from an earlier stage, which must still come first afterwards: assembly may replace
    // its own progress line but not this one.
    list.Add("Creazione file ogg 59/59");
    RecordingMessages msgs;
    QCOMPARE(AssembleVoicePack("Voce di prova", "61", list, msgs), result);

    QCOMPARE(ToQ(list.lines), QStringList{"Creazione file ogg 59/59"} + lines);
    QCOMPARE(ToQ(msgs.shown), messages);
    QCOMPARE(folder.scratchFiles(), Sorted(left));
    QVERIFY(host.startFailures.empty());
    // Rows in which no script can be written never start the tool and so have no log.
    if (QFile::exists(folder.app() + "viftool.log")) {
      // join, the number, the voice name as one argument, the .vif, run in the scratch folder.
      QString scratchNoSlash = folder.scratch();
      // pwd prints the folder without a trailing slash, while scratch() ends in one.
      scratchNoSlash.chop(1);
      QCOMPARE(QString::fromUtf8(ProgramFolder::readFile(folder.app() + "viftool.log")),
               "4\njoin\n61\nVoce di prova\ndata61.vif\n" + scratchNoSlash + "\n");
    }
  }

  // The tool in the scratch folder is a second name for Data's when anyone may
  // run it; otherwise a copy made executable, and Data's file keeps its mode.
  void toolStagedWithoutChangingData_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("linked");
    // Staging depends on all three execute bits: 0755 has 0111 and can be linked, while 0744 has
    // only the owner's 0100 and 0644 has none, so both of those are copied.
    QTest::newRow("0755: linked") << 0755 << true;
    QTest::newRow("0744: copied") << 0744 << false;
    QTest::newRow("0644: copied") << 0644 << false;
  }
  void toolStagedWithoutChangingData() {
    QFETCH(int, mode);
    QFETCH(bool, linked);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString data = folder.app() + "Data/viftool/viftool.exe";
    // Writes only the .vif, so the stage fails and leaves the tool in place.
    QVERIFY(folder.writeScript("Data/viftool/viftool.exe", "printf 'vif' > \"data$2.vif\""));
    // The mode is set after writeScript, which has already made the file executable and would
    // otherwise override the row's value.
    QCOMPARE(::chmod(data.toUtf8().constData(), mode_t(mode)), 0);
    folder.makeScratch();
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(ProgramFolder::writeFile(folder.scratch() + QOgg(k), QByteArray(200, 'o')));
    RecordingList list;
    RecordingMessages msgs;
    QVERIFY(!AssembleVoicePack("Voce", "61", list, msgs));

    QVERIFY(QFile::exists(folder.scratch() + "data61.vif"));  // the staged tool ran
    struct stat source {}, staged {};
    QCOMPARE(::stat(data.toUtf8().constData(), &source), 0);
    QCOMPARE(::stat((folder.scratch() + "viftool.exe").toUtf8().constData(), &staged), 0);
    // The mask drops the file type bits that st_mode also carries. Equal inode numbers then mean
    // one file under two names, which is enough here because both paths lie in the same temporary
    // folder.
    QCOMPARE(int(source.st_mode & 07777), mode);
    QCOMPARE(source.st_ino == staged.st_ino, linked);
    QCOMPARE(int(staged.st_mode & 0111), 0111);
  }

  // ProgramFolder creates Data/viftool but puts no tool in it. That case raises FileError instead
  // of returning false: the progress line is already in the list, but no message is shown, no
  // script is written and the prompts stay.
  void toolFileMissingRaises() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    folder.makeScratch();
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(ProgramFolder::writeFile(folder.scratch() + QOgg(k), QByteArray(200, 'o')));
    RecordingList list;
    RecordingMessages msgs;
    QVERIFY_THROWS_EXCEPTION(FileError, AssembleVoicePack("Voce", "61", list, msgs));
    QCOMPARE(ToQ(list.lines), QStringList{"Creazione File data61.chk"});
    QVERIFY(msgs.shown.empty());
    QCOMPARE(folder.scratchFiles(), Sorted(OggNames(1, 59)));
  }

  void joinScript_data() {
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("line3");

    QTest::newRow("plain") << "Mario" << "61" << "" << QByteArray("viftool.exe join 61 \"Mario\" data61.vif");
    QTest::newRow("percent doubled")
        << "100% Mario" << "200" << "" << QByteArray("viftool.exe join 200 \"100%% Mario\" data200.vif");
    // Dropped characters leave no blank behind, so the tab and the line break close up and the
    // name becomes MarioRossi.
    QTest::newRow("quote and controls dropped")
        << "Ma\"rio\tRos\r\nsi" << "61" << "" << QByteArray("viftool.exe join 61 \"MarioRossi\" data61.vif");
    // An empty number is accepted, unlike one with letters. It leaves two blanks after join and
    // the plain name data.vif.
    QTest::newRow("empty number") << "Mario" << "" << "" << QByteArray("viftool.exe join  \"Mario\" data.vif");
    // The label gets the same treatment as the voice name, quotes dropped and percent doubled, and
    // goes in front of join.
    QTest::newRow("label") << "Mario" << "61" << "Italiano 100% \"Mario\""
                           << QByteArray("viftool.exe --label \"Italiano 100%% Mario\" join 61 \"Mario\" data61.vif");
    // The comparison is made after cleaning: Ma"rio becomes Mario, equals the label, and so no
    // --label is written.
    QTest::newRow("label that is the voice name")
        << "Ma\"rio" << "61" << "Mario" << QByteArray("viftool.exe join 61 \"Mario\" data61.vif");
    QTest::newRow("label of nothing but quotes")
        << "Mario" << "61" << "\"\"" << QByteArray("viftool.exe join 61 \"Mario\" data61.vif");
  }

  // The folder name holds a blank, a percent sign and command characters.
  void joinScript() {
    QFETCH(QString, voice);
    QFETCH(QString, number);
    QFETCH(QString, label);
    QFETCH(QByteArray, line3);

    ProgramFolder folder("parlanda 50% & (x) XXXXXX");
    QVERIFY(folder.isValid());
    folder.makeScratch();
    QVERIFY(WriteJoinScript(voice.toStdString(), number.toStdString(), label.toStdString()));
    QCOMPARE(ProgramFolder::readFile(folder.scratch() + "crea.bat"), ScriptFor(folder.app(), line3));
    // Checks the helper itself: an absolute Unix path starts with "/", so the drive line must come
    // out as "/:".
    QVERIFY(ScriptFor(folder.app(), line3).startsWith("/:\r\n"));
  }

  void joinScriptRefused_data() {
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("number");

    // The number stands unquoted in the command and is part of the .vif name, so anything but
    // digits could change the command or the path.
    QTest::newRow("number with letters") << "parlanda XXXXXX" << "6a";
    QTest::newRow("number with a path") << "parlanda XXXXXX" << "../../x";
    QTest::newRow("number with a command") << "parlanda XXXXXX" << "61 & rm";
    QTest::newRow("folder with a double quote") << "parlanda \"XXXXXX" << "61";
    QTest::newRow("folder with a line feed") << "parlanda \nXXXXXX" << "61";
  }

  void joinScriptRefused() {
    QFETCH(QString, folderName);
    QFETCH(QString, number);
    ProgramFolder folder(folderName);
    QVERIFY(folder.isValid());
    folder.makeScratch();
    QVERIFY(!WriteJoinScript("Mario", number.toStdString()));
    QVERIFY(!QFile::exists(folder.scratch() + "crea.bat"));
  }

  // makeScratch() is left out on purpose, so Temp/ does not exist and the script has nowhere to
  // go. The answer must be false, not an exception.
  void joinScriptWithoutScratchFolder() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(!WriteJoinScript("Mario", "61"));
  }

  void chkNumber_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("number");
    QTest::newRow("data61") << "/home/u/voci/data61.chk" << "61";
    // All digits of the file name are joined in order, not just the last group: 2 from "v2" and 61
    // from "data61" give 261.
    QTest::newRow("digits in several places") << "/home/u/v2data61.chk" << "261";
    QTest::newRow("digits in folders ignored") << "/dati7/voce 9/voce.chk" << "";
    QTest::newRow("no folder") << "data200.chk" << "200";
  }

  void chkNumber() {
    QFETCH(QString, path);
    QFETCH(QString, number);
    QCOMPARE(QString::fromStdString(ChkNumberFromFileName(path.toStdString())), number);
  }
};

QTEST_GUILESS_MAIN(AssemblyTest)
#include "tst_assembly.moc"
