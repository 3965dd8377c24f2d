// parlanda-cli say and drive with the real decoder: a sentence from a pack
// is its prompts' decoded samples back to back; the test drive of a clean
// set reports nothing, and a quiet or late prompt exactly at the joins next
// to it; missing prompts skip their sentences; bad sources are usage errors.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sndfile.h>

#include "CliHarness.h"
#include "PromptReplace.h"
#include "RecordingFixtures.h"
#include "VoiceLanguage.h"

namespace {

// Half a second at this rate is a whole 11025 samples, so sentences made of these recordings have
// an exact expected length.
constexpr int kRate = 22050;

// Every prompt a 0.5 s tone of its own pitch at -16 dBFS; `changed` gets
// `pieces` instead.
bool WriteSet(const QString& folder, int changed = 0, const std::vector<fixture::Piece>& pieces = {}) {
  QDir().mkpath(folder);
  // Positions start at 1, which is why the default `changed` of 0 leaves the whole set clean.
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string path = (folder + "/" + QWav(k)).toStdString();
    // The pitch follows the position: Meters, at 12, is a 320 Hz tone. Neighbours differ by 10 Hz,
    // so a prompt played in another's place changes the samples even though length and level stay
    // the same.
    const std::vector<fixture::Piece> tone = {{0.5, fixture::Tone(kRate, -16, 200 + 10 * k)}};
    if (!fixture::WriteSound(path, fixture::kWav16, kRate, 1, k == changed ? pieces : tone)) return false;
  }
  return true;
}

// The 16-bit samples of a mono WAV.
QVector<short> Samples(const QString& path) {
  // libsndfile wants the format field zeroed before a file is opened for reading; the braces do
  // that.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
  // A file that cannot be opened gives an empty vector, not a test failure, so callers have to
  // compare sizes or check for emptiness themselves.
  if (!file) return {};
  // Sized in items, frames times channels, because sf_read_short counts items and not frames.
  QVector<short> samples(static_cast<qsizetype>(info.frames * info.channels));
  sf_read_short(file, samples.data(), samples.size());
  sf_close(file);
  return samples;
}

// "first+second" of every join the report names as a problem, sorted.
QStringList ProblemJoins(const QJsonObject& report) {
  QStringList joins;
  for (const QJsonValue& s : report["sentences"].toArray())
    for (const QJsonValue& j : s.toObject()["joins"].toArray())
      if (!j.toObject()["problem"].isNull())
        joins << j.toObject()["first"].toString() + "+" + j.toObject()["second"].toString();
  // The same pair of prompts can meet in several sentences of the route. Removing repeats and
  // sorting, as JoinsWith does too, lets the two lists be compared as sets.
  joins.removeDuplicates();
  joins.sort();
  return joins;
}

// Every join of the route with `name` first (`asFirst`) or second (`asSecond`).
QStringList JoinsWith(const QJsonObject& report, const QString& name, bool asFirst, bool asSecond) {
  // The expected joins are taken from the report itself, so the tests hold no copy of the route
  // and go on working if its sentences change.
  QStringList joins;
  for (const QJsonValue& s : report["sentences"].toArray())
    for (const QJsonValue& j : s.toObject()["joins"].toArray()) {
      const QString a = j.toObject()["first"].toString();
      const QString b = j.toObject()["second"].toString();
      // With `asFirst` false and `asSecond` true, only the joins leading into the prompt count;
      // with both true, those leading out of it count as well.
      if ((asFirst && a == name) || (asSecond && b == name)) joins << a + "+" + b;
    }
  joins.removeDuplicates();
  joins.sort();
  return joins;
}

}  // namespace

// Lets the enum be a column of a data table and be read back by QFETCH. It has to stand outside
// the unnamed namespace, since the macro specialises a template of Qt's.
Q_DECLARE_METATYPE(VoiceLanguage)

class TestCliDrive : public QObject {
  Q_OBJECT

  CliFolder cli_;
  // Shared by the whole run and removed with the test object. Files made by one test are still
  // there for the next, so outputs need names of their own unless a test means to meet an existing
  // file.
  QTemporaryDir work_;
  QString pack_;  // made from the set of tones

  QString Path(const QString& name) const { return work_.path() + "/" + name; }

  // Hands back the parsed report and, through `r`, the run itself. Output that is no JSON gives an
  // empty object, whose counts read as 0, so check the exit code before trusting a "no problems"
  // result.
  QJsonObject DriveJson(const QString& source, CliResult& r) {
    r = cli_.Run({"drive", "--json", source});
    return QJsonDocument::fromJson(r.out).object();
  }

 private slots:
  // Qt Test runs this once before the other slots, and runs none of them if it fails; they rely on
  // the clean set and on `pack_` being there.
  void initTestCase() {
    // These lines are read in English.
    CliFolder::English() = true;
    QVERIFY(cli_.isValid() && work_.isValid());
    QVERIFY(cli_.LinkRealTools());
    QVERIFY(WriteSet(Path("clean")));
    QDir().mkpath(Path("pack"));
    const CliResult r = cli_.Run({"create", "--voice", "Prova", "--device", "go", Path("clean"), Path("pack")});
    QVERIFY2(r.exitCode == 0, Describe(r));
    pack_ = Path("pack/data61.chk");
  }

  // Expected samples come from `extract --wav` on the same pack, so both sides have been through
  // the decoder and can be compared exactly. A gap, a fade or a changed order in the sentence
  // would show.
  void sayFromPackIsTheDecodedPromptsBackToBack() {
    QDir().mkpath(Path("decoded"));
    CliResult r = cli_.Run({"extract", "--wav", pack_, Path("decoded")});
    QVERIFY2(r.exitCode == 0, Describe(r));
    // By name, by position (@12 is Meters) and the same prompt twice.
    r = cli_.Run({"say", pack_, "After", "@12", "200", "After"});
    QVERIFY2(r.exitCode == 0, Describe(r));
    // Without --out the sound itself goes to standard output. It is saved to a file next because
    // Samples reads from a path.
    QVERIFY(r.out.startsWith("RIFF"));
    QVERIFY(CliFolder::WriteFile(Path("said.wav"), r.out));
    const QVector<short> said = Samples(Path("said.wav"));
    QVector<short> expected;
    for (const char* name : {"After", "Meters", "200", "After"})
      expected += Samples(Path("decoded/") + name + ".wav");
    QVERIFY(!expected.isEmpty());
    // Compared before the contents because a failure here prints both lengths, while the check
    // below can only say that the samples differ.
    QCOMPARE(said.size(), expected.size());
    QVERIFY(said == expected);
    QCOMPARE(cli_.ScratchNames(), QStringList());
  }

  void sayWritesAFileOnlyWithOverwriteOverAnExistingOne() {
    const QString out = Path("sentence.wav");
    CliFolder::WriteFile(out, "keep");
    CliResult r = cli_.Run({"say", "--out", out, Path("clean"), "Then"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("already exists"), Describe(r));
    // The refusal must come before the file is opened for writing: its old bytes have to be
    // intact, not merely the file present.
    QCOMPARE(CliFolder::ReadFile(out), QByteArray("keep"));
    r = cli_.Run({"say", "--overwrite", "--out", out, Path("clean"), "Then", "UTurn"});
    QVERIFY2(r.exitCode == 0, Describe(r));
    QVERIFY(r.out.contains(out.toUtf8()));
    // Two prompts of 11025 samples make 22050, so nothing is added between them.
    QCOMPARE(Samples(out).size(), 2 * qsizetype(kRate / 2));
    // A file the job reads is never written over.
    r = cli_.Run({"say", "--overwrite", "--out", Path("clean/Then.wav"), Path("clean"), "Then"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("never replaced"), Describe(r));
  }

  void driveOfACleanSetReportsNoProblem_data() {
    QTest::addColumn<bool>("fromPack");
    QTest::newRow("recordings") << false;
    QTest::newRow("pack") << true;
  }
  void driveOfACleanSetReportsNoProblem() {
    QFETCH(bool, fromPack);
    // One name for each row: without --overwrite the second row would be refused if it found the
    // first row's file.
    const QString wav = Path(fromPack ? "route-pack.wav" : "route-rec.wav");
    CliResult r = cli_.Run({"drive", "--out", wav, fromPack ? pack_ : Path("clean")});
    QVERIFY2(r.exitCode == 0, Describe(r));
    QVERIFY2(r.out.contains("no problems"), Describe(r));
    // The words are the interface's voice language, English here.
    QVERIFY(r.out.contains("After 800 Meters TurnRight  «after eight hundred metres turn right»"));
    // The sentences' prompts and 1.5 s between sentences.
    r = cli_.Run({"drive", "--json", fromPack ? pack_ : Path("clean")});
    const QJsonObject report = QJsonDocument::fromJson(r.out).object();
    const QJsonArray sentences = report["sentences"].toArray();
    QVERIFY(sentences.size() > 10);
    qsizetype prompts = 0;
    // A prompt counts once for each time it is spoken, since repeats take up time in the sound
    // too.
    for (const QJsonValue& s : sentences) prompts += s.toObject()["prompts"].toArray().size();
    // The rate comes from the report because the two sources differ: recordings keep their 22050,
    // the pack plays at 22000.
    const int rate = report["rate"].toInt();
    QCOMPARE(rate, fromPack ? 22000 : kRate);
    // At 22000 a prompt is 11000 samples and a pause 33000, so two sentences with seven prompts
    // between them would make 77000 + 33000 = 110000. There is one pause fewer than sentences. The
    // sum holds only if no sentence was skipped, which is checked below.
    const qsizetype expected = prompts * (rate / 2) + (sentences.size() - 1) * (rate * 3 / 2);
    // The slack of two samples a prompt lets a prompt end slightly off half a second, yet is far
    // too small to hide a lost prompt or pause.
    QVERIFY(std::llabs(Samples(wav).size() - expected) <= prompts * 2);
    QCOMPARE(report["problems"].toInt(), 0);
    QCOMPARE(report["skipped"].toInt(), 0);
  }

  // Each sentence's words are those of the voice language asked for; without
  // the option, those of the interface's language.
  void driveWordsFollowTheVoiceLanguage_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("englishInterface");
    QTest::addColumn<VoiceLanguage>("language");
    QTest::newRow("English interface, no option") << QStringList{} << true << VoiceLanguage::EnglishMetres;
    QTest::newRow("Italian interface, no option") << QStringList{} << false << VoiceLanguage::Italian;
    QTest::newRow("it") << QStringList{"--voice-language", "it"} << true << VoiceLanguage::Italian;
    QTest::newRow("=de") << QStringList{"--voice-language=de"} << true << VoiceLanguage::German;
    // The option has to win over the interface's language, so this row sets the two against each
    // other.
    QTest::newRow("en-yards, Italian interface") << QStringList{"--voice-language", "en-yards"} << false
                                                 << VoiceLanguage::EnglishYards;
  }
  void driveWordsFollowTheVoiceLanguage() {
    QFETCH(QStringList, options);
    QFETCH(bool, englishInterface);
    QFETCH(VoiceLanguage, language);
    CliFolder::English() = englishInterface;
    // A failed QVERIFY returns from the function at once, so only a guard is sure to put English
    // back for the tests that follow.
    const auto restore = qScopeGuard([] { CliFolder::English() = true; });
    const CliResult r = cli_.Run(QStringList{"drive", "--json"} + options + QStringList{pack_});
    QVERIFY2(r.exitCode == 0, Describe(r));
    const QJsonArray sentences = QJsonDocument::fromJson(r.out).object()["sentences"].toArray();
    QVERIFY(!sentences.isEmpty());
    for (const QJsonValue& sentence : sentences) {
      // Rebuilt from the sentence's own prompts: each name gives a position, the position a phrase
      // in the wanted language, and the phrases are joined by single spaces.
      QStringList expected;
      for (const QJsonValue& name : sentence.toObject()["prompts"].toArray())
        expected << QString::fromStdString(PromptPhrase(language, PromptPosition(name.toString().toStdString())));
      QCOMPARE(sentence.toObject()["words"].toString(), expected.join(' '));
    }
    // The text report says the same words.
    const CliResult text = cli_.Run(QStringList{"drive"} + options + QStringList{pack_});
    const QString first = sentences.first().toObject()["words"].toString();
    QVERIFY2(QString::fromUtf8(text.out).contains("«" + first + "»"), Describe(text));
  }

  void driveNamesExactlyTheJoinsNextToABadPrompt_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<double>("peakDb");
    QTest::addColumn<double>("leading");
    // A quiet prompt is heard against both its neighbours, so the joins on either side of it are
    // expected. Silence at its start only delays the join before it, where the prompt is second.
    QTest::addColumn<bool>("asFirst");
    QTest::addColumn<QString>("advice");
    // The clean tones peak at -16 dB, so -26 gives the 10 LU the advice must quote.
    QTest::newRow("10 dB quieter") << "Meters" << -26.0 << 0.0 << true << "Meters is 10 LU quieter than";
    QTest::newRow("0.6 s leading silence") << "TurnLeft" << -16.0 << 0.6 << false << "TurnLeft has 0.60 s of silence at its start";
  }
  void driveNamesExactlyTheJoinsNextToABadPrompt() {
    QFETCH(QString, prompt);
    QFETCH(double, peakDb);
    QFETCH(double, leading);
    QFETCH(bool, asFirst);
    QFETCH(QString, advice);
    const int k = PromptPosition(prompt.toStdString());
    // Named after the prompt, so the two rows never share a set.
    const QString folder = Path("bad-" + prompt);
    // The pitch is the one the prompt has in the clean set, leaving level or start as the only
    // difference. In the row with no leading silence the first piece has zero length.
    QVERIFY(WriteSet(folder, k, {{leading, fixture::Silence()}, {0.5, fixture::Tone(kRate, peakDb, 200 + 10 * k)}}));
    CliResult r;
    const QJsonObject report = DriveJson(folder, r);
    // Exit code 1 means that the drive ran and found something; 2 is kept for usage errors.
    QVERIFY2(r.exitCode == 1, Describe(r));
    const QStringList expected = JoinsWith(report, prompt, asFirst, true);
    // Without this, a prompt missing from the route would make both lists empty and the comparison
    // would pass with nothing tested.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ProblemJoins(report), expected);
    QVERIFY2(QString::fromUtf8(r.out).contains(advice), Describe(r));
    QCOMPARE(report["skipped"].toInt(), 0);
    // The text report says the same.
    r = cli_.Run({"drive", folder});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains("problem: " + advice.toUtf8()), Describe(r));
  }

  void missingPromptSkipsItsSentencesAndSayRefuses() {
    const QString folder = Path("without-yards");
    QVERIFY(WriteSet(folder));
    QVERIFY(QFile::remove(folder + "/Yards.wav"));
    CliResult r;
    const QJsonObject report = DriveJson(folder, r);
    QVERIFY2(r.exitCode == 1, Describe(r));
    int skipped = 0;
    for (const QJsonValue& v : report["sentences"].toArray()) {
      const QJsonObject s = v.toObject();
      const bool needsYards = s["prompts"].toArray().contains(QJsonValue("Yards"));
      // Checked in both directions: a sentence with Yards must be skipped, and one without it must
      // not be.
      QCOMPARE(s["skipped"].toBool(), needsYards);
      if (needsYards) {
        QCOMPARE(s["missing"].toString(), QString("Yards"));
        ++skipped;
      }
    }
    QVERIFY(skipped > 0);
    QCOMPARE(report["skipped"].toInt(), skipped);
    // A skipped sentence is counted apart from the problems, but it is enough to make the exit
    // code 1.
    QCOMPARE(report["problems"].toInt(), 0);

    r = cli_.Run({"say", "--out", Path("yards.wav"), folder, "After", "100", "Yards"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(": the voice lacks the prompt Yards ("), Describe(r));
    // The first two prompts are there, so this also shows that a sentence is not written up to the
    // missing one.
    QVERIFY(!QFile::exists(Path("yards.wav")));
  }

  void truncatedPackSkipsTheSentencesOfItsLastPrompt() {
    QByteArray bytes = CliFolder::ReadFile(pack_);
    bytes.chop(300);  // into the last stream, Yards
    QVERIFY(CliFolder::WriteFile(Path("cut.chk"), bytes));
    CliResult r;
    const QJsonObject report = DriveJson(Path("cut.chk"), r);
    QVERIFY2(r.exitCode == 1, Describe(r));
    QStringList missing;
    for (const QJsonValue& v : report["sentences"].toArray())
      if (v.toObject()["skipped"].toBool()) missing << v.toObject()["missing"].toString();
    missing.removeDuplicates();
    // Comparing with a list of one name asks for two things: some sentence was skipped, and no
    // prompt before the cut was lost.
    QCOMPARE(missing, QStringList{"Yards"});
    QCOMPARE(report["problems"].toInt(), 0);
  }

  void packWithoutAReadablePromptFails() {
    // Ogg's capture pattern, but no valid page.
    QVERIFY(CliFolder::WriteFile(Path("junk.chk"), "OggS" + QByteArray(4000, '\x01')));
    for (const QStringList& args : {QStringList{"drive", "--out", Path("junk.wav"), Path("junk.chk")},
                                    QStringList{"say", "--out", Path("junk.wav"), Path("junk.chk"), "After"}}) {
      const CliResult r = cli_.Run(args);
      // The job fails with 1, not 2: the file is taken for a pack and fails on its contents,
      // unlike the text file in badInputIsAUsageError.
      QCOMPARE(r.exitCode, 1);
      QVERIFY2(r.err.contains(": the voice has no readable prompt"), Describe(r));
      QVERIFY(!QFile::exists(Path("junk.wav")));
    }
  }

  void deviceVoiceIsASource() {
    QVERIFY(QDir().mkpath(Path("device/voices")));
    QVERIFY(QFile::copy(pack_, Path("device/voices/data61.chk")));
    CliResult r;
    // A number after the device's folder picks the voice: 61 stands for voices/data61.chk.
    const QJsonObject report = DriveJson(Path("device") + ":61", r);
    QVERIFY2(r.exitCode == 0, Describe(r));
    QCOMPARE(report["kind"].toString(), QString("device voice"));
    // The folder alone is not enough even with a single voice on the device; the message has to
    // list the numbers to choose from.
    r = cli_.Run({"drive", Path("device")});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(Path("device").toUtf8() + ":N (N: 61)"), Describe(r));
    r = cli_.Run({"drive", Path("device") + ":62"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("no voice 62"), Describe(r));
  }

  void badInputIsAUsageError_data() {
    // In these rows "@name" stands for a path in the work folder, which is not known until the
    // test runs.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    QTest::newRow("no such source") << QStringList{"drive", "nowhere"} << "nowhere: is neither";
    QTest::newRow("empty folder") << QStringList{"drive", "@empty"} << "is neither a recordings folder";
    QTest::newRow("not a pack") << QStringList{"say", "@text.chk", "After"} << "is not a pack";
    QTest::newRow("unknown prompt") << QStringList{"say", "@clean", "After", "Left"} << "unknown prompt \"Left\"";
    QTest::newRow("position out of range") << QStringList{"say", "@clean", "@60"} << "unknown prompt \"@60\"";
    QTest::newRow("no prompt") << QStringList{"say", "@clean"} << "missing PROMPT";
    QTest::newRow("two sources") << QStringList{"drive", "@clean", "@clean"} << "unexpected argument";
    QTest::newRow("unknown option") << QStringList{"drive", "--loud", "@clean"} << "unknown option --loud";
    QTest::newRow("unknown voice language") << QStringList{"drive", "--voice-language", "xx", "@clean"}
                                            << "unknown voice language \"xx\"";
    QTest::newRow("voice language without a code") << QStringList{"drive", "@clean", "--voice-language"}
                                                   << "missing value after --voice-language";
    QTest::newRow("voice language is drive's") << QStringList{"say", "--voice-language", "it", "@clean", "After"}
                                               << "unknown option --voice-language";
  }
  void badInputIsAUsageError() {
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    QDir().mkpath(Path("empty"));
    CliFolder::WriteFile(Path("text.chk"), "not a voice\n");
    // Longer than three characters tells a file from a position: "@clean" becomes a path, while
    // "@60" reaches the program as it is. A file name of one or two letters would be left alone
    // too.
    for (QString& a : args)
      if (a.startsWith('@') && a.size() > 3) a = Path(a.mid(1));
    const CliResult r = cli_.Run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(named.toUtf8()), Describe(r));
    // Errors belong on standard error alone, so that a caller who redirects the output never gets
    // a message in place of sound or JSON.
    QVERIFY(r.out.isEmpty());
  }

  void helpNamesBothJobs() {
    CliResult r = cli_.Run({"--help"});
    QVERIFY(r.out.contains("parlanda-cli say [--out FILE]") && r.out.contains("parlanda-cli drive [--out FILE]"));
    r = cli_.Run({"drive", "--help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("0.35 s"));
  }
};

// Supplies a main with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCliDrive)
#include "tst_cli_drive.moc"
