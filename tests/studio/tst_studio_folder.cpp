// The studio without sound: a folder's 59 rows and their states, the next
// prompt to record, takes written, imported and deleted, and a take whose
// writing fails.
#include <sndfile.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

#include "RecordingFixtures.h"
#include "StudioFolder.h"
#include "VoiceMaker.h"
#include "TestFiles.h"

using namespace fixture;

// Qt Test stores table cells by meta-type, so the vector is declared as one for the `addColumn`
// and `QFETCH` calls below that carry lists of prompt positions.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

std::string S(const QString& text) { return text.toStdString(); }

// Hidden files are listed too, so a take's unfinished file left behind would show up in the tests
// that compare this list. Folders are not listed, and the order is by name.
QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A file that cannot be opened gives an all-zero record: its format, rate and frame count are 0,
// so the comparisons on a real take fail instead of passing on leftovers.
SF_INFO Info(const std::string& path) {
  SF_INFO info{};
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info))
    sf_close(file);
  else
    info = {};
  return info;
}

// Writes clean takes for `positions` under the named or the numbered names.
bool WriteTakes(const QString& folder, const std::vector<int>& positions, bool named) {
  // Positions count from 1. Position 1 is After.wav by name, and position 3 is 03.wav by number.
  // The first file that cannot be written ends the loop with false.
  for (int k : positions)
    if (!WriteClean(S(folder) + "/" + (named ? WavName(k) : NumberedName(k)))) return false;
  return true;
}

// The real file sink, failing at one chosen step, and noting each path it
// flushes by name with whether `watched` still held what it held at the start.
class FailingSink final : public TakeSink {
 public:
  // None lets every call through to the real sink, for a test that wants only the notes on
  // flushing.
  enum class Step { None, Create, Append, Overwrite, Close };
  // `appendsBeforeFailure`: how many appends succeed when failing at Append.
  explicit FailingSink(Step step, int appendsBeforeFailure = 0)
      : step_(step), appendsLeft_(appendsBeforeFailure) {}

  bool Create(const std::string& path, std::string& error) override {
    if (step_ == Step::Create) return Fail(error);
    return real_->Create(path, error);
  }
  bool Append(const char* data, size_t size, std::string& error) override {
    // The counter moves only when failing at Append, because the step is tested first. Starting
    // from 3, the calls see 3, 2 and 1 and pass; the fourth sees 0 and fails, and later ones see
    // negative numbers and go on failing.
    if (step_ == Step::Append && appendsLeft_-- <= 0) return Fail(error);
    return real_->Append(data, size, error);
  }
  bool Overwrite(uint64_t offset, const char* data, size_t size, std::string& error) override {
    if (step_ == Step::Overwrite) return Fail(error);
    return real_->Overwrite(offset, data, size, error);
  }
  bool Close(std::string& error) override {
    if (step_ == Step::Close) {
      // The real sink is dropped in place of being closed, so the take sees a close that failed
      // and no success from underneath can hide it.
      real_->Drop();
      return Fail(error);
    }
    return real_->Close(error);
  }
  void Drop() override { real_->Drop(); }
  bool Truncate(uint64_t size, std::string& error) override { return real_->Truncate(size, error); }
  bool Sync(const std::string& path, std::string& error) override {
    // The watched file is read before the call goes on to the real sink, so each note tells what
    // stood under that name when the flush was asked for. With `watched` empty nothing is read or
    // noted.
    if (!watched.empty()) synced.emplace_back(path, ReadTestFile(QString::fromStdString(watched)) == watchedBytes);
    return real_->Sync(path, error);
  }

  // Public because the test fills these in after construction and reads `synced` through a
  // reference once the take owns the sink.
  std::string watched;
  QByteArray watchedBytes;
  std::vector<std::pair<std::string, bool>> synced;

 private:
  static bool Fail(std::string& error) {
    // The tests compare this text word for word with what the take reports, so it shows that the
    // sink's own reason reaches the caller unchanged.
    error = "No space left on device";
    return false;
  }
  // Owned here: the real sink lives exactly as long as the failing one around it.
  std::unique_ptr<TakeSink> real_ = MakeFileSink();
  Step step_;
  int appendsLeft_;
};

// `seconds` of a 440 Hz tone at -12 dBFS as 16-bit samples, `channels` alike.
std::vector<int16_t> ToneSamples(int rate, int channels, double seconds, double leadingSilence = 0) {
  // Samples are interleaved and the silence comes on top of `seconds`: at 48000 Hz, two channels,
  // 1.5 s of tone after 1.0 s of silence is 120000 frames, which is 240000 samples. Both lengths
  // are cut down to whole frames.
  std::vector<int16_t> samples;
  const auto silent = static_cast<int64_t>(leadingSilence * rate);
  const auto frames = silent + static_cast<int64_t>(seconds * rate);
  for (int64_t f = 0; f < frames; ++f) {
    const double v = f < silent ? 0 : 0.25 * std::sin(2 * M_PI * 440 * f / rate);
    // Each frame repeats one value once per channel. The peak is 0.25 of full scale, which is 8191
    // after the cut to an integer.
    samples.insert(samples.end(), static_cast<size_t>(channels), static_cast<int16_t>(v * 32767));
  }
  return samples;
}

}  // namespace

// Qt Test runs the private slots in turn and pairs a test with the `_data` slot of the same name,
// calling the test once per row. There are no members and each test builds its own temporary
// folders, so no test relies on what another left behind.
class TestStudioFolder : public QObject {
  Q_OBJECT

 private slots:
  void rows_data();
  void rows();
  void problems();
  void nextWithoutTake_data();
  void nextWithoutTake();
  void takeReplacesEarlierOnlyWhenComplete_data();
  void takeReplacesEarlierOnlyWhenComplete();
  void failingWriterKeepsEarlierTake_data();
  void failingWriterKeepsEarlierTake();
  void lateWriteErrorKeepsWhatWasWritten();
  void preparedTakeIsOnDiskBeforeItsName();
  void messagesNameThePromptsFile();
  void previousTake();
  void rowRefreshJudgesLikeAWholeRefresh();
  void recordedMeasureIsJudged();
  void advice_data();
  void advice();
  void importFile_data();
  void importFile();
  void importRefusesWhatItCannotRead();
  void deleteTake();
  void defaultVoiceNumber_data();
  void defaultVoiceNumber();
};

void TestStudioFolder::rows_data() {
  QTest::addColumn<std::vector<int>>("named");
  QTest::addColumn<std::vector<int>>("numbered");
  QTest::addColumn<bool>("expectNamed");
  QTest::addColumn<int>("recorded");
  QTest::addColumn<int>("firstWithout");

  // An empty folder is a tie at 0 to 0, so the named scheme is expected here as well.
  QTest::newRow("empty") << std::vector<int>{} << std::vector<int>{} << true << 0 << 1;
  // Three takes with a gap: the count is 3, and the first prompt without a take is also 3, because
  // 4 is there and 3 is not.
  QTest::newRow("named") << std::vector<int>{1, 2, 4} << std::vector<int>{} << true << 3 << 3;
  QTest::newRow("numbered") << std::vector<int>{} << std::vector<int>{1, 2, 3} << false << 3 << 4;
  // The scheme with more takes wins; a tie goes to the named one.
  QTest::newRow("mixed, more numbered") << std::vector<int>{5} << std::vector<int>{1, 2} << false << 2 << 3;
  // One take each, so the named scheme wins. 02.wav then belongs to the scheme not in use: it is
  // not counted, and prompt 2 is the first without a take.
  QTest::newRow("mixed, tie") << std::vector<int>{1} << std::vector<int>{2} << true << 1 << 2;
}

void TestStudioFolder::rows() {
  QFETCH(std::vector<int>, named);
  QFETCH(std::vector<int>, numbered);
  QFETCH(bool, expectNamed);
  QFETCH(int, recorded);
  QFETCH(int, firstWithout);

  QTemporaryDir dir;
  QVERIFY(WriteTakes(dir.path(), named, true));
  QVERIFY(WriteTakes(dir.path(), numbered, false));
  StudioFolder folder;
  folder.Open(S(dir.path()));

  // Opened without a final slash, the folder reports itself with one. The path check below depends
  // on it, since it joins folder and file name directly.
  QCOMPARE(folder.Folder(), S(dir.path()) + "/");
  QCOMPARE(folder.Scheme() == RecordingScheme::Named, expectNamed);
  QCOMPARE(folder.Recorded(), recorded);
  // Missing takes are not problems: even the empty folder must report 0.
  QCOMPARE(folder.WithProblems(), 0);
  // Positions start at 1, so searching after 0 covers the list from its first prompt.
  QCOMPARE(folder.NextWithoutTake(0), firstWithout);
  QCOMPARE(QString::fromStdString(folder.Summary()),
           QStringLiteral("%1 di 59 frasi registrate, 0 con problemi").arg(recorded));
  // Just the winning scheme's list is expected to be present. In the mixed rows the files of the
  // other scheme exist on disk, yet their prompts must read "mancante".
  const std::vector<int>& taken = expectNamed ? named : numbered;
  for (int k = 1; k <= kPromptCount; ++k) {
    const StudioRow& row = folder.Row(k);
    QCOMPARE(row.position, k);
    QCOMPARE(row.fileName, expectNamed ? WavName(k) : NumberedName(k));
    QCOMPARE(folder.TakePath(k), folder.Folder() + row.fileName);
    const bool has = std::find(taken.begin(), taken.end(), k) != taken.end();
    QCOMPARE(row.HasTake(), has);
    QCOMPARE(row.State(), std::string(has ? "ok" : "mancante"));
  }
}

void TestStudioFolder::problems() {
  QTemporaryDir dir;
  const std::string f = S(dir.path()) + "/";
  const int rate = 22050;
  // Clean takes that, with the -16 dB tones further down, form the majority against which the
  // loudness of prompt 5 stands out.
  QVERIFY(WriteClean(f + WavName(1)));
  QVERIFY(WriteClean(f + WavName(2)));
  QVERIFY(WriteClean(f + WavName(3)));
  // A second of silence before a second of tone.
  QVERIFY(WriteSound(f + WavName(4), kWav16, rate, 1, {{1.0, Silence()}, {1.0, Tone(rate, -16)}}));
  // Too quiet, and with it far from the others' loudness.
  QVERIFY(WriteSound(f + WavName(5), kWav16, rate, 1, {{1.0, Tone(rate, -32)}}));
  // Full scale square bursts clip.
  QVERIFY(WriteSound(f + WavName(6), kWav16, rate, 1, {{1.0, Tone(rate, -16)}},
                     [](int64_t frame, double v) { return frame % 2000 < 10 ? 1.0 : v; }));
  QVERIFY(WriteBytes(f + WavName(7), QByteArray(300, 'x')));
  QVERIFY(WriteSound(f + WavName(8), kWav16, rate, 1, {{1.0, Tone(rate, -16)}}));
  // Files with a prompt's name that are no sound: a long text and a tiny one.
  QVERIFY(WriteBytes(f + WavName(9), QByteArray(5000, 't')));
  QVERIFY(WriteBytes(f + WavName(10), QByteArray(50, 't')));
  // The sound itself is like the clean ones; the 8000 Hz rate is the one thing wrong with it.
  QVERIFY(WriteSound(f + WavName(11), kWav16, 8000, 1, {{1.0, Tone(8000, -16)}}));
  // Silence after the tone; silence on both sides.
  QVERIFY(WriteSound(f + WavName(13), kWav16, rate, 1, {{1.0, Tone(rate, -16)}, {1.0, Silence()}}));
  QVERIFY(WriteSound(f + WavName(14), kWav16, rate, 1, {{1.0, Silence()}, {1.0, Tone(rate, -16)}, {1.0, Silence()}}));

  StudioFolder folder;
  folder.Open(f);
  // Prompts 7, 9 and 10 are left out because their state ends with a reason this table does not
  // fix; they are checked on their own below. Prompt 12 has no file at all.
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "ok"},
      {2, "ok"},
      {3, "ok"},
      {4, "silenzio all'inizio"},
      {5, "troppo bassa, volume diverso"},
      {6, "distorta"},
      {8, "ok"},
      {11, "frequenza troppo bassa"},
      {12, "mancante"},
      {13, "silenzio alla fine"},
      {14, "silenzio all'inizio e alla fine"}};
  for (const auto& [k, state] : expected) {
    QCOMPARE(folder.Row(k).State(), state);
    // A missing take has a state other than "ok" and still has no problem, so both words are
    // excluded.
    QCOMPARE(folder.Row(k).HasProblems(), state != "ok" && state != "mancante");
  }
  // Unreadable files say so with the reason, and do not count as recorded.
  for (int k : {7, 9, 10}) {
    const StudioRow& row = folder.Row(k);
    QVERIFY2(row.Unreadable() && !row.HasTake(), row.State().c_str());
    // `rfind` from position 0 is a test for the beginning of the string. The prefix is 13
    // characters long, so a size above 14 asks for a reason of at least two characters after it.
    QVERIFY2(row.State().rfind("illeggibile: ", 0) == 0 && row.State().size() > 14, row.State().c_str());
    QVERIFY(row.Advice().find(row.UnreadableReason()) != std::string::npos);
  }
  // The ten are 1 to 6, 8, 11, 13 and 14. Six of them have problems: 4, 5, 6, 11, 13 and 14.
  // Prompt 5 has two faults and counts once.
  QCOMPARE(folder.Recorded(), 10);
  QCOMPARE(folder.WithProblems(), 6);
  QCOMPARE(folder.Summary(), std::string("10 di 59 frasi registrate, 6 con problemi"));
  // Prompt 7 has a file, but an unreadable one, so it is still offered as the next to record.
  QCOMPARE(folder.NextWithoutTake(0), 7);

  // The trim points lie where the sound starts and ends.
  QVERIFY(std::fabs(folder.Row(4).SoundStart() - 1.0) < 0.02);
  QVERIFY(std::fabs(folder.Row(4).SoundEnd() - 2.0) < 0.02);
  QVERIFY(folder.Row(1).SoundStart() < 0.02);
}

void TestStudioFolder::nextWithoutTake_data() {
  QTest::addColumn<std::vector<int>>("taken");
  QTest::addColumn<int>("after");
  QTest::addColumn<int>("next");

  // Searching after 4 finds 5 taken and gives 6. Searching after 58 finds 59 taken, goes round to
  // the start, passes 1 and 2 and gives 3.
  const std::vector<int> some = {1, 2, 5, 59};
  QTest::newRow("from the start") << some << 0 << 3;
  QTest::newRow("just after") << some << 2 << 3;
  QTest::newRow("skips takes") << some << 4 << 6;
  QTest::newRow("wraps around") << some << 58 << 3;
  // Prompt 7 has no take either, but the search begins after it, so 8 comes first.
  QTest::newRow("itself last") << std::vector<int>{} << 7 << 8;
  std::vector<int> allBut10;
  for (int k = 1; k <= kPromptCount; ++k)
    if (k != 10) allBut10.push_back(k);
  // The search goes all the way round and ends on the prompt it started from, which is still a
  // valid answer.
  QTest::newRow("only itself left") << allBut10 << 10 << 10;
  std::vector<int> all = allBut10;
  all.push_back(10);
  // 0 is no prompt's position, so it can stand for a complete set.
  QTest::newRow("none left") << all << 10 << 0;
}

void TestStudioFolder::nextWithoutTake() {
  QFETCH(std::vector<int>, taken);
  QFETCH(int, after);
  QFETCH(int, next);
  QTemporaryDir dir;
  // `nextWithoutTake` works on real files rather than a made-up list: what counts as taken is what
  // `Open` found in the folder.
  QVERIFY(WriteTakes(dir.path(), taken, true));
  StudioFolder folder;
  folder.Open(S(dir.path()));
  QCOMPARE(folder.NextWithoutTake(after), next);
}

void TestStudioFolder::takeReplacesEarlierOnlyWhenComplete_data() {
  QTest::addColumn<bool>("numbered");
  QTest::addColumn<int>("channels");
  QTest::addColumn<bool>("prepare");
  QTest::newRow("named, mono") << false << 1 << false;
  QTest::newRow("numbered, stereo") << true << 2 << false;
  QTest::newRow("trimmed and levelled") << false << 1 << true;
}

void TestStudioFolder::takeReplacesEarlierOnlyWhenComplete() {
  QFETCH(bool, numbered);
  QFETCH(int, channels);
  QFETCH(bool, prepare);
  QTemporaryDir dir;
  // The two takes settle the scheme, so `TakePath(2)` gives a file that already exists in both the
  // named and the numbered rows. That file is the earlier take to be protected.
  QVERIFY(WriteTakes(dir.path(), {1, 2}, !numbered));
  StudioFolder folder;
  folder.Open(S(dir.path()));
  const QString target = QString::fromStdString(folder.TakePath(2));
  const QByteArray earlier = ReadTestFile(target);

  const int rate = 48000;
  auto take = folder.StartTake(2, rate, channels);
  QVERIFY(take->Begin());
  const std::vector<int16_t> samples = ToneSamples(rate, channels, 1.5, 1.0);
  const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
  // Streamed in pieces; until the commit the earlier take is what the folder holds.
  for (int64_t at = 0; at < frames; at += 4800) {
    // Pieces of 4800 frames, 0.1 s each; `min` covers a last piece that is shorter. The offset is
    // multiplied by the channels because the samples are interleaved, while `Append` is given
    // frames.
    const int64_t n = std::min<int64_t>(4800, frames - at);
    QVERIFY(take->Append(samples.data() + at * channels, n));
  }
  QCOMPARE(take->Frames(), frames);
  // All the sound has been handed over, and the earlier take must still be there byte for byte.
  // The new one grows in a file of its own in the same folder.
  QCOMPARE(ReadTestFile(target), earlier);
  QVERIFY(FilesIn(dir.path()).contains(QFileInfo(QString::fromStdString(take->PartialPath())).fileName()));

  PrepareOptions options;
  options.trim = options.normalize = prepare;
  QVERIFY2(take->Commit(options), take->Error().c_str());
  // The take is destroyed before the folder is listed, so the count of two files below also covers
  // what its destructor does.
  take.reset();

  const SF_INFO info = Info(S(target));
  QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  QCOMPARE(info.samplerate, rate);
  QCOMPARE(info.channels, channels);
  // Trimming leaves 0.1 s of the second of silence.
  QCOMPARE(info.frames, prepare ? frames - static_cast<int64_t>(0.9 * rate) : frames);
  QCOMPARE(FilesIn(dir.path()).size(), 2);  // no hidden file left

  folder.Refresh();
  // The untrimmed take keeps its full second of silence and is judged for it, so the same sound
  // gives "ok" or a problem depending on the preparation alone.
  QCOMPARE(folder.Row(2).State(), std::string(prepare ? "ok" : "silenzio all'inizio"));
  if (prepare) QVERIFY(std::fabs(folder.Row(2).measure.loudnessLufs - kDefaultTargetLufs) < 0.5);
}

void TestStudioFolder::failingWriterKeepsEarlierTake_data() {
  // The step travels as an int, a type the table knows without registration, and is turned back
  // into the enum in the test.
  QTest::addColumn<int>("step");
  QTest::addColumn<int>("appends");
  QTest::newRow("cannot create") << int(FailingSink::Step::Create) << 0;
  QTest::newRow("header not written") << int(FailingSink::Step::Append) << 0;
  QTest::newRow("header not completed") << int(FailingSink::Step::Overwrite) << 0;
  QTest::newRow("close fails") << int(FailingSink::Step::Close) << 0;
}

void TestStudioFolder::failingWriterKeepsEarlierTake() {
  QFETCH(int, step);
  QFETCH(int, appends);
  QTemporaryDir dir;
  QVERIFY(WriteTakes(dir.path(), {1}, true));
  StudioFolder folder;
  folder.Open(S(dir.path()));
  const QString target = QString::fromStdString(folder.TakePath(1));
  const QByteArray earlier = ReadTestFile(target);
  QVERIFY(!earlier.isEmpty());

  // The sink is handed over to the take, which owns it from here on.
  auto take = folder.StartTake(1, 44100, 1, std::make_unique<FailingSink>(FailingSink::Step(step), appends));
  bool ok = take->Begin();
  const std::vector<int16_t> samples = ToneSamples(44100, 1, 0.1);
  // Once a step fails, no further piece is sent. Depending on the row the failure comes from
  // `Begin`, `Append` or `Commit`; the test asks only that one of them reports it.
  for (int i = 0; ok && i < 10; ++i) ok = take->Append(samples.data(), static_cast<int64_t>(samples.size()));
  if (ok) ok = take->Commit({});
  QVERIFY(!ok);
  QCOMPARE(QString::fromStdString(take->Error()), QStringLiteral("No space left on device"));
  // A failed take cannot be committed later either.
  QVERIFY(!take->Commit({}));
  // Destroyed before the folder is listed: by then the hidden file must be gone, and After.wav
  // must be the only file, with its old bytes.
  take.reset();

  QCOMPARE(ReadTestFile(target), earlier);
  QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("After.wav")});
}

// A disk that fills up in the middle of a take: the frames written whole
// before the failure become the take, a readable WAV, and the reason stays.
void TestStudioFolder::lateWriteErrorKeepsWhatWasWritten() {
  QTemporaryDir dir;
  QVERIFY(WriteTakes(dir.path(), {1}, true));
  StudioFolder folder;
  folder.Open(S(dir.path()));
  // Three appends pass: the first is spent in `Begin`, on the header, and the next two carry the
  // first two pieces of sound. The third piece is the one that fails.
  auto take = folder.StartTake(1, 44100, 1, std::make_unique<FailingSink>(FailingSink::Step::Append, 3));
  QVERIFY(take->Begin());
  const std::vector<int16_t> samples = ToneSamples(44100, 1, 0.1);
  const auto frames = static_cast<int64_t>(samples.size());
  QVERIFY(take->Append(samples.data(), frames));
  QVERIFY(take->Append(samples.data(), frames));
  QVERIFY(!take->Append(samples.data(), frames));
  QVERIFY(take->WriteFailed());
  QCOMPARE(QString::fromStdString(take->WriteError()), QStringLiteral("No space left on device"));
  // Unlike a take that fails before any sound is written, this one can still be committed.
  // `WriteFailed` and `WriteError` are how the caller learns that it is cut short.
  QVERIFY2(take->Commit({}), take->Error().c_str());
  take.reset();
  const SF_INFO info = Info(folder.TakePath(1));
  // Two pieces of 4410 frames arrived whole, so the file holds 8820; nothing of the third may be
  // counted.
  QCOMPARE(info.frames, 2 * frames);
  QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("After.wav")});
}

// With trimming and levelling, the prepared copy and its folder reach the
// disk before the copy takes the prompt's name; the raw take is removed after.
void TestStudioFolder::preparedTakeIsOnDiskBeforeItsName() {
  QTemporaryDir dir;
  QVERIFY(WriteTakes(dir.path(), {1}, true));
  StudioFolder folder;
  folder.Open(S(dir.path()));
  auto sink = std::make_unique<FailingSink>(FailingSink::Step::None);
  // The take is about to own the sink, but the object stays where it is, so this reference remains
  // valid until `take.reset()`. The notes must be read before that.
  FailingSink& watch = *sink;
  watch.watched = folder.TakePath(1);
  watch.watchedBytes = ReadTestFile(QString::fromStdString(watch.watched));
  auto take = folder.StartTake(1, 44100, 1, std::move(sink));
  QVERIFY(take->Begin());
  const std::vector<int16_t> samples = ToneSamples(44100, 1, 1.0, 1.0);
  QVERIFY(take->Append(samples.data(), static_cast<int64_t>(samples.size())));
  // Taken before the commit, because the name of the prepared copy is recognised below by this
  // path at its beginning.
  const std::string partial = take->PartialPath();
  PrepareOptions options;
  options.trim = options.normalize = true;
  QVERIFY2(take->Commit(options), take->Error().c_str());
  // The new take must differ from the watched bytes. If it did not, the notes could not tell a
  // flush before the change of name from one after it.
  QVERIFY(ReadTestFile(QString::fromStdString(watch.watched)) != watch.watchedBytes);
  const std::string folderPath = folder.Folder();
  bool preparedSynced = false, folderSyncedBefore = false, folderSyncedAfter = false;
  for (const auto& [path, earlierInPlace] : watch.synced) {
    // The prepared copy's path is the partial path with something added, so the raw take's own
    // flush is not mistaken for it. `earlierInPlace` shows that the prompt's name still held the
    // old take at that moment.
    if (path.rfind(partial, 0) == 0 && path != partial && earlierInPlace) preparedSynced = true;
    // Compared as plain text, so the folder has to be flushed under the same spelling as
    // `Folder()`, final slash included.
    if (path == folderPath && earlierInPlace) folderSyncedBefore = true;
    // A second flush of the folder, once the name holds the new take: this is what makes the
    // change of name itself last.
    if (path == folderPath && !earlierInPlace) folderSyncedAfter = true;
  }
  QVERIFY(preparedSynced);
  QVERIFY(folderSyncedBefore);
  QVERIFY(folderSyncedAfter);
  take.reset();  // the sink goes with it
  QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("After.wav")});
}

// A take without sound cannot be prepared: the message names the prompt's
// file, never the hidden one the take was written to.
void TestStudioFolder::messagesNameThePromptsFile() {
  QTemporaryDir dir;
  StudioFolder folder;
  folder.Open(S(dir.path()));
  auto take = folder.StartTake(5, 22050, 1);
  QVERIFY(take->Begin());
  // One second of zeros: trimming looks for where sound starts and ends, and here there is
  // neither.
  const std::vector<int16_t> silence(22050, 0);
  QVERIFY(take->Append(silence.data(), 22050));
  PrepareOptions options;
  options.trim = true;
  QVERIFY(!take->Commit(options));
  const QString error = QString::fromStdString(take->Error());
  QVERIFY2(error.contains(QString::fromStdString(folder.TakePath(5))), qPrintable(error));
  // ".take" is part of the hidden file's name, so finding it would mean that the inner path had
  // slipped into the message.
  QVERIFY2(!error.contains(".take"), qPrintable(error));
  take.reset();
  // A refused take leaves neither a file under the prompt's name nor its hidden one.
  QVERIFY(FilesIn(dir.path()).isEmpty());
}

// A new take, an import or a deletion keeps what it replaces as the previous
// take; restoring puts it back byte for byte, and twice swaps back.
void TestStudioFolder::previousTake() {
  QTemporaryDir dir;
  QTemporaryDir elsewhere;
  QVERIFY(WriteTakes(dir.path(), {1}, true));
  StudioFolder folder;
  folder.Open(S(dir.path()));
  const QString target = QString::fromStdString(folder.TakePath(1));
  const QByteArray first = ReadTestFile(target);
  std::string error;
  QVERIFY(!folder.HasPrevious(1));
  // Prompt 2 has no file. That counts as success, so a caller can ask before every recording
  // without checking first, and no previous take appears.
  QVERIFY(folder.KeepPrevious(2, error));  // nothing to keep
  QVERIFY(!folder.HasPrevious(2));

  // A take over the first.
  QVERIFY(folder.KeepPrevious(1, error));
  auto take = folder.StartTake(1, 22050, 1);
  QVERIFY(take->Begin());
  const std::vector<int16_t> samples = ToneSamples(22050, 1, 0.8);
  QVERIFY(take->Append(samples.data(), static_cast<int64_t>(samples.size())));
  QVERIFY(take->Commit({}));
  take.reset();
  const QByteArray second = ReadTestFile(target);
  QVERIFY(second != first);
  // The folder now holds both: the new take under the prompt's name and the first one set aside.
  QVERIFY(folder.HasPrevious(1));
  QCOMPARE(ReadTestFile(QString::fromStdString(folder.PreviousPath(1))), first);

  // Restore, and restore again.
  QVERIFY2(folder.RestorePrevious(1, error), error.c_str());
  QCOMPARE(ReadTestFile(target), first);
  // Restoring exchanges the two, so the take just replaced becomes the previous one and the second
  // call brings it back.
  QVERIFY(folder.RestorePrevious(1, error));
  QCOMPARE(ReadTestFile(target), second);

  // Delete, then restore.
  QVERIFY(folder.KeepPrevious(1, error) && folder.Delete(1, error));
  QVERIFY(!QFileInfo::exists(target));
  QVERIFY(folder.RestorePrevious(1, error));
  QCOMPARE(ReadTestFile(target), second);

  // A text file with the prompt's name goes aside before an import.
  const QByteArray text(5000, 't');
  QVERIFY(WriteTestFile(target, text));
  const std::string source = S(elsewhere.path() + "/in.wav");
  QVERIFY(WriteClean(source));
  // What is kept need not be sound: the file is set aside as bytes, and the import then takes its
  // name.
  QVERIFY(folder.KeepPrevious(1, error) && folder.Import(1, source, {}, error));
  QCOMPARE(ReadTestFile(QString::fromStdString(folder.PreviousPath(1))), text);
  // The hidden folder is not a recording.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("After.wav")});
  folder.Refresh();
  QCOMPARE(folder.Recorded(), 1);
}

// After one take changes, measuring that row alone gives every row the state
// a whole measure gives, the loudness rule included (its median moves).
void TestStudioFolder::rowRefreshJudgesLikeAWholeRefresh() {
  QTemporaryDir dir;
  const std::string f = S(dir.path()) + "/";
  const int rate = 22050;
  // Loudness is judged against the median. With tones at -6, -16 and -16 dB the median belongs to
  // the quieter pair, and the first take is 10 dB away from it.
  QVERIFY(WriteSound(f + WavName(1), kWav16, rate, 1, {{1.0, Tone(rate, -6)}}));
  QVERIFY(WriteSound(f + WavName(2), kWav16, rate, 1, {{1.0, Tone(rate, -16)}}));
  QVERIFY(WriteSound(f + WavName(3), kWav16, rate, 1, {{1.0, Tone(rate, -16)}}));
  StudioFolder rows;
  rows.Open(f);
  QCOMPARE(rows.Row(1).State(), std::string("volume diverso"));
  // Two loud takes move the median: the first is fine, the quieter ones are not.
  QVERIFY(WriteSound(f + WavName(4), kWav16, rate, 1, {{1.0, Tone(rate, -6)}}));
  QVERIFY(WriteSound(f + WavName(5), kWav16, rate, 1, {{1.0, Tone(rate, -6)}}));
  // Only rows 4 and 5 are measured again. With three takes at -6 dB and two at -16 the median
  // moves to the loud ones, so rows 1, 2 and 3 must change state without being measured.
  rows.RefreshRow(4);
  rows.RefreshRow(5);
  StudioFolder whole;
  whole.Open(f);
  for (int k = 1; k <= kPromptCount; ++k) QCOMPARE(rows.Row(k).State(), whole.Row(k).State());
  // Fixed states besides the comparison of the two folders, which would also hold if neither had
  // followed the median.
  QCOMPARE(rows.Row(1).State(), std::string("ok"));
  QCOMPARE(rows.Row(2).State(), std::string("volume diverso"));
}

// A prepared copy is saved, the take as recorded is judged: a take far too
// quiet stays "troppo bassa" although its copy was levelled. The mark of a take that
// did not end as asked comes first.
void TestStudioFolder::recordedMeasureIsJudged() {
  QTemporaryDir dir;
  const std::string f = S(dir.path()) + "/";
  const int rate = 22050;
  // The name belongs to no prompt, so this file never becomes a row; it is there to be measured.
  QVERIFY(WriteSound(f + "quiet.wav", kWav16, rate, 1, {{1.0, Tone(rate, -45)}}));
  QVERIFY(WriteSound(f + WavName(1), kWav16, rate, 1, {{1.0, Tone(rate, -16)}}));
  StudioFolder folder;
  folder.Open(f);
  QCOMPARE(folder.Row(1).State(), std::string("ok"));
  const RecordingMeasure quiet = MeasureRecording(f + "quiet.wav");
  // The file of prompt 1 stays the good one at -16 dB. The state can turn to "troppo bassa" only
  // through the measure passed here.
  folder.SetTakeNotes(1, "interrotta", &quiet);
  folder.RefreshRow(1);
  QCOMPARE(folder.Row(1).State(), std::string("interrotta, troppo bassa"));
  QCOMPARE(folder.WithProblems(), 1);
  // Notes without a mark and without a measure clear both, and the row is judged by its file
  // again.
  folder.SetTakeNotes(1, {});
  folder.RefreshRow(1);
  QCOMPARE(folder.Row(1).State(), std::string("ok"));
}

void TestStudioFolder::advice_data() {
  QTest::addColumn<double>("leading");
  QTest::addColumn<double>("peakDb");
  QTest::addColumn<bool>("clip");
  QTest::addColumn<QString>("mark");
  QTest::addColumn<QString>("expected");
  // This folder holds a single take, so there are no others to differ from, and "troppo bassa"
  // stands alone without "volume diverso".
  QTest::newRow("quiet") << 0.0 << -30.0 << false << "" << "troppo bassa: avvicinati al microfono o alza il volume";
  QTest::newRow("clipping") << 0.0 << -6.0 << true << "" << "distorta: allontanati";
  QTest::newRow("late start") << 1.0 << -6.0 << false << "" << "silenzio all'inizio: parla subito dopo il tasto";
  // The sound is the same as in the clean row; the mark alone brings the advice.
  QTest::newRow("interrupted") << 0.0 << -6.0 << false << "interrotta" << "interrotta: registrala di nuovo";
  QTest::newRow("too long") << 0.0 << -6.0 << false << "troppo lunga"
                            << "troppo lunga: fermata al limite, dilla più in breve";
  QTest::newRow("clean") << 0.0 << -6.0 << false << "" << "";
}

void TestStudioFolder::advice() {
  QFETCH(double, leading);
  QFETCH(double, peakDb);
  QFETCH(bool, clip);
  QFETCH(QString, mark);
  QFETCH(QString, expected);
  QTemporaryDir dir;
  const std::string f = S(dir.path()) + "/";
  const int rate = 22050;
  // A leading silence of 0.0 s adds nothing. With `clip` the first ten frames of every 2000 go to
  // full scale, which makes twelve bursts in the 22050 frames of tone.
  QVERIFY(WriteSound(f + WavName(1), kWav16, rate, 1, {{leading, Silence()}, {1.0, Tone(rate, peakDb)}},
                     [clip](int64_t frame, double v) { return clip && frame % 2000 < 10 ? 1.0 : v; }));
  StudioFolder folder;
  folder.Open(f);
  folder.SetTakeNotes(1, S(mark));
  folder.RefreshRow(1);
  QCOMPARE(QString::fromStdString(folder.Row(1).Advice()), expected);
  // Advice and problems go together: a take has problems exactly when there is something to
  // advise, marks included.
  QCOMPARE(folder.Row(1).HasProblems(), !expected.isEmpty());
}

void TestStudioFolder::importFile_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<QString>("source");
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("channels");
  QTest::addColumn<bool>("prepare");
  QTest::newRow("FLAC") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << "take.flac" << 44100 << 1 << false;
  QTest::newRow("24-bit WAV") << (SF_FORMAT_WAV | SF_FORMAT_PCM_24) << "take.wav" << 48000 << 2 << false;
  QTest::newRow("Ogg Vorbis, trimmed") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << "take.ogg" << 22050 << 1 << true;
}

void TestStudioFolder::importFile() {
  QFETCH(int, format);
  QFETCH(QString, source);
  QFETCH(int, rate);
  QFETCH(int, channels);
  QFETCH(bool, prepare);
  QTemporaryDir dir;
  QTemporaryDir elsewhere;
  const std::string from = S(elsewhere.path() + "/" + source);
  QVERIFY(WriteSound(from, format, rate, channels, {{1.0, Silence()}, {1.0, Tone(rate, -10)}}));
  // Numbered takes put the folder in the numbered scheme, so the import must land on 03.wav, and
  // that file is already taken.
  QVERIFY(WriteTakes(dir.path(), {1, 3}, false));
  StudioFolder folder;
  folder.Open(S(dir.path()));

  PrepareOptions options;
  options.trim = prepare;
  std::string error;
  QVERIFY2(folder.Import(3, from, options, error), error.c_str());
  folder.Refresh();
  const StudioRow& row = folder.Row(3);
  QCOMPARE(row.fileName, std::string("03.wav"));
  const SF_INFO info = Info(row.path);
  // Whatever the source format, the take becomes a 16-bit WAV; rate and channels stay those of the
  // source.
  QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  QCOMPARE(info.samplerate, rate);
  QCOMPARE(info.channels, channels);
  // The source is one second of silence and one of tone. Trimming keeps 0.1 s of the silence,
  // which gives 1.1 s.
  QVERIFY(std::fabs(row.measure.duration - (prepare ? 1.1 : 2.0)) < 0.02);
  QCOMPARE(row.State(), std::string(prepare ? "ok" : "silenzio all'inizio"));
  QCOMPARE(FilesIn(dir.path()), (QStringList{"01.wav", "03.wav"}));
}

void TestStudioFolder::importRefusesWhatItCannotRead() {
  QTemporaryDir dir;
  QVERIFY(WriteTakes(dir.path(), {1}, true));
  const QString target = dir.path() + "/After.wav";
  const QByteArray earlier = ReadTestFile(target);
  // The source lies in the voice's own folder, so it is expected in the listing at the end, next
  // to the untouched take.
  const QString notAudio = dir.path() + "/notes.txt";
  QVERIFY(WriteTestFile(notAudio, QByteArray(500, 'n')));
  StudioFolder folder;
  folder.Open(S(dir.path()));
  std::string error;
  QVERIFY(!folder.Import(1, S(notAudio), {}, error));
  QVERIFY(!error.empty());
  // A source that does not exist is refused like one that is no sound.
  QVERIFY(!folder.Import(1, S(dir.path() + "/nothing.wav"), {}, error));
  QCOMPARE(ReadTestFile(target), earlier);
  QCOMPARE(FilesIn(dir.path()), (QStringList{"After.wav", "notes.txt"}));
}

void TestStudioFolder::deleteTake() {
  QTemporaryDir dir;
  QVERIFY(WriteTakes(dir.path(), {1, 2}, true));
  StudioFolder folder;
  folder.Open(S(dir.path()));
  std::string error;
  QVERIFY(folder.Delete(2, error));
  // The rows are read again from the folder before their states are checked.
  folder.Refresh();
  QCOMPARE(folder.Row(2).State(), std::string("mancante"));
  QCOMPARE(folder.Recorded(), 1);
  QCOMPARE(FilesIn(dir.path()), QStringList{"After.wav"});
  // Nothing to delete is a failure with its reason.
  QVERIFY(!folder.Delete(2, error));
  QVERIFY(!error.empty());
}

// A new voice's number: the lowest free one on the connected device, found
// through a mount table of the test's own; 61 without a device.
void TestStudioFolder::defaultVoiceNumber_data() {
  QTest::addColumn<bool>("connected");
  // Only the names matter: each file is written with the same two bytes.
  QTest::addColumn<QStringList>("files");  // under the device's root
  QTest::addColumn<int>("number");

  QTest::newRow("no device") << false << QStringList{} << 61;
  QTest::newRow("fresh device") << true << QStringList{"ttgo.bif"} << 61;
  QTest::newRow("empty voices folder") << true << QStringList{"voices/.keep"} << 61;
  // Voice N by the one rule: any case, leading zeros; a lone .vif holds its number too.
  QTest::newRow("numbers used") << true
                                << QStringList{"ttgo.bif", "Voices/data61.chk", "Voices/data61.vif",
                                               "Voices/DATA062.CHK", "Voices/data062.vif", "Voices/data63.vif",
                                               "Voices/data65.chk", "Voices/data65.vif", "Voices/notes.txt"}
                                << 64;
  // Numbers below 61 do not move the search, which starts at 61 even on a device that has other
  // voices.
  QTest::newRow("only low numbers used") << true << QStringList{"voices/data4.chk", "voices/data4.vif"} << 61;
}

void TestStudioFolder::defaultVoiceNumber() {
  QFETCH(bool, connected);
  QFETCH(QStringList, files);
  QFETCH(int, number);
  QTemporaryDir root;
  // The mount table below says /media/u/TOMTOM, and the files go to that same path under the
  // test's root, so the two must be changed together.
  for (const QString& file : files) QVERIFY(WriteTestFile(root.path() + "/media/u/TOMTOM/" + file, "x\n"));
  // Lines in the form of Linux's mountinfo: a root disk in every case, and a vfat volume at the
  // device's mount point when `connected` is set.
  QVERIFY(WriteTestFile(root.path() + "/mountinfo",
                        QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n") +
                            (connected ? "40 22 8:17 / /media/u/TOMTOM rw,nosuid - vfat /dev/sdb1 rw\n" : "")));
  qputenv("PARLANDA_TEST_MOUNTS", QFile::encodeName(root.path()));
  // QCOMPARE leaves the function when it fails, so a guard clears the variable; otherwise the next
  // row would inherit this one's mount table.
  const auto unset = qScopeGuard([] { qunsetenv("PARLANDA_TEST_MOUNTS"); });
  QCOMPARE(DefaultVoiceNumber(), number);
}

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(TestStudioFolder)
#include "tst_studio_folder.moc"
