// The stages with the real tools of the program folder: recordings encode to
// mono Vorbis at the device rate, decode back to WAV, and assemble into a
// pack that splits again into the same prompts.
#include <QtTest>

#include "AudioFiles.h"
#include "Pipeline.h"
#include "ProgramFolder.h"
#include "RecordingUi.h"
#include "Runner.h"

namespace {

const QString kDistData = QStringLiteral(PARLANDA_DIST_DIR "/Data/");

// The encoder and decoder of the program folder; Debian's own before the build has linked them.
QString Transcoder(const QString& exe, const QString& debianName) {
  return QFile::exists(kDistData + exe) ? kDistData + exe : "/usr/bin/" + debianName;
}

}  // namespace

class PipelineToolsTest : public QObject {
  Q_OBJECT

  // A program folder with the encoder and decoder and 59 short stereo
  // 44.1 kHz recordings, each its own tone, in the scratch folder.
  static bool Prepare(const ProgramFolder& folder) {
    if (!folder.isValid() || !folder.linkTool("Data/oggenc.exe", Transcoder("oggenc.exe", "oggenc")) ||
        !folder.linkTool("Data/oggdec.exe", Transcoder("oggdec.exe", "oggdec")))
      return false;
    folder.makeScratch();
    for (int k = 1; k <= kPromptCount; ++k)
      if (!ProgramFolder::writeFile(folder.scratch() + QWav(k), MakeWav(44100, 2, 0.2, 200 + 10 * k)))
        return false;
    return true;
  }

 private slots:
  void initTestCase() { SetCommandInterpreter(PARLANDA_CMD); }
  void cleanupTestCase() { SetCommandInterpreter(""); }

  void encodesAtDeviceRate_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("quality");
    QTest::newRow("GO/Navigator") << "22000" << "3";
    QTest::newRow("Mobile") << "16000" << "10";
  }

  void encodesAtDeviceRate() {
    QFETCH(QString, rate);
    QFETCH(QString, quality);
    ProgramFolder folder;
    QVERIFY(Prepare(folder));
    RecordingRunnerHost host;
    RecordingList list;
    RecordingMessages msgs;

    QVERIFY(EncodeAllPrompts(rate.toStdString(), quality.toStdString(), list, msgs));

    QCOMPARE(ToQ(list.lines), (QStringList{"Conversione wav in ogg", "Creazione file ogg 59/59"}));
    QVERIFY(msgs.shown.empty());
    QCOMPARE(folder.scratchFiles(), Sorted(OggNames(1, 59)));
    for (int k = 1; k <= kPromptCount; ++k) {
      const AudioFormat f = VorbisFormat(ProgramFolder::readFile(folder.scratch() + QOgg(k)));
      QVERIFY2(f.ok, qPrintable(QOgg(k)));
      QCOMPARE(f.rate, rate.toUInt());
      QCOMPARE(f.channels, 1);
    }
  }

  void decodesBackToWav() {
    ProgramFolder folder;
    QVERIFY(Prepare(folder));
    RecordingRunnerHost host;
    RecordingList list;
    RecordingMessages msgs;
    QVERIFY(EncodeAllPrompts("22000", "3", list, msgs));

    QVERIFY(DecodeAllPrompts(list, msgs));

    QCOMPARE(list.Last(), std::string("Conversione file 59/59"));
    QVERIFY(msgs.shown.empty());
    QCOMPARE(folder.scratchFiles(), Sorted(WavNames(1, 59)));
    for (int k = 1; k <= kPromptCount; ++k) {
      const AudioFormat f = WavFormat(ProgramFolder::readFile(folder.scratch() + QWav(k)));
      QVERIFY2(f.ok, qPrintable(QWav(k)));
      QCOMPARE(f.rate, 22000u);
      QCOMPARE(f.channels, 1);
    }
  }

  // The voice name holds a blank, a percent sign and a double quote: the pack
  // tool gets it as one argument, the percent sign kept and the quote dropped.
  void assemblesAndSplitsAgain() {
    for (const QString& tool : {QString("oggsplit.exe"), QString("viftool/viftool.exe")})
      QVERIFY2(QFile::exists(kDistData + tool), qPrintable(tool + " missing from the program folder"));

    ProgramFolder folder("parlanda 50% pipe XXXXXX");
    QVERIFY(Prepare(folder));
    QVERIFY(folder.linkTool("Data/oggsplit.exe", kDistData + "oggsplit.exe"));
    QVERIFY(QFile::copy(kDistData + "viftool/viftool.exe", folder.data() + "viftool/viftool.exe"));
    RecordingRunnerHost host;
    RecordingList list;
    RecordingMessages msgs;
    QVERIFY(EncodeAllPrompts("16000", "3", list, msgs));
    QList<QList<QByteArray>> prompts;
    for (int k = 1; k <= kPromptCount; ++k)
      prompts << OggPackets(ProgramFolder::readFile(folder.scratch() + QOgg(k)));

    QVERIFY(AssembleVoicePack("Voce 50% \"prova\"", "61", list, msgs));
    QCOMPARE(list.lines.back(), std::string("Eliminazione dei file temporanei"));
    QCOMPARE(msgs.shown.size(), size_t(kPromptCount));
    QCOMPARE(msgs.shown.back(), std::string("cancellato59"));
    QCOMPARE(folder.scratchFiles(), (QStringList{"data61.chk", "data61.vif"}));
    QCOMPARE(ProgramFolder::readFile(folder.scratch() + "data61.vif"), "Voce 50% prova\ndata61.chk\nVoce 50% prova\n1\n-1\n-1\n1\n");

    // Deliver the pack as a command would, then read it back.
    QVERIFY(QDir().mkpath(folder.app() + "consegna"));
    const QString pack = folder.app() + "consegna/data61.chk";
    QVERIFY(QFile::rename(folder.scratch() + "data61.chk", pack));
    QVERIFY(QFile::remove(folder.scratch() + "data61.vif"));
    msgs.shown.clear();

    QVERIFY(SplitVoicePack(pack.toStdString(), list, msgs));
    QVERIFY(msgs.shown.empty());
    QCOMPARE(ToQ(list.lines).last(), QString("Eliminazione file temporanei completata"));
    QCOMPARE(folder.scratchFiles(), Sorted(OggNames(1, 59)));
    for (int k = 1; k <= kPromptCount; ++k) {
      int serials = 0;
      const QList<QByteArray> packets =
          OggPackets(ProgramFolder::readFile(folder.scratch() + QOgg(k)), &serials);
      QVERIFY2(packets == prompts[k - 1], qPrintable(QOgg(k)));
      QCOMPARE(serials, 1);
    }
    QVERIFY(host.startFailures.empty());
  }
};

QTEST_GUILESS_MAIN(PipelineToolsTest)
#include "tst_pipeline_tools.moc"
