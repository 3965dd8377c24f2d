// Sentences as a navigator builds them, the test drive's route, and the
// measures of the joins between prompts held in memory.
#include <QtTest>

#include <cmath>
#include <set>

#include "PromptReplace.h"
#include "PromptTable.h"
#include "Route.h"
#include "SentenceSound.h"

namespace {

// QCOMPARE on two QStringLists reports the first index that differs, so a failing sentence shows
// the prompt name that went wrong.
QStringList Names(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& n : names) list << QString::fromStdString(n);
  return list;
}

// Prompts are held as positions, not names. PromptPosition does the lookup, and the order of the
// names is the order of speech.
Sentence Of(const QStringList& names) {
  Sentence s;
  for (const QString& n : names) s.prompts.push_back(PromptPosition(n.toStdString()));
  return s;
}

// A tone of `seconds` at `peakDb`, with `leading` and `trailing` seconds of
// digital silence around it.
PromptAudio Tone(int rate, double seconds, double peakDb, double leading = 0, double trailing = 0) {
  PromptAudio audio;
  audio.available = true;
  // Decibels to linear peak: -16 dB gives 10^(-0.8), about 0.158, and -26 dB gives about 0.050.
  // Two tones that differ only in peakDb therefore differ in loudness by the same number of dB.
  const double amplitude = std::pow(10.0, peakDb / 20);
  // Rounded rather than truncated, so a product that lands a hair under a whole number does not
  // lose a frame.
  audio.samples.assign(static_cast<size_t>(std::llround(leading * rate)), 0.0f);
  const auto frames = std::llround(seconds * rate);
  for (long long f = 0; f < frames; ++f)
    audio.samples.push_back(static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * f / rate)));
  audio.samples.insert(audio.samples.end(), static_cast<size_t>(std::llround(trailing * rate)), 0.0f);
  // Measured last, once both silences are in place, because the measures have to describe the
  // complete prompt.
  MeasurePrompt(audio, rate);
  return audio;
}

// Tones and voice must share this rate, otherwise their frame counts would stand for different
// durations.
constexpr int kRate = 16000;

// Every prompt a clean 0.6 s tone; `changed` replaces one.
VoiceSound CleanVoice(int changed = 0, const PromptAudio& replacement = {}) {
  // Positions run from 1 to kPromptCount, which leaves 0 free to mean that nothing is changed. The
  // replacement is set after the loop so that it overrides the clean tone at its position.
  VoiceSound voice;
  voice.SetRate(kRate);
  for (int k = 1; k <= kPromptCount; ++k) voice.SetPrompt(k, Tone(kRate, 0.6, -16));
  if (changed) voice.SetPrompt(changed, replacement);
  return voice;
}

// "first+second" of every join with a problem along the whole route.
QStringList ProblemJoins(const VoiceSound& voice) {
  QStringList joins;
  for (const Sentence& s : DriveSentences())
    for (const Join& j : MeasureJoins(voice, s))
      if (j.Problem())
        joins << QString::fromStdString(PromptName(j.first) + "+" + PromptName(j.second));
  // The route can say the same pair more than once. Removing duplicates and sorting gives the same
  // form as JoinsWith, so the two lists can be compared directly.
  joins.removeDuplicates();
  joins.sort();
  return joins;
}

// Every join of the route that has `name` on the side asked for.
QStringList JoinsWith(const QString& name, bool asFirst, bool asSecond) {
  // Built from the route's sentences alone, without measuring anything, so it is an independent
  // expectation for ProblemJoins.
  QStringList joins;
  for (const Sentence& s : DriveSentences())
    for (size_t i = 0; i + 1 < s.prompts.size(); ++i) {
      const QString a = QString::fromStdString(PromptName(s.prompts[i]));
      const QString b = QString::fromStdString(PromptName(s.prompts[i + 1]));
      if ((asFirst && a == name) || (asSecond && b == name)) joins << a + "+" + b;
    }
  joins.removeDuplicates();
  joins.sort();
  return joins;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestSentences : public QObject {
  Q_OBJECT

 private slots:
  void announce_data() {
    // Each row streams its values in the order of these columns, and the types must match what
    // QFETCH asks for.
    QTest::addColumn<QString>("manoeuvre");
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("yards");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("expected");
    const QStringList none;
    QTest::newRow("far, with a more-ahead prompt") << "TurnLeft" << 1200 << false << "" << QStringList{"AhLeftTurn"};
    QTest::newRow("just beyond 800") << "MwExit" << 801 << false << "" << QStringList{"AhExit"};
    QTest::newRow("far ferry") << "TakeFerry" << 5000 << false << "" << QStringList{"AhFerry"};
    QTest::newRow("far, nothing to say ahead") << "Straight" << 1200 << false << "" << none;
    QTest::newRow("far roundabout says nothing") << "RbExit2" << 900 << false << "" << none;
    // From 50 to 800 inclusive the distance is spoken; 801 already takes the ahead form, or an
    // empty sentence where the manoeuvre has none.
    QTest::newRow("800 exactly") << "TurnLeft" << 800 << false << "" << QStringList{"After", "800", "Meters", "TurnLeft"};
    QTest::newRow("nearest below") << "KeepRight" << 430 << false << "" << QStringList{"After", "400", "Meters", "KeepRight"};
    QTest::newRow("nearest above") << "KeepRight" << 460 << false << "" << QStringList{"After", "500", "Meters", "KeepRight"};
    // 250 is 50 away from both 200 and 300, and a tie goes to the smaller number. The next row
    // checks the same with 65, which is 15 from 50 and from 80.
    QTest::newRow("tie between 200 and 300") << "TurnRight" << 250 << false << "" << QStringList{"After", "200", "Meters", "TurnRight"};
    QTest::newRow("tie between 50 and 80") << "SharpLeft" << 65 << false << "" << QStringList{"After", "50", "Meters", "SharpLeft"};
    QTest::newRow("95 is nearer 100") << "BearLeft" << 95 << false << "" << QStringList{"After", "100", "Meters", "BearLeft"};
    QTest::newRow("50 exactly") << "RbExit3" << 50 << false << "" << QStringList{"After", "50", "Meters", "RbExit3"};
    // 50 would be the nearest number, but below 50 the distance is dropped and the manoeuvre is
    // said by itself.
    QTest::newRow("at the manoeuvre") << "RbExit3" << 49 << false << "" << QStringList{"RbExit3"};
    // The distance is already in the unit asked for: 700 stays 700 and only the unit prompt
    // changes.
    QTest::newRow("yards") << "KeepLeft" << 700 << true << "" << QStringList{"After", "700", "Yards", "KeepLeft"};
    QTest::newRow("roundabout exit at a distance") << "RbExit6" << 300 << false << "" << QStringList{"After", "300", "Meters", "RbExit6"};
    QTest::newRow("arrival") << "Arrive" << 0 << false << "" << QStringList{"Arrive"};
    QTest::newRow("arrival ahead") << "Arrive" << 100 << true << "" << QStringList{"After", "100", "Yards", "Arrive"};
    QTest::newRow("then, at the manoeuvre") << "TurnLeft" << 0 << false << "BearRight" << QStringList{"TurnLeft", "Then", "BearRight"};
    QTest::newRow("then, at a distance") << "RoadEnd" << 200 << false << "TurnRight" << QStringList{"After", "200", "Meters", "RoadEnd", "Then", "TurnRight"};
    QTest::newRow("roundabouts in a row") << "RbExit1" << 0 << false << "RbExit3" << QStringList{"RbExit1", "Then", "RbExit3"};
  }
  void announce() {
    QFETCH(QString, manoeuvre);
    QFETCH(int, distance);
    QFETCH(bool, yards);
    QFETCH(QString, then);
    QFETCH(QStringList, expected);
    const std::string m = manoeuvre.toStdString();
    const std::string t = then.toStdString();
    const RouteStep step{m, distance, yards ? DistanceUnit::Yards : DistanceUnit::Meters, t};
    QCOMPARE(Names(StepSentence(step)), expected);
  }

  void routeSaysEveryPromptAndOnlyRealOnes() {
    std::set<int> used;
    const std::vector<Sentence> sentences = DriveSentences();
    QCOMPARE(sentences.size(), DriveRoute().size());  // every step says something
    for (const Sentence& s : sentences)
      for (const int k : s.prompts) {
        // Checked before the position is used any further; a failing QVERIFY leaves the slot at
        // once.
        QVERIFY(k >= 1 && k <= kPromptCount);
        used.insert(k);
      }
    QStringList unused;
    for (int k = 1; k <= kPromptCount; ++k)
      if (!used.count(k)) unused << QString::fromStdString(PromptName(k));
    QVERIFY2(unused.isEmpty(), qPrintable("never said: " + unused.join(' ')));
    // SentenceNames joins the prompt names, while SentenceWords gives the Italian words spoken for
    // the same positions.
    QCOMPARE(QString::fromStdString(SentenceNames(Of({"After", "200", "Meters", "TurnLeft"}))),
             QString("After 200 Meters TurnLeft"));
    QCOMPARE(QString::fromStdString(SentenceWords(Of({"After", "200", "Meters"}))),
             QString("dopo duecento metri"));
  }

  // After is at position 1 and 200 at position 5. With samples this short and an exact comparison,
  // a gap, fade or gain between prompts would show up, and After is said twice to check that a
  // prompt can be reused.
  void renderPutsPromptsBackToBack() {
    VoiceSound voice;
    voice.SetRate(kRate);
    PromptAudio a;
    a.available = true;
    a.samples = {0.1f, 0.2f};
    PromptAudio b;
    b.available = true;
    b.samples = {-0.5f};
    voice.SetPrompt(1, a);
    voice.SetPrompt(5, b);
    QCOMPARE(voice.Render(Of({"After", "200", "After"})), (std::vector<float>{0.1f, 0.2f, -0.5f, 0.1f, 0.2f}));
    // Meters was never set, so its position comes back. 0 can mean nothing is missing because
    // positions start at 1.
    QCOMPARE(voice.MissingIn(Of({"After", "200", "Meters"})), PromptPosition("Meters"));
    QCOMPARE(voice.MissingIn(Of({"After", "200"})), 0);
  }

  // The baseline for the tests below: with equal tones and no silence no join is reported, so a
  // problem found there comes from the one prompt they replace.
  void cleanVoiceHasNoProblemJoin() { QCOMPARE(ProblemJoins(CleanVoice()), QStringList()); }

  void quietPromptIsNamedAtEveryJoinNextToIt() {
    const int meters = PromptPosition("Meters");
    const VoiceSound voice = CleanVoice(meters, Tone(kRate, 0.6, -26));
    // A level step is heard on both sides, so joins into and out of Meters are expected.
    QCOMPARE(ProblemJoins(voice), JoinsWith("Meters", true, true));
    const std::vector<Join> joins = MeasureJoins(voice, Of({"After", "200", "Meters", "TurnLeft"}));
    // Four prompts make three joins. The check also stops the test before the indexing below if
    // the count is wrong.
    QCOMPARE(joins.size(), size_t(3));
    QVERIFY(!joins[0].Problem());
    QVERIFY(joins[1].loudnessProblem && !joins[1].silenceProblem);
    // The step is signed, second prompt relative to first: going from -16 dB to -26 dB gives about
    // -10 LU.
    QVERIFY(std::fabs(joins[1].stepLu + 10) < 0.2);
    QCOMPARE(QString::fromStdString(joins[1].advice),
             QString("Meters è 10 LU più basso di 200: registralo di nuovo o usa --normalize"));
    QCOMPARE(joins[1].blamed, meters);
    // The louder side of the step is still the quiet prompt's fault.
    QCOMPARE(joins[2].blamed, meters);
    QCOMPARE(QString::fromStdString(joins[2].advice),
             QString("Meters è 10 LU più basso di TurnLeft: registralo di nuovo o usa --normalize"));
  }

  void leadingSilenceIsNamedAtTheJoinsBeforeIt() {
    const int turnLeft = PromptPosition("TurnLeft");
    const VoiceSound voice = CleanVoice(turnLeft, Tone(kRate, 0.6, -16, 0.6));
    // Silence at the start of a prompt only falls between it and the one before, so only joins
    // with TurnLeft second are expected.
    QCOMPARE(ProblemJoins(voice), JoinsWith("TurnLeft", false, true));
    const std::vector<Join> joins = MeasureJoins(voice, Of({"Meters", "TurnLeft", "Then"}));
    QVERIFY(joins[0].silenceProblem && !joins[0].loudnessProblem);
    // 0.015 s is 240 frames at kRate, which leaves room for an imprecise detection of where the
    // tone begins.
    QVERIFY(std::fabs(joins[0].silence - 0.6) < 0.015);
    QCOMPARE(joins[0].blamed, turnLeft);
    QCOMPARE(QString::fromStdString(joins[0].advice),
             QString("TurnLeft ha 0.60 s di silenzio all'inizio, 0.60 s tra Meters e TurnLeft: "
                     "registralo di nuovo o usa --trim"));
    QVERIFY(!joins[1].Problem());
  }

  void limitsAreExclusive_data() {
    QTest::addColumn<double>("quieterDb");
    QTest::addColumn<double>("trailing");
    QTest::addColumn<bool>("loudness");
    QTest::addColumn<bool>("silence");
    // The rows bracket each limit: 3.5 LU and 0.30 s pass, 4.5 LU and 0.40 s are reported. The
    // last row checks that one problem does not hide the other.
    QTest::newRow("3.5 LU") << 3.5 << 0.0 << false << false;
    QTest::newRow("4.5 LU") << 4.5 << 0.0 << true << false;
    QTest::newRow("0.30 s") << 0.0 << 0.30 << false << false;
    QTest::newRow("0.40 s") << 0.0 << 0.40 << false << true;
    QTest::newRow("both") << 6.0 << 0.5 << true << true;
  }
  void limitsAreExclusive() {
    QFETCH(double, quieterDb);
    QFETCH(double, trailing);
    QFETCH(bool, loudness);
    QFETCH(bool, silence);
    const int after = PromptPosition("After");
    // The silence goes at the end of After because After is the first prompt of the join; 4.5 in
    // the table gives a peak of -20.5 dB.
    const VoiceSound voice = CleanVoice(after, Tone(kRate, 0.6, -16 - quieterDb, 0, trailing));
    const std::vector<Join> joins = MeasureJoins(voice, Of({"After", "100"}));
    QCOMPARE(joins[0].loudnessProblem, loudness);
    QCOMPARE(joins[0].silenceProblem, silence);
  }

  void resamplingKeepsTheLevel_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("up") << 16000 << 22050;
    // 44100 to 22000 is not a whole-number ratio, so dropping every second sample would not give
    // the right length.
    QTest::newRow("down") << 44100 << 22000;
    QTest::newRow("same") << 22000 << 22000;
  }
  void resamplingKeepsTheLevel() {
    QFETCH(int, from);
    QFETCH(int, to);
    const PromptAudio source = Tone(from, 1.0, -16);
    PromptAudio resampled;
    resampled.samples = Resample(source.samples, from, to);
    // The source lasts one second, so the expected frame count equals the target rate, give or
    // take one frame for rounding.
    QVERIFY(std::llabs(static_cast<long long>(resampled.samples.size()) - to) <= 1);
    // Resample returns bare samples, so the loudness has to be measured again, at the new rate.
    MeasurePrompt(resampled, to);
    QVERIFY2(std::fabs(resampled.loudness - source.loudness) < 0.1,
             qPrintable(QString("%1 LUFS became %2").arg(source.loudness).arg(resampled.loudness)));
  }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSentences)
#include "tst_sentences.moc"
