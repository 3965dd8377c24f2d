// Splitting a pack with fake splitters: every way out of the stage, with the
// progress lines, the messages and what the scratch folder is left holding.
#include <QtTest>

#include "Pipeline.h"
#include "ProgramFolder.h"
#include "RecordingUi.h"

namespace {

// A splitter that writes parts 01..`count` of 200 bytes beside its input and
// logs its arguments to the program folder.
QByteArray PartsWriter(int count, const QByteArray& extra = {}) {
  // The log goes one folder above the input, so it never counts among the scratch files. `seq -w`
  // pads only to the width of `count`, so a count below 10 would give c1 instead of c01. `extra`
  // runs after the loop and can therefore overwrite a part already written.
  return "d=$(dirname \"$1\")\n"
         "printf '%s\\n' \"$#\" \"$1\" > \"$d/../splitter.log\"\n"
         "for i in $(seq -w 1 " + QByteArray::number(count) + "); do\n"
         "  head -c 200 /dev/zero > \"$d/data20.c$i.g01.ogg\"\n"
         "done\n" + extra;
}

// Both ends are included, and `from` above `to` gives an empty list. Numbers are padded to two
// digits, so 7 gives data20.c07.g01.ogg.
QStringList Parts(int from, int to) {
  QStringList out;
  for (int k = from; k <= to; ++k)
    out << QString("data20.c%1.g01.ogg").arg(k, 2, 10, QChar('0'));
  return out;
}

// The texts name the pack, so each test that expects them must call its pack "voce 61.chk".
const QString kStart = "Cartella temporanea Creata";
const QString kCopy = "Copia file voce 61.chk in cartella Temporanea";
const QString kExtract = "Estrazione file ogg da voce 61.chk";

}  // namespace

class SplitTest : public QObject {
  Q_OBJECT

 private slots:
  // Values are streamed in column order and QFETCH needs the exact column type, hence the explicit
  // QStringList() where a list is empty.
  void ways_data() {
    QTest::addColumn<QByteArray>("splitter");  // empty: no Data/oggsplit.exe
    QTest::addColumn<bool>("packExists");
    QTest::addColumn<QStringList>("before");  // in the scratch folder beforehand; "x/" a folder
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("left");

    // No counter line follows these three: the rows that use them fail before a part is renamed.
    const QStringList failedPart = {kStart, kCopy, kExtract};
    QTest::newRow("all 59 parts")
        << PartsWriter(59) << true << QStringList() << true
        << QStringList{kStart, kCopy, kExtract, "Rinominazione file ogg 59/59",
                       "Eliminazione file temporanei completata"}
        << QStringList() << OggNames(1, 59);
    // A part beyond the 59 prompts is no error; it is neither renamed nor deleted.
    QTest::newRow("60 parts: the 60th stays")
        << PartsWriter(60) << true << QStringList() << true
        << QStringList{kStart, kCopy, kExtract, "Rinominazione file ogg 59/59",
                       "Eliminazione file temporanei completata"}
        << QStringList() << OggNames(1, 59) + Parts(60, 60);
    QTest::newRow("pack missing")
        << PartsWriter(59) << false << QStringList() << false << QStringList{kStart, kCopy}
        << QStringList{"Copia file voce 61.chk in cartella Temporanea fallita"} << QStringList();
    // The pack is copied before the splitter, so data20.ogg is already there when the second copy
    // fails, and it stays.
    QTest::newRow("splitter missing from Data")
        << QByteArray() << true << QStringList() << false << QStringList{kStart, kCopy}
        << QStringList{"Copia file voce 61.chk in cartella Temporanea fallita"}
        << QStringList{"data20.ogg"};
    // Exit code 0 does not count as success by itself: the stage looks for the parts, and the
    // first one missing belongs to After.ogg.
    QTest::newRow("splitter writes nothing")
        << QByteArray("exit 0") << true << QStringList() << false << failedPart
        << QStringList{"Errore durante la creazione file After.ogg: nessun messaggio in voce 61.chk"}
        << QStringList();
    // Prompt 42, RbExit1.ogg, is the first without a part. Yards.ogg comes later in the table, so
    // its old file survives, and the 41 parts keep their own names.
    QTest::newRow("41 parts, prompts 1..42 cleared")
        << PartsWriter(41) << true << QStringList{"After.ogg", "50.ogg", "Yards.ogg"} << false
        << failedPart
        << QStringList{"Errore durante la creazione file RbExit1.ogg: voce 61.chk ha solo 41 messaggi su 59"}
        << Parts(1, 41) + QStringList{"Yards.ogg"};
    // `extra` cuts part 7 to one byte under the 128 minimum. Parts 1 to 6 are not renamed either,
    // so sizes are checked before renaming starts.
    QTest::newRow("part 07 of 127 bytes")
        << PartsWriter(59, "head -c 127 /dev/zero > \"$d/data20.c07.g01.ogg\"") << true
        << QStringList() << false << failedPart
        << QStringList{"Errore durante la creazione file 400.ogg: il messaggio 7 di voce 61.chk è più corto di "
                       "128 byte"}
        << Parts(1, 59);
    // Prompt files that an earlier command left (an assembly that failed
    // keeps all 59) give way to the new parts.
    QTest::newRow("stale prompt files from an earlier command")
        << PartsWriter(59) << true << QStringList{"After.ogg", "Meters.ogg", "Yards.ogg"} << true
        << QStringList{kStart, kCopy, kExtract, "Rinominazione file ogg 59/59",
                       "Eliminazione file temporanei completata"}
        << QStringList() << OggNames(1, 59);
    // Meters.ogg is prompt 12, so the counter stops at 11. OggNames(1, 12) covers the eleven
    // renamed parts plus the folder itself; part 12 keeps its name, and both copies stay because
    // they are removed only after the renaming.
    QTest::newRow("a folder where a prompt goes")
        << PartsWriter(59) << true << QStringList{"Meters.ogg/"} << false
        << QStringList{kStart, kCopy, kExtract, "Rinominazione file ogg 11/59"}
        << QStringList{"Rinominazione file <T>data20.c12.g01.ogg fallita"}
        << OggNames(1, 12) + Parts(12, 59) + QStringList{"data20.ogg", "oggsplit.exe"};
  }

  void ways() {
    QFETCH(QByteArray, splitter);
    QFETCH(bool, packExists);
    QFETCH(QStringList, before);
    QFETCH(bool, result);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, left);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    if (!splitter.isEmpty()) QVERIFY(folder.writeScript("Data/oggsplit.exe", splitter));
    const QString pack = folder.app() + "voce 61.chk";
    // The content is arbitrary, since the fake splitters use only the path of their input.
    if (packExists) QVERIFY(ProgramFolder::writeFile(pack, QByteArray(300, 'x')));
    folder.makeScratch();
    for (const QString& name : before) {
      if (name.endsWith('/'))
        QVERIFY(QDir().mkpath(folder.scratch() + name));
      else
        QVERIFY(ProgramFolder::writeFile(folder.scratch() + name, "earlier"));
    }

    RecordingList list;
    // No row expects this line, so the comparison below also proves that the stage clears the list
    // first.
    list.Add("riga di prima");
    RecordingMessages msgs;
    QCOMPARE(SplitVoicePack(pack.toStdString(), list, msgs), result);

    QCOMPARE(ToQ(list.lines), lines);
    QCOMPARE(ToQ(msgs.shown), folder.expand(messages));
    QCOMPARE(folder.scratchFiles(), Sorted(left));
    // A splitter missing from Data already fails at the copy, so even that row must record no
    // failed start.
    QVERIFY(host.startFailures.empty());
    // The splitter is the scratch copy, given the scratch copy of the pack as its one argument.
    if (QFile::exists(folder.app() + "splitter.log"))
      QCOMPARE(ProgramFolder::readFile(folder.app() + "splitter.log"),
               "1\n" + (folder.scratch() + "data20.ogg\n").toUtf8());
    // Old prompt files held "earlier", so 200 zero bytes prove they were replaced. A row that
    // succeeds may therefore list only prompt files in `before`; After.ogg is added so that an
    // empty list still checks one.
    if (result) {
      for (const QString& name : before + QStringList{"After.ogg"})
        QCOMPARE(ProgramFolder::readFile(folder.scratch() + name), QByteArray(200, '\0'));
    }
  }

  // The file exists, so copying it works and only the start fails. The user gets the same message
  // as for a splitter that writes nothing, and the scratch folder ends up empty.
  void splitterThatCannotStart() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    QVERIFY(ProgramFolder::writeFile(folder.data() + "oggsplit.exe", "no program at all\n"));
    const QString pack = folder.app() + "voce 61.chk";
    QVERIFY(ProgramFolder::writeFile(pack, QByteArray(300, 'x')));

    RecordingList list;
    RecordingMessages msgs;
    QVERIFY(!SplitVoicePack(pack.toStdString(), list, msgs));
    // Exactly one failure: the stage does not try the start again.
    QCOMPARE(host.startFailures.size(), size_t(1));
    QCOMPARE(ToQ(msgs.shown),
             QStringList{"Errore durante la creazione file After.ogg: nessun messaggio in voce 61.chk"});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(ToQ(list.lines), (QStringList{kStart, kCopy, kExtract}));
    QCOMPARE(folder.scratchFiles(), QStringList());
  }

  // A splitter that fails says why in its own line, which names the files
  // it was given: the pack and the prompts are named as the user knows them.
  void splitterLineNamesThePack() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    QVERIFY(folder.writeScript("Data/oggsplit.exe",
                               "echo \"oggsplit: $1: a stream ends early, data20.c03.g01.ogg not written\" >&2\n"
                               "exit 1"));
    const QString pack = folder.app() + "voce 61.chk";
    QVERIFY(ProgramFolder::writeFile(pack, QByteArray(300, 'x')));

    RecordingList list;
    RecordingMessages msgs;
    QVERIFY(!SplitVoicePack(pack.toStdString(), list, msgs));
    // The tool's own line is kept apart in toolLines, with the scratch copy's path turned back
    // into the pack's and part 03 into 80.ogg, the third prompt.
    QCOMPARE(ToQ(msgs.shown), QStringList{"Errore durante la creazione file ogg"});
    QCOMPARE(ToQ(msgs.toolLines),
             QStringList{"oggsplit: " + pack + ": a stream ends early, 80.ogg not written"});
    QCOMPARE(folder.scratchFiles(), QStringList());
  }

  // A plain file named Temp takes the place of the scratch folder. The stage must stop there, so
  // the pack is never written and no runner host is set up.
  void scratchFolderCannotBeMade() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ProgramFolder::writeFile(folder.app() + "Temp", "a file, not a folder"));
    RecordingList list;
    RecordingMessages msgs;
    QVERIFY(!SplitVoicePack((folder.app() + "voce 61.chk").toStdString(), list, msgs));
    QCOMPARE(ToQ(list.lines), QStringList{"Creazione Cartella temporanea"});
    QCOMPARE(ToQ(msgs.shown), QStringList{"Creazione Cartella temporanea fallita"});
  }
};

// Runs on QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(SplitTest)
#include "tst_split.moc"
