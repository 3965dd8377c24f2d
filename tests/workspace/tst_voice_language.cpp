// Voice languages: their codes and names, and the phrase table of each.
#include <QStringDecoder>
#include <QTest>

#include <set>
#include <stdexcept>

#include "PromptTable.h"
#include "VoiceLanguage.h"

// Registers VoiceLanguage as a Qt metatype, which lets it stand in test data columns, then checks
// eight voice languages: their codes, their names and the phrase for each position. Codes are
// tested both ways, from language to code and back, and bad spellings must be refused. The phrase
// tables are held against fixed texts, against each other and against general rules such as valid
// UTF-8. The tests share no state, so they can run in any order.
Q_DECLARE_METATYPE(VoiceLanguage)

namespace {

// fromStdString reads the bytes as UTF-8, so accented phrases compare equal to the QString texts
// in the rows.
QString Phrase(VoiceLanguage language, int k) { return QString::fromStdString(PromptPhrase(language, k)); }

}  // namespace

// codes, badCodes and anchors run once per row of their _data function. The other tests loop over
// languages or positions within a single run, so their first failed check hides the ones after it.
class TestVoiceLanguage : public QObject {
  Q_OBJECT
 private slots:
  void codes_data();
  void codes();
  void badCodes_data();
  void badCodes();
  void everyTableIsWhole();
  void anchors_data();
  void anchors();
  void italianIsTheDefault();
  void yardsDifferOnlyInTheUnit();
  void positionOutOfRange();
};

void TestVoiceLanguage::codes_data() {
  QTest::addColumn<QString>("code");
  QTest::addColumn<VoiceLanguage>("language");
  QTest::addColumn<QString>("name");
  QTest::newRow("it") << "it" << VoiceLanguage::Italian << "Italiano";
  QTest::newRow("en-metres") << "en-metres" << VoiceLanguage::EnglishMetres << "English (metres)";
  QTest::newRow("en-yards") << "en-yards" << VoiceLanguage::EnglishYards << "English (yards)";
  QTest::newRow("de") << "de" << VoiceLanguage::German << "Deutsch";
  QTest::newRow("fr") << "fr" << VoiceLanguage::French << "Français";
  QTest::newRow("es") << "es" << VoiceLanguage::Spanish << "Español";
  QTest::newRow("nl") << "nl" << VoiceLanguage::Dutch << "Nederlands";
  QTest::newRow("pt") << "pt" << VoiceLanguage::Portuguese << "Português";
}

void TestVoiceLanguage::codes() {
  QFETCH(QString, code);
  QFETCH(VoiceLanguage, language);
  QFETCH(QString, name);
  QCOMPARE(QString::fromStdString(std::string(VoiceLanguageCode(language))), code);
  // The name is a view, which promises no closing zero, so its length is passed along with its
  // data.
  QCOMPARE(QString::fromUtf8(VoiceLanguageName(language).data(), VoiceLanguageName(language).size()), name);
  QCOMPARE(ParseVoiceLanguage(code.toStdString()), std::optional(language));
  // Letter case is ignored: "EN-METRES" gives the same language as "en-metres".
  QCOMPARE(ParseVoiceLanguage(code.toUpper().toStdString()), std::optional(language));
  // Splitting first makes this a match of whole entries; a plain text search for "es" would
  // already succeed inside "en-metres".
  QVERIFY(QString::fromStdString(VoiceLanguageCodes()).split(", ").contains(code));
}

void TestVoiceLanguage::badCodes_data() {
  QTest::addColumn<QString>("code");
  QTest::newRow("empty") << "";
  // Two codes begin with "en-", so "en" alone is refused instead of one unit being picked.
  QTest::newRow("English without a unit") << "en";
  QTest::newRow("a locale") << "it_IT";
  QTest::newRow("a name") << "Deutsch";
  QTest::newRow("leading space") << " it";
  QTest::newRow("trailing dash") << "en-";
  // One letter past a valid code: a match by prefix would accept it.
  QTest::newRow("longer than a code") << "en-metresx";
  QTest::newRow("underscore for dash") << "en_yards";
}

void TestVoiceLanguage::badCodes() {
  QFETCH(QString, code);
  // A bad code gives an empty optional, not an exception and not a default language.
  QCOMPARE(ParseVoiceLanguage(code.toStdString()), std::nullopt);
}

// Each table has a phrase for every position: not empty, no stray blanks,
// valid UTF-8, and no phrase twice (a line pasted twice over another would
// otherwise pass unseen). The one repeat allowed is the yards table's unit.
void TestVoiceLanguage::everyTableIsWhole() {
  QCOMPARE(kVoiceLanguages.size(), size_t(kVoiceLanguageCount));
  for (VoiceLanguage language : kVoiceLanguages) {
    const QString code = QString::fromStdString(std::string(VoiceLanguageCode(language)));
    // A new set for each language, so a word that two languages share does not count as a repeat.
    std::set<QString> seen;
    int repeats = 0;
    for (int k = 1; k <= kPromptCount; ++k) {
      const std::string phrase = PromptPhrase(language, k);
      const QString where = code + " " + QString::number(k);
      QVERIFY2(!phrase.empty(), qPrintable(where));
      // Stateless makes a sequence cut off at the end of the phrase an error; otherwise the
      // decoder would hold those bytes back for a next call.
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      // Storing the result in a QString is what runs the decoder, so hasError() has an answer only
      // after this line.
      const QString text = decoder(QByteArray::fromStdString(phrase));
      QVERIFY2(!decoder.hasError(), qPrintable(where + ": not UTF-8"));
      QCOMPARE(text.trimmed(), text);
      QVERIFY2(!text.contains('\n') && !text.contains('\r') && !text.contains('"'), qPrintable(where));
      // insert() gives false in its second member when the text is already there.
      if (!seen.insert(text).second) ++repeats;
    }
    // The yards table has "yards" as its unit at position 12 and again at 59, which makes one
    // repeat. The metres table has "metres" and "yards" at those places, so none.
    QCOMPARE(repeats, language == VoiceLanguage::EnglishYards ? 1 : 0);
  }
}

// A few positions per language, spread over the table: the first and last
// distances, the unit, arrival, a roundabout exit, "then" and "yards". A line
// missing or shifted anywhere before one of them shows here.
void TestVoiceLanguage::anchors_data() {
  QTest::addColumn<VoiceLanguage>("language");
  QTest::addColumn<QStringList>("phrases");  // positions 1, 2, 11, 12, 13, 42, 47, 55, 59
  QTest::newRow("it") << VoiceLanguage::Italian
                      << QStringList{"dopo", "cinquanta", "ottocento", "metri", "sei arrivato a destinazione",
                                     "alla rotonda, prendi la prima uscita",
                                     "alla rotonda, prendi la sesta uscita", "poi", "iarde"};
  QTest::newRow("en-metres") << VoiceLanguage::EnglishMetres
                             << QStringList{"after", "fifty", "eight hundred", "metres",
                                            "you have reached your destination",
                                            "at the roundabout, take the first exit",
                                            "at the roundabout, take the sixth exit", "then", "yards"};
  QTest::newRow("en-yards") << VoiceLanguage::EnglishYards
                            << QStringList{"after", "fifty", "eight hundred", "yards",
                                           "you have reached your destination",
                                           "at the roundabout, take the first exit",
                                           "at the roundabout, take the sixth exit", "then", "yards"};
  QTest::newRow("de") << VoiceLanguage::German
                      << QStringList{"nach", "fünfzig", "achthundert", "Metern", "Sie haben Ihr Ziel erreicht",
                                     "im Kreisverkehr die erste Ausfahrt nehmen",
                                     "im Kreisverkehr die sechste Ausfahrt nehmen", "dann", "Yards"};
  QTest::newRow("fr") << VoiceLanguage::French
                      << QStringList{"dans", "cinquante", "huit cents", "mètres", "vous êtes arrivé à destination",
                                     "au rond-point, prenez la première sortie",
                                     "au rond-point, prenez la sixième sortie", "puis", "yards"};
  QTest::newRow("es") << VoiceLanguage::Spanish
                      << QStringList{"después de", "cincuenta", "ochocientos", "metros", "ha llegado a su destino",
                                     "en la rotonda, tome la primera salida", "en la rotonda, tome la sexta salida",
                                     "luego", "yardas"};
  QTest::newRow("nl") << VoiceLanguage::Dutch
                      << QStringList{"na", "vijftig", "achthonderd", "meter", "u hebt uw bestemming bereikt",
                                     "op de rotonde, neem de eerste afslag", "op de rotonde, neem de zesde afslag",
                                     "daarna", "yard"};
  QTest::newRow("pt") << VoiceLanguage::Portuguese
                      << QStringList{"depois de", "cinquenta", "oitocentos", "metros", "chegou ao seu destino",
                                     "na rotunda, utilize a primeira saída", "na rotunda, utilize a sexta saída",
                                     "depois", "jardas"};
}

void TestVoiceLanguage::anchors() {
  QFETCH(VoiceLanguage, language);
  QFETCH(QStringList, phrases);
  // Must stay in step with the phrase lists in anchors_data: phrases[3] is compared with position
  // 12 and phrases[8] with position 59.
  const int positions[] = {1, 2, 11, 12, 13, 42, 47, 55, 59};
  // Comes before the loop, since a row with more than nine phrases would index past the end of
  // positions.
  QCOMPARE(phrases.size(), qsizetype(std::size(positions)));
  for (int i = 0; i < phrases.size(); ++i) QCOMPARE(Phrase(language, positions[i]), phrases[i]);
}

void TestVoiceLanguage::italianIsTheDefault() {
  // PromptPhrase without a language is held to the Italian table over the whole range, so the two
  // cannot drift apart.
  for (int k = 1; k <= kPromptCount; ++k)
    QCOMPARE(QString::fromStdString(PromptPhrase(k)), Phrase(VoiceLanguage::Italian, k));
}

void TestVoiceLanguage::yardsDifferOnlyInTheUnit() {
  for (int k = 1; k <= kPromptCount; ++k) {
    if (k == 12) {
      QCOMPARE(Phrase(VoiceLanguage::EnglishMetres, k), "metres");
      QCOMPARE(Phrase(VoiceLanguage::EnglishYards, k), "yards");
    } else {
      // Outside position 12 the two English tables must agree, so a wording changed in one has to
      // be changed in the other too.
      QCOMPARE(Phrase(VoiceLanguage::EnglishYards, k), Phrase(VoiceLanguage::EnglishMetres, k));
    }
  }
}

void TestVoiceLanguage::positionOutOfRange() {
  for (VoiceLanguage language : kVoiceLanguages) {
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, PromptPhrase(language, 0));
    // 0 and kPromptCount + 1 lie just outside the range, so a bounds check that is off by one
    // fails at one end or the other.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, PromptPhrase(language, kPromptCount + 1));
  }
}

QTEST_GUILESS_MAIN(TestVoiceLanguage)
#include "tst_voice_language.moc"
