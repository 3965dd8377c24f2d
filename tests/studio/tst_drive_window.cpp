// "Prova su strada": the route's report in the window, choosing a problem
// join, the main window's File item that asks for a pack, and the route
// played through a private PulseAudio server whose null sink hears it.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <memory>

#include "CliHarness.h"
#include "DriveWindow.h"
#include "EventLoopHost.h"
#include "Form1.h"
#include "PrivatePulse.h"
#include "PromptReplace.h"
#include "RecordingFixtures.h"
#include "RecordingUi.h"
#include "Runner.h"
#include "Workspace.h"

namespace {

constexpr int kRate = 16000;

PromptAudio Tone(double seconds, double peakDb) {
  PromptAudio audio;
  audio.available = true;
  const double amplitude = std::pow(10.0, peakDb / 20);
  for (long long f = 0; f < std::llround(seconds * kRate); ++f)
    audio.samples.push_back(static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * f / kRate)));
  MeasurePrompt(audio, kRate);
  return audio;
}

// Only the prompts named have a sound: a 0.3 s tone at -16 dBFS, or at
// `quietDb` for `quiet`.
VoiceSound VoiceOf(const QStringList& names, const QString& quiet = {}, double quietDb = -16) {
  VoiceSound voice;
  voice.SetRate(kRate);
  for (const QString& n : names)
    voice.SetPrompt(PromptPosition(n.toStdString()), Tone(0.3, n == quiet ? quietDb : -16));
  return voice;
}

QStringList AllPrompts() {
  QStringList names;
  for (int k = 1; k <= kPromptCount; ++k) names << QString::fromStdString(PromptName(k));
  return names;
}

// Seconds from the first to the last sample above a quarter of the loudest.
double SoundingSeconds(const QByteArray& raw, int rate) {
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
  return static_cast<double>(last - first) / rate;
}

}  // namespace

class TestDriveWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<PrivatePulse> pulse_;
  QString pulseMissing_;

 private slots:
  // Qt Multimedia keeps the first sound server it finds for the life of the
  // process: the private one is started before any window plays.
  void initTestCase() {
    pulse_ = std::make_unique<PrivatePulse>();
    if (!pulse_->Start(pulseMissing_)) pulse_.reset();
  }
  void cleanupTestCase() { pulse_.reset(); }

  void reportListsProblemJoinsAndSkippedSentences() {
    DriveWindow window;
    QStringList names = AllPrompts();
    names.removeAll("Yards");
    window.OpenVoice(VoiceOf(names, "Meters", -28), "prova");
    const RoutePlan& plan = window.Plan();
    QVERIFY(plan.skipped > 0);
    QVERIFY(plan.problems > 0);
    QVERIFY2(window.Summary->text().contains(QString("%1 frasi saltate (manca Yards)").arg(plan.skipped)),
             qPrintable(window.Summary->text()));
    QCOMPARE(window.Problems->count(), plan.problems);
    for (int row = 0; row < window.Problems->count(); ++row)
      QVERIFY(window.Problems->item(row)->text().contains("Meters è 12 LU più basso di"));
    // Choosing a problem join names the prompt to record again.
    QSignalSpy chosen(&window, &DriveWindow::PromptChosen);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect row = window.Problems->visualItemRect(window.Problems->item(0));
    QTest::mouseClick(window.Problems->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0][0].toInt(), PromptPosition("Meters"));

    // A clean voice: nothing to list.
    window.OpenVoice(VoiceOf(AllPrompts()), "pulita");
    QCOMPARE(window.Problems->count(), 0);
    QVERIFY(window.Summary->text().contains("0 con problemi"));
    QVERIFY(!window.Summary->text().contains("saltate"));
  }

  // File > "Prova su strada..." asks for a pack; what is not one is refused
  // with a box, a pack opens the window with its route.
  void mainWindowItemOpensAPack() {
    CliFolder app;
    QVERIFY(app.isValid() && app.LinkRealTools());
    QDir().mkpath(app.app() + "rec");
    QVERIFY(fixture::WriteCleanSet((app.app() + "rec/").toStdString()));
    const CliResult made = app.Run({"create", "--voice", "Prova", "--device", "mobile", "rec", "."});
    QVERIFY2(made.exitCode == 0, Describe(made).constData());
    SetAppFolder(QFile::encodeName(app.app()).toStdString());
    const auto restore = qScopeGuard([] { SetAppFolder(""); });

    SetCommandInterpreter(PARLANDA_CMD);
    EventLoopHost host;
    SetRunnerHost(&host);
    const auto unset = qScopeGuard([] { SetRunnerHost(nullptr); });
    TForm1 form(&host);
    RecordingMessages msgs;
    form.SetMessages(&msgs);
    QString offered;
    QString answer;
    form.OD.ExecuteHook = [&](TFileDialog& dialog) {
      offered = dialog.Filter;
      if (answer.isEmpty()) return false;
      dialog.FileName = answer;
      return true;
    };
    QVERIFY(form.ProvaSuStrada1);
    form.ProvaSuStrada1->trigger();  // cancelled
    QCOMPARE(offered, QString("File Voce TomTom (*.chk)|*.chk"));
    QCOMPARE(form.findChildren<DriveWindow*>().size(), 0);
    QVERIFY(msgs.dialogs.empty() && msgs.shown.empty());

    answer = app.app() + "rec/After.wav";
    form.ProvaSuStrada1->trigger();
    QCOMPARE(form.findChildren<DriveWindow*>().size(), 0);
    QCOMPARE(msgs.shown.size(), size_t(1));
    QVERIFY(QString::fromStdString(msgs.shown[0]).startsWith("Impossibile provare la voce: "));

    answer = app.app() + "data61.chk";
    form.ProvaSuStrada1->trigger();
    const QList<DriveWindow*> windows = form.findChildren<DriveWindow*>();
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows[0]->isVisible());
    QCOMPARE(windows[0]->Plan().sentences.size(), DriveSentences().size());
    QCOMPARE(windows[0]->Plan().skipped, 0);
    QVERIFY(!Busy);
    QCOMPARE(app.ScratchNames(), QStringList());
    QPointer<DriveWindow> window = windows[0];
    window->close();
    QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }, 2000));
  }

  void playsTheRouteOnTheSoundServer() {
    if (!pulse_) QSKIP(qPrintable("no PulseAudio server for the sound test: " + pulseMissing_));
    DriveWindow window;
    // Three sentences are said: Depart, AhRightTurn and the arrival; the
    // others lack a prompt and are skipped.
    window.OpenVoice(VoiceOf({"Depart", "AhRightTurn", "Arrive"}), "breve");
    QCOMPARE(window.Plan().sentences.size() - window.Plan().skipped, size_t(3));
    const double seconds = window.RouteSeconds();
    QVERIFY(std::fabs(seconds - (3 * 0.3 + 2 * kSentenceGapSeconds)) < 0.01);
    window.show();

    QProcess monitor;
    monitor.start(QStringLiteral("parec"), {"-d", "spk.monitor", "--format=s16le",
                                            QStringLiteral("--rate=%1").arg(kRate), "--channels=1", "--raw"});
    QVERIFY(monitor.waitForStarted(5000));
    QTest::qWait(500);
    QStringList shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const QString text = window.Words->text();
      if (!text.isEmpty() && (shown.isEmpty() || shown.last() != text)) shown << text;
    });
    watch.start(20);
    QSignalSpy ended(&window, &DriveWindow::PlaybackEnded);
    window.PlayButton->click();
    QVERIFY(window.Playing());
    QVERIFY(QTest::qWaitFor([&] { return !window.Playing(); }, 15000));
    watch.stop();
    QCOMPARE(ended.size(), 1);
    QTest::qWait(300);
    monitor.terminate();
    QVERIFY(monitor.waitForFinished(5000));
    const double heard = SoundingSeconds(monitor.readAllStandardOutput(), kRate);
    QVERIFY2(std::fabs(heard - seconds) < 0.3, qPrintable(QString("heard %1 s of %2 s").arg(heard).arg(seconds)));
    const QStringList expected = {"1. «partenza: segui il percorso»\nDepart",
                                  "2. «più avanti, svolta a destra»\nAhRightTurn",
                                  "45. «sei arrivato a destinazione»\nArrive"};
    QStringList spoken = shown.filter(QRegularExpression("^\\d+\\. "));
    QCOMPARE(spoken, expected);

    // Esc stops a route being played.
    window.PlayButton->click();
    QVERIFY(window.Playing());
    QTest::qWait(300);
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.Playing());
    QCOMPARE(ended.size(), 2);
  }

  // Last: it ends the sound server. A window that plays with no server to
  // play on says so, and goes on working.
  void saysSoOnceTheServerIsGone() {
    if (!pulse_) QSKIP(qPrintable("no PulseAudio server for the sound test: " + pulseMissing_));
    pulse_->Stop();
    // Long enough for the sound library to give up on the server.
    QTest::qWait(4000);
    DriveWindow window;
    window.OpenVoice(VoiceOf({"Depart", "Arrive"}), "breve");
    window.show();
    QSignalSpy ended(&window, &DriveWindow::PlaybackEnded);
    window.PlayButton->click();
    QVERIFY(!window.Playing());
    QCOMPARE(window.Words->text(), QStringLiteral("Impossibile ascoltare: nessuna uscita audio."));
    QVERIFY(window.PlayButton->isEnabled());
    QVERIFY(!window.StopButton->isEnabled());
  }
};

QTEST_MAIN(TestDriveWindow)
#include "tst_drive_window.moc"
