// The commands end to end with the real encoder, decoder, splitter and
// voice-pack tool of the built program folder: packs made from recordings,
// packs converted to the other rate, prompts extracted as Ogg and as WAV.
#include <QtTest>
#include <memory>

#include "CommandHarness.h"
#include "PackReader.h"

namespace {

const QString kDistData = QStringLiteral(PARLANDA_DIST_DIR "/Data/");
const QStringList kTools = {"oggenc.exe", "oggdec.exe", "oggsplit.exe", "viftool/viftool.exe"};
constexpr int kRecordingRate = 44100;

// Every recording has a length of its own, so a prompt's length in the pack
// tells which recording it was made from.
int Frames(const QString& name, bool named) {
  for (int k = 1; k <= kPromptCount; ++k) {
    if (named && name == QWav(k)) return kRecordingRate * (100 + 4 * k) / 1000;
    if (!named && name == QNumbered(k)) return kRecordingRate * (400 + 4 * k) / 1000;
  }
  return 0;
}

bool WriteSet(const QString& folder, bool named) {
  for (int k = 1; k <= kPromptCount; ++k) {
    const QString name = named ? QWav(k) : QNumbered(k);
    if (!CommandHarness::WriteFile(folder + name,
                                   MakeWav(kRecordingRate, 2, Frames(name, named), 200 + 10 * k)))
      return false;
  }
  return true;
}

QList<double> RecordingSeconds(bool named) {
  QList<double> out;
  for (int k = 1; k <= kPromptCount; ++k)
    out << double(Frames(named ? QWav(k) : QNumbered(k), named)) / kRecordingRate;
  return out;
}

}  // namespace

class CommandsToolsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CommandHarness> h_;
  QString basePack_;  // made by the create command: named recordings, Mobile, quality 3

  // Runs the create command on `recordings` into `dest`; true when the program ended successfully.
  bool Create(const QString& recordings, const QString& dest, bool goNavigator,
              const QString& quality, const QString& voice = "Voce di prova") {
    TForm1& form = h_->Start();
    form.Edit1->setText(voice);
    form.Edit3->setText(quality);
    (goNavigator ? form.RadioButton1 : form.RadioButton2)->setChecked(true);
    h_->AnswerDialogs(recordings + "After.wav", dest + "Fai Click su Salva");
    form.Button1->click();
    const bool done = h_->State() == WindowState::EndedUnlocked() &&
                      h_->boxes.Texts("message").endsWith("Processo completato con successo");
    if (!done) qWarning() << h_->boxes.Texts("message") << h_->unhandled;
    return done;
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    for (const QString& tool : kTools)
      QVERIFY2(QFileInfo(kDistData + tool).isExecutable(), qPrintable("no " + kDistData + tool));
    h_ = std::make_unique<CommandHarness>();
    QVERIFY(h_->isValid());
    for (const QString& tool : kTools) QVERIFY(h_->LinkTool("Data/" + tool, kDistData + tool));
    QVERIFY(WriteSet(h_->app() + "named/", true));
    QVERIFY(WriteSet(h_->app() + "numbered/", false));
    QVERIFY(WriteSet(h_->app() + "both/", false));
    QVERIFY(WriteSet(h_->app() + "both/", true));

    QVERIFY(QDir().mkpath(h_->app() + "base/"));
    QVERIFY(Create(h_->app() + "named/", h_->app() + "base/", false, "3"));
    basePack_ = h_->app() + "base/data61.chk";
  }

  void cleanupTestCase() { h_.reset(); }

  void createsPack_data() {
    QTest::addColumn<QString>("recordings");
    QTest::addColumn<bool>("goNavigator");
    QTest::addColumn<bool>("namedUsed");
    QTest::newRow("prompt names, GO/Navigator") << "named/" << true << true;
    QTest::newRow("numbered, Mobile") << "numbered/" << false << false;
    // 50.wav is then the recording of "50.ogg", not of position 50.
    QTest::newRow("both sets, named wins") << "both/" << false << true;
  }

  void createsPack() {
    QFETCH(QString, recordings);
    QFETCH(bool, goNavigator);
    QFETCH(bool, namedUsed);
    const QString dest = h_->app() + "made " + QTest::currentDataTag() + "/";
    QVERIFY(QDir().mkpath(dest));

    QVERIFY(Create(h_->app() + recordings, dest, goNavigator, "3", "Voce è"));

    QCOMPARE(h_->Files(dest), (QStringList{"data61.chk", "data61.vif"}));
    CheckPack(h_->ReadFile(dest + "data61.chk"), goNavigator ? 22000 : 16000,
              RecordingSeconds(namedUsed));
    if (QTest::currentTestFailed()) return;
    // The description: the voice name as label and as name in code page
    // 1252, the pack's name, female, codes -1 and -1, version 1, LF ends.
    QCOMPARE(h_->ReadFile(dest + "data61.vif"), QByteArray("Voce \xe8\ndata61.chk\nVoce \xe8\n1\n-1\n-1\n1\n"));
    QCOMPARE(h_->Files(h_->scratch()), QStringList());
  }

  void qualityChangesPackSize() {
    const QString low = h_->app() + "quality 1/";
    const QString high = h_->app() + "quality 10/";
    QVERIFY(QDir().mkpath(low));
    QVERIFY(QDir().mkpath(high));
    QVERIFY(Create(h_->app() + "named/", low, true, "1"));
    QVERIFY(Create(h_->app() + "named/", high, true, "10"));
    const qint64 lowSize = QFileInfo(low + "data61.chk").size();
    const qint64 highSize = QFileInfo(high + "data61.chk").size();
    QVERIFY2(highSize > lowSize,
             qPrintable(QString("q1 %1 bytes, q10 %2 bytes").arg(lowSize).arg(highSize)));
  }

  // A Mobile pack converted for GO/Navigator in its own folder replaces
  // itself; the number comes from every digit of the source's name, and a
  // name without digits gives data.chk. Every delivered pack carries the
  // index, also when the source is a plain chained Ogg stream.
  void convertsPack_data() {
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<bool>("plainSource");
    QTest::addColumn<bool>("mobile");
    QTest::addColumn<QString>("delivered");
    QTest::newRow("data61.chk at the other rate") << "data61.chk" << false << false << "data61.chk";
    QTest::newRow("voce2data61.chk") << "voce2data61.chk" << false << true << "data261.chk";
    QTest::newRow("plain chained data62.chk") << "data62.chk" << true << false << "data62.chk";
    QTest::newRow("voce.chk, no digits") << "voce.chk" << false << false << "data.chk";
  }

  void convertsPack() {
    QFETCH(QString, sourceName);
    QFETCH(bool, plainSource);
    QFETCH(bool, mobile);
    QFETCH(QString, delivered);
    const QString folder = h_->app() + "convert " + QTest::currentDataTag() + "/";
    QVERIFY(QDir().mkpath(folder));
    if (plainSource) {
      const QByteArray chain = ReadDevicePack(h_->ReadFile(basePack_)).Chain();
      QVERIFY(chain.startsWith("OggS"));
      QVERIFY(CommandHarness::WriteFile(folder + sourceName, chain));
    } else {
      QVERIFY(QFile::copy(basePack_, folder + sourceName));
    }

    TForm1& form = h_->Start();
    h_->AnswerDialogs(folder + sourceName, folder + "Fai Click su Salva");
    (mobile ? form.ConvertiVoceperTomTommobile1 : form.converti1)->trigger();

    QCOMPARE(h_->State(), WindowState::EndedUnlocked());
    QCOMPARE(h_->boxes.Texts("message").last(), QString("Processo completato con successo"));
    QStringList expected{sourceName, delivered};
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(h_->Files(folder), expected);
    CheckPack(h_->ReadFile(folder + delivered), mobile ? 16000 : 22000, RecordingSeconds(true));
    QCOMPARE(h_->Files(h_->scratch()), QStringList());
  }

  void extractsOgg() {
    const QString dest = h_->app() + "ogg out/";
    QVERIFY(QDir().mkpath(dest));
    TForm1& form = h_->Start();
    h_->AnswerDialogs(basePack_, dest + "Fai Click su Salva");
    form.Estraiaudiowavdalchk1->trigger();

    QCOMPARE(h_->State(), WindowState::EndedUnlocked());
    QCOMPARE(h_->boxes.Texts("information"), QStringList{"Processo di esportazione terminato"});
    const QList<OggStream> streams = ReadStreams(ReadDevicePack(h_->ReadFile(basePack_)).Chain());
    QCOMPARE(streams.size(), kPromptCount);
    QCOMPARE(h_->Files(dest).size(), kPromptCount);
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY2(h_->ReadFile(dest + QOgg(k)) == streams[k - 1].bytes, qPrintable(QOgg(k)));
  }

  void extractsWav() {
    const QString dest = h_->app() + "wav out/";
    QVERIFY(QDir().mkpath(dest));
    TForm1& form = h_->Start();
    h_->AnswerDialogs(basePack_, dest + "Fai Click su Salva");
    form.ModificaVoce1->trigger();

    QCOMPARE(h_->State(), WindowState::EndedUnlocked());
    QCOMPARE(h_->boxes.Texts("information"), QStringList{"Processo di esportazione terminato"});
    QCOMPARE(h_->Files(dest).size(), kPromptCount);
    for (int k = 1; k <= kPromptCount; ++k) {
      const WavInfo info = ReadWavInfo(h_->ReadFile(dest + QWav(k)));
      QVERIFY2(info.ok, qPrintable(QWav(k)));
      QCOMPARE(info.channels, 1);
      QCOMPARE(info.rate, 16000u);
    }
  }
};

QTEST_MAIN(CommandsToolsTest)
#include "tst_commands_tools.moc"
