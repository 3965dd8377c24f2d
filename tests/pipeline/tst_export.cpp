// Moving the prompts out of the scratch folder: the counter line, replaced
// targets, and the copy errors that travel on to the command.
#include <QtTest>

#include "Pipeline.h"
#include "ProgramFolder.h"
#include "RecordingUi.h"

namespace {

using ExportFn = bool (*)(const std::string&, ProgressList&, Messages&);

QByteArray Content(int k) { return "prompt " + QByteArray::number(k) + QByteArray(150, '.'); }

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

  void twins() {
    QTest::addColumn<bool>("ogg");
    QTest::newRow("ogg") << true;
    QTest::newRow("wav") << false;
  }
  static QString Name(bool ogg, int k) { return ogg ? QOgg(k) : QWav(k); }
  static ExportFn Fn(bool ogg) { return ogg ? &ExportPromptsOgg : &ExportPromptsWav; }

  // Scratch folder with the 59 prompt files of the twin, less `missing`.
  static void Fill(const ProgramFolder& folder, bool ogg, int missing = 0) {
    folder.makeScratch();
    for (int k = 1; k <= kPromptCount; ++k)
      if (k != missing) ProgramFolder::writeFile(folder.scratch() + Name(ogg, k), Content(k));
  }

 private slots:
  void movesAll_data() { twins(); }
  void movesAll() {
    QFETCH(bool, ogg);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    Fill(folder, ogg);
    const QString dest = folder.app() + "voce estratta/";
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(ProgramFolder::writeFile(dest + Name(ogg, 1), QByteArray(5000, 'z')));

    RecordingList list;
    list.Add("Eliminazione file temporanei completata");
    RecordingMessages msgs;
    QVERIFY(Fn(ogg)(dest.toStdString(), list, msgs));

    QCOMPARE(ToQ(list.lines),
             (QStringList{"Eliminazione file temporanei completata", "Spostamento file 59/59"}));
    QVERIFY(msgs.shown.empty());
    QCOMPARE(folder.scratchFiles(), QStringList());
    for (int k = 1; k <= kPromptCount; ++k)
      QCOMPARE(ProgramFolder::readFile(dest + Name(ogg, k)), Content(k));
  }

  // A missing scratch file raises before anything reaches the folder: the
  // export moves all 59 files or none, with no message of its own.
  void missingSourceRaises_data() { twins(); }
  void missingSourceRaises() {
    QFETCH(bool, ogg);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    Fill(folder, ogg, 30);
    const QString dest = folder.app() + "voce estratta/";
    QVERIFY(QDir().mkpath(dest));

    RecordingList list;
    list.Add("Conversione file 59/59");
    RecordingMessages msgs;
    QVERIFY_THROWS_EXCEPTION(FileError, Fn(ogg)(dest.toStdString(), list, msgs));

    QCOMPARE(ToQ(list.lines), QStringList{"Conversione file 59/59"});
    QVERIFY(msgs.shown.empty());
    QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList());
    QStringList stay;
    for (int k = 1; k <= kPromptCount; ++k)
      if (k != 30) stay << Name(ogg, k);
    QCOMPARE(folder.scratchFiles(), Sorted(stay));
  }

  // A target that cannot be created raises before anything is moved.
  void targetCannotBeCreated_data() { twins(); }
  void targetCannotBeCreated() {
    QFETCH(bool, ogg);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    Fill(folder, ogg);
    RecordingList list;
    RecordingMessages msgs;
    QVERIFY_THROWS_EXCEPTION(
        FileError, Fn(ogg)((folder.app() + "non esiste/").toStdString(), list, msgs));
    QVERIFY(list.lines.empty());
    QVERIFY(msgs.shown.empty());
    QCOMPARE(folder.scratchFiles().size(), kPromptCount);
  }
};

QTEST_GUILESS_MAIN(ExportTest)
#include "tst_export.moc"
