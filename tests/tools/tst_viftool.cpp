// Black-box tests of Data/viftool/viftool.exe: join and split round trips with
// real encoder output, the device layout of a joined pack and its description,
// what standard Ogg tools say of a joined pack, serial numbers, what info
// tells of good and damaged packs, and failures that must leave no output and
// no damaged old files.
#include "DeviceVoices.h"
#include "PackReader.h"
#include "ToolHarness.h"

#include <QFileInfo>

// Runs the pack tool as a separate process in folders of its own and checks error text, exit
// status, listings and file bytes. initTestCase encodes the 59 prompts and one longer prompt; the
// tests copy or link these and damage only their own copies. Joined packs are read back through
// ReadDevicePack and the standard Ogg programs as well as by the tool itself, so a mistake shared
// by join and split would still show. The static helpers use Qt's check macros, which on failure
// return from the helper alone, with the test already marked as failed.
class TestVifTool : public QObject {
  Q_OBJECT

  QTemporaryDir root_;
  QString prompts_;
  // initTestCase requires at least five pages, because the rows for damaged prompts index pages by
  // number and need the page after the one they remove.
  QByteArray longPrompt_;  // a prompt of several pages

  // k counts from 1, in table order, as the tool's own messages count records and streams.
  QByteArray PromptBytes(int k) const { return ReadTestFile(prompts_ + "/" + Prompt(k)); }

  QString NewFolder(const QString& name) const { return EmptyFolder(root_.path(), name); }

  // A folder holding the 59 prompts.
  QString PromptCopy(const QString& name) const {
    // Real copies, so that a test can replace or delete single prompts without touching prompts_.
    // A failed copy gives a null path.
    const QString folder = NewFolder(name);
    return CopyFiles(prompts_, folder, AllPrompts()) ? folder : QString();
  }

  // Checks that each part in folder equals the prompt of its name.
  static void ComparePrompts(const QString& folder, const QString& promptFolder) {
    // Both sides are looked up by prompt name, so parts that were named by position must be
    // renamed before this is called.
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY2(ReadTestFile(folder + "/" + Prompt(k)) == ReadTestFile(promptFolder + "/" + Prompt(k)), qPrintable(Prompt(k)));
  }

  // Both validators must accept the pack. Debian's ogginfo 1.4.2 reads an
  // uninitialised page counter once a chain holds 19 or more streams and then
  // reports a gap in any such chain, even a plain concatenation of encoder
  // output; filling fresh memory with MALLOC_PERTURB_ makes that read harmless
  // while real faults (a reused serial, a missing page) are still reported.
  // ogginfo calls the index and the record heads holes in the data, and
  // nothing else; the streams alone, without them, give no warning at all.
  // Other players skip those bytes silently, as oggz-validate does.
  static void CheckWithOggTools(const QString& pack) {
    const ToolRun validate = RunTool("/usr/bin/oggz-validate", {pack}, QFileInfo(pack).path());
    QVERIFY2(validate.exitCode == 0 && !validate.crashed, validate.out + validate.err);

    QProcessEnvironment env = EnglishEnvironment();
    env.insert("MALLOC_PERTURB_", "85");
    const QString chain = pack + ".chain";
    // The chain holds the streams alone, without index, heads and padding. It tells warnings
    // caused by the device layout from faults in the streams themselves.
    QVERIFY(WriteTestFile(chain, ChainOf(ReadTestFile(pack))));
    for (const QString& file : {pack, chain}) {
      const ToolRun info = RunTool("/usr/bin/ogginfo", {file}, QFileInfo(pack).path(), 0, env);
      // The holes alone make ogginfo's exit status 1.
      QVERIFY2((info.exitCode == 0 || file == pack) && !info.crashed, info.out + info.err);
      // Both files must show 59 streams, so no stream was lost among the foreign bytes or merged
      // with a neighbour.
      QCOMPARE(info.out.count("New logical stream"), kPromptCount);
      QByteArray warnings;
      // "Hole in data" is excused for the pack only. Warning lines are collected, so that a
      // failure shows all of them at once.
      for (const QByteArray& line : (info.out + info.err).split('\n'))
        if (line.contains("WARNING") && (file == chain || !line.contains("Hole in data"))) warnings += line + "\n";
      QVERIFY2(warnings.isEmpty(), warnings.constData());
    }
    // The chain was written beside the pack, in the caller's folder, and must not turn up in later
    // listings.
    QVERIFY(QFile::remove(chain));
  }

  // A joined pack is laid out as devices read it, and its k-th stream is the
  // k-th prompt of `folder`, byte for byte.
  static void CheckDeviceLayout(const QByteArray& pack, const QString& folder) {
    // ReadDevicePack reports a bad layout through `error`, so that is checked before records is
    // indexed with k - 1.
    const DevicePack device = ReadDevicePack(pack);
    QVERIFY2(device.error.isEmpty(), qPrintable(device.error));
    QCOMPARE(device.records.size(), kPromptCount);
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY2(device.records[k - 1].stream == ReadTestFile(folder + "/" + Prompt(k)), qPrintable(Prompt(k)));
  }

  // Shared by info_data and info: the second compares a row's index line with this text to decide
  // how much of the output to check.
  static QByteArray disagreesLine() { return "index: yes, does not agree with the Ogg pages"; }

  // What info prints for a seven-line description.
  static QByteArray SevenLines(const QByteArray& label, const QByteArray& pack, const QByteArray& name,
                               const QByteArray& gender, int language, int flag) {
    // Gender is passed as text because an unknown code is printed as its number, and the pack may
    // carry a note after its name. Language and flag are plain numbers, -1 included.
    return "description: seven lines\nlabel: " + label + "\npack: " + pack + "\nvoice: " + name +
           "\ngender: " + gender + "\nlanguage: " + QByteArray::number(language) +
           "\nflag: " + QByteArray::number(flag) + "\n";
  }

  // Runs the tool in `folder` with its address space limited to `megabytes`,
  // so that a tool reading a whole large file fails instead of passing. The
  // sanitizers reserve more address space than any such limit allows: there
  // the tool runs without one.
  static ToolRun RunToolInMemory(const QStringList& args, const QString& folder, int megabytes) {
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(megabytes);
    return RunTool(kVifTool, args, folder);
#else
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(EnglishEnvironment());
    // bash takes the word after the script as $0 and the rest as "$@", so arguments with blanks
    // reach the tool unchanged. ulimit -v counts in KiB, hence 64 * 1024 = 65536 for 64 megabytes.
    // With && the tool does not run at all if the limit cannot be set, and exec makes its exit
    // status the process's own.
    p.start("/bin/bash", QStringList{"-c", QString("ulimit -v %1 && exec \"$0\" \"$@\"").arg(megabytes * 1024),
                                     kVifTool} + args);
    ToolRun run;
    // Ten seconds to start and sixty to finish. After a timeout the result goes back unfilled, and
    // QProcess kills a process still running when it is destroyed.
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) return run;
    // QProcess gives a meaningful exit code only after a normal exit, so the crash flag is
    // recorded beside it.
    run.crashed = p.exitStatus() != QProcess::NormalExit;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
#endif
  }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    QVERIFY(QFileInfo(kVifTool).isExecutable());
    prompts_ = root_.path() + "/prompts";
    QVERIFY(MakePromptFolder(prompts_));
    QVERIFY(EncodePrompt(root_.path(), "long.ogg", 330, 77, 3.0, 3000));
    longPrompt_ = ReadTestFile(root_.path() + "/long.ogg");
    // The tests use pages[2] and pages[3] without further checks, so a shorter encoding has to
    // fail here.
    QVERIFY(PageOffsets(longPrompt_).size() >= 5);
  }

  void joinThenSplitGivesThePromptsBack() {
    const QString folder = PromptCopy("join");
    const ToolRun join = RunTool(kVifTool, {"join", "61", "Voce", "data61.vif"}, folder);
    QCOMPARE(join.err, QByteArray());
    QCOMPARE(join.exitCode, 0);
    QStringList expected = AllPrompts() << "data61.chk" << "data61.vif";
    expected.sort();
    QCOMPARE(Entries(folder), expected);
    // Prompts with distinct serial numbers go in unchanged, in table order.
    CheckDeviceLayout(ReadTestFile(folder + "/data61.chk"), prompts_);
    // The defaults: the label repeats the voice name, gender is 1 and both codes are -1. The
    // vifText rows change these one by one.
    QCOMPARE(ReadTestFile(folder + "/data61.vif"), QByteArray("Voce\ndata61.chk\nVoce\n1\n-1\n-1\n1\n"));
    CheckWithOggTools(folder + "/data61.chk");

    // Back through the splitter.
    const QString bySplitter = NewFolder("by splitter");
    // The splitter derives the part names from its input, so the copy is called data20.ogg to give
    // data20.c01.g01.ogg and so on.
    QVERIFY(QFile::copy(folder + "/data61.chk", bySplitter + "/data20.ogg"));
    const ToolRun split = RunTool(kOggSplit, {bySplitter + "/data20.ogg"}, root_.path());
    QCOMPARE(split.exitCode, 0);
    // The splitter knows only positions. Part k is given the name of prompt k, so the comparison
    // that follows also proves the order of the streams in the pack.
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(QFile::rename(bySplitter + QString("/data20.c%1.g01.ogg").arg(k, 2, 10, QChar('0')),
                            bySplitter + "/" + Prompt(k)));
    ComparePrompts(bySplitter, prompts_);

    // Back through the pack tool's own split.
    const QString byTool = NewFolder("by tool");
    // The pack is in another folder and the tool runs in byTool: split must write to its working
    // folder, under the prompts' own names.
    const ToolRun own = RunTool(kVifTool, {"split", folder + "/data61.chk"}, byTool);
    QCOMPARE(own.err, QByteArray());
    QCOMPARE(own.exitCode, 0);
    QStringList names = AllPrompts();
    names.sort();
    QCOMPARE(Entries(byTool), names);
    ComparePrompts(byTool, prompts_);
  }

  void vifText_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("chk");
    QTest::addColumn<QByteArray>("voiceName");  // as the command line passes it, UTF-8
    QTest::addColumn<QByteArray>("vif");
    const QStringList none;
    // Seven lines: label, pack, voice name, gender, the two codes, version.
    QTest::newRow("plain") << none << "200" << QByteArray("Marco")
                           << QByteArray("Marco\ndata200.chk\nMarco\n1\n-1\n-1\n1\n");
    // The name arrives as UTF-8 and is stored in code page 1252, one byte per character: "à"
    // becomes E0.
    QTest::newRow("accented") << none << "61" << QByteArray("Città")
                              << QByteArray("Citt\xe0\ndata61.chk\nCitt\xe0\n1\n-1\n-1\n1\n");
    // The dash and the euro sign are 96 and 80 in code page 1252, a range where Latin-1 has
    // control characters, so a conversion to Latin-1 would fail this row.
    QTest::newRow("code page 1252") << none << "61" << QByteArray("Zoë – 100% «voce» €")
                                    << QByteArray("Zo\xeb \x96 100% \xabvoce\xbb \x80\ndata61.chk\n"
                                                  "Zo\xeb \x96 100% \xabvoce\xbb \x80\n1\n-1\n-1\n1\n");
    QTest::newRow("outside code page 1252") << none << "61" << QByteArray("Λ日本 ok")
                                            << QByteArray("??? ok\ndata61.chk\n??? ok\n1\n-1\n-1\n1\n");
    // The description is read by line number, so a raw line end inside the name would shift every
    // field after it. CR, LF, tab and DEL each become one '?'.
    QTest::newRow("control characters") << none << "61" << QByteArray("a\r\nb\tc\x7f")
                                        << QByteArray("a??b?c?\ndata61.chk\na??b?c?\n1\n-1\n-1\n1\n");
    // vifText decodes this with QString::fromUtf8, which turns FF and the lone C3 into one U+FFFD
    // each. The tool therefore gets two characters outside code page 1252 and writes two '?',
    // while "y" is kept.
    QTest::newRow("invalid UTF-8") << none << "61" << QByteArray("x\xff\xc3y")
                                   << QByteArray("x??y\ndata61.chk\nx??y\n1\n-1\n-1\n1\n");
    // Options are looked for only before the command, so a voice name may begin with a dash.
    QTest::newRow("leading dash") << none << "61" << QByteArray("-Marco-")
                                  << QByteArray("-Marco-\ndata61.chk\n-Marco-\n1\n-1\n-1\n1\n");
    QTest::newRow("empty name") << none << "61" << QByteArray("") << QByteArray("\ndata61.chk\n\n1\n-1\n-1\n1\n");
    // --label changes the first line only; the third still comes from the voice name.
    QTest::newRow("label") << QStringList{"--label", "Italiano - Città"} << "75" << QByteArray("Città")
                           << QByteArray("Italiano - Citt\xe0\ndata75.chk\nCitt\xe0\n1\n-1\n-1\n1\n");
    // The label gets the same treatment as the name: the escape character and the line end become
    // '?', the printable rest "[1m" stays.
    QTest::newRow("label, control characters")
        << QStringList{"--label=A\x1b[1mB\nC"} << "61" << QByteArray("Voce")
        << QByteArray("A?[1mB?C\ndata61.chk\nVoce\n1\n-1\n-1\n1\n");
    QTest::newRow("male") << QStringList{"--gender", "male"} << "61" << QByteArray("Marco")
                          << QByteArray("Marco\ndata61.chk\nMarco\n2\n-1\n-1\n1\n");
    QTest::newRow("female") << QStringList{"--gender=female"} << "61" << QByteArray("Anna")
                            << QByteArray("Anna\ndata61.chk\nAnna\n1\n-1\n-1\n1\n");
    QTest::newRow("language") << QStringList{"--language", "7"} << "61" << QByteArray("Hans")
                              << QByteArray("Hans\ndata61.chk\nHans\n1\n7\n-1\n1\n");
    QTest::newRow("flag") << QStringList{"--flag", "0"} << "61" << QByteArray("Hans")
                          << QByteArray("Hans\ndata61.chk\nHans\n1\n-1\n0\n1\n");
    // The codes are read as decimal and written without leading zeros: "0110" gives 110, where an
    // octal reading would give 72.
    QTest::newRow("UK English codes, leading zeros")
        << QStringList{"--language", "00", "--flag", "0110", "--gender", "male", "--label", "English(UK) - Tim"} << "4"
        << QByteArray("Tim") << QByteArray("English(UK) - Tim\ndata4.chk\nTim\n2\n0\n110\n1\n");
    QTest::newRow("codes given as -1") << QStringList{"--language=-1", "--flag", "-1"} << "61" << QByteArray("Jo")
                                       << QByteArray("Jo\ndata61.chk\nJo\n1\n-1\n-1\n1\n");
    // 65535 is the largest value accepted for either code; commandLine_data has 65536 refused.
    QTest::newRow("all options, largest values")
        << QStringList{"--flag=65535", "--gender", "male", "--language", "65535", "--label", "L"} << "61"
        << QByteArray("Jo") << QByteArray("L\ndata61.chk\nJo\n2\n65535\n65535\n1\n");
  }

  void vifText() {
    QFETCH(QStringList, options);
    QFETCH(QString, chk);
    QFETCH(QByteArray, voiceName);
    QFETCH(QByteArray, vif);
    const QString folder = NewFolder("vif");
    // Links are enough here because join only reads the prompts, and they spare copying 59 files
    // for each row.
    for (const QString& name : AllPrompts()) QVERIFY(QFile::link(prompts_ + "/" + name, folder + "/" + name));
    // The options have to stand before "join"; after it they would be counted as its values.
    const ToolRun run =
        RunTool(kVifTool, options + QStringList{"join", chk, QString::fromUtf8(voiceName), "voice.vif"}, folder);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ReadTestFile(folder + "/voice.vif"), vif);
    QVERIFY(QFileInfo::exists(folder + "/data" + chk + ".chk"));
  }

  // A script line with nothing between "join" and the quoted voice name
  // passes two values: the number is empty, the pack data.chk.
  void joinWithoutNumber_data() {
    QTest::addColumn<QStringList>("args");
    // With two values the first is the voice name. The next row passes the empty number
    // explicitly, and both must give the same files.
    QTest::newRow("two values") << QStringList{"join", "ZariDU", "data.vif"};
    QTest::newRow("empty first value") << QStringList{"join", "", "ZariDU", "data.vif"};
  }

  void joinWithoutNumber() {
    QFETCH(QStringList, args);
    const QString folder = PromptCopy("no number");
    const ToolRun run = RunTool(kVifTool, args, folder);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QStringList expected = AllPrompts() << "data.chk" << "data.vif";
    expected.sort();
    QCOMPARE(Entries(folder), expected);
    CheckDeviceLayout(ReadTestFile(folder + "/data.chk"), prompts_);
    QCOMPARE(ReadTestFile(folder + "/data.vif"), QByteArray("ZariDU\ndata.chk\nZariDU\n1\n-1\n-1\n1\n"));
  }

  // Encoders seeded by the clock give prompts made in the same second the same
  // serial number: here 1, 2 and 10 share one.
  void sharedSerialsAreMadeDistinct() {
    const QString source = PromptCopy("same serial prompts");
    // The last argument is the same for all three, so they share a serial number. The one before
    // it is 215, 230 and 350, so their contents still differ.
    for (int k : {1, 2, 10}) QVERIFY(EncodePrompt(source, Prompt(k), 200 + 15 * k, 7));
    const ToolRun join = RunTool(kVifTool, {"join", "61", "Voce", "data61.vif"}, source);
    QCOMPARE(join.exitCode, 0);
    const QString pack = source + "/data61.chk";
    CheckWithOggTools(pack);
    const DevicePack device = ReadDevicePack(ReadTestFile(pack));
    QVERIFY2(device.error.isEmpty(), qPrintable(device.error));

    const QString out = NewFolder("same serial split");
    QCOMPARE(RunTool(kVifTool, {"split", pack}, out).exitCode, 0);
    QSet<quint32> serials;
    for (int k = 1; k <= kPromptCount; ++k) {
      const QByteArray part = ReadTestFile(out + "/" + Prompt(k));
      const QByteArray prompt = ReadTestFile(source + "/" + Prompt(k));
      // The pack reader and the tool's own split must cut the same bytes out of the pack.
      QVERIFY2(device.records[k - 1].stream == part, qPrintable(Prompt(k)));
      const QList<qsizetype> pages = PageOffsets(part);
      // Equal offsets show that renumbering changed neither the number of pages nor their sizes.
      QCOMPARE(pages, PageOffsets(prompt));
      const quint32 serial = SerialAt(part, 0);
      QVERIFY2(!serials.contains(serial), qPrintable(Prompt(k)));
      serials.insert(serial);
      // The serial number is repeated in each page header, so a stream changed in its first page
      // only would fall apart for a reader.
      for (qsizetype at : pages) QCOMPARE(SerialAt(part, at), serial);
      // A stream that keeps its serial number must not be touched at all, so it is compared whole
      // and the masked comparison is passed over.
      if (serial == SerialAt(prompt, 0)) {
        QVERIFY2(part == prompt, qPrintable(Prompt(k)));
        continue;
      }
      // The first user of a shared number keeps it. Of 1, 2 and 10 only the later two may change,
      // and no prompt outside the group.
      QVERIFY2(k == 2 || k == 10, qPrintable(Prompt(k)));
      // Same pages but for the serial and the checksum; the same audio.
      QByteArray masked = part, maskedPrompt = prompt;
      for (qsizetype at : pages) {
        // In an Ogg page header the serial number is at bytes 14 to 17 and the checksum, which
        // depends on it, at 22 to 25. With both zeroed on each side, a difference anywhere else
        // fails.
        masked.replace(at + 14, 4, QByteArray(4, 0)).replace(at + 22, 4, QByteArray(4, 0));
        maskedPrompt.replace(at + 14, 4, QByteArray(4, 0)).replace(at + 22, 4, QByteArray(4, 0));
      }
      QCOMPARE(masked, maskedPrompt);
      QCOMPARE(RunTool(kOggDec, {"-Q", "-o", "part.wav", Prompt(k)}, out).exitCode, 0);
      QCOMPARE(RunTool(kOggDec, {"-Q", "-o", "prompt.wav", Prompt(k)}, source).exitCode, 0);
      QCOMPARE(ReadTestFile(out + "/part.wav"), ReadTestFile(source + "/prompt.wav"));
      // Two empty WAV files would compare equal, so the decoder must really have produced sound
      // data.
      QVERIFY(ReadTestFile(out + "/part.wav").size() > 1000);
    }
    QCOMPARE(serials.size(), kPromptCount);
  }

  void joinRejectsBadPrompts_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QByteArray>("content");  // null: the prompt is missing
    QTest::addColumn<QByteArray>("error");

    const QList<qsizetype> pages = PageOffsets(longPrompt_);
    // Cuts out page n whole, leaving the other pages valid. It needs a page n + 1 to find the end,
    // so n cannot be the last page.
    auto withoutPage = [&](int n) {
      QByteArray b = longPrompt_;
      return b.remove(pages[n], pages[n + 1] - pages[n]);
    };
    QByteArray badChecksum = longPrompt_;
    // Byte 30 lies after the 27 fixed header bytes, so the page still begins like a page. The
    // error gives pages[2], where the page starts, and not the changed byte.
    badChecksum[pages[2] + 30] = static_cast<char>(badChecksum[pages[2] + 30] ^ 1);
    // The pages are well formed and the stream has its last page, so nothing but the kind of its
    // first packet can be refused.
    OggBuilder speex(5);
    QByteArray notVorbis = speex.Packet("Speex   1.2", false);
    notVorbis += speex.Packet("audio", true);

    QTest::newRow("missing") << "Then.ogg" << QByteArray() << QByteArray("viftool: cannot read Then.ogg: no such file or folder\n");
    QTest::newRow("WAV file") << "RbLeft.ogg" << MakeToneWav(22050, 0.1, 440) << QByteArray("viftool: RbLeft.ogg: not an Ogg file\n");
    QTest::newRow("empty") << "Arrive.ogg" << QByteArray("") << QByteArray("viftool: Arrive.ogg: empty file\n");
    QTest::newRow("truncated inside a page")
        << "Yards.ogg" << longPrompt_.left(longPrompt_.size() - 100) << QByteArray("viftool: Yards.ogg: stream ends without its last page\n");
    // This cut falls exactly between two pages, the row before it inside one. Both must be
    // reported as a stream without its last page.
    QTest::newRow("last page missing")
        << "After.ogg" << longPrompt_.left(pages.last()) << QByteArray("viftool: After.ogg: stream ends without its last page\n");
    // Ogg numbers pages from 0, as does the list of offsets: with pages[2] removed the tool
    // expects 2 and meets 3.
    QTest::newRow("page missing") << "Then.ogg" << withoutPage(2) << QByteArray("viftool: Then.ogg: page 2 is missing (found page 3)\n");
    QTest::newRow("bad checksum")
        << "Then.ogg" << badChecksum
        << QByteArray("viftool: Then.ogg: damaged or foreign data at byte " + QByteArray::number(pages[2]) + "\n");
    QTest::newRow("two streams") << "Charge.ogg" << longPrompt_ + PromptBytes(1)
                                 << QByteArray("viftool: Charge.ogg: pages after the last page\n");
    QTest::newRow("bytes before") << "Charge.ogg" << QByteArray(16, 'x') + longPrompt_
                                  << QByteArray("viftool: Charge.ogg: foreign data before the first page\n");
    QTest::newRow("bytes after") << "Charge.ogg" << longPrompt_ + QByteArray(3, '\n')
                                 << QByteArray("viftool: Charge.ogg: bytes after the last page\n");
    QTest::newRow("not Vorbis") << "UTurn.ogg" << notVorbis << QByteArray("viftool: UTurn.ogg: not an Ogg Vorbis stream\n");
  }

  void joinRejectsBadPrompts() {
    QFETCH(QString, prompt);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, error);
    const QString folder = PromptCopy("bad prompt");
    // Old output files show whether a refused join touched them. They are in `before` too, so a
    // leftover temporary file is noticed as well.
    QVERIFY(WriteTestFile(folder + "/data61.chk", "old pack"));
    QVERIFY(WriteTestFile(folder + "/data61.vif", "old description"));
    // The good copy goes first, so a row with null content leaves the prompt missing.
    QVERIFY(QFile::remove(folder + "/" + prompt));
    if (!content.isNull()) QVERIFY(WriteTestFile(folder + "/" + prompt, content));
    const QStringList before = Entries(folder);

    const ToolRun run = RunTool(kVifTool, {"join", "61", "Voce", "data61.vif"}, folder);
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(Entries(folder), before);
    QCOMPARE(ReadTestFile(folder + "/data61.chk"), QByteArray("old pack"));
    QCOMPARE(ReadTestFile(folder + "/data61.vif"), QByteArray("old description"));
  }

  void joinOnAFullDiskLeavesOldPackAlone() {
    if (UnderWine()) QSKIP(kNoFileLimitUnderWine);
    const QString folder = PromptCopy("full disk");
    QVERIFY(WriteTestFile(folder + "/data61.chk", "old pack"));
    const QStringList before = Entries(folder);
    // The streams alone exceed the limit of 100 * 1024 bytes, and index and heads only add to
    // that, so the write must fail partway.
    QVERIFY(Concat(prompts_, AllPrompts()).size() > 100 * 1024);
    const ToolRun run = RunTool(kVifTool, {"join", "61", "Voce", "data61.vif"}, folder, 100);
    QCOMPARE(run.err, QByteArray("viftool: cannot write data61.chk: the file is too large\n"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(Entries(folder), before);
    // The old pack is whole even though writing had begun, so the new one may take its name only
    // when it is complete.
    QCOMPARE(ReadTestFile(folder + "/data61.chk"), QByteArray("old pack"));
  }

  void splitRejectsBadPacks_data() {
    QTest::addColumn<QByteArray>("pack");  // null: no pack file
    QTest::addColumn<QByteArray>("error");
    const QStringList all = AllPrompts();
    const QByteArray full = Concat(prompts_, all);
    QTest::newRow("missing") << QByteArray() << QByteArray("viftool: cannot read pack.chk: no such file or folder\n");
    QTest::newRow("empty") << QByteArray("") << QByteArray("viftool: pack.chk: no Ogg data\n");
    QTest::newRow("not Ogg") << MakeToneWav(8000, 0.2, 440) << QByteArray("viftool: pack.chk: no Ogg data\n");
    // One stream too many is refused like too few: the parts are named from a table of 59 prompts,
    // and a 60th has no name.
    QTest::newRow("41 streams") << Concat(prompts_, all.mid(0, 41))
                                << QByteArray("viftool: pack.chk: found 41 streams, a voice pack holds 59\n");
    QTest::newRow("60 streams") << full + PromptBytes(1)
                                << QByteArray("viftool: pack.chk: found 60 streams, a voice pack holds 59\n");
    // Cutting 50 bytes leaves the first 58 streams complete, and still none of them may be
    // written.
    QTest::newRow("truncated") << full.left(full.size() - 50)
                               << QByteArray("viftool: pack.chk: stream 59 ends without its last page (damaged or truncated pack)\n");
  }

  void splitRejectsBadPacks() {
    QFETCH(QByteArray, pack);
    QFETCH(QByteArray, error);
    const QString folder = NewFolder("bad pack");
    // After.ogg is one of the names split writes to. The whole pack has to be judged before the
    // first prompt is replaced, or this file would be lost to a bad pack.
    QVERIFY(WriteTestFile(folder + "/After.ogg", "old prompt"));
    if (!pack.isNull()) QVERIFY(WriteTestFile(folder + "/pack.chk", pack));
    const QStringList before = Entries(folder);

    const ToolRun run = RunTool(kVifTool, {"split", "pack.chk"}, folder);
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(Entries(folder), before);
    QCOMPARE(ReadTestFile(folder + "/After.ogg"), QByteArray("old prompt"));
  }

  void splitSkipsForeignBytes() {
    const QString folder = NewFolder("foreign");
    // The 5 + 123 bytes in front are no valid index, and each stream has 16 bytes of its own
    // before it. split must find the streams by their pages and not by offsets.
    const QByteArray wrapped = QByteArray("INDEX") + QByteArray(123, '\0') +
                               Concat(prompts_, AllPrompts(), [](int i) { return QByteArray(16, static_cast<char>(i)); }) +
                               QByteArray("end of pack");
    QVERIFY(WriteTestFile(folder + "/pack.chk", wrapped));
    const ToolRun run = RunTool(kVifTool, {"split", "pack.chk"}, folder);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    ComparePrompts(folder, prompts_);
  }

  // What info tells of a pack: the index line, then one line per stream, and
  // for a pack that is not a sound voice pack the reason on stderr.
  void info_data() {
    QTest::addColumn<QByteArray>("pack");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("indexLine");  // first line on stdout
    QTest::addColumn<QByteArray>("error");      // stderr

    // The rows for a damaged index start from this one good pack and change a single place, so
    // each error has one cause.
    const QString folder = PromptCopy("info join");
    QCOMPARE(RunTool(kVifTool, {"join", "61", "Voce", "data61.vif"}, folder).exitCode, 0);
    const QByteArray joined = ReadTestFile(folder + "/data61.chk");
    const DevicePack device = ReadDevicePack(joined);
    QVERIFY2(device.error.isEmpty(), qPrintable(device.error));
    const QByteArray agrees("index: yes, agrees with the Ogg pages");
    const QByteArray disagrees = disagreesLine();
    const QByteArray none("index: none (a plain chained Ogg stream)");
    // The pack is taken by value, so a row changes its own copy. Index and head words are 32 bits,
    // most significant byte first.
    auto setWord = [](QByteArray pack, qsizetype at, quint32 value) {
      qToBigEndian(value, pack.data() + at);
      return pack;
    };
    // Returns an index from 0, or -1 if there is no such record; the caller checks for that before
    // using it.
    auto recordWith = [&](int length) {  // the first record whose padding has `length` bytes
      for (int k = 0; k < kPromptCount; ++k)
        if (device.records[k].padding.size() == length) return k;
      return -1;
    };
    const QByteArray size = QByteArray::number(joined.size());

    QTest::newRow("joined pack") << joined << 0 << agrees << QByteArray();
    QTest::newRow("plain chained pack") << Concat(prompts_, AllPrompts()) << 0 << none << QByteArray();
    QTest::newRow("41 streams") << Concat(prompts_, AllPrompts().mid(0, 41)) << 1 << none
                                << QByteArray("viftool: pack.chk: found 41 streams, a voice pack holds 59\n");
    QTest::newRow("not Ogg") << MakeToneWav(8000, 0.2, 440) << 1 << QByteArray()
                             << QByteArray("viftool: pack.chk: no Ogg data\n");

    // The word at 0 is the count and the offsets follow, so record k has its offset at 4 + 4 * (k
    // - 1). Here 4 + 4 * 4 = 20 belongs to record 5.
    QTest::newRow("index points past the end")
        << setWord(joined, 4 + 4 * 4, joined.size() + 100) << 1 << disagrees
        << "viftool: pack.chk: index: record 5 (200.ogg): its offset " + QByteArray::number(joined.size() + 100) +
               " lies past the end of the file (" + size + " bytes)\n";
    QTest::newRow("count 58") << setWord(joined, 0, 58) << 1 << disagrees
                              << QByteArray("viftool: pack.chk: index: the index counts 58 prompts, a voice pack holds 59\n");
    // The index also stores the length of the whole file, so a pack that is 8 bytes short is found
    // from that figure.
    QTest::newRow("pack cut short")
        << joined.left(joined.size() - 8) << 1 << disagrees
        << "viftool: pack.chk: index: the index gives the file length as " + size + ", the file holds " +
               QByteArray::number(joined.size() - 8) + " bytes\n";
    // The word at 4 + 4 * 10 = 44 is the offset of record 11, and it gets the offset of record 9.
    // Record 10 is blamed, since it is the one whose successor now begins before it.
    QTest::newRow("overlapping records")
        << setWord(joined, 4 + 4 * 10, device.records[8].offset) << 1 << disagrees
        << "viftool: pack.chk: index: record 10 (" + Prompt(10).toUtf8() +
               "): it overlaps the next record, whose offset " + QByteArray::number(device.records[8].offset) +
               " comes before its own, " + QByteArray::number(device.records[9].offset) + "\n";

    // Record heads that lie about the stream's length.
    const int padded = recordWith(3);
    // Three bytes of padding, the most a record may have, are needed below: one byte more of
    // stream still fits, and the padding has a middle byte to spoil.
    QVERIFY(padded >= 0);
    const PackRecord& p = device.records[padded];
    const QByteArray name = Prompt(padded + 1).toUtf8();
    const QByteArray where = "viftool: pack.chk: index: record " + QByteArray::number(padded + 1) + " (" + name + "): ";
    // The stream length is the fourth word of the 16-byte head, at offset 12. One byte more fits
    // into the padding, so only a comparison with the Ogg pages can find it.
    QTest::newRow("head: stream one byte longer")
        << setWord(joined, p.offset + 12, p.head[3] + 1) << 1 << disagrees
        << where + "its head gives " + QByteArray::number(p.head[3] + 1) + " stream bytes, the stream there has " +
               QByteArray::number(p.head[3]) + "\n";
    // 4 bytes less of stream on top of the 3 bytes of real padding leave 7.
    QTest::newRow("head: stream 4 bytes shorter")
        << setWord(joined, p.offset + 12, p.head[3] - 4) << 1 << disagrees
        << where + "its head gives " + QByteArray::number(p.head[3] - 4) + " stream bytes, which leaves 7 bytes of padding (at most 3)\n";
    // 0xfffffff0 plus the 16 bytes of the head is exactly 2^32, which is 0 in 32 bits, so a sum
    // kept in 32 bits would let this length pass. The room reported is the stream plus 3 bytes of
    // padding.
    QTest::newRow("head: huge stream length")
        << setWord(joined, p.offset + 12, 0xfffffff0u) << 1 << disagrees
        << where + "its head gives 4294967280 stream bytes, the record has room for " +
               QByteArray::number(p.head[3] + 3) + "\n";
    // The record's size in the message is 16 bytes of head, the stream and 3 bytes of padding,
    // hence head[3] + 19.
    QTest::newRow("head: wrong record length")
        << setWord(joined, p.offset, p.head[0] + 1) << 1 << disagrees
        << where + "its head begins with 0x" + QByteArray::number(p.head[0] + 1, 16).rightJustified(8, '0') +
               ", a record of " + QByteArray::number(p.head[3] + 19) + " bytes needs 0x" +
               QByteArray::number(p.head[0], 16).rightJustified(8, '0') + "\n";
    // The second and third words of the head must be 1 and 8; this changes the third, at offset 8.
    QTest::newRow("head: not 1 and 8") << setWord(joined, p.offset + 8, 9) << 1 << disagrees
                                       << where + "its head holds 1 and 9 where 1 and 8 belong\n";
    QByteArray dirtyPadding = joined;
    // Past the 16-byte head and the stream, + 1 picks the second of the three padding bytes, so a
    // check of the first alone would miss it.
    dirtyPadding[p.offset + 16 + p.head[3] + 1] = 'x';
    QTest::newRow("padding not zero") << dirtyPadding << 1 << disagrees << where + "its padding is not zero\n";
  }

  void info() {
    QFETCH(QByteArray, pack);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, indexLine);
    QFETCH(QByteArray, error);
    const QString folder = NewFolder("info");
    QVERIFY(WriteTestFile(folder + "/pack.chk", pack));
    const ToolRun run = RunTool(kVifTool, {"info", "pack.chk"}, folder);
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.crashed);
    QCOMPARE(Entries(folder), QStringList{"pack.chk"});
    // The form for programs: the same facts and the same verdict, in words
    // that are the same in every language.
    const ToolRun facts = RunTool(kVifTool, {"--machine", "info", "pack.chk"}, folder, 0, LocaleEnvironment("C.UTF-8"));
    QCOMPARE(facts.exitCode, exitCode);
    // The two error texts are in different languages, so only their presence is compared.
    QCOMPARE(facts.err.isEmpty(), error.isEmpty());
    // Without Ogg data there is nothing to list: both forms print nothing on stdout, not even a
    // heading.
    if (indexLine.isEmpty()) {
      QCOMPARE(run.out, QByteArray());
      QCOMPARE(facts.out, QByteArray());
      return;
    }
    QList<QByteArray> factLines = facts.out.split('\n');
    // Splitting at '\n' leaves an empty last element only if the output ends with a line end.
    QCOMPARE(factLines.takeLast(), QByteArray());
    const QByteArray indexWord = indexLine == disagreesLine()                           ? "disagrees"
                                 : indexLine == "index: yes, agrees with the Ogg pages" ? "agrees"
                                                                                        : "none";
    QCOMPARE(factLines.takeFirst(), "index " + indexWord);
    QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());  // the output ends with a line end
    QCOMPARE(lines.takeFirst(), indexLine);
    // simplified() reduces the blanks that align the columns to single ones, so column widths may
    // change without breaking the test.
    QVERIFY(lines.takeFirst().simplified().startsWith("# prompt offset bytes seconds rate channels serial"));

    // One line per stream, as the pages show it; a pack with a damaged
    // index still lists its streams.
    if (indexLine == disagreesLine()) {
      // The row cut by 8 bytes comes here too. Padding is at most 3 bytes, so its last stream has
      // lost at least 5, and it still gets its line.
      QCOMPARE(lines.size(), kPromptCount);
      QCOMPARE(factLines.size(), kPromptCount);
      return;
    }
    const QList<OggStream> streams = ReadStreams(ChainOf(pack));
    QCOMPARE(lines.size(), streams.size());
    QCOMPARE(factLines.size(), streams.size());
    qsizetype offset = 0;
    for (int k = 1; k <= streams.size(); ++k) {
      const OggStream& s = streams[k - 1];
      // The first 27 bytes are the fixed page header with serial number and checksum. The search
      // starts after the previous stream, so it skips index, head and padding and cannot find an
      // earlier stream again.
      offset = pack.indexOf(s.bytes.left(27), offset);
      const QByteArray expected = QByteArray::number(k) + " " + Prompt(k).toUtf8() + " " + QByteArray::number(offset) +
                                  " " + QByteArray::number(s.bytes.size()) + " " +
                                  QByteArray::number(s.Seconds(), 'f', 3) + " " + QByteArray::number(s.rate) + " " +
                                  QByteArray::number(s.channels) + " " + QByteArray::number(s.serial);
      QCOMPARE(lines[k - 1].simplified(), expected);
      // The machine line has neither prompt name nor duration; its other values must equal those
      // of the table.
      QCOMPARE(factLines.value(k - 1), "stream " + QByteArray::number(k) + " " + QByteArray::number(offset) + " " +
                                           QByteArray::number(s.bytes.size()) + " " + QByteArray::number(s.rate) + " " +
                                           QByteArray::number(s.channels) + " " + QByteArray::number(s.serial));
      offset += s.bytes.size();
    }
  }

  // info on a description tells what it says, in either form; text is shown
  // as UTF-8 with control characters as '?'.
  void describe_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("out");
    for (const DeviceVoice& v : DeviceVoices()) {
      // The pack name is built from the same number as the file name, so no note about another
      // pack is expected.
      const QByteArray pack = QString("data%1.chk").arg(v.number, 2, 10, QChar('0')).toUtf8();
      QTest::addRow("device voice %d", v.number)
          << QString("data%1.vif").arg(v.number, 2, 10, QChar('0')) << v.vif
          << SevenLines(v.label, pack, v.name, v.gender == 1 ? "female" : "male", v.language, v.flag);
    }
    // In the older form the lines are name, gender, language, flag and version, and the name is
    // shown as the label too.
    const QByteArray older =
        "description: five lines (the older form: no label, no pack name)\nlabel: Nuova\nvoice: Nuova\n"
        "gender: male\nlanguage: 2\nflag: 114\n";
    QTest::newRow("five lines") << "data61.vif" << QByteArray("Nuova\n2\n2\n114\n1\n") << older;
    // CR is dropped with the line end, and the version line may be absent: the output is the same
    // as for the row before.
    QTest::newRow("five lines, CR LF, no version line") << "data61.vif" << QByteArray("Nuova\r\n2\r\n2\r\n114\r\n")
                                                        << older;
    // File names are compared without regard to case, so DATA04.VIF and data04.chk belong
    // together.
    QTest::newRow("seven lines, CR LF, upper-case name")
        << "DATA04.VIF" << QByteArray("English(UK) - Tim\r\ndata04.chk\r\nTim\r\n2\r\n0\r\n110\r\n1\r\n")
        << SevenLines("English(UK) - Tim", "data04.chk", "Tim", "male", 0, 110);
    // The numbers count and not their digits: 4 and 004 are the same pack, and the name is shown
    // as it is written.
    QTest::newRow("seven lines, no last LF") << "data4.vif" << QByteArray("L\nDATA004.CHK\nV\n1\n-1\n-1\n1")
                                             << SevenLines("L", "DATA004.CHK", "V", "female", -1, -1);
    QTest::newRow("lines after the seventh") << "data4.vif" << QByteArray("L\ndata4.chk\nV\n1\n-1\n-1\n1\nmore\n")
                                             << SevenLines("L", "data4.chk", "V", "female", -1, -1);
    // The name expected, data80.chk, comes from the description's own file name. A difference is
    // only noted in the output; the exit status stays 0.
    QTest::newRow("names another pack")
        << "data80.vif" << QByteArray("Maria\ndata61.chk\nMaria\n1\n-1\n-1\n1\n")
        << SevenLines("Maria", "data61.chk (not the pack beside this description, data80.chk)", "Maria", "female",
                      -1, -1);
    QTest::newRow("names no pack") << "data80.vif" << QByteArray("Maria\nvoce.chk\nMaria\n1\n-1\n-1\n1\n")
                                   << SevenLines("Maria", "voce.chk (not the pack beside this description, data80.chk)",
                                                 "Maria", "female", -1, -1);
    // Without a number in the file name there is nothing to compare the pack with, so no note
    // appears. Gender 3 is neither 1 nor 2 and is printed as it stands.
    QTest::newRow("a file not named data<N>.vif") << "voce.vif" << QByteArray("Maria\ndata61.chk\nMaria\n3\n-1\n-1\n1\n")
                                                  << SevenLines("Maria", "data61.chk", "Maria", "3", -1, -1);
    // The literal is split before "B" because a hex escape takes in all hex digits that follow,
    // and the NULs are added as characters because a literal passed without a length ends at the
    // first one. Each control byte, and the undefined 9D, gives one '?'.
    QTest::newRow("escape sequence and NUL")
        << "data61.vif"
        << QByteArray("A\x1b[2J\x1b]0;x\x07" "B") + '\0' + "C\ndata61.chk\nD" + '\0' + "E\x7f\x9d\n1\n-1\n-1\n1\n"
        << SevenLines("A?[2J?]0;x?B?C", "data61.chk", "D?E??", "female", -1, -1);
  }

  void describe() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, out);
    const QString folder = NewFolder("describe");
    QVERIFY(WriteTestFile(folder + "/" + file, bytes));
    // The description is alone in its folder, so info must manage without the pack that it names.
    const ToolRun run = RunTool(kVifTool, {"info", file}, folder);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, 0);
  }

  void describeRefuses_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no file; "/": a folder
    QTest::addColumn<QByteArray>("error");
    QByteArray noise(5000, '\0');
    quint32 x = 12345;  // the same bytes every run
    // The unsigned product wraps at 2^32, which is well defined, and the shift takes the top byte
    // because the low bits of such a generator repeat after few steps.
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    QTest::newRow("random bytes") << noise << QByteArray("its gender, language or flag is not a number");
    // The second line decides the form: "1" is no pack name, so five lines are expected, while
    // data61.chk in the next row makes it seven.
    QTest::newRow("two lines") << QByteArray("only\n1\n") << QByteArray("it holds 2 of its 5 lines");
    QTest::newRow("five lines of seven") << QByteArray("L\ndata61.chk\nV\n1\n-1\n")
                                         << QByteArray("it holds 5 of its 7 lines");
    // A lone line end is one empty line. Without a second line to decide the form, seven are
    // expected.
    QTest::newRow("empty") << QByteArray("\n") << QByteArray("it holds 1 of its 7 lines");
    // The file holds gender as a number; the words male and female exist only on the command line
    // and in the output.
    QTest::newRow("gender not a number") << QByteArray("L\ndata61.chk\nV\nmale\n-1\n-1\n1\n")
                                         << QByteArray("its gender, language or flag is not a number");
  }

  void describeRefuses() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, error);
    const QString folder = NewFolder("describe refused");
    QVERIFY(WriteTestFile(folder + "/data61.vif", bytes));
    const ToolRun run = RunTool(kVifTool, {"info", "data61.vif"}, folder);
    QCOMPARE(run.err, "viftool: data61.vif: not a voice description: " + error + "\n");
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.exitCode, 1);
  }

  // A description is read no further than its first 4 KiB: a single line of
  // a gigabyte is refused within a small address space, and a description
  // followed by a gigabyte is read.
  void describeReadsTheBeginningOnly() {
    if (UnderWine()) QSKIP("wine itself needs far more address space than the limit (ulimit -v) this test sets");
    const QString folder = NewFolder("describe large");
    const qint64 gigabyte = qint64(1) << 30;
    QFile line(folder + "/data61.vif");
    // 8192 bytes without a line end fill more than the 4 KiB that are read, so one line is
    // counted. resize() then extends the file with zeros, which common file systems keep as a
    // hole, so no gigabyte is written.
    QVERIFY(line.open(QIODevice::WriteOnly) && line.write(QByteArray(8192, 'x')) == 8192 && line.resize(gigabyte));
    line.close();
    // 64 megabytes are far less than the file, so a tool that loaded it whole would run out of
    // memory and not give this message.
    const ToolRun refused = RunToolInMemory({"info", "data61.vif"}, folder, 64);
    QCOMPARE(refused.err, QByteArray("viftool: data61.vif: not a voice description: it holds 1 of its 7 lines\n"));
    QCOMPARE(refused.exitCode, 1);

    QFile followed(folder + "/data62.vif");
    // The seven lines lie within the part that is read, and the zeros after them must be ignored
    // like any text after the seventh line.
    QVERIFY(followed.open(QIODevice::WriteOnly) && followed.write("L\ndata62.chk\nV\n2\n0\n110\n1\n") > 0 &&
            followed.resize(gigabyte));
    // Closing flushes Qt's buffer, so the tool sees the complete file.
    followed.close();
    const ToolRun read = RunToolInMemory({"info", "data62.vif"}, folder, 64);
    QCOMPARE(read.err, QByteArray());
    QCOMPARE(read.out, SevenLines("L", "data62.chk", "V", "male", 0, 110));
    QCOMPARE(read.exitCode, 0);
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("nothing") << QStringList() << QByteArray("viftool: missing command (see --help)\n");
    QTest::newRow("unknown command") << QStringList{"merge"} << QByteArray("viftool: unknown command 'merge' (see --help)\n");
    QTest::newRow("unknown option") << QStringList{"-v", "split", "x"} << QByteArray("viftool: unknown option '-v' (see --help)\n");
    // One text serves three rows, since options after the command count as values: "join --gender
    // male 61 ..." has five of them.
    const QByteArray joinValues(
        "viftool: join takes three arguments: <N> <voice name> <vif file> (or two, for an empty N) (see --help)\n");
    QTest::newRow("join, one value") << QStringList{"join", "Voce"} << joinValues;
    QTest::newRow("join, four values") << QStringList{"join", "61", "Voce", "data61.vif", "x"} << joinValues;
    QTest::newRow("gender, other word") << QStringList{"--gender", "f", "join", "61", "Voce", "data61.vif"}
                                        << QByteArray("viftool: --gender takes female or male, not 'f' (see --help)\n");
    // One past each end of the range, here 65536 and in the next row -2; vifText_data covers the
    // accepted ends, -1 and 65535.
    QTest::newRow("language too large") << QStringList{"--language", "65536", "join", "61", "Voce", "data61.vif"}
                                        << QByteArray("viftool: --language takes a whole number from -1 to 65535, not '65536' (see --help)\n");
    QTest::newRow("language too small") << QStringList{"--language", "-2", "join", "61", "Voce", "data61.vif"}
                                        << QByteArray("viftool: --language takes a whole number from -1 to 65535, not '-2' (see --help)\n");
    QTest::newRow("flag, not a number") << QStringList{"--flag=1e3", "join", "61", "Voce", "data61.vif"}
                                        << QByteArray("viftool: --flag takes a whole number from -1 to 65535, not '1e3' (see --help)\n");
    QTest::newRow("flag, a dash alone") << QStringList{"--flag", "-", "join", "61", "Voce", "data61.vif"}
                                        << QByteArray("viftool: --flag takes a whole number from -1 to 65535, not '-' (see --help)\n");
    QTest::newRow("label empty") << QStringList{"--label=", "join", "61", "Voce", "data61.vif"}
                                 << QByteArray("viftool: --label takes a text that is not empty (see --help)\n");
    QTest::newRow("label twice") << QStringList{"--label", "A", "--label", "B", "join", "61", "Voce", "data61.vif"}
                                 << QByteArray("viftool: --label given twice (see --help)\n");
    // These options describe a voice to be written, so info and split refuse them instead of
    // ignoring them.
    QTest::newRow("label for info") << QStringList{"--label", "A", "info", "data61.vif"}
                                    << QByteArray("viftool: --label, --gender, --language and --flag apply to join only (see --help)\n");
    QTest::newRow("flag without value") << QStringList{"--flag"} << QByteArray("viftool: --flag needs a value (see --help)\n");
    QTest::newRow("gender twice") << QStringList{"--gender", "male", "--gender", "female", "join", "61", "V", "v.vif"}
                                  << QByteArray("viftool: --gender given twice (see --help)\n");
    QTest::newRow("option for split") << QStringList{"--gender", "male", "split", "pack.chk"}
                                      << QByteArray("viftool: --label, --gender, --language and --flag apply to join only (see --help)\n");
    QTest::newRow("option after join") << QStringList{"join", "--gender", "male", "61", "Voce", "data61.vif"} << joinValues;
    QTest::newRow("info, no pack") << QStringList{"info"}
                                   << QByteArray("viftool: info takes one argument: <pack> or <vif file> (see --help)\n");
    // The number becomes part of the pack's file name, so digits alone are allowed; "../1" in the
    // next row would otherwise lead out of the folder.
    QTest::newRow("join, N not digits") << QStringList{"join", "6a", "Voce", "data6a.vif"}
                                        << QByteArray("viftool: the chk number must be decimal digits, not '6a' (see --help)\n");
    QTest::newRow("join, N with a path") << QStringList{"join", "../1", "Voce", "x.vif"}
                                         << QByteArray("viftool: the chk number must be decimal digits, not '../1' (see --help)\n");
    QTest::newRow("join, vif elsewhere") << QStringList{"join", "61", "Voce", "../data61.vif"}
                                         << QByteArray("viftool: the vif file must be a file name in the current folder, not '../data61.vif' (see --help)\n");
    // With number 61 the pack is data61.chk itself, so the description would overwrite what join
    // had just made.
    QTest::newRow("join, vif over pack") << QStringList{"join", "61", "Voce", "data61.chk"}
                                         << QByteArray("viftool: the vif file cannot be the pack itself (see --help)\n");
    QTest::newRow("split, two packs") << QStringList{"split", "a", "b"} << QByteArray("viftool: split takes one argument: <pack> (see --help)\n");
  }

  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);
    // All 59 prompts are present, so a join that slipped past the argument check would succeed and
    // leave new files in the listing.
    const QString folder = PromptCopy("command line");
    const QStringList before = Entries(folder);
    const ToolRun run = RunTool(kVifTool, args, folder);
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(Entries(folder), before);
  }

  void help() {
    const ToolRun run = RunTool(kVifTool, {"--help"}, root_.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    // Only the beginning is fixed, so the explanations below the usage lines can change freely.
    QVERIFY(run.out.startsWith("Usage: viftool.exe [--label TEXT] [--gender female|male] [--language N] [--flag N]\n"
                               "                   join <N> <voice name> <vif file>\n"
                               "       viftool.exe join <voice name> <vif file>\n"
                               "       viftool.exe split <pack>\n"
                               "       viftool.exe [--machine] info <pack>\n"
                               "       viftool.exe info <vif file>\n"));
  }

  // The tool speaks the user's language: Italian under the C locale or an
  // Italian one, English under any other; the catalogues are found from the
  // tool's own place, also for a copy in the program's scratch folder.
  void speaksTheUsersLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("scratchCopy");
    QTest::addColumn<QByteArray>("indexLine");
    QTest::addColumn<QByteArray>("pageError");
    QTest::addColumn<QByteArray>("vifError");
    // The system's reason too, which the C library would give in German
    // under de_DE.
    QTest::addColumn<QByteArray>("missingError");
    const QByteArray italianMissing("viftool: impossibile leggere absent.chk: il file o la cartella non esiste\n");
    const QByteArray englishMissing("viftool: cannot read absent.chk: no such file or folder\n");
    const QByteArray italianIndex("indice: sì, concorda con le pagine Ogg");
    const QByteArray italianPage("viftool: Then.ogg: manca la pagina 2 (trovata la pagina 3)\n");
    const QByteArray italianVif("viftool: bad.vif: non è una descrizione di voce: ha 2 delle sue 7 righe\n");
    const QByteArray englishIndex("index: yes, agrees with the Ogg pages");
    const QByteArray englishPage("viftool: Then.ogg: page 2 is missing (found page 3)\n");
    const QByteArray englishVif("viftool: bad.vif: not a voice description: it holds 2 of its 7 lines\n");
    // The columns are fetched by name, but the values must be given in the order in which the
    // columns were added.
    QTest::newRow("C") << "C.UTF-8" << false << italianIndex << italianPage << italianVif << italianMissing;
    QTest::newRow("it_IT") << "it_IT.UTF-8" << false << italianIndex << italianPage << italianVif << italianMissing;
    QTest::newRow("de_DE") << "de_DE.UTF-8" << false << englishIndex << englishPage << englishVif << englishMissing;
    QTest::newRow("en_GB, a copy in Temp/") << "en_GB.UTF-8" << true << englishIndex << englishPage << englishVif << englishMissing;
  }

  void speaksTheUsersLanguage() {
    QFETCH(QString, locale);
    QFETCH(bool, scratchCopy);
    QFETCH(QByteArray, indexLine);
    QFETCH(QByteArray, pageError);
    QFETCH(QByteArray, vifError);
    QFETCH(QByteArray, missingError);
    const QProcessEnvironment env = LocaleEnvironment(locale);
    QString tool = kVifTool;
    if (scratchCopy) {
      // The program folder as a job lays it out: the tool copied into Temp/.
      const QString program = NewFolder("program");
      QVERIFY(QDir().mkpath(program + "/Temp"));
      // The catalogues are linked one level above Temp/, where the program keeps them, so a copy
      // run from there has to find them at ../locale.
      QVERIFY(QFile::link(kDataDir + "../locale", program + "/locale"));
      tool = program + "/Temp/viftool.exe";
      // A copy and not a link, which could be followed back to the tool's usual place and its
      // catalogues.
      QVERIFY(QFile::copy(kVifTool, tool));
    }

    const QString folder = PromptCopy("language");
    // Made while the prompts are still good; Then.ogg is damaged only after info has read this
    // pack.
    QCOMPARE(RunTool(tool, {"join", "61", "Voce", "data61.vif"}, folder, 0, env).exitCode, 0);
    const ToolRun info = RunTool(tool, {"info", "data61.chk"}, folder, 0, env);
    QCOMPARE(info.exitCode, 0);
    QCOMPARE(info.out.left(info.out.indexOf('\n')), indexLine);

    const QList<qsizetype> pages = PageOffsets(longPrompt_);
    QVERIFY(WriteTestFile(folder + "/Then.ogg", QByteArray(longPrompt_).remove(pages[2], pages[3] - pages[2])));
    // Number 62 keeps this join apart from the first pack, and it must fail at the page that was
    // removed.
    const ToolRun join = RunTool(tool, {"join", "62", "Voce", "data62.vif"}, folder, 0, env);
    QCOMPARE(join.exitCode, 1);
    QCOMPARE(join.err, pageError);

    // The second line names a pack, so the seven-line form is expected and the message counts 2 of
    // 7.
    QVERIFY(WriteTestFile(folder + "/bad.vif", "Voce\ndata61.chk\n"));
    const ToolRun describe = RunTool(tool, {"info", "bad.vif"}, folder, 0, env);
    QCOMPARE(describe.exitCode, 1);
    QCOMPARE(describe.err, vifError);

    const ToolRun missing = RunTool(tool, {"split", "absent.chk"}, folder, 0, env);
    QCOMPARE(missing.exitCode, 1);
    QCOMPARE(missing.err, missingError);
  }
};

QTEST_GUILESS_MAIN(TestVifTool)
#include "tst_viftool.moc"
