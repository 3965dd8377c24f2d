// Black-box tests of our own Ogg Vorbis encoder and decoder (the Windows
// Data folder's oggenc.exe and oggdec.exe): the options the stages pass, the
// names of the outputs, failures that leave nothing behind, and packs that
// sound as those made with Debian's encoder.
#include "PromptTable.h"
#include "ToolHarness.h"

#include <QFileInfo>

#include <ebur128.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <vector>

namespace {

// Our encoder and decoder: the Linux build's, or the Windows build's under wine.
QString OwnEncoder() { return UnderWine() ? kOggEnc : QStringLiteral(PARLANDA_CODEC_DIR "/vorbisenc"); }
QString OwnDecoder() { return UnderWine() ? kOggDec : QStringLiteral(PARLANDA_CODEC_DIR "/vorbisdec"); }
// This name is outside the Data folder and has no .exe ending, so RunTool starts it natively even
// when our own tools run under wine.
const QString kDebianEncoder = QStringLiteral("/usr/bin/oggenc");

// ok turns true only once the stream has been read to its end; channels, rate and some samples may
// be filled in before a failure. With 2 channels, 22000 samples are 11000 frames.
struct Decoded {
  bool ok = false;
  int channels = 0;
  long rate = 0;
  std::vector<float> samples;  // interleaved
  qint64 frames() const { return channels > 0 ? static_cast<qint64>(samples.size()) / channels : 0; }
};

// Decodes with libvorbisfile directly, so the result doesn't depend on the tools under test.
// Channels and rate are read once, at the start, which suits files holding a single stream.
Decoded DecodeOgg(const QString& path) {
  Decoded out;
  OggVorbis_File vf;
  if (ov_fopen(QFile::encodeName(path).constData(), &vf) != 0) return out;
  const vorbis_info* info = ov_info(&vf, -1);
  out.channels = info->channels;
  out.rate = info->rate;
  for (;;) {
    float** pcm = nullptr;
    int link = 0;
    // Returns at most 4096 samples per channel, 0 at the end and a negative number on an error.
    // The samples come as one array per channel and are interleaved below.
    const long n = ov_read_float(&vf, &pcm, 4096, &link);
    if (n == 0) break;
    // A gap in the data is also reported as a negative number. libvorbisfile could read on past
    // it, but here it makes the file fail, with ok still false.
    if (n < 0) {
      ov_clear(&vf);
      return out;
    }
    for (long f = 0; f < n; ++f)
      for (int c = 0; c < out.channels; ++c) out.samples.push_back(pcm[c][f]);
  }
  ov_clear(&vf);
  out.ok = true;
  return out;
}

// A stereo 16-bit WAV: a tone on the left, another on the right, both with
// some noise, at the given level.
QByteArray StereoWav(int rate, double seconds, double hz, double level) {
  // A frame is 4 bytes, two channels of 2 bytes, which gives the factor 4 in the sizes and the
  // byte rate below. The 36 counts the header bytes that follow the RIFF size field.
  const int frames = static_cast<int>(rate * seconds);
  QByteArray out;
  auto u32 = [&](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  auto u16 = [&](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  out += "RIFF";
  u32(36 + frames * 4);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  out += "data";
  u32(frames * 4);
  // Seeding from the pitch makes the noise the same on every run, yet different between pitches:
  // 161 Hz gives the seed 161000.
  quint32 seed = static_cast<quint32>(hz * 1000);
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The remainder runs from 0 to 2000, so the noise lies between -0.05 and 0.05 of the tone's
    // amplitude.
    const double noise = (static_cast<int>((seed >> 16) % 2001) - 1000) / 1000.0 * 0.05;
    const double t = static_cast<double>(i) / rate;
    const double left = level * (std::sin(2 * M_PI * hz * t) + noise);
    // The noise has the opposite sign on this side, so averaging the two channels cancels it and
    // leaves the two tones. The peak can reach 1.05 times level: 0.7 gives 0.735, well inside 16
    // bits, while a level above about 0.95 could overflow the cast.
    const double right = level * (std::sin(2 * M_PI * hz * 1.5 * t) - noise);
    u16(static_cast<quint16>(static_cast<qint16>(std::lround(32767 * left))));
    u16(static_cast<quint16>(static_cast<qint16>(std::lround(32767 * right))));
  }
  return out;
}

// Integrated loudness of mono audio, in LUFS.
double Loudness(const std::vector<float>& mono, long rate) {
  // Integrated loudness is measured over blocks of 400 ms, so shorter audio has no full block and
  // yields minus infinity. The state is set up for one channel, so the samples must be mono.
  ebur128_state* state = ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_I);
  ebur128_add_frames_float(state, mono.data(), mono.size());
  double lufs = 0;
  ebur128_loudness_global(state, &lufs);
  ebur128_destroy(&state);
  return lufs;
}

struct WavInfo {
  bool ok = false;
  int channels = 0;
  int rate = 0;
  qint64 frames = 0;
};

// Opens the file just to let libsndfile parse its header. ok demands exactly a plain WAV with
// 16-bit PCM; a file that can't be opened gives the defaults, with ok false. info has to be zeroed
// before a file is opened for reading.
WavInfo ReadWavInfo(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!file) return {};
  sf_close(file);
  return {info.format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16), info.channels, info.samplerate, info.frames};
}

}  // namespace

// The tools run as separate processes in folders under root_, and the tests judge them by exit
// code, error text and files left behind. Outputs are checked with libvorbisfile and libsndfile
// instead of the tool's own counterpart.
class TestCodec : public QObject {
  Q_OBJECT

  QTemporaryDir root_;

  QString NewFolder(const QString& name) const { return EmptyFolder(root_.path(), name); }

  // The 59 prompts of a pack as the recording stage leaves them: stereo WAVs
  // at 44100 Hz, of different pitches, lengths and levels.
  static bool WritePromptWavs(const QString& folder) {
    for (int k = 1; k <= kPromptCount; ++k) {
      // Lengths run from 0.15 to 0.21 s and levels from 0.1 to 0.7. Since 7 and 5 share no factor,
      // the pairs of length and level repeat only after 35 prompts. Prompt 1 lasts 0.16 s at level
      // 0.25.
      const double seconds = 0.15 + 0.01 * (k % 7);
      const double level = 0.1 + 0.6 * (k % 5) / 4.0;
      if (!WriteTestFile(folder + "/" + QString::fromStdString(WavName(k)), StereoWav(44100, seconds, 150.0 + 11 * k, level)))
        return false;
    }
    return true;
  }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    // A failure here stops the whole run, and the message is the path that was looked for, so a
    // program that wasn't built doesn't show up as a string of unrelated failures.
    QVERIFY2(QFileInfo(OwnEncoder()).isFile(), qPrintable(OwnEncoder()));
    QVERIFY2(QFileInfo(OwnDecoder()).isFile(), qPrintable(OwnDecoder()));
  }

  // Both encoders, run as the encoding stage runs them, give packs whose
  // prompts last as long and whose loudness is the same within 0.5 LU.
  void packsMatchDebiansEncoder_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("quality");
    QTest::newRow("22000 Hz, quality 3") << "22000" << "3";
    QTest::newRow("16000 Hz, quality 1") << "16000" << "1";
  }
  void packsMatchDebiansEncoder() {
    QFETCH(QString, rate);
    QFETCH(QString, quality);
    // Without Debian's encoder there is nothing to compare with, and that fails the test instead
    // of skipping it.
    QVERIFY(QFileInfo(kDebianEncoder).isExecutable());
    struct Pack {
      QString encoder;
      QString folder;
      std::vector<qint64> lengths;
      std::vector<float> audio;
    };
    // The order matters further down: index 0 is Debian's pack and index 1 is ours. Both start
    // from identical recordings, as WritePromptWavs uses no outside randomness.
    Pack packs[2] = {{kDebianEncoder, NewFolder("debian " + rate), {}, {}},
                     {OwnEncoder(), NewFolder("own " + rate), {}, {}}};
    for (Pack& pack : packs) {
      QVERIFY(WritePromptWavs(pack.folder));
      for (int k = 1; k <= kPromptCount; ++k) {
        const ToolRun run = RunTool(pack.encoder,
                                    {"-q" + quality, "--resample", rate, "--downmix", QString::fromStdString(WavName(k))},
                                    pack.folder);
        QVERIFY2(run.exitCode == 0 && !run.crashed, run.err.constData());
      }
      // The measurements are made on what comes back out of the joined pack, so damage done by
      // joining or splitting counts too.
      QCOMPARE(RunTool(kVifTool, {"join", "61", "Voce", "data61.vif"}, pack.folder).exitCode, 0);
      // The pack's streams, back out of it, decoded.
      const QString out = NewFolder(QFileInfo(pack.folder).fileName() + " split");
      // The split goes to a folder of its own, so the streams decoded next can't be mistaken for
      // the ones the encoder wrote.
      QCOMPARE(RunTool(kVifTool, {"split", pack.folder + "/data61.chk"}, out).exitCode, 0);
      for (int k = 1; k <= kPromptCount; ++k) {
        const Decoded prompt = DecodeOgg(out + "/" + Prompt(k));
        QVERIFY2(prompt.ok, qPrintable(Prompt(k)));
        // Loudness() treats the samples as mono; a stereo prompt would be measured as one channel
        // of double length.
        QCOMPARE(prompt.channels, 1);
        QCOMPARE(prompt.rate, rate.toLong());
        pack.lengths.push_back(prompt.frames());
        // The prompts are strung together because each is at most 0.21 s long, too short for a
        // loudness block of its own.
        pack.audio.insert(pack.audio.end(), prompt.samples.begin(), prompt.samples.end());
      }
    }
    // The recordings are equally long, so the encoders may differ only in how they round the
    // resampled length: one sample is allowed per prompt, not over the whole pack.
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY2(std::abs(packs[0].lengths[k - 1] - packs[1].lengths[k - 1]) <= 1,
               qPrintable(QString("%1: %2 and %3 samples")
                              .arg(Prompt(k))
                              .arg(packs[0].lengths[k - 1])
                              .arg(packs[1].lengths[k - 1])));
    const double debian = Loudness(packs[0].audio, rate.toLong());
    const double own = Loudness(packs[1].audio, rate.toLong());
    qInfo("loudness: Debian's encoder %.2f LUFS, ours %.2f LUFS", debian, own);
    // Silence measures as minus infinity, so the finite checks make a silent pack fail with its
    // value shown in the message.
    QVERIFY2(std::isfinite(debian) && std::isfinite(own) && std::abs(debian - own) <= 0.5,
             qPrintable(QString("%1 and %2 LUFS").arg(debian).arg(own)));
  }

  // The input is stereo at 44100 Hz in all rows, so 1 channel is expected just where --downmix is
  // given, and another rate just where --resample is.
  void encodes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("input");  // written as a stereo WAV at 44100 Hz
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::newRow("as the stage runs it") << QStringList{"-q3", "--resample", "22000", "--downmix", "After.wav"}
                                          << "After.wav" << "After.ogg" << 1 << 22000;
    QTest::newRow("without downmix") << QStringList{"-q3", "--resample", "16000", "After.wav"} << "After.wav"
                                     << "After.ogg" << 2 << 16000;
    QTest::newRow("rate kept") << QStringList{"-q", "0", "a.wav"} << "a.wav" << "a.ogg" << 2 << 44100;
    // Only the last extension is replaced: a.b.wav becomes a.b.ogg, not a.ogg.
    QTest::newRow("long forms with =") << QStringList{"--quality=2.5", "--resample=16000", "--downmix", "a.b.wav"}
                                       << "a.b.wav" << "a.b.ogg" << 1 << 16000;
    // The value is glued to the option and starts with a dash itself, so it must be read as -1 and
    // not as a further option.
    QTest::newRow("lowest quality") << QStringList{"-q-1", "--downmix", "a.wav"} << "a.wav" << "a.ogg" << 1 << 44100;
    QTest::newRow("highest quality") << QStringList{"-q10", "a.wav"} << "a.wav" << "a.ogg" << 2 << 44100;
    QTest::newRow("name without extension") << QStringList{"take"} << "take" << "take.ogg" << 2 << 44100;
    QTest::newRow("output named") << QStringList{"-Q", "-o", "sub/x.ogg", "-s", "42", "a.wav"} << "a.wav"
                                  << "sub/x.ogg" << 2 << 44100;
    // After the double dash, -r.wav is a file name, and the output made from it starts with a dash
    // as well.
    QTest::newRow("dash-led name after --") << QStringList{"--downmix", "--", "-r.wav"} << "-r.wav" << "-r.ogg" << 1
                                            << 44100;
  }
  void encodes() {
    QFETCH(QStringList, args);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(int, channels);
    QFETCH(int, rate);
    const QString folder = NewFolder("encodes");
    // Made in all rows, so the listing at the end has the same shape whether or not the output
    // goes there.
    QVERIFY(QDir().mkpath(folder + "/sub"));
    QVERIFY(WriteTestFile(folder + "/" + input, StereoWav(44100, 0.5, 440, 0.5)));
    const ToolRun run = RunTool(OwnEncoder(), args, folder);
    // Checked before the exit code, so that a failing run shows its message. Success has to be
    // silent, with or without -Q.
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    const Decoded decoded = DecodeOgg(folder + "/" + output);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.channels, channels);
    QCOMPARE(decoded.rate, static_cast<long>(rate));
    // Half a second is rate / 2 frames: 11000 at 22000 Hz, 22050 at 44100 Hz. One frame either way
    // is left for rounding in the resampler.
    QVERIFY(std::abs(decoded.frames() - qint64(rate) / 2) <= 1);
    // Nothing but the output is left beside the recording.
    QStringList expected{input, "sub"};
    // An output in sub is checked in that folder's own listing, where mid(4) drops the "sub/". The
    // list is sorted because Entries() returns names in order.
    if (!output.startsWith("sub/")) expected << output;
    expected.sort();
    QCOMPARE(Entries(folder + "/sub"), output.startsWith("sub/") ? QStringList{output.mid(4)} : QStringList());
    QCOMPARE(Entries(folder), expected);
  }

  // The serial number asked for is the stream's; an old output is replaced.
  void serialAndReplacement() {
    const QString folder = NewFolder("serial");
    QVERIFY(WriteTestFile(folder + "/a.wav", StereoWav(44100, 0.2, 300, 0.3)));
    QVERIFY(WriteTestFile(folder + "/a.ogg", "old"));
    // 4000000000 is above 2147483647, the largest signed 32-bit number, but fits an unsigned one,
    // so a serial read as signed would be caught.
    QCOMPARE(RunTool(OwnEncoder(), {"-s", "4000000000", "a.wav"}, folder).exitCode, 0);
    const QByteArray ogg = ReadTestFile(folder + "/a.ogg");
    QVERIFY(ogg.startsWith("OggS"));
    QCOMPARE(SerialAt(ogg, 0), 4000000000u);
  }

  // Exit code 2 stands for a bad command line and 1 for an input that can't be used. An empty
  // error means that only the start of the message is checked.
  void encoderFailures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");  // written to in.wav; null: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");
    // The command line rows that name in.wav get a good recording, so the input can't be the cause
    // of their failure.
    const QByteArray wav = StereoWav(44100, 0.2, 300, 0.3);
    QTest::newRow("no input") << QStringList{"-q3"} << QByteArray() << 2
                              << QByteArray("oggenc: missing input file (see --help)\n");
    QTest::newRow("unknown option") << QStringList{"--bitrate", "64", "in.wav"} << wav << 2
                                    << QByteArray("oggenc: unknown option '--bitrate' (see --help)\n");
    QTest::newRow("quality above 10") << QStringList{"-q11", "in.wav"} << wav << 2
                                      << QByteArray("oggenc: quality '11' is not a number from -1 to 10 (see --help)\n");
    QTest::newRow("quality not a number") << QStringList{"-q", "x", "in.wav"} << wav << 2
                                          << QByteArray("oggenc: quality 'x' is not a number from -1 to 10 (see --help)\n");
    QTest::newRow("quality missing") << QStringList{"in.wav", "-q"} << wav << 2
                                     << QByteArray("oggenc: missing value of -q (see --help)\n");
    QTest::newRow("rate too low") << QStringList{"--resample", "0", "in.wav"} << wav << 2
                                  << QByteArray("oggenc: sample rate '0' is not a whole number from 1000 to 384000 (see --help)\n");
    QTest::newRow("output with two inputs") << QStringList{"-o", "x.ogg", "in.wav", "in.wav"} << wav << 2
                                            << QByteArray("oggenc: --output with more than one input (see --help)\n");
    QTest::newRow("no such file") << QStringList{"-q3", "in.wav"} << QByteArray() << 1
                                  << QByteArray("oggenc: cannot read in.wav: no such file or folder\n");
    QTest::newRow("not audio") << QStringList{"-q3", "in.wav"} << QByteArray("RIFF but not a WAV file at all") << 1
                               << QByteArray();
    // QByteArray("") is empty but not null, so in.wav is written with no bytes, unlike in the rows
    // with QByteArray(), where it doesn't exist.
    QTest::newRow("empty file") << QStringList{"-q3", "in.wav"} << QByteArray("") << 1 << QByteArray();
  }
  void encoderFailures() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    const QString folder = NewFolder("encoder failures");
    if (!input.isNull()) QVERIFY(WriteTestFile(folder + "/in.wav", input));
    // in.ogg is the name the encoder would pick for in.wav, so a failed run that touched its
    // output early would destroy these bytes. The listing also catches stray files such as x.ogg.
    QVERIFY(WriteTestFile(folder + "/in.ogg", "old output"));
    const QStringList before = Entries(folder);
    const ToolRun run = RunTool(OwnEncoder(), args, folder);
    QCOMPARE(run.exitCode, exitCode);
    if (!error.isEmpty())
      QCOMPARE(run.err, error);
    else
      QVERIFY2(run.err.startsWith("oggenc: cannot read in.wav: not a recording that can be read"), run.err);
    QCOMPARE(Entries(folder), before);
    QCOMPARE(ReadTestFile(folder + "/in.ogg"), QByteArray("old output"));
  }

  // The decoder writes what libvorbisfile decodes, as a 16-bit WAV of the right length.
  void decodes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("output");
    QTest::newRow("beside the input") << QStringList{"-Q", "In.ogg"} << "In.wav";
    QTest::newRow("output named") << QStringList{"-o", "out.wav", "In.ogg"} << "out.wav";
    QTest::newRow("long form") << QStringList{"--output=out.wav", "--quiet", "In.ogg"} << "out.wav";
  }
  void decodes() {
    QFETCH(QStringList, args);
    QFETCH(QString, output);
    const QString folder = NewFolder("decodes");
    QVERIFY(WriteTestFile(folder + "/src.wav", StereoWav(44100, 0.7, 500, 0.4)));
    // The stream comes from Debian's encoder, so a mistake shared by our encoder and decoder can't
    // hide here. There is no --downmix, hence the 2 channels expected below.
    QCOMPARE(RunTool(kDebianEncoder, {"-Q", "--resample", "22000", "-o", "In.ogg", "src.wav"}, folder).exitCode, 0);
    const ToolRun run = RunTool(OwnDecoder(), args, folder);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    const Decoded reference = DecodeOgg(folder + "/In.ogg");
    const WavInfo wav = ReadWavInfo(folder + "/" + output);
    QVERIFY(wav.ok);
    QCOMPARE(wav.channels, 2);
    QCOMPARE(wav.rate, 22000);
    QCOMPARE(wav.frames, reference.frames());
    // A 44-byte header, then 4 bytes per frame: 15400 frames make 44 + 61600 = 61644 bytes. An
    // extra chunk in the file would break the equality.
    QCOMPARE(QFileInfo(folder + "/" + output).size(), 44 + reference.frames() * 4);
  }

  void decoderFailures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");  // written to in.ogg; null: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("no input") << QStringList{"-Q"} << QByteArray() << 2
                              << QByteArray("oggdec: missing input file (see --help)\n");
    // There is no in.ogg in this row either, so the exit code 2 shows that options are checked
    // before the input is opened.
    QTest::newRow("unknown option") << QStringList{"-b", "8", "in.ogg"} << QByteArray() << 2
                                    << QByteArray("oggdec: unknown option '-b' (see --help)\n");
    QTest::newRow("no such file") << QStringList{"in.ogg"} << QByteArray() << 1
                                  << QByteArray("oggdec: cannot read in.ogg: no such file or folder\n");
    // The input begins with the four bytes that open an Ogg page, so a decoder that looked no
    // further would take it for Ogg.
    QTest::newRow("not Ogg Vorbis") << QStringList{"in.ogg"} << QByteArray("OggS then nothing of use") << 1
                                    << QByteArray("oggdec: in.ogg: not an Ogg Vorbis file\n");
  }
  void decoderFailures() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    const QString folder = NewFolder("decoder failures");
    if (!input.isNull()) QVERIFY(WriteTestFile(folder + "/in.ogg", input));
    // in.wav is the decoder's default output for in.ogg, so it must come through each failure
    // unchanged.
    QVERIFY(WriteTestFile(folder + "/in.wav", "old output"));
    const QStringList before = Entries(folder);
    const ToolRun run = RunTool(OwnDecoder(), args, folder);
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(Entries(folder), before);
    QCOMPARE(ReadTestFile(folder + "/in.wav"), QByteArray("old output"));
  }
};

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
