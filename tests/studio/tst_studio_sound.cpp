// The studio with sound, through a private PulseAudio server that this test
// starts and ends itself: a pipe source fed by the test is the microphone, a
// null sink the speakers (its monitor hears what is played). Skipped only
// when no PulseAudio server can be started at all.
#include <fcntl.h>
#include <unistd.h>

#include <sndfile.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "CliHarness.h"
#include "CreateVoiceDialog.h"
#include "PackReader.h"
#include "PrivatePulse.h"
#include "RecordingUi.h"
#include "Runner.h"
#include "StudioWidgets.h"
#include "DriveWindow.h"
#include "StudioWindow.h"
#include "TakeProgram.h"
#include "TestFiles.h"
#include "Workspace.h"

namespace {

constexpr int kRate = 44100;
// Set in the child process that runs the studio against a server without a microphone.
constexpr char kNoMicrophone[] = "PARLANDA_TEST_STUDIO_NO_MICROPHONE";

// `seconds` of a sine of `hz` at half scale, 16-bit mono.
QByteArray Tone(double seconds, double hz, double amplitude = 16000) {
  QByteArray out;
  const auto frames = static_cast<int>(seconds * kRate);
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / kRate));
    out.append(reinterpret_cast<const char*>(&s), 2);
  }
  return out;
}

// Writes all of `bytes` into the FIFO, as fast as the server reads them;
// false when that takes longer than 20 s.
bool Feed(const QString& fifo, const QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  QElapsedTimer clock;
  clock.start();
  qsizetype at = 0;
  while (at < bytes.size() && !clock.hasExpired(20000)) {
    const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
    if (n > 0)
      at += n;
    else if (n < 0 && errno == EAGAIN)
      QThread::msleep(5);
    else
      break;
  }
  ::close(fd);
  return at == bytes.size();
}

struct Sound {
  SF_INFO info{};
  std::vector<short> samples;  // interleaved
};

Sound ReadSound(const QString& path) {
  Sound sound;
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sound.info);
  if (!file) return {};
  sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
  sf_readf_short(file, sound.samples.data(), sound.info.frames);
  sf_close(file);
  return sound;
}

// Upward zero crossings per second of sound (`seconds`) in the first channel.
double Frequency(const Sound& sound, double seconds) {
  int crossings = 0;
  const int channels = sound.info.channels;
  for (size_t i = static_cast<size_t>(channels); i < sound.samples.size(); i += static_cast<size_t>(channels))
    if (sound.samples[i - static_cast<size_t>(channels)] < 0 && sound.samples[i] >= 0) ++crossings;
  return crossings / seconds;
}

// Seconds from the first to the last sample above a quarter of the loudest.
double SoundingSeconds(const QByteArray& raw, int channels) {
  const auto* s = reinterpret_cast<const int16_t*>(raw.constData());
  const qsizetype count = raw.size() / 2;
  int peak = 0;
  for (qsizetype i = 0; i < count; ++i) peak = std::max(peak, std::abs(int(s[i])));
  if (peak == 0) return 0;
  qsizetype first = -1, last = -1;
  for (qsizetype i = 0; i < count; ++i)
    if (std::abs(int(s[i])) > peak / 4) {
      if (first < 0) first = i;
      last = i;
    }
  return static_cast<double>(last - first) / channels / kRate;
}

// Silence written after what a test feeds, so that the take holds all of
// it once it holds this much more than was fed (the silence that opened the
// stream may still be on its way when the feeding starts).
constexpr double kPadSeconds = 0.25;

// Starts a take (`start`, Space on the table) and writes silence, 10 ms at a time,
// until the take receives frames: from then on what is fed is recorded whole.
bool StartTake(StudioWindow& studio, const QString& fifo, const std::function<void()>& start) {
  start();
  if (!studio.Recording()) return false;
  const QByteArray chunk(kRate / 100 * 2, 0);
  QElapsedTimer clock;
  clock.start();
  while (studio.Recording() && studio.RecordedFrames() == 0 && !clock.hasExpired(20000)) {
    if (!Feed(fifo, chunk)) return false;
    QTest::qWait(10);
  }
  if (studio.RecordedFrames() == 0) return false;
  // Chunks fed while the stream was being connected may still be on their
  // way (the server's and the recorder's buffers): wait until the count
  // stands still, so that later counts hold only what is fed from now on.
  // The pipe source makes no sound of its own while nothing is written.
  int64_t seen = studio.RecordedFrames();
  QElapsedTimer still;
  still.start();
  while (studio.Recording() && !still.hasExpired(300) && !clock.hasExpired(20000)) {
    QTest::qWait(20);
    if (studio.RecordedFrames() != seen) {
      seen = studio.RecordedFrames();
      still.restart();
    }
  }
  return studio.Recording();
}

bool StartTake(StudioWindow& studio, const QString& fifo) {
  return StartTake(studio, fifo, [&] { QTest::keyClick(studio.Table, Qt::Key_Space); });
}

// Feeds `bytes` and the pad of silence, and waits until the take holds them.
bool FeedWhole(StudioWindow& studio, const QString& fifo, const QByteArray& bytes) {
  const int64_t before = studio.RecordedFrames();
  const QByteArray all = bytes + QByteArray(static_cast<int>(kPadSeconds * kRate) * 2, 0);
  if (!Feed(fifo, all)) return false;
  return QTest::qWaitFor([&] { return studio.RecordedFrames() >= before + all.size() / 2; }, 20000);
}

// Seconds of sound in a take, by the silence rule.
double SoundSeconds(const StudioRow& row) { return row.SoundEnd() - row.SoundStart(); }

// Whether the sound server lists a recording stream (a source output).
bool HasRecordingStream() {
  QProcess ctl;
  ctl.start(QStringLiteral("pactl"), {"list", "short", "source-outputs"});
  return ctl.waitForFinished(10000) && !ctl.readAllStandardOutput().trimmed().isEmpty();
}

// Plays the studio's selected take with Enter and returns how many seconds of
// sound the null sink's monitor heard (-1 when playback did not run its course).
double PlayAndListen(StudioWindow& studio) {
  QProcess monitor;
  monitor.start(QStringLiteral("parec"), {"-d", "spk.monitor", "--format=s16le",
                                          QStringLiteral("--rate=%1").arg(kRate), "--channels=1", "--raw"});
  if (!monitor.waitForStarted(5000)) return -1;
  // The monitor's recorder is there before anything plays.
  if (!QTest::qWaitFor([] { return HasRecordingStream(); }, 10000)) return -1;
  QTest::keyClick(studio.FolderButton, Qt::Key_Return);
  if (!studio.Playing()) return -1;
  if (!QTest::qWaitFor([&] { return studio.Wave->Cursor() > 0.1; }, 3000)) return -1;
  if (!QTest::qWaitFor([&] { return !studio.Playing(); }, 8000)) return -1;
  if (studio.Wave->Cursor() != -1.0) return -1;
  // What the monitor heard ends in the null sink's silence once all was played.
  QByteArray heard;
  const auto endsInSilence = [&] {
    heard += monitor.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const int16_t*>(heard.constData());
    const qsizetype count = heard.size() / 2;
    qsizetype quiet = 0;
    for (qsizetype i = count - 1; i >= 0 && samples[i] == 0; --i) ++quiet;
    return quiet >= kRate / 5 && quiet < count && SoundingSeconds(heard, 1) > 0;
  };
  if (!QTest::qWaitFor(endsInSilence, 10000)) return -1;
  monitor.terminate();
  monitor.waitForFinished(5000);
  return SoundingSeconds(heard, 1);
}

// A stream's pages with their serial numbers and checksums blanked: the
// encoder picks a serial at random, the rest of each page is its own.
QByteArray WithoutSerials(QByteArray pages) {
  qsizetype at = 0;
  while (at + 27 <= pages.size() && pages.mid(at, 4) == "OggS") {
    const int segments = static_cast<unsigned char>(pages[at + 26]);
    qsizetype size = 27 + segments;
    for (int i = 0; i < segments && at + 27 + i < pages.size(); ++i)
      size += static_cast<unsigned char>(pages[at + 27 + i]);
    for (int i : {14, 15, 16, 17, 22, 23, 24, 25}) pages[at + i] = 0;
    at += size;
  }
  return pages;
}

}  // namespace

class TestStudioSound : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void withoutMicrophone();
  void recordAndPlay();
  void replacePromptOfPack();
  void createVoiceLikeTheCommand();
  void takeStopsAtItsLimit();
  void uselessTakeKeepsEarlier_data();
  void uselessTakeKeepsEarlier();
  void deleteThenUndo();
  void speechEndEndsTake();
  void recordedTakeIsJudged();
  void keyTPlaysTheTestDrive();
  void takeEndKeepsSamplesOnTheirWay();
  void continuousRecording();
  void replacedPromptsOutliveACrash();
  // Last: it ends and restarts the sound server.
  void serverGoneWhileRecording();
  void cleanupTestCase();

 private:
  std::unique_ptr<PrivatePulse> pulse_;
  QTemporaryDir config_;
  QTemporaryDir folder_;
  RecordingMessages messages_;
  std::unique_ptr<StudioWindow> studio_;
};

void TestStudioSound::initTestCase() {
  // The studio's remembered folder goes to a throw-away place.
  qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  SetTakeProgram(PARLANDA_REC);
  pulse_ = std::make_unique<PrivatePulse>();
  QString why;
  if (!pulse_->Start(why)) QSKIP(qPrintable("no PulseAudio server for the sound tests: " + why));
  if (!qEnvironmentVariableIsSet(kNoMicrophone)) QVERIFY(pulse_->AddMicrophone(kRate));
  studio_ = std::make_unique<StudioWindow>();
  studio_->SetMessages(&messages_);
  studio_->OpenFolder(folder_.path());
  studio_->show();
}

// Each test starts with no box shown and no take running, so that one
// failure is not repeated by every test after it.
void TestStudioSound::init() { messages_.dialogs.clear(); }

void TestStudioSound::cleanup() {
  if (studio_ && studio_->Recording()) QTest::keyClick(studio_->Table, Qt::Key_Escape);
}

// A server with nothing but a null sink (and its monitor): no microphone.
// Qt Multimedia keeps one connection to the sound server for the life of
// the process, so this runs in a process of its own with a server of its own.
void TestStudioSound::withoutMicrophone() {
  if (!qEnvironmentVariableIsSet(kNoMicrophone)) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kNoMicrophone), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("withoutMicrophone")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : TestStudioSound::withoutMicrophone()"), output.constData());
    return;
  }
  StudioWindow& studio = *studio_;
  QCOMPARE(studio.MicrophoneBox->count(), 0);
  QVERIFY(studio.NoMicrophoneLabel->isVisible());
  QCOMPARE(studio.NoMicrophoneLabel->text(), QStringLiteral("Nessun microfono trovato"));
  QVERIFY(!studio.RecordButton->isEnabled());
  // Space does nothing, and the rest of the studio still works.
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(!studio.Recording());
  QVERIFY(studio.ImportButton->isEnabled());
  QCOMPARE(studio.SelectedPrompt(), 1);
}

void TestStudioSound::recordAndPlay() {
  StudioWindow& studio = *studio_;
  // The pipe source is the one microphone; the monitor is not listed.
  QCOMPARE(studio.MicrophoneBox->count(), 1);
  QVERIFY(!studio.NoMicrophoneLabel->isVisible());
  QVERIFY(studio.RecordButton->isEnabled());

  // Space records whichever control has the focus; the focused button is not pressed.
  int folderDialogs = 0;
  studio.ChooseFolderHook = [&] {
    ++folderDialogs;
    return QString();
  };
  studio.FolderButton->setFocus();
  QVERIFY(StartTake(studio, pulse_->Fifo(), [&] { QTest::keyClick(studio.FolderButton, Qt::Key_Space); }));
  QCOMPARE(studio.RecordButton->text(), QStringLiteral("Ferma"));
  const double seconds = 1.0;
  QVERIFY(FeedWhole(studio, pulse_->Fifo(), Tone(seconds, 440)));
  QTRY_VERIFY(studio.Wave->Slices() > 0);
  QVERIFY(studio.Meter->Clipped() == false);
  QTest::keyClick(studio.FolderButton, Qt::Key_Space);
  QVERIFY(!studio.Recording());
  QCOMPARE(folderDialogs, 0);
  QCOMPARE(messages_.dialogs.size(), size_t(0));

  const QString after = folder_.path() + "/After.wav";
  const Sound sound = ReadSound(after);
  QCOMPARE(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  QCOMPARE(sound.info.samplerate, kRate);
  QCOMPARE(sound.info.channels, 1);
  const double duration = SoundSeconds(studio.Folder().Row(1));
  QVERIFY2(std::fabs(duration - seconds) <= 0.02, qPrintable(QString::number(duration)));
  const double hz = Frequency(sound, duration);
  QVERIFY2(std::fabs(hz - 440) <= 440 * 0.02, qPrintable(QString::number(hz)));
  // Measured, and the selection has moved on to the next prompt without a take.
  QCOMPARE(studio.Table->item(0, 6)->text(), QStringLiteral("ok"));
  QCOMPARE(studio.SummaryLabel->text(), QStringLiteral("1 di 59 frasi registrate, 0 con problemi"));
  QCOMPARE(studio.SelectedPrompt(), 2);

  // Enter plays the selected take; the null sink's monitor hears it.
  studio.SelectPrompt(1);
  const double heard = PlayAndListen(studio);
  QVERIFY2(std::fabs(heard - duration) <= 0.15, qPrintable(QString::number(heard)));
  QCOMPARE(folderDialogs, 0);
}

// A pack made by parlanda-cli with the real tools: its prompts shown and
// played read-only, one replaced by a file and one by a new take, the pack
// saved elsewhere with the other 57 streams byte for byte; closing the pack
// removes its decoded prompts, after asking while replacements are unsaved.
void TestStudioSound::replacePromptOfPack() {
  StudioWindow& studio = *studio_;
  CliFolder app;
  QVERIFY(app.isValid());
  QVERIFY(app.LinkRealTools());
  QVERIFY(QDir().mkpath(app.app() + "rec") && QDir().mkpath(app.app() + "p16") && QDir().mkpath(app.app() + "out"));
  for (int k = 1; k <= kPromptCount; ++k)
    QVERIFY(CliFolder::WriteFile(app.app() + "rec/" + QNumbered(k),
                                 MakeWav(kRate, 1, kRate * (200 + 4 * k) / 1000, 200 + 10 * k)));
  const CliResult made = app.Run({"create", "--voice", "Prova", "--device", "mobile", "rec", "p16"});
  QVERIFY2(made.exitCode == 0, Describe(made).constData());
  const QString pack = app.app() + "p16/data61.chk";
  const QByteArray packBytes = CliFolder::ReadFile(pack);
  const QList<OggStream> before = ReadStreams(ReadDevicePack(packBytes).Chain());
  QCOMPARE(before.size(), kPromptCount);
  const QString file = app.app() + "new.wav";
  constexpr double kFileSeconds = 0.77;
  QVERIFY(CliFolder::WriteFile(file, MakeWav(48000, 2, static_cast<int>(48000 * kFileSeconds), 523)));
  // The scratch folder and the encoder are the ones of this program folder.
  SetAppFolder(QFile::encodeName(app.app()).toStdString());
  const auto restore = qScopeGuard([] { SetAppFolder(""); });

  // Something that is not a pack is refused with a box; the folder stays open.
  QVERIFY(!studio.OpenPack(file));
  QCOMPARE(messages_.dialogs.size(), size_t(1));
  QVERIFY(QString::fromStdString(messages_.dialogs[0].text).startsWith("Impossibile aprire la voce: "));
  QVERIFY(!studio.PackOpen());
  QCOMPARE(QString::fromStdString(studio.Folder().Folder()), folder_.path() + "/");
  messages_.dialogs.clear();

  // Opening stops between prompts when asked (the progress box's button),
  // and leaves nothing decoded.
  {
    PackSession stopped;
    std::string error;
    int decodedCount = 0;
    const std::string scratch = QFile::encodeName(app.scratch() + "stopped/").toStdString();
    QVERIFY(!stopped.Open(QFile::encodeName(pack).toStdString(), scratch, error, [&](int) { ++decodedCount; },
                          [&] { return decodedCount >= 3; }));
    QVERIFY2(error.empty(), error.c_str());
    QCOMPARE(decodedCount, 3);
    QVERIFY(!stopped.IsOpen());
    QVERIFY(!QFileInfo::exists(app.scratch() + "stopped"));
  }

  QVERIFY(studio.OpenPack(pack));
  const QString decoded = studio.PackScratch();
  QVERIFY2(decoded.startsWith(app.scratch() + "studio-"), qPrintable(decoded));
  QCOMPARE(QDir(decoded).entryList({"*.wav"}, QDir::Files).size(), kPromptCount);
  for (int k : {1, 13, 59}) {
    QCOMPARE(studio.Folder().Row(k).measure.rate, 16000);
    QVERIFY(std::fabs(studio.Folder().Row(k).measure.duration - before[k - 1].Seconds()) < 0.01);
  }
  QCOMPARE(studio.Table->item(12, 6)->text(), QStringLiteral("ok"));
  QVERIFY(studio.windowTitle().endsWith(pack));
  // Read-only: no recording, import or delete; nothing to save yet.
  QVERIFY(!studio.RecordButton->isEnabled());
  QVERIFY(!studio.ImportButton->isEnabled());
  QVERIFY(!studio.DeleteButton->isEnabled());
  QVERIFY(!studio.CreateButton->isEnabled());
  QVERIFY(!studio.SavePackButton->isEnabled());
  QVERIFY(studio.ReplaceButton->isEnabled());
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(!studio.Recording());

  // Ascolta plays the prompt.
  studio.SelectPrompt(13);
  const double heard = PlayAndListen(studio);
  QVERIFY2(std::fabs(heard - before[12].Seconds()) <= 0.15, qPrintable(QString::number(heard)));

  // Prompt 13 (Arrive) replaced by a file, prompt 2 by a new take.
  studio.ChooseImportHook = [&] { return file; };
  const QList<QAction*> ways = studio.ReplaceButton->menu()->actions();
  QCOMPARE(ways.size(), 2);
  ways[1]->trigger();
  studio.ChooseImportHook = nullptr;
  QCOMPARE(studio.Table->item(12, 6)->text(), QStringLiteral("sostituita"));
  QVERIFY(std::fabs(studio.Folder().Row(13).measure.duration - kFileSeconds) < 0.01);
  // With "Rifila..." ticked, the take is kept as recorded: the pack's save
  // trims and levels it, as the replace command does.
  studio.PrepareBox->setChecked(true);
  studio.SelectPrompt(2);
  QVERIFY(StartTake(studio, pulse_->Fifo(), [&] { ways[0]->trigger(); }));
  QVERIFY(FeedWhole(studio, pulse_->Fifo(), Tone(0.5, 440)));
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(!studio.Recording());
  QCOMPARE(studio.Table->item(1, 6)->text(), QStringLiteral("sostituita"));
  const StudioRow& taken = studio.Folder().Row(2);
  QVERIFY2(taken.measure.trailingSilence > kPadSeconds - 0.02, qPrintable(QString::number(taken.measure.trailingSilence)));
  const double rawSeconds = taken.measure.duration;
  QVERIFY2(std::fabs(SoundSeconds(taken) - 0.5) <= 0.02, qPrintable(QString::number(SoundSeconds(taken))));
  QVERIFY(studio.SavePackButton->isEnabled());
  QCOMPARE(messages_.dialogs.size(), size_t(0));

  // A pack that cannot be written: a box, and the replacements are kept.
  studio.ChooseSaveHook = [&] { return app.app() + "missing/data61.chk"; };
  studio.SavePack();
  QCOMPARE(messages_.dialogs.size(), size_t(1));
  QVERIFY2(QString::fromStdString(messages_.dialogs[0].text).startsWith("Impossibile salvare la voce: "),
           messages_.dialogs[0].text.c_str());
  QCOMPARE(studio.Replaced(), (std::set<int>{2, 13}));
  QVERIFY(!QFileInfo::exists(app.app() + "missing"));
  messages_.dialogs.clear();

  // While the encoder runs, window events may come (the window's wait runs
  // them): the studio takes no input and does not close until the save ends.
  const QString saved = app.app() + "out/data61.chk";
  studio.ChooseSaveHook = [&] { return saved; };
  int waits = 0;
  bool closedWhileSaving = false, enabledWhileSaving = false;
  {
    RecordingRunnerHost host;
    host.quitWhen = [&] {
      if (waits++ == 0) {
        enabledWhileSaving = studio.isEnabled();
        closedWhileSaving = studio.close();
      }
      return false;
    };
    studio.SavePack();
  }
  studio.ChooseSaveHook = nullptr;
  QVERIFY(waits > 0);
  QVERIFY(!closedWhileSaving);
  QVERIFY(!enabledWhileSaving);
  QVERIFY(studio.isEnabled() && studio.isVisible());
  QCOMPARE(messages_.dialogs.size(), size_t(0));
  QCOMPARE(CliFolder::ReadFile(pack), packBytes);
  const QByteArray savedBytes = CliFolder::ReadFile(saved);
  const DevicePack device = ReadDevicePack(savedBytes);
  QCOMPARE(device.error, QString());
  const QList<OggStream> after = ReadStreams(device.Chain());
  QCOMPARE(after.size(), kPromptCount);
  QSet<quint32> serials;
  for (int k = 1; k <= kPromptCount; ++k) {
    serials.insert(after[k - 1].serial);
    if (k != 2 && k != 13) QVERIFY2(after[k - 1].bytes == before[k - 1].bytes, qPrintable(QOgg(k)));
  }
  QCOMPARE(serials.size(), kPromptCount);
  for (int k : {2, 13}) {
    QCOMPARE(after[k - 1].rate, 16000u);
    QCOMPARE(after[k - 1].channels, 1);
  }
  QVERIFY(std::fabs(after[12].Seconds() - kFileSeconds) < 0.01);
  // The take was trimmed as it went into the pack: its silence is gone, its sound kept.
  QVERIFY2(after[1].Seconds() < rawSeconds - kPadSeconds + 0.15 && after[1].Seconds() >= 0.5,
           qPrintable(QString::number(after[1].Seconds()) + " of " + QString::number(rawSeconds)));
  studio.PrepareBox->setChecked(false);
  QProcess info;
  info.start(app.app() + "Data/viftool/viftool.exe", {"info", saved});
  QVERIFY(info.waitForFinished(60000));
  QCOMPARE(info.exitCode(), 0);
  // The saved pack is now the open one, nothing replaced.
  QCOMPARE(studio.PackPath(), saved);
  QVERIFY(studio.Replaced().empty());
  QCOMPARE(studio.Table->item(12, 6)->text(), QStringLiteral("ok"));

  // Closing with a replacement not saved asks first: "No" keeps the pack open.
  studio.SelectPrompt(13);
  studio.ChooseImportHook = [&] { return file; };
  ways[1]->trigger();
  studio.ChooseImportHook = nullptr;
  messages_.answers = {TModalResult::mrNo};
  QVERIFY(!studio.close());
  QCOMPARE(messages_.dialogs.size(), size_t(1));
  QVERIFY(studio.PackOpen());
  QVERIFY(QFileInfo::exists(decoded + "Arrive.wav"));
  // Opening a folder closes the pack ("Yes") and removes what was decoded.
  messages_.answers = {TModalResult::mrYes};
  studio.OpenFolder(folder_.path());
  QCOMPARE(messages_.dialogs.size(), size_t(2));
  QVERIFY(!studio.PackOpen());
  QVERIFY(!QFileInfo::exists(decoded));
  QCOMPARE(studio.Folder().Row(1).State(), std::string("ok"));
  messages_.dialogs.clear();
}

// "Crea voce..." makes, from the studio's folder, the pack parlanda-cli
// create makes of it, stream by stream (trimmed and levelled with
// "Rifila..." as with --trim --normalize); the studio stays open and a
// missing recording is named.
void TestStudioSound::createVoiceLikeTheCommand() {
  StudioWindow& studio = *studio_;
  CliFolder app;
  QVERIFY(app.isValid());
  QVERIFY(app.LinkRealTools());
  for (const char* sub : {"rec", "cli", "cli-prepared", "studio"}) QVERIFY(QDir().mkpath(app.app() + sub));
  for (int k = 1; k <= kPromptCount; ++k)
    QVERIFY(CliFolder::WriteFile(app.app() + "rec/" + QNumbered(k),
                                 MakeWav(kRate, 1, kRate * (300 + 3 * k) / 1000, 200 + 10 * k)));
  const CliResult plain = app.Run({"create", "--voice", "Prova", "--device", "go", "rec", "cli"});
  QVERIFY2(plain.exitCode == 0, Describe(plain).constData());
  const CliResult prepared =
      app.Run({"create", "--voice", "Prova", "--device", "go", "--trim", "--normalize", "rec", "cli-prepared"});
  QVERIFY2(prepared.exitCode == 0, Describe(prepared).constData());
  SetAppFolder(QFile::encodeName(app.app()).toStdString());
  // The join stage's script runs in the program folder's interpreter.
  SetCommandInterpreter(QFile::encodeName(app.app() + "parlanda-cmd").toStdString());
  const auto restore = qScopeGuard([&] {
    SetCommandInterpreter("");
    SetAppFolder("");
    studio.PrepareBox->setChecked(false);
    studio.CreateVoiceHook = nullptr;
    studio.OpenFolder(folder_.path());
  });
  studio.OpenFolder(app.app() + "rec");

  for (const bool prepare : {false, true}) {
    studio.PrepareBox->setChecked(prepare);
    bool made = false;
    const auto fill = [&](CreateVoiceDialog& dialog) {
      dialog.VoiceEdit->setText("Prova");
      // The name in the device's menu: the voice's own when left empty.
      dialog.LabelEdit->setText(prepare ? "Menu - Prova" : "");
      dialog.FamilyBox->setCurrentIndex(1);  // GO
      dialog.DestinationEdit->setText(app.app() + "studio");
      dialog.ConfirmOverwrite = [](const QString&) { return true; };
    };
    QTimer driver;
    if (prepare) {
      studio.CreateVoiceHook = [&](CreateVoiceDialog& dialog) {
        fill(dialog);
        made = dialog.Make();
        QVERIFY2(made, qPrintable(dialog.ResultLabel->text()));
        QCOMPARE(dialog.Progress->value(), dialog.Progress->maximum());
      };
    } else {
      // The dialog itself, as the user has it: filled in, "Crea", then Esc.
      studio.CreateVoiceHook = nullptr;
      driver.setInterval(20);
      QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CreateVoiceDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        driver.stop();
        fill(*dialog);
        dialog->CreateButton->click();
        made = !dialog->MadePack().isEmpty();
        QTest::keyClick(dialog, Qt::Key_Escape);
      });
      driver.start();
    }
    studio.CreateButton->click();
    QVERIFY(made);
    QVERIFY(studio.isVisible());
    QCOMPARE(messages_.dialogs.size(), size_t(0));
    // No dialog is left open.
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(nullptr));
    for (QWidget* top : QApplication::topLevelWidgets())
      QVERIFY2(!qobject_cast<QDialog*>(top) || !top->isVisible(), qPrintable(top->windowTitle()));
    const QList<OggStream> ours =
        ReadStreams(ReadDevicePack(CliFolder::ReadFile(app.app() + "studio/data61.chk")).Chain());
    const QList<OggStream> theirs = ReadStreams(
        ReadDevicePack(CliFolder::ReadFile(app.app() + (prepare ? "cli-prepared" : "cli") + "/data61.chk")).Chain());
    QCOMPARE(ours.size(), kPromptCount);
    QCOMPARE(theirs.size(), kPromptCount);
    for (int k = 1; k <= kPromptCount; ++k) {
      QCOMPARE(ours[k - 1].rate, 22000u);
      QVERIFY2(WithoutSerials(ours[k - 1].bytes) == WithoutSerials(theirs[k - 1].bytes), qPrintable(QOgg(k)));
    }
    QCOMPARE(CliFolder::ReadFile(app.app() + "studio/data61.vif"),
             prepare ? QByteArray("Menu - Prova\ndata61.chk\nProva\n1\n-1\n-1\n1\n")
                     : CliFolder::ReadFile(app.app() + "cli/data61.vif"));
  }
  // "Invia al navigatore..." asks for the send dialog with the pack just made.
  QSignalSpy send(&studio, &StudioWindow::SendRequested);
  studio.SendButton->click();
  QCOMPARE(send.count(), 1);
  QCOMPARE(send.at(0).at(0).toString(), QDir::cleanPath(app.app() + "studio/data61.chk"));

  // A recording missing: named in the dialog, nothing made.
  QVERIFY(QFile::remove(app.app() + "rec/" + QNumbered(7)));
  studio.OpenFolder(app.app() + "rec");
  QString said;
  studio.CreateVoiceHook = [&](CreateVoiceDialog& dialog) {
    dialog.VoiceEdit->setText("Prova");
    dialog.NumberBox->setValue(62);
    dialog.DestinationEdit->setText(app.app() + "studio");
    QVERIFY(!dialog.Make());
    said = dialog.ResultLabel->text();
  };
  studio.CreateButton->click();
  QVERIFY2(said.startsWith("Impossibile creare la voce: ") && said.contains(".wav"), qPrintable(said));
  QVERIFY(!QFileInfo::exists(app.app() + "studio/data62.chk"));
}

// The pipe source hands over what is written as fast as it comes: 31 s of
// tone make a take that stops by itself at exactly 30 s, marked as too long;
// the Space that follows at once does not start the next prompt. Esc then
// drops a take and the earlier one stays.
void TestStudioSound::takeStopsAtItsLimit() {
  StudioWindow& studio = *studio_;
  studio.SelectPrompt(3);
  QVERIFY(StartTake(studio, pulse_->Fifo()));
  QVERIFY(Feed(pulse_->Fifo(), Tone(StudioWindow::kMaxTakeSeconds + 1, 440)));
  QTRY_VERIFY_WITH_TIMEOUT(!studio.Recording(), 20000);
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(!studio.Recording());
  const QString path = folder_.path() + "/80.wav";
  const Sound sound = ReadSound(path);
  QCOMPARE(sound.info.frames, sf_count_t(StudioWindow::kMaxTakeSeconds) * kRate);
  QCOMPARE(messages_.dialogs.size(), size_t(0));
  QCOMPARE(studio.Folder().Row(3).State(), std::string("troppo lunga"));
  QVERIFY2(studio.StatusText().contains("troppo lunga"), qPrintable(studio.StatusText()));
  QCOMPARE(studio.SelectedPrompt(), 3);

  // Once the rest is over, Space records again; Esc drops that take.
  const QByteArray earlier = ReadTestFile(path);
  QVERIFY(StartTake(studio, pulse_->Fifo(), [&] {
    QTest::qWaitFor(
        [&] {
          QTest::keyClick(studio.Table, Qt::Key_Space);
          return studio.Recording();
        },
        5000);
  }));
  QVERIFY(FeedWhole(studio, pulse_->Fifo(), Tone(0.6, 440)));
  QTest::keyClick(studio.Table, Qt::Key_Escape);
  QVERIFY(!studio.Recording());
  QCOMPARE(ReadTestFile(path), earlier);
  QVERIFY2(studio.StatusText().contains("scartata"), qPrintable(studio.StatusText()));
}

// A second Space right after the first, or a take of silence alone, never
// replaces the take the prompt has: it is dropped with a line saying so.
void TestStudioSound::uselessTakeKeepsEarlier_data() {
  QTest::addColumn<bool>("silence");
  QTest::newRow("quick second Space") << false;
  QTest::newRow("only silence") << true;
}

void TestStudioSound::uselessTakeKeepsEarlier() {
  QFETCH(bool, silence);
  StudioWindow& studio = *studio_;
  const QString path = folder_.path() + "/After.wav";
  const QByteArray earlier = ReadTestFile(path);
  QVERIFY(!earlier.isEmpty());
  studio.SelectPrompt(1);
  if (silence) {
    QVERIFY(StartTake(studio, pulse_->Fifo()));
    QVERIFY(FeedWhole(studio, pulse_->Fifo(), QByteArray(kRate, 0)));
  } else {
    QTest::keyClick(studio.Table, Qt::Key_Space);
    QVERIFY(studio.Recording());
  }
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(!studio.Recording());
  QCOMPARE(ReadTestFile(path), earlier);
  QVERIFY2(studio.StatusText().contains(silence ? "senza suono" : "troppo corta") &&
               studio.StatusText().contains("Resta la registrazione precedente"),
           qPrintable(studio.StatusText()));
  QCOMPARE(studio.SelectedPrompt(), 1);
  QCOMPARE(messages_.dialogs.size(), size_t(0));
}

// "Elimina" keeps the take as the previous one: Ctrl+Z puts it back as it was.
// T plays the test drive from the takes; a problem join chosen there selects
// its prompt in the studio, ready for Space.
void TestStudioSound::keyTPlaysTheTestDrive() {
  StudioWindow& studio = *studio_;
  QVERIFY(WriteTestFile(folder_.path() + "/Arrive.wav", MakeWav(kRate, 1, kRate / 2, 330)));
  studio.OpenFolder(folder_.path());
  studio.SelectPrompt(1);
  QTest::keyClick(studio.Table, Qt::Key_T);
  auto* drive = studio.findChild<DriveWindow*>();
  QVERIFY(drive != nullptr);
  QVERIFY(drive->isVisible());
  // At least the arrival is said; the sentences of prompts not recorded are skipped.
  QVERIFY(drive->Plan().skipped > 0);
  QVERIFY(drive->Plan().skipped < static_cast<int>(drive->Plan().sentences.size()));
  emit drive->PromptChosen(12);
  QCOMPARE(studio.SelectedPrompt(), 12);
  drive->Stop();
  drive->close();
  QTRY_VERIFY(studio.findChild<DriveWindow*>() == nullptr);
}

void TestStudioSound::deleteThenUndo() {
  StudioWindow& studio = *studio_;
  const QString path = folder_.path() + "/After.wav";
  const QByteArray earlier = ReadTestFile(path);
  studio.SelectPrompt(1);
  messages_.answers = {TModalResult::mrYes};
  QTest::keyClick(studio.Table, Qt::Key_Delete);
  QCOMPARE(messages_.dialogs.size(), size_t(1));
  messages_.dialogs.clear();
  QVERIFY(!QFileInfo::exists(path));
  QCOMPARE(studio.Folder().Row(1).State(), std::string("mancante"));
  QVERIFY(studio.RestoreButton->isEnabled());
  QTest::keyClick(studio.Table, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(ReadTestFile(path), earlier);
  QCOMPARE(studio.Folder().Row(1).State(), std::string("ok"));
}

// With "Fine automatica", a second of silence after speech ends the take,
// which keeps 0.3 s of it; the table keeps the keys: Down moves on, Enter
// plays the take just made.
void TestStudioSound::speechEndEndsTake() {
  StudioWindow& studio = *studio_;
  studio.AutoEndBox->setChecked(true);
  studio.SelectPrompt(5);
  QVERIFY(StartTake(studio, pulse_->Fifo()));
  QVERIFY(Feed(pulse_->Fifo(), Tone(1.0, 440) + QByteArray(static_cast<int>(1.5 * kRate) * 2, 0)));
  QTRY_VERIFY_WITH_TIMEOUT(!studio.Recording(), 20000);
  const StudioRow& row = studio.Folder().Row(5);
  QVERIFY2(std::fabs(SoundSeconds(row) - 1.0) <= 0.02, qPrintable(QString::number(SoundSeconds(row))));
  QVERIFY2(row.measure.trailingSilence <= StudioWindow::kKeptEndSilence + 0.01,
           qPrintable(QString::number(row.measure.trailingSilence)));
  QVERIFY2(std::fabs(row.measure.duration - row.measure.leadingSilence - 1.0) <= 0.35,
           qPrintable(QString::number(row.measure.duration)));
  QCOMPARE(studio.Folder().Row(5).State(), std::string("ok"));
  const int next = studio.SelectedPrompt();
  QVERIFY(next != 5);
  QCOMPARE(studio.focusWidget(), static_cast<QWidget*>(studio.Table));
  // Enter plays the take just made although another row is selected.
  QTest::keyClick(studio.Table, Qt::Key_Return);
  QVERIFY(studio.Playing());
  QTest::keyClick(studio.Table, Qt::Key_Escape);
  QVERIFY(!studio.Playing());
  QTest::keyClick(studio.Table, Qt::Key_Down);
  QCOMPARE(studio.SelectedPrompt(), next + 1);
  QTest::keyClick(studio.Table, Qt::Key_Up);
  QCOMPARE(studio.SelectedPrompt(), next);
  // Another row chosen: Enter plays that one, which has no take.
  QTest::keyClick(studio.Table, Qt::Key_Return);
  QVERIFY(!studio.Playing());
  // Backspace goes back one prompt and plays it; P goes to a prompt with a problem.
  studio.SelectPrompt(6);
  QTest::keyClick(studio.Table, Qt::Key_Backspace);
  QCOMPARE(studio.SelectedPrompt(), 5);
  QVERIFY(studio.Playing());
  studio.StopPlayback();
  QTest::keyClick(studio.Table, Qt::Key_P);
  QCOMPARE(studio.SelectedPrompt(), 3);  // the take stopped at its limit
}

// With "Rifila..." on, the saved file is the prepared copy, but the state
// judges the take as recorded: one 40 dB too quiet says so, and the line
// under the table says what to do; the selection stays for a retake.
void TestStudioSound::recordedTakeIsJudged() {
  StudioWindow& studio = *studio_;
  studio.AutoEndBox->setChecked(false);
  studio.PrepareBox->setChecked(true);
  const auto restore = qScopeGuard([&] { studio.PrepareBox->setChecked(false); });
  studio.SelectPrompt(6);
  // The button, not Space: the take before ended by itself a moment ago.
  QVERIFY(StartTake(studio, pulse_->Fifo(), [&] { studio.RecordButton->click(); }));
  QVERIFY(FeedWhole(studio, pulse_->Fifo(), Tone(1.0, 440, 160)));
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(!studio.Recording());
  const StudioRow& row = studio.Folder().Row(6);
  QVERIFY(std::fabs(row.measure.loudnessLufs - kDefaultTargetLufs) < 1.0);
  QVERIFY2(row.State().find("troppo bassa") != std::string::npos, row.State().c_str());
  QCOMPARE(studio.SelectedPrompt(), 6);
  QVERIFY2(studio.StatusText().contains("troppo bassa: avvicinati al microfono o alza il volume"),
           qPrintable(studio.StatusText()));
  // A picture of the studio right after the take, when one is asked for.
  const QString shot = qEnvironmentVariable("PARLANDA_STUDIO_PROBLEM_SHOT");
  if (!shot.isEmpty()) QVERIFY(studio.grab().save(shot));
}

// The sound server ends in the middle of a take: what was recorded is kept,
// marked as interrupted, and a message says why the take stopped. Once the
// server is back, recording works again.
void TestStudioSound::serverGoneWhileRecording() {
  StudioWindow& studio = *studio_;
  studio.SelectPrompt(2);
  QVERIFY(StartTake(studio, pulse_->Fifo()));
  QVERIFY(FeedWhole(studio, pulse_->Fifo(), Tone(0.5, 440)));
  pulse_->Stop();
  QTRY_VERIFY_WITH_TIMEOUT(!studio.Recording(), 10000);
  QCOMPARE(messages_.dialogs.size(), size_t(1));
  const QString text = QString::fromStdString(messages_.dialogs[0].text);
  QVERIFY2(text.startsWith("La registrazione si è interrotta: ") &&
               text.endsWith("La parte registrata è stata salvata."),
           qPrintable(text));
  const StudioRow& row = studio.Folder().Row(2);
  QVERIFY2(std::fabs(SoundSeconds(row) - 0.5) <= 0.02, qPrintable(QString::number(SoundSeconds(row))));
  QCOMPARE(row.State(), std::string("interrotta"));
  messages_.dialogs.clear();

  // While the server is away, Enter says that nothing can be played.
  QTest::keyClick(studio.Table, Qt::Key_Return);
  QVERIFY(!studio.Playing());
  QCOMPARE(messages_.dialogs.size(), size_t(1));
  QVERIFY2(QString::fromStdString(messages_.dialogs[0].text).startsWith("Impossibile ascoltare la registrazione: "),
           messages_.dialogs[0].text.c_str());
  messages_.dialogs.clear();
  // T opens the test drive, which says that it cannot play.
  QTest::keyClick(studio.Table, Qt::Key_T);
  auto* drive = studio.findChild<DriveWindow*>();
  QVERIFY(drive != nullptr);
  QTRY_VERIFY(!drive->Playing());
  QCOMPARE(drive->Words->text(), QStringLiteral("Impossibile ascoltare: nessuna uscita audio."));
  drive->close();
  QTRY_VERIFY(studio.findChild<DriveWindow*>() == nullptr);
  // Away long enough for the sound library to give up on it in this process,
  // then back: the next take records as the first did, without a restart.
  QTest::qWait(4000);
  QString why;
  QVERIFY2(pulse_->Restart(why), qPrintable(why));
  studio.SelectPrompt(4);
  QVERIFY(StartTake(studio, pulse_->Fifo()));
  QVERIFY(FeedWhole(studio, pulse_->Fifo(), Tone(0.7, 440)));
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(!studio.Recording());
  QCOMPARE(messages_.dialogs.size(), size_t(0));
  const StudioRow& again = studio.Folder().Row(4);
  QCOMPARE(again.State(), std::string("ok"));
  QVERIFY2(std::fabs(SoundSeconds(again) - 0.7) <= 0.02, qPrintable(QString::number(SoundSeconds(again))));
}

// Space ends a take as asked: what the take program still sends after its
// input closed (samples on their way) is part of the take. The program is a
// script standing in for parlanda-rec: 0.5 s of tone at once, 0.25 s more
// once its input has closed.
void TestStudioSound::takeEndKeepsSamplesOnTheirWay() {
  StudioWindow& studio = *studio_;
  studio.AutoEndBox->setChecked(false);
  QTemporaryDir dir;
  const QString program = dir.path() + "/rec.sh";
  QVERIFY(WriteTestFile(dir.path() + "/head.raw", Tone(0.5, 440)));
  QVERIFY(WriteTestFile(dir.path() + "/tail.raw", Tone(0.25, 440)));
  QVERIFY(WriteTestFile(program, QStringLiteral("#!/bin/sh\ncat '%1/head.raw'\ncat >/dev/null\nsleep 0.2\n"
                                               "cat '%1/tail.raw'\n").arg(dir.path()).toUtf8()));
  QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  SetTakeProgram(program);
  const auto restore = qScopeGuard([] { SetTakeProgram(PARLANDA_REC); });
  studio.SelectPrompt(7);
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(studio.Recording());
  QTRY_COMPARE_WITH_TIMEOUT(studio.RecordedFrames(), int64_t(kRate / 2), 20000);
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(!studio.Recording());
  const Sound sound = ReadSound(QString::fromStdString(studio.Folder().TakePath(7)));
  QCOMPARE(sound.info.frames, sf_count_t(kRate / 2 + kRate / 4));
  QCOMPARE(messages_.dialogs.size(), size_t(0));
}

// Prompts replaced in a pack are kept beyond the scratch folder: after a
// run that ended without asking (its scratch folder cleared by the next
// start), the next studio offers them back with their pack; closing the
// pack without them lets them go.
void TestStudioSound::replacedPromptsOutliveACrash() {
  CliFolder app;
  QVERIFY(app.isValid());
  QVERIFY(app.LinkRealTools());
  QVERIFY(QDir().mkpath(app.app() + "rec") && QDir().mkpath(app.app() + "p16"));
  for (int k = 1; k <= kPromptCount; ++k)
    QVERIFY(CliFolder::WriteFile(app.app() + "rec/" + QNumbered(k), MakeWav(kRate, 1, kRate / 4, 200 + 10 * k)));
  const CliResult made = app.Run({"create", "--voice", "Prova", "--device", "mobile", "rec", "p16"});
  QVERIFY2(made.exitCode == 0, Describe(made).constData());
  const QString pack = app.app() + "p16/data61.chk";
  const QString file = app.app() + "new.wav";
  QVERIFY(CliFolder::WriteFile(file, MakeWav(48000, 1, 48000 * 77 / 100, 523)));
  SetAppFolder(QFile::encodeName(app.app()).toStdString());
  const auto restore = qScopeGuard([] { SetAppFolder(""); });
  {
    StudioWindow first;
    first.SetMessages(&messages_);
    QVERIFY(first.OpenPack(pack));
    first.SelectPrompt(13);
    first.ChooseImportHook = [&] { return file; };
    first.ReplaceWithFile();
    QCOMPARE(first.Replaced(), (std::set<int>{13}));
    // The run ends without a word, and the next start clears the scratch folder.
    RemoveScratchFolder();
  }
  QCOMPARE(messages_.dialogs.size(), size_t(0));
  StudioWindow next;
  next.SetMessages(&messages_);
  messages_.answers = {TModalResult::mrYes};
  next.show();
  QTRY_VERIFY_WITH_TIMEOUT(next.PackOpen(), 20000);
  QCOMPARE(messages_.dialogs.size(), size_t(1));
  QVERIFY2(QString::fromStdString(messages_.dialogs[0].text).contains("Riaprire la voce con queste frasi?"),
           messages_.dialogs[0].text.c_str());
  QCOMPARE(next.PackPath(), pack);
  QCOMPARE(next.Replaced(), (std::set<int>{13}));
  QVERIFY(std::fabs(next.Folder().Row(13).measure.duration - 0.77) < 0.01);
  QCOMPARE(next.Table->item(12, 6)->text(), QStringLiteral("sostituita"));
  // Closed without them (the user says so): nothing is offered again.
  messages_.answers = {TModalResult::mrYes};
  QVERIFY(next.ClosePack());
  QVERIFY(!QFileInfo::exists(next.KeepFolder()));
  messages_.dialogs.clear();
}

// "Registrazione continua": Space listens; the reader's phrases, fed as a
// reader gives them (a cough, a pause mid-sentence shorter than the silence
// that ends a take, a take too quiet), land on their prompts whole, a good
// take moving on to the next prompt, one with a problem staying; Esc stops.
void TestStudioSound::continuousRecording() {
  StudioWindow& studio = *studio_;
  QTemporaryDir takes;
  studio.OpenFolder(takes.path());
  const auto restore = qScopeGuard([&] {
    studio.ContinuousBox->setChecked(false);
    studio.OpenFolder(folder_.path());
  });
  studio.ContinuousBox->setChecked(true);
  studio.SelectPrompt(1);
  QTest::keyClick(studio.Table, Qt::Key_Space);
  QVERIFY(studio.Listening());
  QVERIFY(!studio.Recording());
  QVERIFY(QTest::qWaitFor([] { return HasRecordingStream(); }, 10000));
  const auto silence = [](double seconds) { return QByteArray(static_cast<int>(seconds * kRate) * 2, 0); };
  // Fed 50 ms at a time, with the studio's event loop running between.
  const auto feed = [&](const QByteArray& bytes) {
    const int chunk = kRate / 20 * 2;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
      if (!Feed(pulse_->Fifo(), bytes.mid(at, chunk))) return false;
      QTest::qWait(45);
    }
    return true;
  };
  const QByteArray end = silence(1.4);
  QVERIFY(feed(silence(0.7)));
  QTRY_COMPARE(studio.ListenLabel->text(), QStringLiteral("rumore di fondo -96 dBFS"));
  QVERIFY(feed(Tone(0.6, 300) + end));                                       // prompt 1
  QTRY_VERIFY_WITH_TIMEOUT(studio.SelectedPrompt() == 2 && studio.Listening(), 10000);
  QVERIFY(feed(Tone(0.12, 300) + end));                                      // a cough
  QTRY_VERIFY_WITH_TIMEOUT(studio.StatusText().contains("troppo corta") && studio.Listening(), 10000);
  QCOMPARE(studio.SelectedPrompt(), 2);
  QVERIFY(feed(Tone(0.4, 300) + silence(0.5) + Tone(0.4, 300) + end));     // prompt 2, a pause inside
  QTRY_VERIFY_WITH_TIMEOUT(studio.SelectedPrompt() == 3 && studio.Listening(), 10000);
  QVERIFY(feed(Tone(0.6, 300, 160) + end));                                  // too quiet
  QTRY_VERIFY_WITH_TIMEOUT(studio.StatusText().contains("troppo bassa") && studio.Listening(), 10000);
  QCOMPARE(studio.SelectedPrompt(), 3);
  QVERIFY(feed(Tone(0.6, 300) + end));                                       // prompt 3 again
  QTRY_VERIFY_WITH_TIMEOUT(studio.SelectedPrompt() == 4 && studio.Listening(), 10000);
  QTest::keyClick(studio.Table, Qt::Key_Escape);
  QVERIFY(!studio.Listening());
  QVERIFY(!HasRecordingStream() || QTest::qWaitFor([] { return !HasRecordingStream(); }, 5000));

  const StudioFolder& folder = studio.Folder();
  for (int k : {1, 2, 3}) QCOMPARE(folder.Row(k).State(), std::string("ok"));
  QCOMPARE(folder.Row(4).State(), std::string("mancante"));
  // Whole from their first syllable: the sound that started the take is in it,
  // with the pre-roll before it.
  for (const auto& [k, sound] : {std::pair{1, 0.6}, {2, 1.3}, {3, 0.6}}) {
    const StudioRow& row = folder.Row(k);
    QVERIFY2(std::fabs(SoundSeconds(row) - sound) <= 0.02, qPrintable(QString::number(SoundSeconds(row))));
    QVERIFY2(row.SoundStart() >= 0.25, qPrintable(QString::number(row.SoundStart())));
  }
  // The quiet take of prompt 3 is its previous one.
  QVERIFY(folder.HasPrevious(3));
  QCOMPARE(messages_.dialogs.size(), size_t(0));
}

void TestStudioSound::cleanupTestCase() {
  studio_.reset();
  if (pulse_) pulse_->Stop();
}

QTEST_MAIN(TestStudioSound)
#include "tst_studio_sound.moc"
