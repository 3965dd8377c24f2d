// Encoding and decoding the 59 prompts with fake encoders and decoders: the
// retry without downmix, the clean-up after a failure, the command lines.
// The stages' tables run with one tool at a time and with four side by side
// (PARLANDA_JOBS), and give the same results.
#include <QtTest>

#include "Pipeline.h"
#include "ProgramFolder.h"
#include "RecordingUi.h"
#include "StageSupport.h"

namespace {

// Each fake tool logs one line per call: its arguments joined by '|', then
// ";existed" or ";fresh" for whether its output was there before it ran.
const QByteArray kEncoderHead =
    "for a; do last=$a; done\n"
    "out=\"${last%.*}.ogg\"\n"
    "if [ -e \"$out\" ]; then had=existed; else had=fresh; fi\n"
    "log=\"$(dirname \"$last\")/../encoder.log\"\n"
    "(IFS='|'; printf '%s;%s\\n' \"$*\" \"$had\") >> \"$log\"\n"
    "trap 'echo \"${last##*/}\" >> \"$(dirname \"$last\")/../finished.log\"' EXIT\n";

QByteArray Encoder(const QByteArray& body) { return kEncoderHead + body; }

const QByteArray kDecoderHead =
    "last=$1\n"
    "out=\"${1%.*}.wav\"\n"
    "(IFS='|'; printf '%s|%s\\n' \"$#\" \"$*\") >> \"$(dirname \"$1\")/../decoder.log\"\n"
    "trap 'echo \"${last##*/}\" >> \"$(dirname \"$last\")/../finished.log\"' EXIT\n";

// Side by side only (PARLANDA_JOBS above 1): waits until the shell test
// `condition` holds (30 s at most), so that the other tools go on meanwhile.
QByteArray WaitFor(const QByteArray& condition) {
  return "if [ \"$PARLANDA_JOBS\" -gt 1 ]; then n=0\n"
         "  while ! " + condition + " && [ $n -lt 3000 ]; do\n"
         "    sleep 0.01; n=$((n+1))\n"
         "  done\n"
         "fi\n";
}

// The test of WaitFor for the end of the tool that `input` went to.
QByteArray Ended(const QByteArray& input) {
  return "grep -qx '" + input + "' \"$(dirname \"$last\")/../finished.log\" 2>/dev/null";
}

// Checks that side by side, the tools of each name in `order` all ended
// before the first tool of the next name did (the fake tools log each end in
// finished.log).
void CheckFinishOrder(const ProgramFolder& folder, int jobs, const QStringList& order) {
  if (jobs == 1) return;
  const QStringList ends =
      QString::fromUtf8(ProgramFolder::readFile(folder.app() + "finished.log")).split('\n', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i + 1 < order.size(); ++i) {
    const qsizetype before = ends.lastIndexOf(order[i]);
    const qsizetype after = ends.indexOf(order[i + 1]);
    QVERIFY2(before >= 0 && after >= 0 && before < after, qPrintable(ends.join(' ')));
  }
}

QStringList LogLines(const ProgramFolder& folder, const QString& name) {
  QString text = QString::fromUtf8(ProgramFolder::readFile(folder.app() + name));
  return text.split('\n', Qt::SkipEmptyParts);
}

// The encoder calls of `log` whose input is `wav`.
QStringList CallsFor(const QStringList& log, const QString& wav) {
  QStringList calls;
  for (const QString& line : log)
    if (line.section(';', 0, 0).section('|', -1) == wav) calls << line;
  return calls;
}

// The tool counts every table runs with.
const int kJobCounts[] = {1, 4};

// Sets PARLANDA_JOBS for its lifetime.
class JobsSetting {
 public:
  explicit JobsSetting(int jobs)
      : had_(qEnvironmentVariableIsSet("PARLANDA_JOBS")), old_(qgetenv("PARLANDA_JOBS")) {
    qputenv("PARLANDA_JOBS", QByteArray::number(jobs));
  }
  ~JobsSetting() {
    if (had_)
      qputenv("PARLANDA_JOBS", old_);
    else
      qunsetenv("PARLANDA_JOBS");
  }
  JobsSetting(const JobsSetting&) = delete;
  JobsSetting& operator=(const JobsSetting&) = delete;

 private:
  bool had_;
  QByteArray old_;
};

// Adds a row named after `name` and the tool count, its first column the count.
QTestData& JobsRow(const char* name, int jobs) {
  return QTest::addRow("%s, %d at once", name, jobs) << jobs;
}

// A progress list that checks, whenever its counter shows k, that prompts 1
// to k have their output in the scratch folder.
class CheckingList final : public ProgressList {
 public:
  CheckingList(const ProgramFolder& folder, QString prefix, QString outputExt)
      : folder_(folder), prefix_(std::move(prefix)), ext_(std::move(outputExt)) {}
  void Add(const std::string& line) override { Seen("add:", line); }
  void ReplaceLast(const std::string& line) override { Seen("replace:", line); }
  void Refresh() override {}
  void Clear() override { ops << "clear"; }

  QStringList ops;
  QStringList early;  // counter lines shown before all their prompts were done

 private:
  void Seen(const char* op, const std::string& text) {
    const QString line = QString::fromStdString(text);
    ops << op + line;
    if (!line.startsWith(prefix_)) return;
    const int k = line.mid(prefix_.size()).section('/', 0, 0).toInt();
    for (int j = 1; j <= k; ++j) {
      const QString output = folder_.scratch() + QOgg(j).section('.', 0, 0) + ext_;
      if (!QFileInfo::exists(output)) early << line;
    }
  }

  const ProgramFolder& folder_;
  QString prefix_;
  QString ext_;
};

}  // namespace

class TranscodeTest : public QObject {
  Q_OBJECT

 private slots:
  // The codec tools' last error line as the user reads it (no catalogue set
  // up: the Italian texts themselves).
  void codecToolReason_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("our own encoder's line") << "oggenc" << "oggenc: cannot read /t/a.wav: no usable audio"
                                            << "oggenc: cannot read /t/a.wav: no usable audio";
    QTest::newRow("nothing said") << "oggdec" << "" << "";
    QTest::newRow("input missing") << "oggenc"
                                   << "ERROR: Cannot open input file \"/t/a b.wav\": No such file or directory"
                                   << "il codificatore non riesce ad aprire /t/a b.wav: il file o la cartella non esiste";
    QTest::newRow("output on a read-only disk") << "oggenc"
                                                << "ERROR: Cannot open output file \"/t/a.ogg\": Read-only file system"
                                                << "il codificatore non riesce a creare /t/a.ogg: il disco è in sola lettura";
    QTest::newRow("not a sound file") << "oggenc" << "ERROR: Input file \"/t/\"x\".wav\" is not a supported format"
                                      << "/t/\"x\".wav non è un file audio che il codificatore sa leggere";
    QTest::newRow("disk full while encoding") << "oggenc" << "Failed writing data to output stream"
                                              << "il codificatore non riesce a scrivere il file ogg";
    QTest::newRow("decoder, output") << "oggdec" << "ERROR: Failed to open output file: No space left on device"
                                     << "il decodificatore non riesce a creare il file wav: il disco è pieno";
    QTest::newRow("decoder, not Vorbis") << "oggdec" << "ERROR: Failed to open input as Vorbis"
                                         << "il file non è Ogg Vorbis, o è danneggiato";
    QTest::newRow("a reason we do not know") << "oggdec" << "ERROR: Failed to open input file: Odd"
                                             << "il decodificatore non riesce ad aprire il file ogg: Odd";
    QTest::newRow("a line we do not know") << "oggenc" << "or floating point PCM"
                                           << "oggenc si è fermato per un errore (or floating point PCM)";
  }
  void codecToolReason() {
    QFETCH(QString, tool);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(stage::CodecToolReason(tool.toStdString(), line.toStdString())), expected);
  }

  void encodeAll_data() {
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QByteArray>("encoder");
    QTest::addColumn<int>("missingWav");  // prompt without a recording, 0 for none
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("firstCalls");  // the first calls of each input named, in order
    QTest::addColumn<int>("calls");               // all calls, one tool at a time
    QTest::addColumn<QStringList>("finishOrder");  // side by side, inputs whose tools end in this order

    const QStringList failedFirst = {"Conversione wav in ogg"};
    const QString msg1 = "Errore durante la conversione del file After.wav";
    for (int jobs : kJobCounts) {
      JobsRow("encoder writes nothing", jobs)
          << Encoder("exit 0") << 0 << "22000" << "3" << false << failedFirst
          << QStringList{msg1} << QStringList()
          << QStringList{"-q3|--resample|22000|--downmix|<T>After.wav;fresh",
                         "-q3|--resample|22000|<T>After.wav;fresh"}
          << 2 << QStringList();
      // The short output of the first attempt is deleted before the second one runs.
      JobsRow("encoder writes 127 bytes", jobs)
          << Encoder("head -c 127 /dev/zero > \"$out\"") << 0 << "22000" << "3" << false
          << failedFirst << QStringList{msg1} << QStringList()
          << QStringList{"-q3|--resample|22000|--downmix|<T>After.wav;fresh",
                         "-q3|--resample|22000|<T>After.wav;fresh"}
          << 2 << QStringList();
      JobsRow("encoder fails only with downmix", jobs)
          << Encoder("case \" $* \" in *' --downmix '*) head -c 5 /dev/zero > \"$out\"; exit 1;; esac\n"
                     "head -c 128 /dev/zero > \"$out\"")
          << 0 << "16000" << "10" << true
          << QStringList{"Conversione wav in ogg", "Creazione file ogg 59/59"} << QStringList()
          << OggNames(1, 59)
          << QStringList{"-q10|--resample|16000|--downmix|<T>After.wav;fresh",
                         "-q10|--resample|16000|<T>After.wav;fresh",
                         "-q10|--resample|16000|--downmix|<T>50.wav;fresh"}
          << 118 << QStringList();
      JobsRow("recording 30 missing", jobs)
          << Encoder("[ -f \"$last\" ] && head -c 200 /dev/zero > \"$out\"\nexit 0") << 30
          << "22000" << "3" << false
          << QStringList{"Conversione wav in ogg", "Creazione file ogg 29/59"}
          << QStringList{"Errore durante la conversione del file Charge.wav"} << QStringList()
          << QStringList{"-q3|--resample|22000|--downmix|<T>After.wav;fresh"} << 31 << QStringList();
      // Side by side, later prompts finish before the first one.
      JobsRow("prompt 1 finishes last", jobs)
          << Encoder("case \"$last\" in */After.wav)\n" + WaitFor(Ended("Yards.wav")) + ";; esac\n"
                     "head -c 200 /dev/zero > \"$out\"")
          << 0 << "22000" << "3" << true
          << QStringList{"Conversione wav in ogg", "Creazione file ogg 59/59"} << QStringList()
          << OggNames(1, 59)
          << QStringList{"-q3|--resample|22000|--downmix|<T>After.wav;fresh"} << 59
          << QStringList{"Yards.wav", "After.wav"};
      // Side by side, prompts after 5 are done (and cleaned up) before 5 fails.
      JobsRow("prompt 5 fails last", jobs)
          << Encoder("case \"$last\" in */200.wav)\n" + WaitFor(Ended("Yards.wav")) + "exit 0;; esac\n"
                     "head -c 200 /dev/zero > \"$out\"")
          << 0 << "22000" << "3" << false
          << QStringList{"Conversione wav in ogg", "Creazione file ogg 4/59"}
          << QStringList{"Errore durante la conversione del file 200.wav"} << QStringList()
          << QStringList{"-q3|--resample|22000|--downmix|<T>200.wav;fresh",
                         "-q3|--resample|22000|<T>200.wav;fresh"}
          << 6 << QStringList{"Yards.wav", "200.wav"};
      // Side by side, prompt 8 fails first; prompt 5, begun before it, is named.
      JobsRow("prompts 5 and 8 fail, 8 first", jobs)
          << Encoder("case \"$last\" in */200.wav)\n" +
                     WaitFor("[ \"$(grep -cx 500.wav \"$(dirname \"$log\")/finished.log\")\" = 2 ]") +
                     "exit 0;; */500.wav) exit 0;; esac\n"
                     "head -c 200 /dev/zero > \"$out\"")
          << 0 << "22000" << "3" << false
          << QStringList{"Conversione wav in ogg", "Creazione file ogg 4/59"}
          << QStringList{"Errore durante la conversione del file 200.wav"} << QStringList()
          << QStringList{"-q3|--resample|22000|--downmix|<T>200.wav;fresh",
                         "-q3|--resample|22000|<T>200.wav;fresh"}
          << 6 << QStringList{"500.wav", "200.wav"};
    }
  }

  void encodeAll() {
    QFETCH(int, jobs);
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
    QFETCH(QStringList, finishOrder);

    JobsSetting setting(jobs);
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
    const QStringList expected = folder.expand(firstCalls);
    for (const QString& call : expected) {
      const QString wav = call.section(';', 0, 0).section('|', -1);
      const QStringList wanted = CallsFor(expected, wav);
      QCOMPARE(CallsFor(log, wav).mid(0, wanted.size()), wanted);
    }
    if (jobs == 1) {
      // One at a time, exactly the calls of one prompt after another.
      QCOMPARE(log.size(), calls);
      int previous = 0;
      for (const QString& call : log) {
        const int k = WavNames(1, kPromptCount).indexOf(call.section(';', 0, 0).section('/', -1)) + 1;
        QVERIFY2(k >= previous, qPrintable(call));
        previous = k;
      }
    } else if (result) {
      QCOMPARE(log.size(), calls);
    } else {
      // Side by side, prompts after the failed one may have been begun as well.
      QVERIFY2(log.size() >= calls, qPrintable(log.join('\n')));
    }
    CheckFinishOrder(folder, jobs, finishOrder);
  }

  void encodeFailureKeepsOtherFiles_data() {
    QTest::addColumn<int>("jobs");
    for (int jobs : kJobCounts) JobsRow("failure at prompt 1", jobs);
  }
  // Only the prompt files of the failure's range go; other files stay.
  void encodeFailureKeepsOtherFiles() {
    QFETCH(int, jobs);
    JobsSetting setting(jobs);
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
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QByteArray>("decoder");  // empty: no Data/oggdec.exe
    QTest::addColumn<QStringList>("before");  // extra files in the scratch folder
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("startFailures");
    QTest::addColumn<QStringList>("finishOrder");  // side by side, inputs whose tools end in this order

    const QByteArray writes = kDecoderHead + "head -c 300 /dev/zero > \"$out\"\n";
    for (int jobs : kJobCounts) {
      JobsRow("decoder writes WAV files", jobs)
          << writes << QStringList() << true
          << QStringList{"Conversione ogg in wav", "Conversione file 59/59"} << QStringList()
          << WavNames(1, 59) << 0 << QStringList();
      // A decode that leaves no WAV file with content fails like one that cannot start.
      JobsRow("decoder writes nothing", jobs)
          << kDecoderHead + "exit 1" << QStringList() << false
          << QStringList{"Conversione ogg in wav"}
          << QStringList{"Errore durante la conversione del file <T>After.ogg"}
          << QStringList() << 0 << QStringList();
      JobsRow("decoder writes nothing at prompt 30", jobs)
          << kDecoderHead + "case \"$1\" in */Charge.ogg) exit 0;; esac\n" +
                 "head -c 300 /dev/zero > \"$out\""
          << QStringList{"Yards.wav"} << false
          << QStringList{"Conversione ogg in wav", "Conversione file 29/59"}
          << QStringList{"Errore durante la conversione del file <T>Charge.ogg"}
          << QStringList{"Yards.wav"} << 0 << QStringList();
      JobsRow("decoder cannot be started", jobs)
          << QByteArray() << QStringList{"After.wav", "50.wav"} << false
          << QStringList{"Conversione ogg in wav"}
          << QStringList{"Errore durante la conversione del file <T>After.ogg"}
          << QStringList{"50.wav"} << 1 << QStringList();
      // The decoder removes itself at prompt 29, so prompt 30 cannot start it.
      // Four at a time, prompts 26 to 28 run beside 29 and end only once it
      // has done so, so that 30 begins after.
      JobsRow("decoder gone at prompt 30", jobs)
          << writes + "case \"$1\" in */BearRight.ogg) rm -f \"$0\";; esac\n"
                      "case \"$PARLANDA_JOBS:$1\" in 4:*/AhRightTurn.ogg|4:*/AhUTurn.ogg|4:*/BearLeft.ogg)\n"
                      "  n=0; while [ -e \"$0\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done;;\n"
                      "esac"
          << QStringList{"Yards.wav"} << false
          << QStringList{"Conversione ogg in wav", "Conversione file 29/59"}
          << QStringList{"Errore durante la conversione del file <T>Charge.ogg"}
          << QStringList{"Yards.wav"} << 1 << QStringList();
      JobsRow("prompt 1 finishes last", jobs)
          << kDecoderHead + "case \"$1\" in */After.ogg)\n" + WaitFor(Ended("Yards.ogg")) + ";; esac\n" +
                 "head -c 300 /dev/zero > \"$out\""
          << QStringList() << true
          << QStringList{"Conversione ogg in wav", "Conversione file 59/59"} << QStringList()
          << WavNames(1, 59) << 0 << QStringList{"Yards.ogg", "After.ogg"};
    }
  }

  void decodeAll() {
    QFETCH(int, jobs);
    QFETCH(QByteArray, decoder);
    QFETCH(QStringList, before);
    QFETCH(bool, result);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, left);
    QFETCH(int, startFailures);
    QFETCH(QStringList, finishOrder);

    JobsSetting setting(jobs);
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
    // One argument each: the quoted path of the prompt's Ogg file.
    const QStringList log = LogLines(folder, "decoder.log");
    if (!log.isEmpty()) QVERIFY(log.contains(folder.expand("1|<T>After.ogg")));
    for (const QString& line : log) QVERIFY2(line.startsWith(folder.expand("1|<T>")), qPrintable(line));
    CheckFinishOrder(folder, jobs, finishOrder);
  }

  void counterFollowsTableOrder_data() {
    QTest::addColumn<bool>("encode");
    QTest::newRow("encode") << true;
    QTest::newRow("decode") << false;
  }
  // Four at a time, with prompts 1 and 2 slowest: the counter still counts
  // 1/59 to 59/59, each value once its prompts are all done.
  void counterFollowsTableOrder() {
    QFETCH(bool, encode);
    JobsSetting setting(4);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    const QByteArray tool =
        "for a; do in=$a; done\n"
        "case \"$in\" in */After.*) sleep 0.6;; */50.*) sleep 0.3;; esac\n"
        "out=\"${in%.*}." + QByteArray(encode ? "ogg" : "wav") + "\"\n"
        "head -c 200 /dev/zero > \"$out\"\n"
        "echo \"${in##*/}\" >> \"$(dirname \"$in\")/../finished.log\"";
    QVERIFY(folder.writeScript(encode ? "Data/oggenc.exe" : "Data/oggdec.exe", tool));
    folder.makeScratch();
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(ProgramFolder::writeFile(folder.scratch() + (encode ? QWav(k) : QOgg(k)), "input"));

    const QString header = encode ? "Conversione wav in ogg" : "Conversione ogg in wav";
    const QString prefix = encode ? "Creazione file ogg " : "Conversione file ";
    CheckingList list(folder, prefix, encode ? ".ogg" : ".wav");
    RecordingMessages msgs;
    QVERIFY(encode ? EncodeAllPrompts("22000", "3", list, msgs) : DecodeAllPrompts(list, msgs));

    QStringList ops = {"add:" + header, "add:" + prefix + "1/59"};
    for (int k = 2; k <= kPromptCount; ++k) ops << "replace:" + prefix + QString("%1/59").arg(k);
    QCOMPARE(list.ops, ops);
    QCOMPARE(list.early, QStringList());
    QVERIFY(msgs.shown.empty());
    // The prompts did finish out of order.
    const QStringList finished = LogLines(folder, "finished.log");
    QCOMPARE(finished.size(), kPromptCount);
    QVERIFY2(finished.indexOf(encode ? "After.wav" : "After.ogg") > 1, qPrintable(finished.join(' ')));
  }

  void noToolStartsAfterQuit_data() {
    QTest::addColumn<int>("jobs");
    for (int jobs : kJobCounts) JobsRow("quit at prompt 5", jobs);
  }
  // The encoder of prompt 5 makes the quit request. From then on no tool
  // starts, and the stage fails as for a tool that cannot be started. The
  // encoders of later prompts wait for the request and prompt 5 waits until
  // they have started, so every place is taken when it comes: one tool at a
  // time, prompts 1 to 5 start; four at a time, prompts 1 to 8.
  void noToolStartsAfterQuit() {
    QFETCH(int, jobs);
    JobsSetting setting(jobs);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    RecordingRunnerHost host;
    const QString quit = folder.app() + "quit";
    host.quitWhen = [&quit] { return QFileInfo::exists(quit); };
    host.stopToolsOnQuit = true;  // no tool goes on writing after the stage
    QVERIFY(folder.writeScript(
        "Data/oggenc.exe",
        Encoder("quit=\"$(dirname \"$last\")/../quit\"\n"
                "case \"$last\" in\n"
                "  */200.wav) n=0\n"
                "    while [ $(wc -l < \"$log\") -lt $((4 + PARLANDA_JOBS)) ] && [ $n -lt 1000 ]; do\n"
                "      sleep 0.01; n=$((n+1))\n"
                "    done\n"
                "    : > \"$quit\"; exit 0;;\n"
                "  */After.wav|*/50.wav|*/80.wav|*/100.wav) ;;\n"
                "  *) n=0; while [ ! -e \"$quit\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done;;\n"
                "esac\n"
                "head -c 200 /dev/zero > \"$out\"")));
    folder.makeScratch();
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(ProgramFolder::writeFile(folder.scratch() + QWav(k), "RIFF"));

    RecordingList list;
    RecordingMessages msgs;
    QVERIFY(!EncodeAllPrompts("22000", "3", list, msgs));

    QVERIFY(QFileInfo::exists(quit));
    QStringList started;
    for (const QString& call : LogLines(folder, "encoder.log"))
      started << call.section(';', 0, 0).section('|', -1).section('/', -1);
    QCOMPARE(Sorted(started), Sorted(WavNames(1, 4 + jobs)));
    QVERIFY(host.startFailures.empty());
    QCOMPARE(ToQ(msgs.shown), QStringList{"Errore durante la conversione del file 200.wav"});
    QCOMPARE(folder.scratchFiles(), QStringList());
  }
};

QTEST_GUILESS_MAIN(TranscodeTest)
#include "tst_transcode.moc"
