// Encoding and decoding the 59 prompts with fake encoders and decoders: the
// retry without downmix, the clean-up after a failure, the command lines.
#include <QtTest>

#include "Pipeline.h"
#include "ProgramFolder.h"
#include "RecordingUi.h"

namespace {

// Each fake tool logs one line per call: its arguments joined by '|', then
// ";existed" or ";fresh" for whether its output was there before it ran.
const QByteArray kEncoderHead =
    "for a; do last=$a; done\n"
    "out=\"${last%.*}.ogg\"\n"
    "if [ -e \"$out\" ]; then had=existed; else had=fresh; fi\n"
    "log=\"$(dirname \"$last\")/../encoder.log\"\n"
    "(IFS='|'; printf '%s;%s\\n' \"$*\" \"$had\") >> \"$log\"\n";

QByteArray Encoder(const QByteArray& body) { return kEncoderHead + body; }

const QByteArray kDecoderHead =
    "out=\"${1%.*}.wav\"\n"
    "(IFS='|'; printf '%s|%s\\n' \"$#\" \"$*\") >> \"$(dirname \"$1\")/../decoder.log\"\n";

QStringList LogLines(const ProgramFolder& folder, const QString& name) {
  QString text = QString::fromUtf8(ProgramFolder::readFile(folder.app() + name));
  return text.split('\n', Qt::SkipEmptyParts);
}

}  // namespace

class TranscodeTest : public QObject {
  Q_OBJECT

 private slots:
  void encodeAll_data() {
    QTest::addColumn<QByteArray>("encoder");
    QTest::addColumn<int>("missingWav");  // prompt without a recording, 0 for none
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("firstCalls");
    QTest::addColumn<int>("calls");

    const QStringList failedFirst = {"Conversione wav in ogg"};
    const QString msg1 = "Errore durante la conversione del file After.wav";
    QTest::newRow("encoder writes nothing")
        << Encoder("exit 0") << 0 << "22000" << "3" << false << failedFirst
        << QStringList{msg1} << QStringList()
        << QStringList{"-q3|--resample|22000|--downmix|<T>After.wav;fresh",
                       "-q3|--resample|22000|<T>After.wav;fresh"}
        << 2;
    // The short output of the first attempt is deleted before the second one runs.
    QTest::newRow("encoder writes 127 bytes")
        << Encoder("head -c 127 /dev/zero > \"$out\"") << 0 << "22000" << "3" << false
        << failedFirst << QStringList{msg1} << QStringList()
        << QStringList{"-q3|--resample|22000|--downmix|<T>After.wav;fresh",
                       "-q3|--resample|22000|<T>After.wav;fresh"}
        << 2;
    QTest::newRow("encoder fails only with downmix")
        << Encoder("case \" $* \" in *' --downmix '*) head -c 5 /dev/zero > \"$out\"; exit 1;; esac\n"
                   "head -c 128 /dev/zero > \"$out\"")
        << 0 << "16000" << "10" << true
        << QStringList{"Conversione wav in ogg", "Creazione file ogg 59/59"} << QStringList()
        << OggNames(1, 59)
        << QStringList{"-q10|--resample|16000|--downmix|<T>After.wav;fresh",
                       "-q10|--resample|16000|<T>After.wav;fresh",
                       "-q10|--resample|16000|--downmix|<T>50.wav;fresh"}
        << 118;
    QTest::newRow("recording 30 missing")
        << Encoder("[ -f \"$last\" ] && head -c 200 /dev/zero > \"$out\"\nexit 0") << 30
        << "22000" << "3" << false
        << QStringList{"Conversione wav in ogg", "Creazione file ogg 29/59"}
        << QStringList{"Errore durante la conversione del file Charge.wav"} << QStringList()
        << QStringList{"-q3|--resample|22000|--downmix|<T>After.wav;fresh"} << 31;
  }

  void encodeAll() {
    QFETCH(QByteArray, encoder);
    QFETCH(int, missingWav);
    QFETCH(QString, rate);
    QFETCH(QString, quality);
    QFETCH(bool, result);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, left);
    QFETCH(QStringList, firstCalls);
    QFETCH(int, calls);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    QVERIFY(folder.writeScript("Data/oggenc.exe", encoder));
    folder.makeScratch();
    for (int k = 1; k <= kPromptCount; ++k)
      if (k != missingWav)
        QVERIFY(ProgramFolder::writeFile(folder.scratch() + QWav(k), QByteArray(64, 'w')));

    RecordingList list;
    RecordingMessages msgs;
    QCOMPARE(EncodeAllPrompts(rate.toStdString(), quality.toStdString(), list, msgs), result);

    QCOMPARE(ToQ(list.lines), lines);
    QCOMPARE(ToQ(msgs.shown), messages);
    QCOMPARE(folder.scratchFiles(), Sorted(left));
    const QStringList log = LogLines(folder, "encoder.log");
    QCOMPARE(log.size(), calls);
    QCOMPARE(log.mid(0, firstCalls.size()), folder.expand(firstCalls));
  }

  // Only the prompt files of the failure's range go; other files stay.
  void encodeFailureKeepsOtherFiles() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    QVERIFY(folder.writeScript("Data/oggenc.exe", Encoder("exit 0")));
    folder.makeScratch();
    for (const QString& name : {QString("Yards.ogg"), QString("nota.txt"), QString("After.wav")})
      QVERIFY(ProgramFolder::writeFile(folder.scratch() + name, QByteArray(200, 'x')));
    RecordingList list;
    RecordingMessages msgs;
    QVERIFY(!EncodeAllPrompts("22000", "3", list, msgs));
    QCOMPARE(folder.scratchFiles(), (QStringList{"Yards.ogg", "nota.txt"}));
  }

  void encodePromptRetryGivesOutput() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    QVERIFY(folder.writeScript(
        "Data/oggenc.exe",
        Encoder("case \" $* \" in *' --downmix '*) exit 0;; esac\nhead -c 128 /dev/zero > \"$out\"")));
    folder.makeScratch();
    const QString wav = folder.scratch() + "voce di prova.wav";
    QVERIFY(ProgramFolder::writeFile(wav, "RIFF"));
    QVERIFY(EncodePrompt(wav.toStdString(), "22000", "3"));
    QCOMPARE(QFileInfo(folder.scratch() + "voce di prova.ogg").size(), qint64(128));
    QCOMPARE(LogLines(folder, "encoder.log").size(), 2);
  }

  void encoderMissing() {
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    folder.makeScratch();
    QVERIFY(ProgramFolder::writeFile(folder.scratch() + "After.wav", "RIFF"));
    QVERIFY(!EncodePrompt((folder.scratch() + "After.wav").toStdString(), "22000", "3"));
    QCOMPARE(host.startFailures.size(), size_t(2));
  }

  void decodeAll_data() {
    QTest::addColumn<QByteArray>("decoder");  // empty: no Data/oggdec.exe
    QTest::addColumn<QStringList>("before");  // extra files in the scratch folder
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("startFailures");

    QTest::newRow("decoder writes WAV files")
        << kDecoderHead + "head -c 300 /dev/zero > \"$out\"" << QStringList() << true
        << QStringList{"Conversione ogg in wav", "Conversione file 59/59"} << QStringList()
        << WavNames(1, 59) << 0;
    QTest::newRow("decoder writes nothing")
        << kDecoderHead + "exit 1" << QStringList() << true
        << QStringList{"Conversione ogg in wav", "Conversione file 59/59"} << QStringList()
        << QStringList() << 0;
    QTest::newRow("decoder cannot be started")
        << QByteArray() << QStringList{"After.wav", "50.wav"} << false
        << QStringList{"Conversione ogg in wav"}
        << QStringList{"Errore durante la conversione del file <T>After.ogg"}
        << QStringList{"50.wav"} << 1;
    // The decoder removes itself after prompt 29, so prompt 30 cannot start it.
    QTest::newRow("decoder gone at prompt 30")
        << kDecoderHead + "head -c 300 /dev/zero > \"$out\"\n"
                          "case \"$1\" in */BearRight.ogg) rm -f \"$0\";; esac"
        << QStringList{"Yards.wav"} << false
        << QStringList{"Conversione ogg in wav", "Conversione file 29/59"}
        << QStringList{"Errore durante la conversione del file <T>Charge.ogg"}
        << QStringList{"Yards.wav"} << 1;
  }

  void decodeAll() {
    QFETCH(QByteArray, decoder);
    QFETCH(QStringList, before);
    QFETCH(bool, result);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, left);
    QFETCH(int, startFailures);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    if (!decoder.isEmpty()) QVERIFY(folder.writeScript("Data/oggdec.exe", decoder));
    folder.makeScratch();
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(ProgramFolder::writeFile(folder.scratch() + QOgg(k), QByteArray(200, 'o')));
    for (const QString& name : before)
      QVERIFY(ProgramFolder::writeFile(folder.scratch() + name, "earlier"));

    RecordingList list;
    RecordingMessages msgs;
    QCOMPARE(DecodeAllPrompts(list, msgs), result);

    QCOMPARE(ToQ(list.lines), lines);
    QCOMPARE(ToQ(msgs.shown), folder.expand(messages));
    QCOMPARE(folder.scratchFiles(), Sorted(left));
    QCOMPARE(int(host.startFailures.size()), startFailures);
    const QStringList log = LogLines(folder, "decoder.log");
    if (!log.isEmpty()) QCOMPARE(log.front(), folder.expand("1|<T>After.ogg"));
  }
};

QTEST_GUILESS_MAIN(TranscodeTest)
#include "tst_transcode.moc"
