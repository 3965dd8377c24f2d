// Black-box tests of Data/oggsplit.exe: names and contents of the parts,
// foreign bytes and packs in the device layout, and the failures that must
// leave nothing half-written.
#include "PackReader.h"
#include "ToolHarness.h"

#include <QFileInfo>
#include <QMap>

using Parts = QMap<QString, QByteArray>;

// Writes input files into a temporary folder, runs the splitter on them as a separate process and
// compares its error text, exit status and the folder's listing with expected values. initTestCase
// fills prompts_ once, and the other slots build their inputs and expected parts from it. Qt Test
// calls a slot's _data function first, and the slot then runs once per row, fetching the columns
// by name. Listings are compared as a whole, so a stray temporary file fails a test as surely as a
// missing part.
class TestOggSplit : public QObject {
  Q_OBJECT

  QTemporaryDir root_;
  // Set in initTestCase; PromptBytes and the Concat calls read from this folder, so nothing may
  // use them earlier.
  QString prompts_;

  // k counts from 1, while the lists from AllPrompts() are indexed from 0.
  QByteArray PromptBytes(int k) const { return ReadTestFile(prompts_ + "/" + Prompt(k)); }

  // Parts named data20.cNN.g01.ogg holding the given prompts in order.
  Parts PackParts(const QList<int>& positions) const {
    Parts parts;
    // The number in the name is the place in the list, not the prompt: {1, 1, 2} gives c01 and c02
    // with prompt 1 and c03 with prompt 2. Two digits are only a minimum width, so the 100th part
    // is c100.
    for (int i = 0; i < positions.size(); ++i)
      parts[QString("data20.c%1.g01.ogg").arg(i + 1, 2, 10, QChar('0'))] = PromptBytes(positions[i]);
    return parts;
  }

  // Rows of one test pass the same name again and compare the full listing, so the folder has to
  // come back empty each time.
  QString NewFolder(const QString& name) const { return EmptyFolder(root_.path(), name); }

 private slots:
  // Qt Test runs this before the other slots and skips them if a check here fails.
  void initTestCase() {
    QVERIFY(root_.isValid());
    QVERIFY(QFileInfo(kOggSplit).isExecutable());
    prompts_ = root_.path() + "/prompts";
    QVERIFY(MakePromptFolder(prompts_));
  }

  void splitsEveryStream_data() {
    QTest::addColumn<QString>("inputName");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Parts>("expected");

    QList<int> all;
    for (int k = 1; k <= kPromptCount; ++k) all << k;
    const QByteArray pack = Concat(prompts_, AllPrompts());
    QTest::newRow("pack of 59 prompts") << "data20.ogg" << pack << PackParts(all);
    // Pages cross the splitter's read buffers many times over.
    QList<int> repeated;
    // 8 rounds of 59 prompts make 472 streams, so the part numbers grow from two digits to three
    // within one run.
    for (int round = 0; round < 8; ++round) repeated += all;
    QTest::newRow("chain of 472 streams, about 2 MB") << "data20.ogg" << pack.repeated(8) << PackParts(repeated);

    // Another program's pack: an index header in front (holding a false
    // capture pattern), a 16-byte record before every stream, bytes at the end.
    QByteArray header("TTVOICE INDEX v2");
    // The length 14 is given because the literal holds a NUL. The false page's segment count, its
    // byte 26, falls on 0xA5 = 165, so its header would claim 27 + 165 = 192 bytes, more than the
    // 104 here plus the 16-byte record. Skipping by that claim would lose the start of the first
    // real stream.
    header += QByteArray("OggS\0\2junkjunk", 14) + QByteArray(90, '\xA5');
    // The input ends with a bare capture pattern, which must count as foreign bytes and not as a
    // stream cut short.
    const QByteArray wrapped =
        header +
        Concat(prompts_, AllPrompts(), [](int i) { return QByteArray("REC:") + QByteArray::number(i).rightJustified(12, '0'); }) +
        QByteArray("trailing bytes OggS", 19);
    QTest::newRow("foreign bytes around and between streams") << "data20.ogg" << wrapped << PackParts(all);

    // A pack in the device layout, as the voice-pack tool joins it: an index
    // of offsets in front, a head before every stream, padding after it.
    const QString joinFolder = NewFolder("join");
    QVERIFY(CopyFiles(prompts_, joinFolder, AllPrompts()));
    // join reads the prompts from its working folder and writes data61.chk there, hence the copies
    // made first.
    QCOMPARE(RunTool(kVifTool, {"join", "61", "Voce", "data61.vif"}, joinFolder).exitCode, 0);
    const QByteArray joined = ReadTestFile(joinFolder + "/data61.chk");
    const DevicePack device = ReadDevicePack(joined);
    QVERIFY2(device.error.isEmpty(), qPrintable(device.error));
    // Proves that the row really has index, heads and padding to skip, and is not the plain chain
    // again.
    QVERIFY(joined != pack);
    QTest::newRow("device layout pack made by join") << "data20.ogg" << joined << PackParts(all);

    // A chain whose neighbouring links share a serial number.
    QTest::newRow("neighbours with one serial")
        << "data20.ogg" << PromptBytes(1) + PromptBytes(1) + PromptBytes(2) << PackParts({1, 1, 2});

    // A damaged page is left out like any other foreign bytes.
    QVERIFY(EncodePrompt(root_.path(), "long.ogg", 330, 77, 3.0, 3000));
    const QByteArray longPrompt = ReadTestFile(root_.path() + "/long.ogg");
    QByteArray damaged = longPrompt;
    const QList<qsizetype> pages = PageOffsets(damaged);
    QVERIFY(pages.size() >= 5);
    // Offset 40 lies beyond the 27 fixed header bytes, so the capture pattern and serial number
    // stay intact and only the checksum gives the damage away. XOR with a nonzero value is certain
    // to change the byte.
    damaged[pages[3] + 40] = static_cast<char>(damaged[pages[3] + 40] ^ 0x55);
    QByteArray withoutPage3 = longPrompt;
    // The other pages are expected byte for byte, with the gap in their numbering left as it is.
    // The check for five pages ensures that pages[4] exists and that the lost page is not the last
    // one.
    withoutPage3.remove(pages[3], pages[4] - pages[3]);
    QTest::newRow("bad checksum skipped") << "data20.ogg" << PromptBytes(1) + damaged
                                          << Parts{{"data20.c01.g01.ogg", PromptBytes(1)},
                                                   {"data20.c02.g01.ogg", withoutPage3}};

    // A link of two interleaved streams, then a link of one.
    OggBuilder a(11), b(12), c(13);
    QByteArray aPages, bPages, link;
    // Each page goes both to its stream's expected part and to the interleaved input, so the two
    // cannot drift apart.
    auto add = [&](QByteArray& own, const QByteArray& page) {
      own += page;
      link += page;
    };
    add(aPages, a.Packet("first header A", false));
    add(bPages, b.Packet("first header B", false));
    add(aPages, a.Packet("data A", false));
    add(bPages, b.Packet("data B", false));
    // B ends before A, so the link must stay open until its last stream has ended. Only then does
    // C start link 2.
    add(bPages, b.Packet("end B", true));
    add(aPages, a.Packet("end A", true));
    const QByteArray cPages = c.Packet("only page of C", true);
    // The g number follows the order of first pages within a link: A is g01 and B is g02, while C
    // begins again at g01.
    QTest::newRow("multiplexed link") << "data20.ogg" << link + cPages
                                      << Parts{{"data20.c01.g01.ogg", aPages},
                                               {"data20.c01.g02.ogg", bPages},
                                               {"data20.c02.g01.ogg", cPages}};

    QTest::newRow("name without extension, with blanks")
        << "my pack" << PromptBytes(5) << Parts{{"my pack.c01.g01.ogg", PromptBytes(5)}};
    QTest::newRow("only the last extension goes")
        << "voice.data.chk" << PromptBytes(5) << Parts{{"voice.data.c01.g01.ogg", PromptBytes(5)}};
  }

  void splitsEveryStream() {
    QFETCH(QString, inputName);
    QFETCH(QByteArray, input);
    QFETCH(Parts, expected);
    const QString folder = NewFolder("split folder");
    QVERIFY(WriteTestFile(folder + "/" + inputName, input));

    // The tool runs in root_ but gets a full path, so parts written to the working folder instead
    // of beside the input would be missed below.
    const ToolRun run = RunTool(kOggSplit, {folder + "/" + inputName}, root_.path());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!run.crashed);

    QStringList names = expected.keys();
    names << inputName;
    names.sort();
    QCOMPARE(Entries(folder), names);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      QVERIFY2(ReadTestFile(folder + "/" + it.key()) == it.value(), qPrintable(it.key()));
  }

  void replacesPartsWithoutFollowingLinks() {
    const QString folder = NewFolder("links");
    const QString victim = NewFolder("outside") + "/victim";
    QVERIFY(WriteTestFile(victim, "keep me"));
    // Opening the part's name for writing would follow this link and overwrite the victim outside
    // the folder; the old entry has to be replaced instead.
    QVERIFY(QFile::link(victim, folder + "/data20.c01.g01.ogg"));
    QVERIFY(WriteTestFile(folder + "/data20.ogg", PromptBytes(7)));

    const ToolRun run = RunTool(kOggSplit, {"data20.ogg"}, folder);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ReadTestFile(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(folder + "/data20.c01.g01.ogg").isSymLink());
    QCOMPARE(ReadTestFile(folder + "/data20.c01.g01.ogg"), PromptBytes(7));
  }

  void failures_data() {
    QTest::addColumn<QByteArray>("input");  // null: no input file at all
    QTest::addColumn<QString>("error");     // %1 is the input's path
    QTest::addColumn<QStringList>("left");  // parts left beside the input

    // QByteArray() is null and means no file is written, while QByteArray("") in the next row is
    // empty but not null and gives a file of no bytes.
    QTest::newRow("missing input") << QByteArray() << "oggsplit: cannot open %1: no such file or folder\n"
                                   << QStringList();
    QTest::newRow("empty file") << QByteArray("") << "oggsplit: %1: no Ogg data\n" << QStringList();
    QTest::newRow("not Ogg") << MakeToneWav(8000, 0.2, 440) << "oggsplit: %1: no Ogg data\n" << QStringList();

    // Cut inside stream 30: the 29 complete streams are written, the cut one is not.
    QByteArray pack = Concat(prompts_, AllPrompts());
    // mid(0, 29) holds prompts 1 to 29, so the cut falls halfway through prompt 30.
    const qsizetype cut = Concat(prompts_, AllPrompts().mid(0, 29)).size() + PromptBytes(30).size() / 2;
    QStringList left;
    for (int k = 1; k <= 29; ++k) left << QString("data20.c%1.g01.ogg").arg(k, 2, 10, QChar('0'));
    QTest::newRow("truncated pack")
        << pack.left(cut) << "oggsplit: %1: a stream ends without its last page, data20.c30.g01.ogg not written\n"
        << left;
  }

  void failures() {
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    QFETCH(QStringList, left);
    const QString folder = NewFolder("failures");
    const QString path = folder + "/data20.ogg";
    if (!input.isNull()) QVERIFY(WriteTestFile(path, input));

    const ToolRun run = RunTool(kOggSplit, {path}, root_.path());
    QCOMPARE(QString::fromUtf8(run.err), error.arg(path));
    QCOMPARE(run.exitCode, 1);
    // The input itself must survive a failed run, so it belongs in the expected listing.
    if (!input.isNull()) left << "data20.ogg";
    left.sort();
    QCOMPARE(Entries(folder), left);
  }

  void folderAsInputIsAnError() {
    const QString folder = NewFolder("dir input");
    QVERIFY(QDir().mkpath(folder + "/data20.ogg"));
    const ToolRun run = RunTool(kOggSplit, {"data20.ogg"}, folder);
    QCOMPARE(run.err, QByteArray("oggsplit: cannot read data20.ogg: it is a folder\n"));
    QCOMPARE(run.exitCode, 1);
  }

  void fullDiskLeavesNoPartialPart() {
    if (UnderWine()) QSKIP(kNoFileLimitUnderWine);
    const QString folder = NewFolder("full disk");
    QVERIFY(WriteTestFile(folder + "/data20.ogg", Concat(prompts_, AllPrompts().mid(0, 3))));
    QVERIFY(PromptBytes(1).size() > 2048);
    // The last argument limits the size of files the tool may write, in KB, and takes the place of
    // a full disk. The check above ensures that the first part is larger than 2 * 1024 bytes.
    const ToolRun run = RunTool(kOggSplit, {"data20.ogg"}, folder, 2);
    QCOMPARE(run.err, QByteArray("oggsplit: cannot write data20.c01.g01.ogg: the file is too large\n"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(Entries(folder), QStringList{"data20.ogg"});
  }

  // The parts before a failed one are kept; none after it is written, even
  // though the input goes on with streams that would fit.
  void failedPartEndsTheSplit() {
    if (UnderWine()) QSKIP(kNoFileLimitUnderWine);
    const QString folder = NewFolder("fails at the third part");
    QVERIFY(EncodePrompt(folder, "big.ogg", 440, 77, 3.0, 3000));
    const QByteArray big = ReadTestFile(folder + "/big.ogg");
    // big.ogg was only needed for its bytes; left here, it would upset the listing compared at the
    // end.
    QVERIFY(QFile::remove(folder + "/big.ogg"));
    const int limitKb = 16;
    QVERIFY(big.size() > limitKb * 1024);
    // Only the third part may exceed the 16 * 1024 bytes. Prompts 4 and 5 would fit, so their
    // absence shows that the tool stopped and did not merely run out of room.
    for (int k : {1, 2, 4, 5}) QVERIFY(PromptBytes(k).size() < limitKb * 1024);
    QVERIFY(WriteTestFile(folder + "/data20.ogg", PromptBytes(1) + PromptBytes(2) + big + PromptBytes(4) + PromptBytes(5)));

    const ToolRun run = RunTool(kOggSplit, {"data20.ogg"}, folder, limitKb);
    QCOMPARE(run.err, QByteArray("oggsplit: cannot write data20.c03.g01.ogg: the file is too large\n"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(Entries(folder), (QStringList{"data20.c01.g01.ogg", "data20.c02.g01.ogg", "data20.ogg"}));
    QCOMPARE(ReadTestFile(folder + "/data20.c01.g01.ogg"), PromptBytes(1));
    QCOMPARE(ReadTestFile(folder + "/data20.c02.g01.ogg"), PromptBytes(2));
  }

  // On Windows a backslash separates folders too: the parts go beside the input.
  void backslashSeparatesFoldersOnWindows() {
    if (!UnderWine()) QSKIP("a backslash is an ordinary character of Linux names");
    const QString folder = NewFolder("backslash");
    QVERIFY(WriteTestFile(folder + "/data20.ogg", Concat(prompts_, AllPrompts().mid(0, 2))));
    // The path is relative to root_, so finding the parts in the subfolder shows that the
    // backslash was taken as a separator.
    const ToolRun run = RunTool(kOggSplit, {"backslash\\data20.ogg"}, root_.path());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(Entries(folder), (QStringList{"data20.c01.g01.ogg", "data20.c02.g01.ogg", "data20.ogg"}));
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("no input") << QStringList() << 2 << QByteArray("oggsplit: missing input file (see --help)\n");
    QTest::newRow("unknown option") << QStringList{"--fast", "x.ogg"} << 2
                                    << QByteArray("oggsplit: unknown option '--fast' (see --help)\n");
    QTest::newRow("two inputs") << QStringList{"a.ogg", "b.ogg"} << 2
                                << QByteArray("oggsplit: more than one input file (see --help)\n");
    // After "--" the name is an ordinary file, so the failure is a missing file with status 1 and
    // not a usage error with status 2.
    QTest::newRow("dash file after --") << QStringList{"--", "-x.ogg"} << 1
                                        << QByteArray("oggsplit: cannot open -x.ogg: no such file or folder\n");
  }

  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    const QString folder = NewFolder("command line");
    const ToolRun run = RunTool(kOggSplit, args, folder);
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(Entries(folder), QStringList());
  }

  void help() {
    const ToolRun run = RunTool(kOggSplit, {"--help"}, root_.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QVERIFY(run.out.startsWith("Usage: oggsplit.exe [--] <file>\n"));
  }
};

QTEST_GUILESS_MAIN(TestOggSplit)
#include "tst_oggsplit.moc"
