// The interface language from the locale variables, the catalogue it binds,
// and the environment the started tools get.
#include <QTest>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>

#include "Catalogue.h"
#include "NumberText.h"
#include "SystemReason.h"

Q_DECLARE_METATYPE(UiLanguage)

namespace {

// "-" stands for an unset variable in the table.
const char* Value(const QByteArray& text) { return text == "-" ? nullptr : text.constData(); }

}  // namespace

class TestCatalogue : public QObject {
  Q_OBJECT
 private slots:
  void resolution_data();
  void resolution();
  void catalogueFollowsTheChoice();
  void toolsGetTheUsersLanguageVariable();
  void fill_data();
  void fill();
  void fixed_data();
  void fixed();
  void setUpWaitsForTheFirstText();
  void systemReasons_data();
  void systemReasons();
};

void TestCatalogue::resolution_data() {
  QTest::addColumn<QByteArray>("language");
  QTest::addColumn<QByteArray>("lcAll");
  QTest::addColumn<QByteArray>("lcMessages");
  QTest::addColumn<QByteArray>("lang");
  QTest::addColumn<UiLanguage>("expected");
  const auto it = UiLanguage::Italian;
  const auto en = UiLanguage::English;
  QTest::newRow("nothing set") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("-") << it;
  QTest::newRow("all empty") << QByteArray("") << QByteArray("") << QByteArray("") << QByteArray("") << it;
  QTest::newRow("LANG=C") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("C") << it;
  QTest::newRow("LANG=POSIX") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("POSIX") << it;
  QTest::newRow("LANG=C.UTF-8") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("C.UTF-8") << it;
  QTest::newRow("LANG=it_IT.UTF-8") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("it_IT.UTF-8") << it;
  QTest::newRow("LANG=it_CH") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("it_CH") << it;
  QTest::newRow("LANG=it") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("it") << it;
  QTest::newRow("LANG=en_GB.UTF-8") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("en_GB.UTF-8") << en;
  QTest::newRow("LANG=de_DE.UTF-8") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("de_DE.UTF-8") << en;
  QTest::newRow("LANG=fr_FR@euro") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("fr_FR@euro") << en;
  // Not Italian because it starts with "it".
  QTest::newRow("LANG=ita") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("ita_XX") << en;
  QTest::newRow("LANGUAGE=en:it over Italian") << QByteArray("en:it") << QByteArray("-") << QByteArray("-") << QByteArray("it_IT.UTF-8") << en;
  QTest::newRow("LANGUAGE=it:en over German") << QByteArray("it:en") << QByteArray("-") << QByteArray("-") << QByteArray("de_DE.UTF-8") << it;
  QTest::newRow("LANGUAGE leading colon") << QByteArray(":de") << QByteArray("-") << QByteArray("-") << QByteArray("it_IT.UTF-8") << en;
  QTest::newRow("LANGUAGE empty") << QByteArray("") << QByteArray("-") << QByteArray("-") << QByteArray("de_DE.UTF-8") << en;
  // The C library ignores LANGUAGE under the C locale.
  QTest::newRow("LANGUAGE=en under C") << QByteArray("en") << QByteArray("-") << QByteArray("-") << QByteArray("C") << it;
  QTest::newRow("LANGUAGE=en, nothing else") << QByteArray("en") << QByteArray("-") << QByteArray("-") << QByteArray("-") << it;
  QTest::newRow("LC_ALL over LANG") << QByteArray("-") << QByteArray("en_US.UTF-8") << QByteArray("-") << QByteArray("it_IT.UTF-8") << en;
  QTest::newRow("LC_ALL=C over LANG") << QByteArray("-") << QByteArray("C") << QByteArray("-") << QByteArray("de_DE.UTF-8") << it;
  QTest::newRow("LC_MESSAGES over LANG") << QByteArray("-") << QByteArray("-") << QByteArray("it_IT.UTF-8") << QByteArray("en_GB.UTF-8") << it;
  QTest::newRow("LC_ALL over LC_MESSAGES") << QByteArray("-") << QByteArray("de_DE") << QByteArray("it_IT") << QByteArray("-") << en;
  QTest::newRow("empty LC_ALL skipped") << QByteArray("-") << QByteArray("") << QByteArray("-") << QByteArray("en_GB.UTF-8") << en;
}

void TestCatalogue::resolution() {
  QFETCH(QByteArray, language);
  QFETCH(QByteArray, lcAll);
  QFETCH(QByteArray, lcMessages);
  QFETCH(QByteArray, lang);
  QFETCH(UiLanguage, expected);
  QCOMPARE(ResolveUiLanguage(Value(language), Value(lcAll), Value(lcMessages), Value(lang)), expected);
}

// The built English catalogue answers under a locale that is not generated,
// and numbers keep their point.
void TestCatalogue::catalogueFollowsTheChoice() {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANGUAGE");
  ::setenv("LANG", "de_DE.UTF-8", 1);
  SetUpCatalogue(PARLANDA_DIST_DIR "/");
  QCOMPARE(CurrentUiLanguage(), UiLanguage::English);
  QCOMPARE(QByteArray(Tr("%1 (vedi --help)")), QByteArray("%1 (see --help)"));
  QCOMPARE(QByteArray(Tr("un testo che il catalogo non ha")), QByteArray("un testo che il catalogo non ha"));
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", 1.5);
  QCOMPARE(QByteArray(number), QByteArray("1.5"));
}

void TestCatalogue::toolsGetTheUsersLanguageVariable() {
  ::setenv("LANGUAGE", "de:fr", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  SetUpCatalogue(PARLANDA_DIST_DIR "/");
  QCOMPARE(QByteArray(std::getenv("LANGUAGE")), QByteArray("en"));
  int found = 0;
  for (const std::string& entry : ChildEnvironment()) {
    if (entry.starts_with("LANGUAGE=")) {
      ++found;
      QCOMPARE(QByteArray::fromStdString(entry), QByteArray("LANGUAGE=de:fr"));
    }
  }
  QCOMPARE(found, 1);
  // A tool whose lines are read gets the program's own language instead.
  QStringList ours;
  for (const std::string& entry : ChildEnvironmentInOurLanguage())
    if (entry.starts_with("LANGUAGE=")) ours << QString::fromStdString(entry);
  QCOMPARE(ours, QStringList{"LANGUAGE=en"});
}

void TestCatalogue::fill_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("in order") << QByteArray("%1 in %2") << QByteArray("a in %1");
  QTest::newRow("reordered") << QByteArray("%2: %1") << QByteArray("%1: a");
  QTest::newRow("twice") << QByteArray("%1/%1") << QByteArray("a/a");
  QTest::newRow("no such value") << QByteArray("%3 %") << QByteArray("%3 %");
  QTest::newRow("percent sign kept") << QByteArray("100% %1") << QByteArray("100% a");
  // A value is never read again for placeholders of its own.
  QTest::newRow("value not rescanned") << QByteArray("%2") << QByteArray("%1");
}

void TestCatalogue::fill() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, expected);
  QCOMPARE(QByteArray::fromStdString(Fill(text.toStdString(), {"a", "%1"})), expected);
}

void TestCatalogue::fixed_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<int>("decimals");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("rounded") << 2.346 << 2 << QByteArray("2.35");
  QTest::newRow("padded") << 0.5 << 3 << QByteArray("0.500");
  QTest::newRow("negative") << -18.04 << 1 << QByteArray("-18.0");
  QTest::newRow("whole") << 12.6 << 0 << QByteArray("13");
  // Every digit of a value far beyond any level still fits.
  QTest::newRow("huge") << 1e100 << 1 << QByteArray::number(1e100, 'f', 1);
}

// A decimal point whatever the locale, as the reports' readers expect.
void TestCatalogue::fixed() {
  QFETCH(double, value);
  QFETCH(int, decimals);
  QFETCH(QByteArray, expected);
  const char* const commaLocales[] = {"it_IT.UTF-8", "de_DE.UTF-8", "C"};
  for (const char* locale : commaLocales) {
    if (!std::setlocale(LC_NUMERIC, locale)) continue;
    QCOMPARE(QByteArray::fromStdString(Fixed(value, decimals)), expected);
  }
  std::setlocale(LC_NUMERIC, "C");
}

// A program that leaves the set-up for the first use runs it once, before
// the first text is looked up; the texts before then were the earlier
// choice's (English, from the tests above).
void TestCatalogue::setUpWaitsForTheFirstText() {
  static int runs = 0;
  ::unsetenv("LANGUAGE");
  ::setenv("LANG", "it_IT.UTF-8", 1);
  SetUpCatalogueOnFirstUse([] {
    ++runs;
    SetUpCatalogue(PARLANDA_DIST_DIR "/");
  });
  QCOMPARE(runs, 0);
  QCOMPARE(QByteArray(Tr("%1 (vedi --help)")), QByteArray("%1 (vedi --help)"));
  QCOMPARE(runs, 1);
  QCOMPARE(CurrentUiLanguage(), UiLanguage::Italian);
  QCOMPARE(QByteArray(TrN("%1 flusso", "%1 flussi", 2)), QByteArray("%1 flussi"));
  QCOMPARE(runs, 1);
}

// The system's reasons in the program's language, whatever the C library's
// catalogue says; other values by number, with the C library's English words
// only in English.
void TestCatalogue::systemReasons_data() {
  QTest::addColumn<QByteArray>("lang");
  QTest::addColumn<int>("error");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray it = "it_IT.UTF-8", en = "de_DE.UTF-8";
  QTest::newRow("no such file, Italian") << it << ENOENT << QByteArray("il file o la cartella non esiste");
  QTest::newRow("no such file, English") << en << ENOENT << QByteArray("no such file or folder");
  QTest::newRow("read-only, Italian") << it << EROFS << QByteArray("il disco è in sola lettura");
  QTest::newRow("read-only, English") << en << EROFS << QByteArray("the disk is read-only");
  QTest::newRow("disk full, English") << en << ENOSPC << QByteArray("the disk is full");
  QTest::newRow("other, Italian") << it << ENOMSG << "errore di sistema " + QByteArray::number(ENOMSG);
  QTest::newRow("other, English") << en << ENOMSG
                                  << "system error " + QByteArray::number(ENOMSG) + " (No message of desired type)";
}

void TestCatalogue::systemReasons() {
  QFETCH(QByteArray, lang);
  QFETCH(int, error);
  QFETCH(QByteArray, expected);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANGUAGE");
  ::setenv("LANG", lang.constData(), 1);
  SetUpCatalogue(PARLANDA_DIST_DIR "/");
  QCOMPARE(QByteArray::fromStdString(SystemReason(error)), expected);
  // The same value as an error code of either category, and inside a
  // std::filesystem error with its path.
  QCOMPARE(QByteArray::fromStdString(SystemReason(std::error_code(error, std::generic_category()))), expected);
  QCOMPARE(QByteArray::fromStdString(SystemReason(std::error_code(error, std::system_category()))), expected);
  const std::filesystem::filesystem_error raised("copy", "/x/a.wav", std::error_code(error, std::generic_category()));
  QCOMPARE(QByteArray::fromStdString(ErrorText(raised)), "/x/a.wav: " + expected);
  // A reason another program wrote, in English or in this program's language.
  QCOMPARE(ErrnoOfText(std::strerror(error)), std::optional<int>(error));
  QCOMPARE(ErrnoOfText("No such file or directory"), std::optional<int>(ENOENT));
  QCOMPARE(ErrnoOfText("no reason of the C library"), std::optional<int>());
}

QTEST_APPLESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
