// The prompt table and the three names derived from a position.
#include <QTest>

#include <set>
#include <stdexcept>

#include "PromptTable.h"

// Checks the table of 59 prompt files and the names and phrases looked up from it by position.
// Positions run from 1 to 59 while PromptNames is indexed from 0, so position 13 is
// PromptNames[12]. The _data functions fill rows that Qt Test feeds one at a time to the test of
// the same name; the other two tests walk the table themselves.
class TestPromptTable : public QObject {
  Q_OBJECT
 private slots:
  void derivedNames_data();
  void derivedNames();
  void tableHoldsFiftyNineDistinctOggNames();
  void phrases_data();
  void phrases();
  void everyPositionHasAPhrase();
};

void TestPromptTable::derivedNames_data() {
  QTest::addColumn<int>("k");
  QTest::addColumn<QString>("ogg");
  QTest::addColumn<QString>("wav");
  QTest::addColumn<QString>("numbered");
  QTest::newRow("first") << 1 << "After.ogg" << "After.wav" << "01.wav";
  QTest::newRow("first distance") << 2 << "50.ogg" << "50.wav" << "02.wav";
  QTest::newRow("ninth, last with a leading zero") << 9 << "600.ogg" << "600.wav" << "09.wav";
  QTest::newRow("tenth") << 10 << "700.ogg" << "700.wav" << "10.wav";
  QTest::newRow("after the distances") << 12 << "Meters.ogg" << "Meters.wav" << "12.wav";
  QTest::newRow("starts with a digit") << 15 << "2ndLeft.ogg" << "2ndLeft.wav" << "15.wav";
  // Position 50 is numbered 50.wav, which is also the WAV name of position 2, so a lookup that
  // confuses the two kinds of name shows here.
  QTest::newRow("numbered name equal to a WAV name") << 50 << "RoadEnd.ogg" << "RoadEnd.wav"
                                                     << "50.wav";
  QTest::newRow("last") << 59 << "Yards.ogg" << "Yards.wav" << "59.wav";
}

void TestPromptTable::derivedNames() {
  QFETCH(int, k);
  QFETCH(QString, ogg);
  QFETCH(QString, wav);
  QFETCH(QString, numbered);
  QCOMPARE(QString::fromStdString(OggName(k)), ogg);
  QCOMPARE(QString::fromStdString(WavName(k)), wav);
  QCOMPARE(QString::fromStdString(NumberedName(k)), numbered);
}

void TestPromptTable::tableHoldsFiftyNineDistinctOggNames() {
  QCOMPARE(PromptNames.size(), size_t(59));
  std::set<std::string_view> seen;
  for (std::string_view name : PromptNames) {
    // The length test comes first: for a name shorter than four characters, size() - 4 would wrap
    // around and substr would throw.
    QVERIFY2(name.size() > 4 && name.substr(name.size() - 4) == ".ogg", name.data());
    QCOMPARE(std::count(name.begin(), name.end(), '.'), 1);
    QVERIFY(name.find('/') == std::string_view::npos);
    seen.insert(name);
  }
  // The set drops a duplicate, so one repeated name would leave 58 here.
  QCOMPARE(seen.size(), size_t(59));
  // Pack order, not alphabetical.
  QCOMPARE(PromptNames[12], std::string_view("Arrive.ogg"));
  QCOMPARE(PromptNames[13], std::string_view("TurnRight.ogg"));
}

void TestPromptTable::phrases_data() {
  QTest::addColumn<int>("k");
  QTest::addColumn<QString>("phrase");
  QTest::newRow("first") << 1 << "dopo";
  // Taking 50 for the distance would give "cinquanta", the phrase of position 2.
  QTest::newRow("numbered name 50 is RoadEnd") << 50 << "alla fine della strada";
  QTest::newRow("accented") << 19 << "più avanti, prendi l'uscita";
  QTest::newRow("last") << 59 << "iarde";
}

void TestPromptTable::phrases() {
  QFETCH(int, k);
  QFETCH(QString, phrase);
  QCOMPARE(QString::fromStdString(PromptPhrase(k)), phrase);
}

void TestPromptTable::everyPositionHasAPhrase() {
  for (int k = 1; k <= kPromptCount; ++k) QVERIFY2(!PromptPhrase(k).empty(), qPrintable(QString::number(k)));
  // Both neighbours of the range 1 to 59 raise instead of giving an empty phrase.
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, PromptPhrase(0));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, PromptPhrase(60));
}

QTEST_GUILESS_MAIN(TestPromptTable)
#include "tst_prompt_table.moc"
