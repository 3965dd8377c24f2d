// The recordings of a voice: which set a folder holds, what each recording
// measures, the problems found, and the prepared copies staged for encoding.
#include <sndfile.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "RecordingFixtures.h"
#include "CreateJob.h"
#include "Recordings.h"
#include "Workspace.h"

using namespace fixture;

namespace {

std::string S(const QString& text) { return text.toStdString(); }

// Keeps the order of the problems, so a row with several codes also fixes the order in which the
// check reports them.
QStringList Codes(const std::vector<Problem>& problems) {
  QStringList codes;
  for (Problem p : problems) codes << ProblemCode(p);
  return codes;
}

// Format, rate and channels as libsndfile reads them; format 0 when unreadable.
SF_INFO Info(const std::string& path) {
  SF_INFO info{};
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
    sf_close(file);
  } else {
    // A failed open may already have filled in some fields, and clearing them all is what lets
    // callers rely on format 0.
    info = {};
  }
  return info;
}

// Hidden files are listed too, so a temporary file left behind under a dot name would make the
// comparisons fail.
QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

}  // namespace

// Tests the whole way from a folder of recordings to the staged copies. initTestCase fills one
// folder with faulty recordings and checks it once; problems() and measures() then only read that
// result, while the other tests build folders or samples of their own. QtTest runs initTestCase
// first and drops the rest if it fails, so the readers can count on a filled check. Each _data
// function feeds its rows to the slot of the same name.
class TestRecordings : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void findRecordingSet_data();
  void findRecordingSet();
  void unreadableRecording();
  void soundSpan_data();
  void soundSpan();
  void problems_data();
  void problems();
  void measures();
  void prepare_data();
  void prepare();
  void prepareRefusesWhatItCannotWrite();
  void prepareMono();
  void staging_data();
  void staging();

 private:
  // A named set with one recording of each kind of fault, checked once.
  QTemporaryDir mixed_;
  RecordingsCheck check_;
  // Positions count from 1 and the vector from 0; at() throws on a position outside the check
  // instead of reading past its end.
  const RecordingMeasure& At(int k) const { return check_.prompts.at(static_cast<size_t>(k - 1)).measure; }
};

// Starts from 59 clean recordings and then spoils positions 2 to 23, some only with a harmless
// variation. The other 37 stay clean, more than half of the set, which keeps the median loudness
// at that of a clean recording. The loudness rows of problems_data rest on that, so new faults
// must not use up this majority.
void TestRecordings::initTestCase() {
  QVERIFY(mixed_.isValid());
  const std::string dir = S(mixed_.path()) + "/";
  QVERIFY(WriteCleanSet(dir));
  const auto at = [&](int k) { return dir + WavName(k); };

  // Two samples at full scale (no run), three at minus full scale from 0.5 s
  // (a run), four at 0.9995 across the reader's first block of 16384 samples
  // (a run).
  const int rate = 22050;
  // At 22050 Hz the full-scale pair lies at frames 5512 and 5513, the negative run at 11025 to
  // 11027 and the last run at 16382 to 16385. Two of that last run fall on each side of frame
  // 16384, so it counts as a run only if the count carries over from one block to the next.
  QVERIFY(WriteSound(at(2), kWav16, rate, 1, {{1.0, Tone(rate, -16)}}, [rate](int64_t f, double v) {
    if (f >= rate / 4 && f < rate / 4 + 2) return 1.0;
    if (f >= rate / 2 && f < rate / 2 + 3) return -1.0;
    if (f >= 16382 && f < 16386) return 0.9995;
    return v;
  }));
  // 4.5 dB below the clean tone of -16 dBFS: enough to be called quiet, not enough to stand out
  // from the others in loudness.
  QVERIFY(WriteSound(at(3), kWav16, rate, 1, {{1.0, Tone(rate, -20.5)}}));
  QVERIFY(WriteSound(at(4), kWav16, rate, 1, {{2.0, Silence()}, {1.0, Tone(rate, -16)}}));
  QVERIFY(WriteClean(at(5), kWav16, 8000));
  QVERIFY(WriteClean(at(6), SF_FORMAT_WAV | SF_FORMAT_PCM_24));
  QVERIFY(WriteClean(at(7), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  QVERIFY(WriteClean(at(8), SF_FORMAT_WAVEX | SF_FORMAT_PCM_16));
  // 62 bytes three times make 186, over the 128 below which a file counts as missing, so this one
  // must come out as unreadable instead.
  QVERIFY(WriteBytes(at(9), QByteArray("This is not a recording, only some text in a file named .wav.\n").repeated(3)));
  QVERIFY(WriteBytes(at(10), TruncatedHeader()));
  QVERIFY(QFile::remove(QString::fromStdString(at(11))));
  // One byte short of the 128 that make a file count as there.
  QVERIFY(WriteBytes(at(12), QByteArray(127, 'x')));
  QVERIFY(WriteSound(at(13), kWav16, rate, 1, {{0.3, Tone(rate, -16)}}));
  QVERIFY(WriteSound(at(14), kWav16, rate, 1, {{1.0, Tone(rate, -3)}}));
  // The hiss is 44 dB below the tone, so it counts as silence, and 0.6 s of it is too long.
  // Position 16 holds the other side of the limit: 0.4 s ahead and 0.5 s after raise no problem.
  QVERIFY(WriteSound(at(15), kWav16, rate, 1, {{1.0, Tone(rate, -16)}, {0.6, Noise(-60)}}));
  QVERIFY(WriteSound(at(16), kWav16, rate, 1, {{0.4, Silence()}, {1.0, Tone(rate, -16)}, {0.5, Noise(-60)}}));
  QVERIFY(WriteSound(at(17), kWav16, rate, 1, {{1.0, Silence()}}));
  QVERIFY(WriteClean(at(18), kWav16, 44100, 2));
  // The noise is 38 dB below the tone, inside the 40 dB that still count as sound, so this second
  // is not leading silence.
  QVERIFY(WriteSound(at(19), kWav16, rate, 1, {{1.0, Noise(-54)}, {1.0, Tone(rate, -16)}}));
  // A clean voice recorded 40 dB too low, and hiss that never reaches -80 dBFS.
  QVERIFY(WriteSound(at(20), kWav16, rate, 1, {{1.0, Silence()}, {1.0, Tone(rate, -56)}, {0.3, Silence()}}));
  QVERIFY(WriteSound(at(21), kWav16, rate, 1, {{1.0, Noise(-85)}}));
  // More than two channels: the encoders mix down only stereo.
  QVERIFY(WriteClean(at(22), SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, rate, 6));
  QVERIFY(WriteClean(at(23), kWav16, rate, 3));

  // The set is looked up only now, with position 11 removed and 12 cut to 127 bytes, because the
  // lookup is what notes which files are there.
  check_ = CheckRecordings(FindRecordingSet(dir));
  QCOMPARE(check_.prompts.size(), size_t(kPromptCount));
}

// The rows fix how the set is chosen: a complete named set wins, then a complete numbered one, and
// with neither complete the one with more files. So 58 named against 30 numbered gives named, 10
// against 58 gives numbered, and an empty folder, a tie at 0, gives named.
void TestRecordings::findRecordingSet_data() {
  QTest::addColumn<int>("named");     // named recordings present, from position 1
  QTest::addColumn<int>("numbered");  // numbered recordings present, from position 1
  QTest::addColumn<int>("shortNamed");  // position of a named file of 127 bytes, or 0
  QTest::addColumn<bool>("useNamed");
  QTest::addColumn<bool>("namedComplete");
  QTest::addColumn<bool>("numberedComplete");
  // What the create command says the set lacks, below its warning.
  QTest::addColumn<QString>("missingLine");
  QTest::newRow("named only") << 59 << 0 << 0 << true << true << false << QString();
  QTest::newRow("numbered only") << 0 << 59 << 0 << false << false << true << QString();
  QTest::newRow("both complete: named") << 59 << 59 << 0 << true << true << true << QString();
  QTest::newRow("named one short, numbered complete") << 58 << 59 << 0 << false << false << true << QString();
  QTest::newRow("neither complete, more named")
      << 58 << 30 << 0 << true << false << false << "Manca Yards.wav";
  QTest::newRow("neither complete, more numbered")
      << 10 << 58 << 0 << false << false << false << "Manca 59.wav";
  QTest::newRow("a file of 127 bytes is missing")
      << 59 << 0 << 5 << true << false << false << "Manca 200.wav (meno di 128 byte)";
  // Twelve missing names are still written out in full, while the nineteen of the next row are cut
  // to ten names and a count of the other 9.
  QTest::newRow("twelve missing: all named")
      << 47 << 0 << 0 << true << false << false
      << "Mancano 12 file: RbLeft.wav, RbRight.wav, RoadEnd.wav, SharpLeft.wav, SharpRight.wav, "
         "Straight.wav, TakeFerry.wav, Then.wav, TryUTurn.wav, TurnLeft.wav, UTurn.wav, Yards.wav";
  QTest::newRow("nineteen missing: the first ten named")
      << 40 << 0 << 0 << true << false << false
      << "Mancano 19 file: RbCross.wav, RbExit1.wav, RbExit2.wav, RbExit3.wav, RbExit4.wav, "
         "RbExit5.wav, RbExit6.wav, RbLeft.wav, RbRight.wav, RoadEnd.wav e altri 9";
  QTest::newRow("empty folder: named")
      << 0 << 0 << 0 << true << false << false
      << "La cartella non contiene nessuna delle 59 registrazioni (After.wav ... Yards.wav, o 01.wav ... 59.wav)";
}

// Builds the folder a row describes and checks the choice, the path and state of every position,
// and the line shown for what is missing.
void TestRecordings::findRecordingSet() {
  QFETCH(int, named);
  QFETCH(int, numbered);
  QFETCH(int, shortNamed);
  QFETCH(bool, useNamed);
  QFETCH(bool, namedComplete);
  QFETCH(bool, numberedComplete);
  QFETCH(QString, missingLine);
  QTemporaryDir dir;
  const std::string folder = S(dir.path());  // without the final '/'
  // 128 zero bytes are enough for a file to be present: the lookup goes by size and does not read
  // the sound, so no real recordings are needed here.
  for (int k = 1; k <= named; ++k)
    QVERIFY(WriteBytes(folder + "/" + WavName(k), QByteArray(k == shortNamed ? 127 : 128, '\0')));
  // The numbered 50.wav is the named 50.wav: with named files present it is there already.
  for (int k = 1; k <= numbered; ++k)
    if (!QFile::exists(QString::fromStdString(folder + "/" + NumberedName(k))))
      QVERIFY(WriteBytes(folder + "/" + NumberedName(k), QByteArray(128, '\0')));

  const RecordingSet set = FindRecordingSet(folder);
  QCOMPARE(set.folder, folder + "/");
  QCOMPARE(set.scheme == RecordingScheme::Named, useNamed);
  QCOMPARE(set.namedComplete, namedComplete);
  QCOMPARE(set.numberedComplete, numberedComplete);
  // Missing positions are checked as well, since a path is filled in for them too, under the name
  // the chosen set would use.
  for (int k = 1; k <= kPromptCount; ++k) {
    QCOMPARE(set.paths[k - 1], folder + "/" + (useNamed ? WavName(k) : NumberedName(k)));
    // QFileInfo gives size 0 for a file that does not exist, so this one test covers both the
    // absent files and the one of 127 bytes.
    const bool there = QFileInfo(QString::fromStdString(set.paths[k - 1])).size() >= 128;
    QCOMPARE(set.states[k - 1], there ? RecordingState::Present : RecordingState::Missing);
  }
  QVERIFY(set.unreadablePath.empty());
  QCOMPARE(QString::fromStdString(MissingRecordingsLine(set)), missingLine);
}

// A file that is there but cannot be opened (a socket, which not even root
// may open) counts as there, so the set stays complete; the first such file,
// the numbered set before the named one, is kept with its reason, and the
// create run's finder raises it.
void TestRecordings::unreadableRecording() {
  QTemporaryDir dir;
  const std::string folder = S(dir.path()) + "/";
  QVERIFY(WriteCleanSet(folder));
  // Puts a socket in place of the file at the path. The path has to fit in sun_path, 108 bytes on
  // Linux, because snprintf cuts a longer one.
  auto socketAt = [](const std::string& path) {
    // bind fails with "address in use" on a path that exists, so the recording has to go first.
    QFile::remove(QString::fromStdString(path));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closing the descriptor does not remove the socket's entry from the folder, and that entry is
    // what the lookup has to meet.
    if (fd >= 0) ::close(fd);
    return bound;
  };
  QVERIFY(socketAt(folder + WavName(7)));
  QVERIFY(socketAt(folder + NumberedName(3)));

  const RecordingSet set = FindRecordingSet(folder);
  QCOMPARE(set.scheme, RecordingScheme::Named);
  QVERIFY(set.Complete());
  // The states belong to the chosen named set, with position 7 at index 6. The unreadable path
  // below comes from the numbered set, which was not chosen: the two fields need not speak of the
  // same set.
  QCOMPARE(set.states[6], RecordingState::Unreadable);
  QCOMPARE(set.states[7], RecordingState::Present);
  QCOMPARE(set.unreadablePath, folder + NumberedName(3));
  QVERIFY(!set.unreadableReason.empty());
  try {
    FindRecordings(folder);
    QFAIL("no FileError");
  } catch (const FileError& error) {
    QCOMPARE(std::string(error.what()), set.unreadableReason);
  }
}

// The silence rule on samples in memory, at 1000 Hz (windows of 10 frames).
// Each recording is runs of a steady level; the span is where the sound lies.
using Runs = QList<QPair<int, double>>;  // frames, level (full scale 1.0)
// Sound is what lies within 40 dB of the recording's peak and also above -80 dBFS, decided for
// whole windows. The rows take each limit from both sides and then the edges: no frames, two
// channels, a short last window.
void TestRecordings::soundSpan_data() {
  QTest::addColumn<Runs>("left");
  QTest::addColumn<Runs>("right");  // empty: a mono recording
  QTest::addColumn<int>("block");   // frames fed at a time
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("end");     // start == end: empty
  const double peak = 0.5;
  // With a peak of 0.5 the 40 dB limit lies at 0.005. This level is about 0.0056, just above it,
  // and the next one about 0.0045, just below.
  const double below39 = peak * std::pow(10.0, -39.0 / 20);
  const double below41 = peak * std::pow(10.0, -41.0 / 20);
  QTest::newRow("silence, sound, silence") << Runs{{50, 0}, {30, peak}, {20, 0}} << Runs{} << 1000 << 50 << 80;
  QTest::newRow("39 dB below the peak is sound")
      << Runs{{20, below39}, {30, peak}, {20, below39}} << Runs{} << 1000 << 0 << 70;
  QTest::newRow("41 dB below the peak is silence")
      << Runs{{20, below41}, {30, peak}, {20, below41}} << Runs{} << 1000 << 20 << 50;
  // Blocks of 7 do not line up with windows of 10, so a window begun in one call has to be
  // finished in the next; the result must be that of the row before.
  QTest::newRow("fed 7 frames at a time")
      << Runs{{20, below41}, {30, peak}, {20, below41}} << Runs{} << 7 << 20 << 50;
  // Until the peak arrives, 0.004 is the loudest level heard and would pass as sound. The peak of
  // 0.5 lifts the limit to 0.005 and turns it into silence, so the start cannot be settled while
  // samples are still coming.
  QTest::newRow("a louder part later makes the quiet start silence")
      << Runs{{30, 0.004}, {20, 0.001}, {30, peak}, {20, 0.004}} << Runs{} << 1000 << 50 << 80;
  // 0.01 lies above the limit of 0.005 and 0.004 below it, so the sound ends at frame 50, after
  // the second run.
  QTest::newRow("the louder part first, quieter sound after stays sound")
      << Runs{{30, peak}, {20, 0.01}, {30, 0.004}, {20, 0}} << Runs{} << 1000 << 0 << 50;
  QTest::newRow("quiet but clean: -56 dBFS") << Runs{{40, 0}, {30, 0.0016}, {30, 0}} << Runs{} << 1000 << 40 << 70;
  // The fixed floor decides here. 40 dB below a peak of 0.001 would be 0.00001, and 0.00005 would
  // pass as sound, but -80 dBFS is 0.0001 and so it stays silence.
  QTest::newRow("26 dB below a -60 dBFS peak, but under -80 dBFS")
      << Runs{{40, 0.00005}, {30, 0.001}, {30, 0.00005}} << Runs{} << 1000 << 40 << 70;
  QTest::newRow("nothing above -80 dBFS: empty") << Runs{{100, 0.00009}} << Runs{} << 1000 << 0 << 0;
  QTest::newRow("digital silence: empty") << Runs{{100, 0}} << Runs{} << 1000 << 0 << 0;
  QTest::newRow("no frames: empty") << Runs{} << Runs{} << 1000 << 0 << 0;
  // One channel is enough to make a window sound: the left is silent throughout, and the span is
  // that of the right.
  QTest::newRow("sound in one channel of two")
      << Runs{{100, 0}} << Runs{{30, 0}, {20, peak}, {50, 0}} << 1000 << 30 << 50;
  // The end is 105, where the recording stops, and not 110, where a full window would have.
  QTest::newRow("sound in a last window of 5 frames")
      << Runs{{100, 0}, {5, peak}} << Runs{} << 1000 << 100 << 105;
  // The sound fills frames 45 to 54 and so touches the windows 40 to 49 and 50 to 59; the span
  // takes in both, from 40 to 60.
  QTest::newRow("sound across two windows counts both whole")
      << Runs{{45, 0}, {10, peak}, {45, 0}} << Runs{} << 1000 << 40 << 60;
}

// Feeds the same samples to the finder block by block and to FindSound in one go; the two must
// agree whatever the block size.
void TestRecordings::soundSpan() {
  QFETCH(Runs, left);
  QFETCH(Runs, right);
  QFETCH(int, block);
  QFETCH(int, start);
  QFETCH(int, end);
  auto expand = [](const Runs& runs) {
    std::vector<float> samples;
    for (const auto& [frames, level] : runs) samples.insert(samples.end(), size_t(frames), float(level));
    return samples;
  };
  const std::vector<float> l = expand(left);
  // A stereo row must give both channels the same number of frames; at() below throws if the right
  // one is shorter.
  const std::vector<float> r = expand(right);
  const int channels = right.isEmpty() ? 1 : 2;
  std::vector<float> samples;
  for (size_t f = 0; f < l.size(); ++f) {
    samples.push_back(l[f]);
    if (channels == 2) samples.push_back(r.at(f));
  }
  const auto frames = static_cast<int64_t>(l.size());

  SoundFinder finder(1000, channels);
  // Positions and counts are in frames, while the sample pointer moves by frames times channels.
  // The last block is cut to what is left, and with no frames at all the loop is skipped and
  // Span() is asked of a finder that was fed nothing.
  for (int64_t at = 0; at < frames; at += block)
    finder.Add(samples.data() + at * channels, std::min<int64_t>(block, frames - at));
  const SoundSpan span = finder.Span();
  const SoundSpan whole = FindSound(samples.data(), frames, 1000, channels);
  QCOMPARE(span.Empty(), start == end);
  // For a recording without sound the row states only that the span is empty, not which start and
  // end it carries.
  if (start != end) {
    QCOMPARE(span.start, int64_t(start));
    QCOMPARE(span.end, int64_t(end));
  }
  QCOMPARE(whole.start, span.start);
  QCOMPARE(whole.end, span.end);
}

// Ties the recordings written in initTestCase to the codes expected for them. The codes are
// compared as a list, so their order counts: quiet comes before loudness, and loudness before
// silence.
void TestRecordings::problems_data() {
  QTest::addColumn<int>("position");
  QTest::addColumn<QStringList>("codes");
  QTest::newRow("clean") << 1 << QStringList();
  QTest::newRow("clipped") << 2 << QStringList{"clipping"};
  QTest::newRow("quiet, -20.5 dBFS") << 3 << QStringList{"quiet"};
  QTest::newRow("2 s of silence ahead") << 4 << QStringList{"silence"};
  QTest::newRow("8000 Hz") << 5 << QStringList{"low-rate"};
  QTest::newRow("24-bit") << 6 << QStringList();
  QTest::newRow("float") << 7 << QStringList();
  QTest::newRow("extensible header") << 8 << QStringList();
  QTest::newRow("text named .wav") << 9 << QStringList{"unreadable"};
  QTest::newRow("truncated header") << 10 << QStringList{"unreadable"};
  QTest::newRow("no file") << 11 << QStringList{"missing"};
  QTest::newRow("127 bytes") << 12 << QStringList{"missing"};
  QTest::newRow("0.3 s, shorter than a gating block") << 13 << QStringList();
  // The tone is at -3 dBFS against -16 for the clean ones, hence 13 LU.
  QTest::newRow("13 LU above the others") << 14 << QStringList{"loudness"};
  QTest::newRow("0.6 s of hiss at -60 dBFS after") << 15 << QStringList{"silence"};
  QTest::newRow("0.4 s silence ahead, 0.5 s hiss after") << 16 << QStringList();
  QTest::newRow("digital silence") << 17 << QStringList{"quiet", "loudness", "silence"};
  QTest::newRow("stereo 44100 Hz") << 18 << QStringList();
  QTest::newRow("1 s of noise 38 dB below the peak ahead") << 19 << QStringList();
  QTest::newRow("40 dB too quiet, 1 s of silence ahead") << 20 << QStringList{"quiet", "loudness", "silence"};
  QTest::newRow("hiss below -80 dBFS only") << 21 << QStringList{"quiet", "loudness", "silence"};
  // Six channels of the tone weigh far more than one in the loudness measure.
  QTest::newRow("six channels") << 22 << QStringList{"channels", "loudness"};
  QTest::newRow("three channels") << 23 << QStringList{"channels"};
  QTest::newRow("clean, last") << 59 << QStringList();
}

void TestRecordings::problems() {
  QFETCH(int, position);
  QFETCH(QStringList, codes);
  const PromptCheck& prompt = check_.prompts.at(static_cast<size_t>(position - 1));
  QCOMPARE(prompt.position, position);
  QCOMPARE(Codes(prompt.problems), codes);
}

void TestRecordings::measures() {
  QCOMPARE(check_.set.scheme, RecordingScheme::Named);
  QVERIFY(!check_.set.Complete());
  // The number of rows in problems_data with at least one code. A fault added in initTestCase has
  // to be counted here as well.
  QCOMPARE(check_.WithProblems(), 15);
  // What create says when it refuses them: the ones of more than two channels, stereo (18) not.
  QCOMPARE(TooManyChannelsLine(check_.set), std::string("AhFerry.wav (6 canali), AhKeepLeft.wav (3 canali)"));

  const RecordingMeasure& clean = At(1);
  QVERIFY(clean.readable);
  QCOMPARE(clean.rate, 22050);
  QCOMPARE(clean.channels, 1);
  QCOMPARE(clean.frames, int64_t(22050));
  QCOMPARE(clean.duration, 1.0);
  QVERIFY2(std::fabs(clean.peakDbfs + 16) < 0.05, qPrintable(QString::number(clean.peakDbfs)));
  QCOMPARE(clean.loudnessMethod, LoudnessMethod::Integrated);
  QCOMPARE(clean.leadingSilence, 0.0);
  QCOMPARE(clean.trailingSilence, 0.0);
  QCOMPARE(clean.clippingRuns, int64_t(0));
  // Holds because most of the set is the clean recording or close to it in loudness.
  QVERIFY(std::fabs(check_.medianLoudness - clean.loudnessLufs) < 0.1);

  QCOMPARE(At(2).clippingRuns, int64_t(2));
  // The run at frame 11025 starts at exactly 0.5 s. Had the two samples at frame 5512 counted as a
  // run, the first clip would be at 0.25 s.
  QVERIFY(std::fabs(At(2).firstClip - 0.5) < 1.0 / 22050);
  QVERIFY(At(2).peakDbfs > -0.01);

  // Silence is measured in whole windows of 220 frames, just under 10 ms, so it can miss the true
  // length by up to one window; 0.011 s leaves room for that.
  QVERIFY(std::fabs(At(4).leadingSilence - 2.0) < 0.011);
  QCOMPARE(At(4).trailingSilence, 0.0);
  QVERIFY(std::fabs(At(15).trailingSilence - 0.6) < 0.011);
  QCOMPARE(At(15).leadingSilence, 0.0);
  QCOMPARE(At(19).leadingSilence, 0.0);  // noise within 40 dB of the peak is not silence
  // A quiet recording has its sound found as a loud one has.
  QVERIFY(std::fabs(At(20).leadingSilence - 1.0) < 0.011);
  QVERIFY(std::fabs(At(20).trailingSilence - 0.3) < 0.011);
  // Whole windows of 220 frames: the ones where the tone starts and ends count whole.
  QCOMPARE(At(20).sound.start, int64_t(22050 / 220 * 220));
  QCOMPARE(At(20).sound.end, int64_t((2 * 22050 / 220 + 1) * 220));
  QVERIFY(At(20).peakDbfs < -55.9 && At(20).peakDbfs > -56.1);
  // With no sound the whole second counts as silence at both ends, so the two figures may add up
  // to more than the duration.
  for (int k : {17, 21}) {
    QVERIFY2(At(k).sound.Empty(), qPrintable(QString::number(k)));
    QCOMPARE(At(k).leadingSilence, 1.0);
    QCOMPARE(At(k).trailingSilence, 1.0);
  }

  QCOMPARE(At(5).rate, 8000);
  QCOMPARE(At(18).rate, 44100);
  QCOMPARE(At(18).channels, 2);
  QVERIFY(QString::fromStdString(At(6).format).contains("24 bit"));
  QVERIFY(QString::fromStdString(At(7).format).contains("float", Qt::CaseInsensitive));
  QVERIFY(QString::fromStdString(At(8).format).contains("WAVEX"));
  // The same tone at -16 dBFS gives the same peak whatever the sample format it was stored in.
  for (int k : {6, 7, 8}) QVERIFY(std::fabs(At(k).peakDbfs + 16) < 0.05);

  // Too short for the gated measure: one block over the whole file, which
  // for a steady tone gives the same as the gated measure of a long one.
  QCOMPARE(At(13).loudnessMethod, LoudnessMethod::WholeFile);
  QVERIFY2(std::fabs(At(13).loudnessLufs - clean.loudnessLufs) < 0.5,
           qPrintable(QString("%1 vs %2").arg(At(13).loudnessLufs).arg(clean.loudnessLufs)));

  // Digital silence has no level in decibels, so the measure is minus infinity; isinf alone would
  // also accept plus infinity, hence the sign.
  QVERIFY(std::isinf(At(17).peakDbfs) && At(17).peakDbfs < 0);
  QVERIFY(std::isinf(At(17).loudnessLufs) && At(17).loudnessLufs < 0);
  QCOMPARE(At(17).leadingSilence, 1.0);
  QCOMPARE(At(17).trailingSilence, 1.0);

  // Present and readable are separate answers: these two files are large enough to be there but
  // cannot be decoded, and they must carry a reason.
  for (int k : {9, 10}) {
    QVERIFY(At(k).present);
    QVERIFY(!At(k).readable);
    QVERIFY2(!At(k).error.empty(), qPrintable(QString::number(k)));
  }
  QVERIFY(!At(11).present);
  QVERIFY(!At(12).present);
}

// Each row: a recording, what is asked, and how long the copy must be
// (negative: as long as the recording). A copy brought to the target is
// within 0.5 LU of it unless the -1 dBFS ceiling held it back (`limited`).
void TestRecordings::prepare_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("channels");
  QTest::addColumn<double>("silenceBefore");
  QTest::addColumn<double>("tone");  // seconds
  QTest::addColumn<double>("toneDb");
  QTest::addColumn<double>("silenceAfter");
  QTest::addColumn<double>("hissDb");  // the "silence" is hiss of this level; 0: digital silence
  QTest::addColumn<bool>("clicks");    // single samples at -2 dBFS in the tone
  QTest::addColumn<bool>("trim");
  QTest::addColumn<bool>("normalize");
  QTest::addColumn<double>("target");
  QTest::addColumn<double>("seconds");
  QTest::addColumn<bool>("limited");

  const int pcm24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  const int flt = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  // The trimmed length is the tone plus 0.1 s of silence kept at each end: 1.0 + 0.2 = 1.2 s here,
  // 1.5 + 0.2 = 1.7 s for the stereo row. Where less than 0.1 s was there, just that is kept, as
  // in the row that gives 0.05 + 1.0 = 1.05 s.
  QTest::newRow("trim+normalize, 2 s of silence ahead")
      << kWav16 << 22050 << 1 << 2.0 << 1.0 << -16.0 << 1.0 << 0.0 << false << true << true << -18.0 << 1.2 << false;
  // This hiss is above -80 dBFS but 46 dB below the voice, so the distance to the peak makes it
  // silence. In the next row the hiss is only 34 dB below the voice, and there the fixed floor
  // does it.
  QTest::newRow("trim+normalize, quiet voice in hiss")
      << kWav16 << 16000 << 1 << 1.0 << 1.0 << -30.0 << 1.0 << -76.0 << false << true << true << -18.0 << 1.2 << false;
  QTest::newRow("trim+normalize, a voice 40 dB too quiet in hiss below -80 dBFS")
      << kWav16 << 22050 << 1 << 1.0 << 1.0 << -56.0 << 1.0 << -90.0 << false << true << true << -18.0 << 1.2 << false;
  QTest::newRow("normalize only, a voice 40 dB too quiet")
      << kWav16 << 22050 << 1 << 0.0 << 1.0 << -56.0 << 0.0 << 0.0 << false << false << true << -18.0 << -1.0 << false;
  QTest::newRow("trim+normalize, loud 24-bit stereo 44100 Hz")
      << pcm24 << 44100 << 2 << 0.8 << 1.5 << -2.0 << 0.8 << 0.0 << false << true << true << -18.0 << 1.7 << false;
  // Only a float recording can hold a tone 3 dB above full scale, which the 16-bit copy could not
  // hold unchanged.
  QTest::newRow("trim+normalize, float above full scale")
      << flt << 22050 << 1 << 0.5 << 1.0 << 3.0 << 0.5 << 0.0 << false << true << true << -18.0 << 1.2 << false;
  QTest::newRow("trim+normalize, 0.15 s prompt measured whole")
      << kWav16 << 22050 << 1 << 0.6 << 0.15 << -16.0 << 0.6 << 0.0 << false << true << true << -18.0 << 0.35 << false;
  QTest::newRow("trim+normalize, silence shorter than what is kept")
      << kWav16 << 22050 << 1 << 0.05 << 1.0 << -16.0 << 0.0 << 0.0 << false << true << true << -18.0 << 1.05 << false;
  // With clicks at -2 dBFS and a ceiling of -1 dBFS the gain can be 1 dB at most, which leaves a
  // tone of -30 dBFS far below the target.
  QTest::newRow("normalize held back by clicks at -2 dBFS")
      << kWav16 << 22050 << 1 << 0.0 << 2.0 << -30.0 << 0.0 << 0.0 << true << false << true << -18.0 << -1.0 << true;
  QTest::newRow("trim only")
      << kWav16 << 22050 << 1 << 1.5 << 1.0 << -16.0 << 1.0 << -70.0 << false << true << false << -18.0 << 1.2 << false;
  QTest::newRow("normalize only, -23 LUFS")
      << kWav16 << 22050 << 1 << 1.0 << 1.0 << -16.0 << 0.0 << 0.0 << false << false << true << -23.0 << -1.0 << false;
  QTest::newRow("neither: a 16-bit copy")
      << pcm24 << 48000 << 1 << 0.0 << 1.0 << -16.0 << 0.0 << 0.0 << false << false << false << -18.0 << -1.0 << false;
}

// Writes the recording of the row, prepares a copy and measures that copy again with the same
// function the check uses, so the expected figures are those a user would be shown.
void TestRecordings::prepare() {
  QFETCH(int, format);
  QFETCH(int, rate);
  QFETCH(int, channels);
  QFETCH(double, silenceBefore);
  QFETCH(double, tone);
  QFETCH(double, toneDb);
  QFETCH(double, silenceAfter);
  QFETCH(double, hissDb);
  QFETCH(bool, clicks);
  QFETCH(bool, trim);
  QFETCH(bool, normalize);
  QFETCH(double, target);
  QFETCH(double, seconds);
  QFETCH(bool, limited);

  QTemporaryDir dir;
  const std::string source = S(dir.path()) + "/source.wav";
  const std::string copy = S(dir.path()) + "/copy.wav";
  auto quiet = [&] { return hissDb < 0 ? Noise(hissDb) : Silence(); };
  // At 22050 Hz a click falls on frame 2756 and then on every 5512th, eight in the 2 s of the row.
  // Being single samples they raise the peak but hardly the loudness.
  const auto click = [rate, clicks](int64_t f, double v) {
    return clicks && f % (rate / 4) == rate / 8 ? Amplitude(-2) : v;
  };
  QVERIFY(WriteSound(source, format, rate, channels,
                     {{silenceBefore, quiet()}, {tone, Tone(rate, toneDb)}, {silenceAfter, quiet()}}, click));
  const RecordingMeasure before = MeasureRecording(source);
  QVERIFY(before.readable);

  PrepareOptions options;
  options.trim = trim;
  options.normalize = normalize;
  options.targetLufs = target;
  std::string error;
  QVERIFY2(PrepareRecording(source, copy, options, error), error.c_str());
  // Beside the source there is only the finished copy: no working file may stay behind.
  QCOMPARE(FilesIn(dir.path()), QStringList({"copy.wav", "source.wav"}));

  const SF_INFO info = Info(copy);
  // The copy is 16-bit PCM WAV whatever the source was, while rate and channels are carried over
  // because no mono copy is asked for.
  QCOMPARE(info.format, kWav16);
  QCOMPARE(info.samplerate, rate);
  QCOMPARE(info.channels, channels);
  const RecordingMeasure after = MeasureRecording(copy);
  QVERIFY(after.readable);
  const QString figures = QString("%1 LUFS, peak %2 dBFS, %3 s, silence %4 s / %5 s")
                              .arg(after.loudnessLufs)
                              .arg(after.peakDbfs)
                              .arg(after.duration)
                              .arg(after.leadingSilence)
                              .arg(after.trailingSilence);

  if (seconds < 0) {
    QCOMPARE(after.frames, before.frames);
  } else {
    // Sound starts and ends inside a window: up to a window more at either end.
    QVERIFY2(std::fabs(after.duration - seconds) < 0.021, qPrintable(figures));
  }
  if (trim) {
    QVERIFY2(after.leadingSilence <= kSilenceKeptSeconds, qPrintable(figures));
    QVERIFY2(after.trailingSilence <= kSilenceKeptSeconds, qPrintable(figures));
  }
  if (normalize) {
    QVERIFY2(after.peakDbfs <= kPeakCeilingDbfs, qPrintable(figures));
    if (limited) {
      // Held at the ceiling, below the target.
      QVERIFY2(after.peakDbfs > kPeakCeilingDbfs - 0.01, qPrintable(figures));
      // Shows that the ceiling really held the gain back; a copy that also reached the target
      // would make the row prove nothing.
      QVERIFY2(after.loudnessLufs < target - 0.5, qPrintable(figures));
    } else {
      QVERIFY2(std::fabs(after.loudnessLufs - target) <= 0.5, qPrintable(figures));
    }
  } else {
    // Without normalizing, the level must not change. A 16-bit copy cannot go above full scale, so
    // a louder source peak is taken as 0 dBFS.
    QVERIFY2(std::fabs(after.peakDbfs - std::min(before.peakDbfs, 0.0)) < 0.01, qPrintable(figures));
  }
}

// A mono copy holds the mean of the channels, frame for frame.
void TestRecordings::prepareMono() {
  QTemporaryDir dir;
  const std::string source = S(dir.path()) + "/three.wav";
  const std::string copy = S(dir.path()) + "/mono.wav";
  constexpr sf_count_t kFrames = 4410;
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 3;
  info.format = kWav16;
  SNDFILE* out = sf_open(source.c_str(), SFM_WRITE, &info);
  QVERIFY(out);
  std::vector<short> frames;
  // Frames are interleaved. The third channel changes between 0 and 600, so the mean changes from
  // frame to frame and a copy shifted by one frame would be noticed.
  for (sf_count_t f = 0; f < kFrames; ++f) frames.insert(frames.end(), {short(12000), short(-3000), short(f % 2 ? 600 : 0)});
  QCOMPARE(sf_writef_short(out, frames.data(), kFrames), kFrames);
  // Closing completes the header and flushes the data, so it has to happen before the file is read
  // as a source.
  QCOMPARE(sf_close(out), 0);

  PrepareOptions options;
  // The other options keep their defaults; the exact frame count and values below hold only as
  // long as those neither trim nor change the level.
  options.mono = true;
  std::string error;
  QVERIFY2(PrepareRecording(source, copy, options, error), error.c_str());
  SF_INFO got{};
  SNDFILE* in = sf_open(copy.c_str(), SFM_READ, &got);
  QVERIFY(in);
  QCOMPARE(got.channels, 1);
  QCOMPARE(got.frames, kFrames);
  std::vector<short> mono(kFrames);
  QCOMPARE(sf_readf_short(in, mono.data(), kFrames), kFrames);
  sf_close(in);
  // Odd frames: (12000 - 3000 + 600) / 3 = 3200. Even frames: (12000 - 3000 + 0) / 3 = 3000. Both
  // divide evenly, so no rounding rule comes into the comparison.
  for (sf_count_t f = 0; f < kFrames; ++f)
    QVERIFY2(mono[f] == (f % 2 ? 3200 : 3000), qPrintable(QString("frame %1: %2").arg(f).arg(mono[f])));
}

void TestRecordings::prepareRefusesWhatItCannotWrite() {
  QTemporaryDir dir;
  const std::string source = S(dir.path()) + "/source.wav";
  QVERIFY(WriteClean(source));
  std::string error;
  QVERIFY(!PrepareRecording(source, S(dir.path()) + "/no such folder/copy.wav", {true, true, -18}, error));
  // The message begins with the file that failed, here the copy and further down the source. The
  // reason in brackets is left out of the comparison.
  QVERIFY2(QString::fromStdString(error).startsWith(dir.path() + "/no such folder/copy.wav: impossibile creare il file ("),
           error.c_str());
  QCOMPARE(FilesIn(dir.path()), QStringList{"source.wav"});

  // An existing copy is replaced only by a complete one: a source that
  // cannot be read leaves it as it was.
  const std::string copy = S(dir.path()) + "/copy.wav";
  QVERIFY(WriteBytes(copy, "old copy"));
  // 200 bytes are enough to count as present, so the failure comes from the content and not from
  // the size.
  QVERIFY(WriteBytes(source, QByteArray(200, 't')));
  QVERIFY(!PrepareRecording(source, copy, {true, true, -18}, error));
  QVERIFY2(QString::fromStdString(error).startsWith(QString::fromStdString(source) + ": file wav illeggibile ("),
           error.c_str());
  QFile old(QString::fromStdString(copy));
  QVERIFY(old.open(QIODevice::ReadOnly));
  QCOMPARE(old.readAll(), QByteArray("old copy"));
  QCOMPARE(FilesIn(dir.path()), QStringList({"copy.wav", "source.wav"}));
}

// A recording that is missing or unreadable stops the staging before any
// copy is made; one that cannot be trimmed or brought to the target stops it
// when its turn comes, leaving the copies before it and nothing of its own.
void TestRecordings::staging_data() {
  QTest::addColumn<int>("broken");  // position of the faulty recording, or 0
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("staged");  // copies made before the stop
  QTest::newRow("all present: 59 copies") << 0 << "" << "" << 59;
  QTest::newRow("the last one missing: nothing staged") << 59 << "missing" << "%1: file wav mancante o vuoto" << 0;
  QTest::newRow("one unreadable: nothing staged") << 30 << "text" << "%1: file wav illeggibile (formato non riconosciuto)" << 0;
  QTest::newRow("one empty, hiss below -80 dBFS") << 40 << "empty" << "%1: file wav senza suono" << 39;
  QTest::newRow("one too faint for the loudness gate")
      << 40 << "faint" << "%1: file wav troppo basso per misurarne la loudness" << 39;
  QTest::newRow("one of six channels: nothing staged")
      << 50 << "six" << "%1: 6 canali; una voce si fa da registrazioni mono o stereo" << 0;
}

void TestRecordings::staging() {
  QFETCH(int, broken);
  QFETCH(QString, fault);
  QFETCH(QString, message);
  QFETCH(int, staged);
  QTemporaryDir recordings;
  QTemporaryDir scratch;
  const std::string folder = S(recordings.path()) + "/";
  QVERIFY(WriteCleanSet(folder, false));  // numbered; the copies get the WAV names
  // Taken while all the recordings are still good, so its states say nothing of the fault written
  // below. The staging has to find that fault in the files themselves.
  const RecordingSet set = FindRecordingSet(folder);
  // With no faulty recording, position 0 would give index -1, so the path stays empty and none of
  // the faults below applies.
  const std::string brokenPath = broken ? set.paths[broken - 1] : std::string();
  const int rate = 22050;
  if (fault == "missing") QVERIFY(QFile::remove(QString::fromStdString(brokenPath)));
  if (fault == "text") QVERIFY(WriteBytes(brokenPath, QByteArray(300, 't')));
  // Hiss at -85 dBFS lies under the -80 dBFS floor, so no sound is found and nothing would be left
  // after trimming.
  if (fault == "empty") QVERIFY(WriteSound(brokenPath, kWav16, rate, 1, {{1.0, Noise(-85)}}));
  // Sound at -73 dBFS RMS: above the silence floor, under the gate.
  if (fault == "faint") QVERIFY(WriteSound(brokenPath, kWav16, rate, 1, {{1.0, Tone(rate, -70)}}));
  if (fault == "six") QVERIFY(WriteClean(brokenPath, kWav16, rate, 6));

  std::vector<int> done;
  std::string error;
  // The callback receives the position of each copy made; the list it fills shows below that the
  // copies came in rising order and stopped at the right one.
  const bool ok = StagePreparedRecordings(set, S(scratch.path()), {true, true, -18}, error,
                                          [&](int k) { done.push_back(k); });
  if (broken) {
    QVERIFY(!ok);
    QVERIFY2(QString::fromStdString(error).startsWith(message.arg(QString::fromStdString(brokenPath))),
             error.c_str());
  } else {
    QVERIFY2(ok, error.c_str());
  }
  QCOMPARE(done.size(), size_t(staged));
  QStringList expected;
  for (int k = 1; k <= staged; ++k) {
    QCOMPARE(done[k - 1], k);
    expected << QString::fromStdString(WavName(k));
  }
  // QDir lists names without regard to case and QStringList sorts with it, so both lists are
  // sorted the same way before they are compared.
  expected.sort();
  QStringList files = FilesIn(scratch.path());
  files.sort();
  QCOMPARE(files, expected);
  // The row that fails at the first check stages nothing, and then there is no last copy to look
  // at.
  if (staged) QCOMPARE(Info(S(scratch.path()) + "/" + WavName(staged)).format, kWav16);
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestRecordings)
#include "tst_recordings.moc"
