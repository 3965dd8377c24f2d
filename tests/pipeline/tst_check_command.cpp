// The check command of parlanda-cli and the create job's options for
// prepared copies, through the functions the front end calls.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <sstream>

#include "CheckCommand.h"
#include "PrepareArgs.h"
#include "RecordingFixtures.h"

using namespace fixture;

namespace {

// One run of the command. The exit codes expected below are 0 for a set without problems or for
// the help, 1 when a recording has a problem and 2 for a usage error.
struct Run {
  int code;
  QString out;
  QString err;
};

// RunCheck writes to the streams it is given, so no process is started and both outputs can be
// compared separately.
Run Check(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunCheck(args, out, err);
  return {code, QString::fromStdString(out.str()), QString::fromStdString(err.str())};
}

}  // namespace

// initTestCase builds two folders of recordings that the tests share and only read. A test that
// changed a file there would alter the counts expected by the others.
class TestCheckCommand : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void usageErrors_data();
  void usageErrors();
  void help();
  void cleanSetPasses();
  void textReport();
  void jsonReport();
  void phrasesInTheVoiceLanguage_data();
  void phrasesInTheVoiceLanguage();
  void jsonStrings_data();
  void jsonStrings();
  void prepareArgs_data();
  void prepareArgs();

 private:
  QTemporaryDir dir_;
  std::string clean_;  // 59 clean recordings, numbered
  // Recordings with problems, in a folder whose name needs escaping in JSON
  // and is not UTF-8.
  std::string faulty_;
};

void TestCheckCommand::initTestCase() {
  QVERIFY(dir_.isValid());
  clean_ = dir_.filePath("clean").toStdString();
  QVERIFY(std::filesystem::create_directory(clean_));
  // The fixture joins folder and file name directly, so the slash has to be passed along. `false`
  // selects the numbered names, so the two folders cover both naming schemes.
  QVERIFY(WriteCleanSet(clean_ + "/", false));

  // Quote, backslash, tab, newline and a byte that is not UTF-8.
  faulty_ = dir_.path().toStdString() + "/rec \"1\" \\ \t\n\xff";
  // The path is kept as raw bytes in a std::string from here on, because a QString would not carry
  // the \xff through.
  QVERIFY(std::filesystem::create_directory(faulty_));
  const std::string f = faulty_ + "/";
  // Starts from a complete clean set and then spoils positions 3, 7, 18, 42 and 50. The report
  // tests rely on these positions and on everything else staying clean.
  QVERIFY(WriteCleanSet(f));
  // This is 14 dB below the rest of the set, which makes it both too quiet in peak and off in
  // loudness: one recording with two problems.
  QVERIFY(WriteSound(f + WavName(3), kWav16, 22050, 1, {{1.0, Tone(22050, -30)}}));
  // Four times 55 characters make 220 bytes, so the file is reported as unreadable and not as
  // missing.
  QVERIFY(WriteBytes(f + WavName(7), QByteArray("not audio at all, but long enough to count as present. ").repeated(4)));
  QVERIFY(std::filesystem::remove(f + WavName(42)));
  QVERIFY(WriteClean(f + WavName(18), kWav16, 22050, 3));
  // Ten frames, 11025 to 11034, are raised to full scale. At 22050 Hz the first lies at exactly
  // 0.5 s, which gives the one clipping run and the time that both reports must show.
  QVERIFY(WriteSound(f + WavName(50), kWav16, 22050, 1, {{1.0, Tone(22050, -16)}},
                     [](int64_t frame, double v) { return frame >= 11025 && frame < 11035 ? 1.0 : v; }));
}

// QTemporaryDir cannot name the folder that is not UTF-8.
void TestCheckCommand::cleanupTestCase() { std::filesystem::remove_all(faulty_); }

// `line` is compared as the beginning of the message after "parlanda-cli: ", so some rows stop
// before the list of codes.
void TestCheckCommand::usageErrors_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("line");
  // A file that surely exists, which separates "not a folder" from "no such folder". Both get the
  // same message.
  const QString file = QStringLiteral(PARLANDA_SOURCE_DIR "/README.md");
  QTest::newRow("no folder") << QStringList() << "manca REGISTRAZIONI (vedi --help)";
  QTest::newRow("only --json") << QStringList{"--json"} << "manca REGISTRAZIONI (vedi --help)";
  QTest::newRow("two folders") << QStringList{"/tmp", "/tmp"} << "argomento inatteso /tmp (vedi --help)";
  QTest::newRow("unknown option") << QStringList{"--trim", "/tmp"} << "opzione sconosciuta --trim (vedi --help)";
  QTest::newRow("a file, not a folder") << QStringList{file} << file + ": REGISTRAZIONI non è una cartella (vedi --help)";
  QTest::newRow("no such folder") << QStringList{"/no/such/folder"} << "/no/such/folder: REGISTRAZIONI non è una cartella (vedi --help)";
  const QString codes = "(una tra it, en-metres, en-yards, de, fr, es, nl, pt)";
  QTest::newRow("voice language without its code")
      << QStringList{"/tmp", "--voice-language"} << "manca il valore dopo --voice-language (it, en-metres";
  // Plain "en" is refused because English needs its unit of length: only en-metres and en-yards
  // are codes.
  QTest::newRow("English without a unit")
      << QStringList{"--voice-language", "en", "/tmp"} << "lingua della voce sconosciuta \"en\" " + codes;
  QTest::newRow("code after =") << QStringList{"--voice-language=xx", "/tmp"} << "lingua della voce sconosciuta \"xx\"";
  // An empty text after "=" counts as a given but unknown code, unlike the option with nothing
  // after it, which reports a missing value.
  QTest::newRow("empty code after =") << QStringList{"--voice-language=", "/tmp"} << "lingua della voce sconosciuta \"\"";
  // The folder is not taken for the code.
  QTest::newRow("folder where the code goes") << QStringList{"--voice-language", "/tmp"}
                                              << "lingua della voce sconosciuta \"/tmp\"";
}

void TestCheckCommand::usageErrors() {
  QFETCH(QStringList, args);
  QFETCH(QString, line);
  std::vector<std::string> list;
  for (const QString& a : args) list.push_back(a.toStdString());
  const Run run = Check(list);
  QCOMPARE(run.code, 2);
  // A usage error leaves standard output empty, so a caller reading the report or its JSON gets
  // nothing half-written. The message is exactly one line: one line feed, at the very end.
  QCOMPARE(run.out, QString());
  QVERIFY2(run.err.startsWith("parlanda-cli: " + line), qPrintable(run.err));
  QCOMPARE(run.err.count('\n'), 1);
  QVERIFY(run.err.endsWith('\n'));
}

// Help that was asked for is a success: it goes to standard output with code 0, not to the error
// stream.
void TestCheckCommand::help() {
  const Run run = Check({"--help"});
  QCOMPARE(run.code, 0);
  QCOMPARE(run.err, QString());
  QVERIFY(run.out.startsWith("Uso: parlanda-cli check [--json] [--voice-language CODICE] [--quiet] REGISTRAZIONI\n"));
  QVERIFY(run.out.contains("--voice-language CODICE"));
  // Goes through the program's own table, so a language added there without a mention in the help
  // fails here.
  for (VoiceLanguage language : kVoiceLanguages)
    QVERIFY(run.out.contains(QString::fromStdString(std::string(VoiceLanguageCode(language)))));
  // The blanks around each name match it as an entry of the list, so a word such as "volume" in
  // running text is not enough.
  for (const char* name :
       {"mancante", "illeggibile", "frequenza bassa", "troppi canali", "distorta", "troppo bassa", "volume", "silenzio"})
    QVERIFY2(run.out.contains(QString("  %1 ").arg(name)), name);
  // The codes used in the JSON report for the same eight problems, in the same order as the names
  // above.
  for (const char* code : {"missing", "unreadable", "low-rate", "channels", "clipping", "quiet", "loudness", "silence"})
    QVERIFY2(run.out.contains(code), code);
  // The stated fallback for recordings too short for the gated measure.
  QVERIFY(run.out.contains("più corta di\n0,4 s"));
  QVERIFY(run.out.contains("file intero"));
}

void TestCheckCommand::cleanSetPasses() {
  const Run run = Check({clean_});
  QCOMPARE(run.code, 0);
  QCOMPARE(run.err, QString());
  QVERIFY2(run.out.contains("Serie: serie numerata (01.wav ... 59.wav)\n"), qPrintable(run.out));
  QCOMPARE(run.out.count(";  ok\n"), 59);
  // The pattern is tied to the end of the output: a blank line, then the summary as the last line.
  // The median is matched by form only, a negative number with one decimal.
  QVERIFY2(run.out.contains(QRegularExpression("\n\n59 registrazioni controllate: nessun problema; volume mediano "
                                               "-\\d+\\.\\d LUFS\n$")),
           qPrintable(run.out.right(200)));
  const Run json = Check({"--json", clean_});
  QCOMPARE(json.code, 0);
  const QJsonArray prompts = QJsonDocument::fromJson(json.out.toUtf8()).array();
  QCOMPARE(prompts.size(), 59);
  // The size check before this loop matters: with an empty array, as after a parse error, the loop
  // would pass without testing anything.
  for (const QJsonValue& p : prompts) QCOMPARE(p["problems"].toArray().size(), 0);
}

// Problems in recordings are a result, not an error: the code is 1, but everything is on standard
// output and the error stream stays empty.
void TestCheckCommand::textReport() {
  const Run run = Check({faulty_});
  QCOMPARE(run.code, 1);
  QCOMPARE(run.err, QString());
  const QString& out = run.out;
  // The named set is recognised although RbExit1.wav was removed, and is marked as incomplete.
  QVERIFY(out.contains("Serie: serie con i nomi (After.wav ... Yards.wav), incompleta"));
  QVERIFY2(out.contains(" 1  After.wav  «dopo»\n    1.00 s, 22050 Hz, 1 can.;  picco -16.0 dBFS;  "), qPrintable(out));
  QVERIFY(out.contains(" 3  80.wav  «ottanta»\n"));
  // Two problems switch the label to the plural "problemi" and are listed in a fixed order, peak
  // before loudness.
  QVERIFY2(out.contains(QRegularExpression(" 3  80.wav  «ottanta»\n    .*;  problemi: troppo bassa, volume\n")),
           qPrintable(out));
  // An unreadable file has no line of measures, only the problem. The reason in brackets is
  // matched loosely, so its wording is free to vary.
  QVERIFY(out.contains(QRegularExpression(" 7  400.wav  «quattrocento»\n    problema: illeggibile \\(.+\\)\n")));
  QVERIFY2(out.contains(QRegularExpression("18  3rdRight.wav  «.*»\n    1.00 s, 22050 Hz, 3 can.;.*;  problema: troppi "
                                           "canali \\(3\\)\n")),
           qPrintable(out));
  QVERIFY(out.contains("42  RbExit1.wav  «alla rotonda, prendi la prima uscita»\n    problema: mancante\n"));
  // The time is that of the first raised frame, 11025 / 22050 = 0.50 s, and the ten neighbouring
  // frames count as one stretch.
  QVERIFY2(out.contains(QRegularExpression("50  RoadEnd.wav  «alla fine della strada»\n    .*;  problema: distorta "
                                           "\\(1 tratto, il primo a 0.50 s\\)\n")),
           qPrintable(out));
  // The counts add up to six for five recordings, because 80.wav is counted under both "troppo
  // bassa" and "volume".
  QVERIFY2(out.contains("\n59 registrazioni controllate: 5 con problemi (mancante 1, illeggibile 1, troppi canali 1, "
                        "distorta 1, troppo bassa 1, volume 1); volume mediano "),
           qPrintable(out.right(300)));
}

void TestCheckCommand::jsonReport() {
  const Run run = Check({"--json", faulty_});
  QCOMPARE(run.code, 1);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
  QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
  const QJsonArray prompts = document.array();
  QCOMPARE(prompts.size(), 59);
  for (int k = 1; k <= 59; ++k) {
    const QJsonObject p = prompts[k - 1].toObject();
    // Each entry must carry every key, also where there is no value to give, so a reader can tell
    // null from a misspelt name.
    for (const char* key : {"position", "file", "path", "phrase", "format", "duration", "rate", "channels",
                            "peak_dbfs", "loudness_lufs", "loudness_method", "leading_silence",
                            "trailing_silence", "clipping_runs", "first_clip", "problems", "error"})
      QVERIFY2(p.contains(key), key);
    QCOMPARE(p["position"].toInt(), k);
    QCOMPARE(p["file"].toString(), QString::fromStdString(WavName(k)));
    QCOMPARE(p["phrase"].toString(), QString::fromStdString(PromptPhrase(k)));
  }
  // The folder's name comes back whole, its byte that is not UTF-8 replaced.
  QCOMPARE(prompts[0]["path"].toString(),
           dir_.path() + QString::fromUtf8("/rec \"1\" \\ \t\n\xef\xbf\xbd/After.wav"));

  // The array counts from 0 and the positions from 1, so the entry of prompt k is prompts[k - 1]:
  // 2, 6, 17, 41 and 49 below are the spoiled positions 3, 7, 18, 42 and 50.
  const QJsonObject clean = prompts[0].toObject();
  QCOMPARE(clean["rate"].toInt(), 22050);
  QCOMPARE(clean["channels"].toInt(), 1);
  QCOMPARE(clean["duration"].toDouble(), 1.0);
  // The sampled peak is not exactly -16 dBFS: samples need not fall on the crest of the sine, and
  // 16-bit rounding adds a little more.
  QVERIFY(qAbs(clean["peak_dbfs"].toDouble() + 16) < 0.05);
  QVERIFY(clean["loudness_lufs"].isDouble());
  QCOMPARE(clean["loudness_method"].toString(), "integrated");
  QCOMPARE(clean["problems"].toArray(), QJsonArray());
  QVERIFY(clean["first_clip"].isNull());
  QVERIFY(clean["error"].isNull());

  QCOMPARE(prompts[2]["problems"].toArray(), QJsonArray({"quiet", "loudness"}));
  const QJsonObject text = prompts[6].toObject();
  QCOMPARE(text["problems"].toArray(), QJsonArray({"unreadable"}));
  QVERIFY(!text["error"].toString().isEmpty());
  // isNull() is false for an absent key, which Qt reports as undefined, so this asks for an
  // explicit null.
  QVERIFY(text["rate"].isNull());
  QCOMPARE(prompts[17]["problems"].toArray(), QJsonArray({"channels"}));
  QCOMPARE(prompts[17]["channels"].toInt(), 3);
  const QJsonObject missing = prompts[41].toObject();
  QCOMPARE(missing["problems"].toArray(), QJsonArray({"missing"}));
  // A missing file is not a read error: `error` stays null and only the problem code tells, while
  // the unreadable file above has a text there.
  QVERIFY(missing["error"].isNull() && missing["duration"].isNull());
  const QJsonObject clipped = prompts[49].toObject();
  QCOMPARE(clipped["problems"].toArray(), QJsonArray({"clipping"}));
  QCOMPARE(clipped["clipping_runs"].toInt(), 1);
  QCOMPARE(clipped["first_clip"].toDouble(), 0.5);
}


// The phrases follow --voice-language, in both forms of the report; the
// measures and problems do not change with it.
void TestCheckCommand::phrasesInTheVoiceLanguage_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<QString>("first");    // position 1
  QTest::addColumn<QString>("unit");     // position 12
  QTest::addColumn<QString>("roadEnd");  // position 50
  QTest::newRow("default") << QStringList{} << "dopo" << "metri" << "alla fine della strada";
  QTest::newRow("it") << QStringList{"--voice-language", "it"} << "dopo" << "metri" << "alla fine della strada";
  QTest::newRow("en-yards") << QStringList{"--voice-language", "en-yards"} << "after" << "yards"
                            << "at the end of the road";
  // Covers two things at once: the code may follow "=" and its case does not matter.
  QTest::newRow("en-metres after =, upper case") << QStringList{"--voice-language=EN-METRES"} << "after" << "metres"
                                                 << "at the end of the road";
  // FOLDER is a placeholder that the test replaces with the real path, to put the folder in front
  // of the option. The path itself cannot stand in this table because its \xff would not survive
  // in a QString.
  QTest::newRow("de, after the folder") << QStringList{"FOLDER", "--voice-language", "de"} << "nach" << "Metern"
                                        << "am Ende der Straße";
  QTest::newRow("last one counts") << QStringList{"--voice-language", "de", "--voice-language", "pt"} << "depois de"
                                   << "metros" << "no fim da estrada";
}

void TestCheckCommand::phrasesInTheVoiceLanguage() {
  QFETCH(QStringList, options);
  QFETCH(QString, first);
  QFETCH(QString, unit);
  QFETCH(QString, roadEnd);
  std::vector<std::string> args;
  for (const QString& option : options) args.push_back(option == "FOLDER" ? faulty_ : option.toStdString());
  // Rows without the placeholder get the folder as the last argument.
  if (!options.contains("FOLDER")) args.push_back(faulty_);

  const Run text = Check(args);
  QCOMPARE(text.code, 1);
  QCOMPARE(text.err, QString());
  QVERIFY2(text.out.contains(" 1  After.wav  «" + first + "»\n"), qPrintable(text.out.left(400)));
  QVERIFY(text.out.contains("12  Meters.wav  «" + unit + "»\n"));
  // The phrase goes into the pattern unescaped, which works as long as no row's phrase holds a
  // character with a meaning in regular expressions.
  QVERIFY(text.out.contains(QRegularExpression("50  RoadEnd.wav  «" + roadEnd + "»\n    .*problema: distorta")));

  // Put at the front so that it cannot come between --voice-language and its value.
  args.insert(args.begin(), "--json");
  const Run json = Check(args);
  QCOMPARE(json.code, 1);
  const QJsonArray prompts = QJsonDocument::fromJson(json.out.toUtf8()).array();
  QCOMPARE(prompts.size(), 59);
  QCOMPARE(prompts[0]["phrase"].toString(), first);
  QCOMPARE(prompts[11]["phrase"].toString(), unit);
  QCOMPARE(prompts[49]["phrase"].toString(), roadEnd);
  QCOMPARE(prompts[49]["problems"].toArray(), QJsonArray({"clipping"}));
}

void TestCheckCommand::jsonStrings_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("plain") << QByteArray("After.wav") << "After.wav";
  QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << "a\"b\\c";
  QTest::newRow("control characters") << QByteArray("\b\f\n\r\t\x01\x1f\x7f", 8) << "\b\f\n\r\t\x01\x1f\x7f";
  // The explicit length 3 keeps the bytes after the NUL, and the expected text is put together
  // from single characters because a literal would end there.
  QTest::newRow("NUL") << QByteArray("a\0b", 3) << QString(QChar('a')) + QChar(0) + QChar('b');
  QTest::newRow("UTF-8 kept") << QByteArray("più «dopo» \xf0\x9f\x8e\xa4") << QString::fromUtf8("più «dopo» \xf0\x9f\x8e\xa4");
  // The literal is split because "\xffb" would be read as one longer hex escape.
  QTest::newRow("stray byte") << QByteArray("a\xff" "b") << QString::fromUtf8("a\xef\xbf\xbd" "b");
  QTest::newRow("cut sequence at the end") << QByteArray("a\xc3") << QString::fromUtf8("a\xef\xbf\xbd");
  // Each byte of an invalid sequence gets its own replacement character: two here, three for the
  // surrogate in the next row.
  QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd");
  QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

void TestCheckCommand::jsonStrings() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  const std::string json = JsonString(bytes.toStdString());
  QJsonParseError error{};
  // The string is wrapped in an array to make a full document for QJsonDocument. Reading it back
  // with Qt's parser tests the escaping without fixing which of several valid escapes is used.
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"), &error);
  QVERIFY2(error.error == QJsonParseError::NoError, json.c_str());
  QCOMPARE(document.array().at(0).toString(), text);
}

// Rows that expect an error fill the remaining columns with placeholders, since the test returns
// before it compares them.
void TestCheckCommand::prepareArgs_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("error");  // empty: accepted
  QTest::addColumn<bool>("trim");
  QTest::addColumn<bool>("normalize");
  QTest::addColumn<double>("target");
  QTest::addColumn<int>("notMine");  // arguments left to the caller
  QTest::newRow("none") << QStringList() << "" << false << false << -18.0 << 0;
  QTest::newRow("trim") << QStringList{"--trim"} << "" << true << false << -18.0 << 0;
  QTest::newRow("normalize, default target") << QStringList{"--normalize"} << "" << false << true << -18.0 << 0;
  QTest::newRow("all three") << QStringList{"--trim", "--normalize", "--target", "-23"} << "" << true << true << -23.0 << 0;
  // --target may come before --normalize, so whether the two belong together can only be judged
  // once all arguments have been seen.
  QTest::newRow("--target=, before --normalize")
      << QStringList{"--target=-16.5", "--normalize"} << "" << false << true << -16.5 << 0;
  // Both "--voice" and "Anna" come back as not recognised, hence 2: the option's value is left to
  // the caller as well.
  QTest::newRow("others left to the caller")
      << QStringList{"--voice", "Anna", "--trim"} << "" << true << false << -18.0 << 2;
  QTest::newRow("--target without value") << QStringList{"--normalize", "--target"}
                                          << "--target vuole un volume in LUFS" << false << false << 0.0 << 0;
  QTest::newRow("--target not a number") << QStringList{"--normalize", "--target", "loud"}
                                         << "--target dev'essere un volume in LUFS da -50 a 0, non \"loud\""
                                         << false << false << 0.0 << 0;
  // The whole text has to be a number. A parser that stopped at the first odd character would
  // accept this as -18.
  QTest::newRow("--target with trailing text") << QStringList{"--normalize", "--target=-18dB"}
                                               << "--target dev'essere un volume in LUFS da -50 a 0, non \"-18dB\""
                                               << false << false << 0.0 << 0;
  QTest::newRow("--target too low") << QStringList{"--normalize", "--target", "-60"}
                                    << "--target dev'essere un volume in LUFS da -50 a 0, non \"-60\""
                                    << false << false << 0.0 << 0;
  QTest::newRow("--target above 0") << QStringList{"--normalize", "--target", "+3"}
                                    << "--target dev'essere un volume in LUFS da -50 a 0, non \"+3\""
                                    << false << false << 0.0 << 0;
  // nan is neither below -50 nor above 0, so a range check written as those two comparisons would
  // let it through.
  QTest::newRow("--target nan") << QStringList{"--normalize", "--target", "nan"}
                                << "--target dev'essere un volume in LUFS da -50 a 0, non \"nan\""
                                << false << false << 0.0 << 0;
  QTest::newRow("--target without --normalize") << QStringList{"--trim", "--target", "-20"}
                                                << "--target vuole --normalize" << false << false << 0.0 << 0;
}

void TestCheckCommand::prepareArgs() {
  QFETCH(QStringList, args);
  QFETCH(QString, error);
  QFETCH(bool, trim);
  QFETCH(bool, normalize);
  QFETCH(double, target);
  QFETCH(int, notMine);
  std::vector<std::string> list;
  for (const QString& a : args) list.push_back(a.toStdString());

  // The loop a front end runs over its arguments.
  PrepareArgs prepare;
  std::string message;
  int left = 0;
  bool failed = false;
  // TakeOption works on the index as well as the list: in the row with all three options, "-23" is
  // consumed together with --target and not counted in `left`.
  for (std::size_t i = 0; i < list.size() && !failed; ++i) {
    switch (prepare.TakeOption(list, i, message)) {
      case PrepareArgs::Take::NotMine: ++left; break;
      case PrepareArgs::Take::Taken: break;
      case PrepareArgs::Take::Error: failed = true; break;
    }
  }
  // Finish makes the checks that need the whole command line, and is skipped after an error so
  // that the first message stands.
  if (!failed) failed = !prepare.Finish(message);
  QCOMPARE(QString::fromStdString(message), error);
  // Ties the two signals together: a failure must come with a message, and success must leave the
  // message empty.
  QCOMPARE(failed, !error.isEmpty());
  if (failed) return;
  QCOMPARE(left, notMine);
  QCOMPARE(prepare.options.trim, trim);
  QCOMPARE(prepare.options.normalize, normalize);
  QCOMPARE(prepare.options.targetLufs, target);
  QCOMPARE(prepare.Prepare(), trim || normalize);
}

QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_check_command.moc"
