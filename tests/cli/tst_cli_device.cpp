// parlanda-cli voices, send and remove against a fake navigation device: a
// folder with ttgo.bif and voices/ holding two packs made by our pack tool
// (one named DATA62.CHK without its .vif), a .vif without its pack and a
// file that is not a voice.
// Devices are found from a mount table the test writes; the free space and
// the read-back are set through the program's test seams.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtTest>

#include "CliHarness.h"
#include "PackReader.h"
#include "TestProcess.h"
#include "ToolHarness.h"

namespace {

using Snapshot = QMap<QString, QByteArray>;

// A voice that no device file holds: it tells a replaced voice from the old one.
const QByteArray kVif70 = "Nuova\n2\n5\n7\n1\n";

}  // namespace

// initTestCase builds the program folders, prompts and packs once, and the tests share them. A
// test then makes its own device, runs parlanda-cli as a separate process and compares exit code,
// output, and the names and bytes left in the voices folder. The packs must therefore stay
// unchanged, while the device may be spoilt freely.
class CliDeviceTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CliFolder> f_;
  std::unique_ptr<CliFolder> other_;  // a second program folder, for a second send beside the first
  QString prompts_;
  QString packs_;  // data61.chk/.vif, data62.chk, data70.chk/.vif, plain/data80.chk/.vif, ...

  // The path ends in a slash, so file names are appended to it directly. It lies inside the
  // program folder of the test.
  QString Device(const QString& name = "device") const { return f_->app() + name + "/"; }
  QString Voices(const QString& name = "device") const { return Device(name) + "voices/"; }

  // The fake device, made anew.
  QString MakeDevice(const QString& name = "device") const {
    // The removal is needed for more than tidiness: QFile::copy refuses to overwrite, so a device
    // left by an earlier test would make the copies below fail.
    QDir(Device(name)).removeRecursively();
    QDir().mkpath(Voices(name));
    // The mix is deliberate: 61 is a complete voice, 62 has upper-case names and no description,
    // 63 is a description without a pack. If one step fails the result is an empty string instead
    // of the path.
    const bool ok = QFile::copy(packs_ + "data61.chk", Voices(name) + "data61.chk") &&
                    QFile::copy(packs_ + "data61.vif", Voices(name) + "data61.vif") &&
                    QFile::copy(packs_ + "data62.chk", Voices(name) + "DATA62.CHK") &&
                    CliFolder::WriteFile(Voices(name) + "notes.txt", "not a voice\n") &&
                    CliFolder::WriteFile(Voices(name) + "data63.vif", "Sola\n1\n2\n114\n1\n") &&
                    CliFolder::WriteFile(Device(name) + "ttgo.bif", "[TomTomGo]\n");
    return ok ? Device(name) : QString();
  }

  // The first line is the heading with the folder and the count; the voices follow it.
  static QStringList Listing(const QStringList& lines) { return lines.mid(1); }

  // The variables are laid over the common environment for this one run, so a test seam set here
  // does not reach the next run.
  CliResult Run(const QStringList& args, const QMap<QString, QString>& vars = {}) const {
    QProcessEnvironment env = CliFolder::Environment();
    for (auto it = vars.begin(); it != vars.end(); ++it) env.insert(it.key(), it.value());
    return f_->Run(args, QString(), env);
  }

  // Whether the process `p` runs is stopped (by a signal).
  static bool Stopped(const QProcess& p) {
    // The line reads "12 (name) T 1 ...". The name may itself hold blanks and parentheses, so the
    // search is for the last closing one, and the state letter stands two characters after it.
    // With no such line the index is -1 and the answer is false.
    const QByteArray stat = CliFolder::ReadFile(QString("/proc/%1/stat").arg(p.processId()));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "T";
  }

  // The device is as it was and no temporary of ours is left on it.
  static void Unchanged(const Snapshot& before, const QString& voices) {
    // The snapshot maps names to contents, so one comparison finds a changed file, a missing one
    // and a leftover. The macro returns from this helper alone: a caller runs on with the failure
    // recorded.
    QCOMPARE(CliFolder::Snapshot(voices), before);
  }

 private slots:
  // Qt Test runs this once before the other tests and before their data functions, which may
  // therefore already read the packs.
  void initTestCase() {
    // These lines are read in English.
    CliFolder::English() = true;
    f_ = std::make_unique<CliFolder>();
    QVERIFY(f_->isValid());
    QVERIFY(f_->LinkRealTools());
    other_ = std::make_unique<CliFolder>();
    QVERIFY(other_->isValid());
    QVERIFY(other_->LinkRealTools());
    // This path has no slash at its end, while packs_ has one: hence the "/" put between the
    // prompts folder and a name further down.
    prompts_ = f_->app() + "prompts";
    QVERIFY(MakePromptFolder(prompts_));
    packs_ = f_->app() + "packs/";
    QDir().mkpath(packs_);
    // The tool works inside the prompts folder and leaves the .chk beside the .vif there. Both
    // pairs are moved to the packs folder below.
    const ToolRun maria = RunTool(kVifTool, {"join", "61", "Maria è", "data61.vif"}, prompts_);
    QVERIFY2(maria.exitCode == 0, maria.err.constData());
    const ToolRun paolo =
        RunTool(kVifTool, {"--gender", "male", "join", "62", "Paolo", "data62.vif"}, prompts_);
    QVERIFY2(paolo.exitCode == 0, paolo.err.constData());
    for (const char* name : {"data61.chk", "data61.vif", "data62.chk", "data62.vif"})
      QVERIFY(QFile::rename(prompts_ + "/" + name, packs_ + name));
    // A voice of its own number, a plain chained pack, and broken ones.
    QVERIFY(QFile::copy(packs_ + "data61.chk", packs_ + "data70.chk"));
    // Voice 70 has the same pack bytes as 61 and differs by its description alone. Tests that
    // replace 61 with 70 must therefore look at the .vif to tell new from old.
    QVERIFY(CliFolder::WriteFile(packs_ + "data70.vif", kVif70));
    // The bare prompts one after the other, without an index in front.
    QVERIFY(CliFolder::WriteFile(packs_ + "plain/data80.chk", Concat(prompts_, AllPrompts())));
    QVERIFY(CliFolder::WriteFile(packs_ + "plain/data80.vif", kVif70));
    // The first 41 prompts, whole but too few: the refusal has to name that count.
    QVERIFY(CliFolder::WriteFile(packs_ + "short/data71.chk", Concat(prompts_, AllPrompts().mid(0, 41))));
    QVERIFY(CliFolder::WriteFile(packs_ + "short/data71.vif", kVif70));
    QByteArray disagreeing = CliFolder::ReadFile(packs_ + "data61.chk");
    // Only these four bytes of the index change, written big-endian at offset 8. The audio behind
    // stays intact, so nothing but the disagreement between index and pages can cause the refusal.
    qToBigEndian<quint32>(300, disagreeing.data() + 8);  // record 2 starts elsewhere
    QVERIFY(CliFolder::WriteFile(packs_ + "index/data72.chk", disagreeing));
    QVERIFY(CliFolder::WriteFile(packs_ + "index/data72.vif", kVif70));
    QVERIFY(CliFolder::WriteFile(packs_ + "novif/data73.chk", CliFolder::ReadFile(packs_ + "data61.chk")));
    // A good pack whose name carries no number: it can be sent only with --chk.
    QVERIFY(QFile::copy(packs_ + "data61.chk", packs_ + "voce.chk"));
    QVERIFY(QFile::copy(packs_ + "data61.vif", packs_ + "voce.vif"));
    QVERIFY(CliFolder::WriteFile(packs_ + "seven/data61.chk", CliFolder::ReadFile(packs_ + "data61.chk")));
    QVERIFY(CliFolder::WriteFile(packs_ + "seven/data61.vif",
                                 "Navigatore\r\ndata61.chk\r\nSette\r\n1\r\n2\r\n114\r\n1\r\n"));
    // A description of random bytes, and a pack whose first prompt is at another rate.
    QByteArray noise(5000, '\0');
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The top byte is
    // taken because the low bits of such a generator repeat after short periods; the
    // multiplication wraps at 32 bits by design.
    quint32 seed = 7;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    // The pack beside the noise is a good one, so the description alone is to blame for the
    // refusal.
    QVERIFY(CliFolder::WriteFile(packs_ + "noise/data76.chk", CliFolder::ReadFile(packs_ + "data61.chk")));
    QVERIFY(CliFolder::WriteFile(packs_ + "noise/data76.vif", noise));
    const QString rate16 = f_->app() + "rate16";
    QDir().mkpath(rate16);
    QVERIFY(CliFolder::WriteFile(rate16 + "/first.wav", MakeToneWav(16000, 0.1, 300)));
    // The -s option fixes the serial number of the stream, which makes the encoded file
    // repeatable.
    QCOMPARE(RunTool(kOggEnc, {"-Q", "-s", "4242", "-o", "first.ogg", "first.wav"}, rate16).exitCode, 0);
    // One stream at 16000 Hz takes the place of the first prompt and the other 58 follow. The
    // count is still 59, so it is the sample rate that gets the pack refused.
    QVERIFY(CliFolder::WriteFile(packs_ + "mixed/data77.chk",
                                 CliFolder::ReadFile(rate16 + "/first.ogg") +
                                     Concat(prompts_, AllPrompts().mid(1))));
    QVERIFY(CliFolder::WriteFile(packs_ + "mixed/data77.vif", kVif70));
  }
  void cleanupTestCase() {
    f_.reset();
    other_.reset();
  }

  void listsVoices() {
    const QString device = MakeDevice();
    // One size serves for both voices: 61 and 62 are joined from the same prompts, so their packs
    // are equally long.
    const QString size = QString::number(QFileInfo(packs_ + "data61.chk").size());
    // The device folder and its voices folder list the same.
    for (const QString& named : {device, Voices()}) {
      const CliResult r = Run({"voices", named});
      QVERIFY2(r.exitCode == 0, Describe(r).constData());
      // The heading names the voices folder even when the device folder was given. The count is 2
      // because the lone data63.vif and notes.txt are not voices.
      QCOMPARE(r.OutLines().value(0), Voices() + ": 2 voices");
      QCOMPARE(Listing(r.OutLines()),
               (QStringList{" 61  data61.chk  «Maria è», female, language -1, flag -1;  " + size +
                                " bytes;  59 prompts, index agrees",
                            " 62  DATA62.CHK  no .vif;  " + size + " bytes;  59 prompts, index agrees"}));
    }

    // A damaged pack and an unreadable description are said, not skipped.
    QVERIFY(CliFolder::WriteFile(Voices() + "data9.chk", "OggS but nothing more"));
    // The description belongs to data9.chk although the case differs, and its two lines are too
    // few to be read.
    QVERIFY(CliFolder::WriteFile(Voices() + "Data9.VIF", "only\n1\n"));
    const CliResult json = Run({"voices", "--json", device});
    QVERIFY2(json.exitCode == 0, Describe(json).constData());
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(root["voices_folder"].toString(), Voices());
    const QJsonArray voices = root["voices"].toArray();
    // The voices come in order of number: 9, 61, 62. Sorted by file name, data9.chk would follow
    // data61.chk.
    QCOMPARE(voices.size(), 3);
    const QJsonObject bad = voices[0].toObject();
    QCOMPARE(bad["number"].toInt(), 9);
    QCOMPARE(bad["vif"].toString(), QString("Data9.VIF"));
    // An unreadable description gives its file name, a null name and an error text. A missing one,
    // as for voice 62 below, gives a null file name and the error "missing".
    QVERIFY(bad["name"].isNull());
    QVERIFY(!bad["vif_error"].toString().isEmpty());
    QCOMPARE(bad["pack_ok"].toBool(), false);
    QVERIFY(bad["pack_error"].toString().contains("data9.chk"));
    const QJsonObject maria = voices[1].toObject();
    QCOMPARE(maria["chk"].toString(), QString("data61.chk"));
    QCOMPARE(maria["name"].toString(), QString("Maria è"));
    QCOMPARE(maria["gender"].toString(), QString("female"));
    QCOMPARE(maria["language"].toInt(), -1);
    QCOMPARE(maria["flag"].toInt(), -1);
    QCOMPARE(maria["size"].toInteger(), QFileInfo(packs_ + "data61.chk").size());
    QCOMPARE(maria["pack"].toString(), QString("indexed"));
    QCOMPARE(maria["pack_ok"].toBool(), true);
    const QJsonObject upper = voices[2].toObject();
    QCOMPARE(upper["number"].toInt(), 62);
    QVERIFY(upper["vif"].isNull());
    QCOMPARE(upper["vif_error"].toString(), QString("missing"));

    // This folder has neither a voices folder nor ttgo.bif, so it is refused instead of being
    // listed as empty.
    const CliResult none = Run({"voices", f_->app() + "packs"});
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(none.err.contains("has no voices folder"), Describe(none).constData());
  }

  // Devices are the mounted volumes under /media, /run/media and /mnt whose
  // root holds voices/ or ttgo.bif (any case).
  void findsConnectedDevices_data() {
    QTest::addColumn<QStringList>("mounts");    // mount points in the table
    QTest::addColumn<QStringList>("devices");   // those that are devices
    QTest::addColumn<int>("exitCode");
    QTest::newRow("one") << QStringList{"/", "/home", "/media/u/TOMTOM"}
                         << QStringList{"/media/u/TOMTOM"} << 0;
    // The mount table writes a blank as the octal escape \040. The program has to undo this to
    // find the folder, whose real name has a blank.
    QTest::newRow("blank escaped in the table") << QStringList{"/media/u/MY\\040GO"}
                                                << QStringList{"/media/u/MY GO"} << 0;
    // The first has a VOICES folder but lies outside the three roots; the second lies under one
    // but gets neither of the marks. Each fails one condition alone.
    QTest::newRow("none: not under the roots, no voices")
        << QStringList{"/home/u/TOMTOM", "/media/u/STICK"} << QStringList{} << 1;
    // One device is known by its voices folder, the other by TTGO.BIF alone. With two the program
    // picks neither: it names both and ends with 1.
    QTest::newRow("several") << QStringList{"/mnt/go", "/run/media/u/ONE"}
                             << QStringList{"/mnt/go", "/run/media/u/ONE"} << 1;
  }
  // The folder named by PARLANDA_TEST_MOUNTS holds the table, as mountinfo, and below it the trees
  // of the mount points, so that /media/u/TOMTOM is looked up inside the test's own folder.
  void findsConnectedDevices() {
    QFETCH(QStringList, mounts);
    QFETCH(QStringList, devices);
    QFETCH(int, exitCode);
    const QString root = f_->app() + "mounts";
    QDir(root).removeRecursively();
    QByteArray table;
    int id = 40;
    for (const QString& point : mounts) {
      // The fields follow the mountinfo layout of Linux. The first arg call fills all three places
      // marked %1: the first point gets id 40, device 98:40 and source /dev/sd40.
      table += QString("%1 35 98:%1 / %2 rw,nosuid - vfat /dev/sd%1 rw\n").arg(id++).arg(point).toUtf8();
      const QString folder = root + QString(point).replace("\\040", " ");
      QDir().mkpath(folder);
      // The names decide which folders become devices, and the marks differ in case on purpose:
      // VOICES, TTGO.BIF and voices must be found alike.
      if (point.endsWith("TOMTOM") || point.contains("GO")) QDir().mkpath(folder + "/VOICES");
      if (point.endsWith("ONE")) QVERIFY(CliFolder::WriteFile(folder + "/TTGO.BIF", ""));
      if (point.endsWith("go")) QDir().mkpath(folder + "/voices");
    }
    QVERIFY(CliFolder::WriteFile(root + "/mountinfo", table));
    const CliResult r = Run({"voices"}, {{"PARLANDA_TEST_MOUNTS", root}});
    QVERIFY2(r.exitCode == exitCode, Describe(r).constData());
    if (exitCode == 0) {
      // The heading shows the folder as the card spells it, VOICES, not a lower-case name put
      // together by the program.
      QCOMPARE(r.OutLines().value(0), root + devices[0] + "/VOICES/: 0 voices");
    } else {
      QStringList expected;
      for (const QString& d : devices) expected << root + d + "/";
      QCOMPARE(r.OutLines(), expected);
      QVERIFY(r.err.contains(devices.isEmpty() ? "no navigation device connected"
                                               : "2 navigation devices connected"));
      // With --json the same folders come as candidates, and the exit code stays 1, so a caller
      // need not read standard error.
      const CliResult json = Run({"voices", "--json"}, {{"PARLANDA_TEST_MOUNTS", root}});
      QCOMPARE(json.exitCode, 1);
      QCOMPARE(QJsonDocument::fromJson(json.out).object()["candidates"].toArray().toVariantList(),
               QVariant(expected).toList());
    }
  }

  void sends_data() {
    QTest::addColumn<QStringList>("args");      // "packs/" and "device/" stand for the folders
    QTest::addColumn<QStringList>("after");     // the voices folder's names afterwards
    QTest::addColumn<QString>("number");        // the voice written
    QTest::addColumn<QByteArray>("vif");        // its description
    QTest::addColumn<QString>("stem");          // the names written, without extension
    // The names a fresh device has. The rows add theirs at the end, out of order, because the test
    // sorts the list before comparing.
    const QStringList base{"DATA62.CHK", "data61.chk", "data61.vif", "data63.vif", "notes.txt"};
    QTest::newRow("own number") << QStringList{"packs/data70.chk", "device/"}
                                << QStringList(base) + QStringList{"data70.chk", "data70.vif"} << "70"
                                << kVif70 << "data70";
    // 61 and 62 are voices and 63 is taken by its description alone, so the next number is 64. The
    // free numbers below 61 are passed over.
    QTest::newRow("--chk next, past a lone .vif")
        << QStringList{"--chk", "next", "packs/data70.chk", "device/"}
        << QStringList(base) + QStringList{"data64.chk", "data64.vif"} << "64"
                                << kVif70 << "data64";
    // The option also takes its value after an equals sign. The expected description is the pack's
    // own with its line data61.chk turned into data5.chk, and it is read while the rows are built,
    // when the packs already exist.
    QTest::newRow("--chk N, a pack named otherwise")
        << QStringList{"--chk=5", "packs/voce.chk", "device/"}
        << QStringList(base) + QStringList{"data5.chk", "data5.vif"} << "5"
        << CliFolder::ReadFile(f_->app() + "packs/data61.vif").replace("\ndata61.chk\n", "\ndata5.chk\n")
        << "data5";
    // The names on the device stay the same here, so the description is what proves the
    // replacement.
    QTest::newRow("--overwrite") << QStringList{"--overwrite", "--chk", "61", "packs/data70.chk", "device/"}
                                 << base << "61" << kVif70 << "data61";
    // The voice replaced keeps its spelling; its missing .vif takes the same.
    QTest::newRow("--overwrite, upper-case names")
        << QStringList{"--chk", "62", "--overwrite", "packs/data70.chk", "device/"}
        << QStringList(base) + QStringList{"DATA62.VIF"} << "62" << kVif70 << "DATA62";
    // The lone description counts as using number 63, so --overwrite is needed although no pack is
    // replaced.
    QTest::newRow("--overwrite of a lone .vif")
        << QStringList{"--chk", "63", "--overwrite", "packs/data70.chk", "device/"}
        << QStringList(base) + QStringList{"data63.chk"} << "63" << kVif70 << "data63";
    // A seven-line description names its pack on line 2: the name it gets.
    QTest::newRow("seven-line .vif renamed")
        << QStringList{"--chk", "75", "packs/seven/data61.chk", "device/"}
        << QStringList(base) + QStringList{"data75.chk", "data75.vif"} << "75"
        << QByteArray("Navigatore\r\ndata75.chk\r\nSette\r\n1\r\n2\r\n114\r\n1\r\n") << "data75";
    // Free space exactly what both files and the record take, in units of 4 KiB.
    QTest::newRow("free space at the exact edge")
        << QStringList{"packs/data70.chk", "device/"}
        << QStringList(base) + QStringList{"data70.chk", "data70.vif"} << "70"
        << kVif70 << "data70";
  }
  void sends() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, after);
    QFETCH(QString, number);
    QFETCH(QByteArray, vif);
    QFETCH(QString, stem);
    const QString device = MakeDevice();
    for (QString& arg : args) arg.replace("packs/", packs_).replace("device/", device);
    QMap<QString, QString> vars;
    if (QTest::currentDataTag() == QByteArray("free space at the exact edge")) {
      // The pack is rounded up to whole units, then come one unit for the 14-byte description and
      // one for the record. A pack of 10000 bytes would take (10000 + 4095) / 4096 = 3 units, so 5
      // in all, or 20480 bytes.
      const qint64 units = (QFileInfo(packs_ + "data70.chk").size() + 4095) / 4096 + 1 + 1;
      vars = {{"PARLANDA_TEST_UNIT_BYTES", "4096"}, {"PARLANDA_TEST_FREE_BYTES", QString::number(units * 4096)}};
      // One byte less is refused, naming both figures.
      QMap<QString, QString> less = vars;
      // The refused run comes first and on the same device: it must leave nothing behind, or the
      // real send below would not find the names it expects.
      less["PARLANDA_TEST_FREE_BYTES"] = QString::number(units * 4096 - 1);
      const CliResult refused = Run(QStringList{"send"} + args, less);
      QVERIFY2(refused.exitCode == 1 && refused.err.contains(QString("the voice needs %1 bytes, %2 are free")
                                                                  .arg(units * 4096).arg(units * 4096 - 1)
                                                                  .toUtf8()),
               Describe(refused).constData());
    }
    const CliResult r = Run(QStringList{"send"} + args, vars);
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    // The extension follows the case of the stem, so a voice stored as DATA62.CHK is not given a
    // lower-case partner.
    const QString ext = stem.startsWith("DATA") ? ".CHK" : ".chk";
    const QString chk = Voices() + stem + ext;
    const QString vifName = Voices() + stem + (stem.startsWith("DATA") ? ".VIF" : ".vif");
    // Standard output holds this one line and nothing else; it tells the user that the card may be
    // pulled out.
    QCOMPARE(r.OutLines(), QStringList{"Sent: " + chk + " " + vifName + "; the device may now be removed"});
    QStringList sorted = after;
    sorted.sort();
    QCOMPARE(CliFolder::Names(Voices()), sorted);
    // Comparing with data61.chk is right for each row, since the packs sent here are copies of it.
    QCOMPARE(CliFolder::ReadFile(chk), CliFolder::ReadFile(packs_ + "data61.chk"));
    QCOMPARE(CliFolder::ReadFile(vifName), vif);
    // The program's own scratch folder must be empty again after the job.
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // A plain chained pack goes onto the device with the index in front of
  // its streams, which are those of the pack byte for byte.
  void indexesAPlainPack() {
    const QString device = MakeDevice();
    const CliResult r = Run({"send", packs_ + "plain/data80.chk", device});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    // The pack on the device is taken apart again: the reader must accept it, and its streams must
    // equal the source file.
    const DevicePack pack = ReadDevicePack(CliFolder::ReadFile(Voices() + "data80.chk"));
    QVERIFY2(pack.error.isEmpty(), qPrintable(pack.error));
    QCOMPARE(pack.Chain(), CliFolder::ReadFile(packs_ + "plain/data80.chk"));
    QCOMPARE(CliFolder::ReadFile(Voices() + "data80.vif"), kVif70);
    // The user's own pack is compared with freshly joined prompts: the index goes into the copy on
    // the device, not into the source.
    QCOMPARE(CliFolder::ReadFile(packs_ + "plain/data80.chk"), Concat(prompts_, AllPrompts()));
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // Every refusal and failure leaves the device as it was.
  void refuses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("seam");   // NAME=value set for the run
    // 1 stands for a refusal caused by the pack or the device, 2 for a command line that cannot be
    // carried out, as in the last two rows.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");  // fragments of standard error
    QTest::newRow("number used") << QStringList{"--chk", "61", "packs/data70.chk"} << "" << 1
                                 << QStringList{"number 61 is already used", "data61.chk «Maria è»", "--overwrite"};
    // Voice 62 has no description, so the message can name just the file, in its own spelling.
    QTest::newRow("number used, upper-case name")
        << QStringList{"--chk", "62", "packs/data70.chk"} << "" << 1
        << QStringList{"number 62 is already used by DATA62.CHK"};
    QTest::newRow("number used by a lone .vif") << QStringList{"--chk", "63", "packs/data70.chk"} << "" << 1
                                                << QStringList{"number 63 is already used by data63.vif «Sola»"};
    QTest::newRow("not 59 prompts") << QStringList{"packs/short/data71.chk"} << "" << 1
                                    << QStringList{"not a pack of 59 complete prompts", "found 41 streams"};
    QTest::newRow("index disagrees") << QStringList{"packs/index/data72.chk"} << "" << 1
                                     << QStringList{"the index does not agree with the Ogg pages: convert the pack first"};
    QTest::newRow("missing .vif") << QStringList{"packs/novif/data73.chk"} << "" << 1
                                  << QStringList{"packs/novif/data73.vif: the pack's description is missing"};
    // With a unit of one byte nothing is rounded: the need is the pack, its 14-byte description
    // and 256 bytes for the record. The row after this leaves exactly the size of the pack free,
    // which is 270 bytes too little.
    QTest::newRow("too little space")
        << QStringList{"packs/data70.chk"} << "PARLANDA_TEST_FREE_BYTES=1000;PARLANDA_TEST_UNIT_BYTES=1" << 1
        << QStringList{QString("the voice needs %1 bytes, 1000 are free")
                           .arg(QFileInfo(packs_ + "data70.chk").size() + kVif70.size() + 256)};
    // The voice replaced makes room only once it is gone: the user is told what to run.
    QTest::newRow("room only once the old voice is removed")
        << QStringList{"--overwrite", "--chk", "61", "packs/data70.chk"}
        << QString("PARLANDA_TEST_FREE_BYTES=%1;PARLANDA_TEST_UNIT_BYTES=1")
               .arg(QFileInfo(packs_ + "data70.chk").size())
        << 1 << QStringList{"makes room only once it is removed: run parlanda-cli remove device/ 61 first"};
    // The pack itself is good here, so the check of the description has to run even when the audio
    // passes.
    QTest::newRow("random bytes as .vif") << QStringList{"packs/noise/data76.chk"} << "" << 1
                                          << QStringList{"packs/noise/data76.vif: the pack's description cannot be read"};
    QTest::newRow("prompts at two rates")
        << QStringList{"packs/mixed/data77.chk"} << "" << 1
        << QStringList{"not all at the same sample rate (stream 1 at 16000 Hz, stream 2 at 22050 Hz)"};
    // The number comes from the file name, 61, so source and target are one file. Moving the old
    // voice aside would take away the very file being sent.
    QTest::newRow("the pack is the voice it replaces")
        << QStringList{"--overwrite", "device/voices/data61.chk"} << "" << 1
        << QStringList{"device/voices/data61.chk: the pack would replace itself: it is voice 61"};
    // Another spelling in the voices folder is the same file on a card that folds case.
    QTest::newRow("the pack is in the voices folder under another spelling")
        << QStringList{"--overwrite", "--chk", "63", "device/voices/DATA063.chk"} << "" << 1
        << QStringList{"device/voices/DATA063.chk: the pack would replace itself: it is voice 63"};
    // The files are already written when the comparison fails, so this row also proves that the
    // temporaries are cleared away and that the old pair has not been touched.
    QTest::newRow("read-back differs, replacing")
        << QStringList{"--overwrite", "--chk", "61", "packs/data70.chk"}
        << "PARLANDA_TEST_CORRUPT_READBACK=1" << 1
        << QStringList{"data61.chk: read back from the device differs", "keeps the voices it had"};
    // The name voce.chk gives no number, and the program asks for one instead of choosing it.
    QTest::newRow("pack not named data<N>") << QStringList{"packs/voce.chk"} << "" << 2
                                            << QStringList{"--chk N or --chk next"};
    QTest::newRow("--chk out of range") << QStringList{"--chk", "1000", "packs/data70.chk"} << "" << 2
                                        << QStringList{"from 0 to 999"};
  }
  void refuses() {
    QFETCH(QStringList, args);
    QFETCH(QString, seam);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    const QString device = MakeDevice();
    // This row needs a second spelling of number 63 on the device. It is added before the
    // snapshot, so that it counts as part of the state to be kept.
    if (QTest::currentDataTag() == QByteArray("the pack is in the voices folder under another spelling")) {
      QVERIFY(QFile::copy(packs_ + "data61.chk", Voices() + "DATA063.chk"));
      QVERIFY(CliFolder::WriteFile(Voices() + "DATA063.vif", kVif70));
    }
    const Snapshot before = CliFolder::Snapshot(Voices());
    for (QString& arg : args) arg.replace("packs/", packs_).replace("device/", device);
    QMap<QString, QString> vars;
    // "A=1;B=2" becomes two variables. The value is whatever follows the first equals sign, and an
    // empty seam gives no entries.
    for (const QString& one : seam.split(';', Qt::SkipEmptyParts))
      vars.insert(one.section('=', 0, 0), one.section('=', 1));
    // The device goes last, after the row's options and pack, so the rows leave it out.
    const CliResult r = Run(QStringList{"send"} + args + QStringList{device}, vars);
    QVERIFY2(r.exitCode == exitCode, Describe(r).constData());
    // The fragment is taken by value because replace changes it in place.
    for (QString fragment : said)
      QVERIFY2(r.err.contains(fragment.replace("packs/", packs_).replace("device/", device).toUtf8()),
               Describe(r).constData());
    // A refused send writes nothing to standard output, so nobody can mistake it for a sent voice.
    QCOMPARE(r.out, QByteArray());
    Unchanged(before, Voices());
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  void commandLine_data() {
    QTest::addColumn<QStringList>("args");  // "device/" stands for the device folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");      // all of stdout or its start (exit 0), or a part of stderr
    QTest::newRow("voices --help") << QStringList{"voices", "--help"} << 0
                                   << "Usage: parlanda-cli voices [--json] [DEVICE]";
    // The help is given although a stray argument stands before the option and the device is
    // missing.
    QTest::newRow("send --help") << QStringList{"send", "x", "--help"} << 0
                                 << "Usage: parlanda-cli send [--chk N|next] [--overwrite] PACK DEVICE";
    QTest::newRow("remove --help") << QStringList{"remove", "--help"} << 0
                                   << "Usage: parlanda-cli remove DEVICE N";
    QTest::newRow("voices, two devices") << QStringList{"voices", "device/", "device/"} << 2
                                         << "unexpected argument";
    QTest::newRow("voices, unknown option") << QStringList{"voices", "--all"} << 2 << "unknown option --all";
    QTest::newRow("send, no device") << QStringList{"send", "packs/data70.chk"} << 2 << "missing DEVICE";
    QTest::newRow("send, --chk without value") << QStringList{"send", "--chk"} << 2
                                               << "missing value after --chk";
    // The placeholder becomes a folder that exists: existing is not enough, the pack must be a
    // file.
    QTest::newRow("send, pack not a file") << QStringList{"send", "packs/", "device/"} << 2
                                           << "PACK is not a file";
    // The one row that changes the device. An empty text here means that standard output must be
    // empty.
    QTest::newRow("remove --quiet: only failures") << QStringList{"--quiet", "remove", "device/", "62"} << 0
                                                   << "";
    // A number with anything behind it is refused whole and not read as 6.
    QTest::newRow("remove, N not a number") << QStringList{"remove", "device/", "6x"} << 2
                                            << "N must be a whole number";
    QTest::newRow("remove, device not a folder") << QStringList{"remove", "packs/data70.chk", "61"} << 2
                                                 << "DEVICE is not a folder";
  }
  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString device = MakeDevice();
    const Snapshot before = CliFolder::Snapshot(Voices());
    for (QString& arg : args) arg.replace("packs/", packs_).replace("device/", device);
    const CliResult r = Run(args);
    QVERIFY2(r.exitCode == exitCode, Describe(r).constData());
    // Each text starts with an empty one, so for an empty said the first condition proves nothing;
    // the second one then demands empty output.
    if (exitCode == 0)
      QVERIFY2(r.out.startsWith(said.toUtf8()) && (!said.isEmpty() || r.out.isEmpty()),
               Describe(r).constData());
    else
      QVERIFY2(r.err.contains(said.toUtf8()) && r.out.isEmpty(), Describe(r).constData());
    // This case must return before the check that the device is unchanged, since voice 62 is meant
    // to be gone.
    if (args.contains("--quiet")) {
      // The quiet remove said nothing and removed the voice all the same.
      QCOMPARE(CliFolder::Names(Voices()), (QStringList{"data61.chk", "data61.vif", "data63.vif", "notes.txt"}));
      return;
    }
    Unchanged(before, Voices());
  }

  // A write that stops half-way (the file-size limit of the shell, as a card
  // that fills up) leaves the old voice and no temporary.
  void stoppedCopyLeavesTheDevice() {
    const QString device = MakeDevice();
    const Snapshot before = CliFolder::Snapshot(Voices());
    QProcess p;
    p.setProcessEnvironment(CliFolder::Environment());
    p.setWorkingDirectory(f_->app());
    // Ignoring XFSZ makes the write fail with an error instead of killing the process, and an
    // ignored signal stays ignored across exec. In bash the limit counts units of 1024 bytes, so a
    // file may grow to 64 KiB, less than the pack needs. The program arrives as $0 and its
    // arguments as $@.
    p.start("/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 64 && exec \"$0\" \"$@\"", f_->program(),
                          "send", "--overwrite", "--chk", "61", packs_ + "data70.chk", device});
    const CliResult r = CliFolder::Finish(p);
    QVERIFY2(r.exitCode == 1, Describe(r).constData());
    // The message names the voice file the user knows, not the temporary that was being written.
    QVERIFY2(r.err.contains(Voices().toUtf8() + "data61.chk: cannot write (the file is too large)"),
             Describe(r).constData());
    Unchanged(before, Voices());
  }

  // SIGTERM while the pack tool checks the pack stops the tool and the job,
  // and leaves the device and the scratch folder as they were.
  void stoppedBySignal() {
    // The job gets a program folder of its own, because its pack tool is replaced by a script and
    // the shared folder must keep the real one.
    CliFolder fake;
    QVERIFY(fake.isValid());
    const QString started = fake.app() + "tool.pid";
    // The script notes its process id and then turns into sleep by exec, so the number stays valid
    // for the process that has to disappear.
    QVERIFY(fake.WriteScript("Data/viftool/viftool.exe",
                             "echo $$ > '" + started.toUtf8() + "'\nexec sleep 300"));
    const QString device = MakeDevice();
    const Snapshot before = CliFolder::Snapshot(Voices());
    QProcess p;
    fake.Start(p, {"send", "--overwrite", "--chk", "61", packs_ + "data70.chk", device});
    // The shell creates the file before it writes the number, so the wait is for contents and not
    // for the file.
    QTRY_VERIFY_WITH_TIMEOUT(!CliFolder::ReadFile(started).trimmed().isEmpty(), 20000);
    const pid_t tool = CliFolder::ReadFile(started).trimmed().toInt();
    // After a failure the sleeping tool could live on for minutes, so it is killed here. After a
    // success it is already gone, and its number might by then belong to another process.
    const auto noToolLeft = qScopeGuard([tool] {
      if (QTest::currentTestFailed()) ::kill(tool, SIGKILL);
    });
    QVERIFY(SignalProcess(p, SIGTERM));
    const CliResult r = CliFolder::Finish(p, 60000);
    // A run ended by a signal shows as not finished, with the signal number in place of the exit
    // code.
    QVERIFY2(!r.finished && r.exitCode == SIGTERM, Describe(r).constData());
    QCOMPARE(r.out, QByteArray());
    // Signal 0 delivers nothing and just asks whether the process exists; ESRCH is the answer that
    // it does not.
    QVERIFY2(::kill(tool, 0) != 0 && errno == ESRCH, "the pack tool is still there");
    Unchanged(before, Voices());
    QCOMPARE(fake.ScratchNames(), QStringList());
  }

  // A send killed at each of its final renames (the record written, the old
  // pair set aside, the new pair taking its names) is finished or undone by
  // the next job: exactly one voice 61, old or new, whole, and nothing left.
  void repairsAnInterruptedSend_data() {
    // 0 means that the record is written but no file has moved; 1 and 2 set the old pair aside; 3
    // and 4 bring in the new one. With three jobs this gives 15 rows.
    QTest::addColumn<int>("renames");  // done before the kill
    QTest::addColumn<QString>("job");
    for (int k = 0; k <= 4; ++k)
      for (const char* job : {"voices", "send", "remove"})
        QTest::addRow("killed after %d renames, then %s", k, job) << k << QString(job);
  }
  void repairsAnInterruptedSend() {
    QFETCH(int, renames);
    QFETCH(QString, job);
    const QString device = MakeDevice();
    const QByteArray oldVif = CliFolder::ReadFile(Voices() + "data61.vif");
    const QStringList send{"send", "--overwrite", "--chk", "61", packs_ + "data70.chk", device};
    // The seam takes signal and rename count, here "9:k". Signal 9 cannot be caught, so the
    // program has no chance to tidy up, as when the card is pulled out.
    const CliResult killed = Run(send, {{"PARLANDA_TEST_SIGNAL_AT_RENAME", QString("9:%1").arg(renames)}});
    QVERIFY2(!killed.finished && killed.exitCode == SIGKILL, Describe(killed).constData());
    // The record has to be on the device before the first rename, or the next job could not know
    // what was going on.
    QVERIFY(CliFolder::Names(Voices()).contains(".parlanda-send"));

    // After the fourth rename the new pair is complete and the send can be finished. With 0 to 3
    // the new voice is not whole under its names, so the send is undone.
    const bool finished = renames == 4;
    const QStringList base{"DATA62.CHK", "data61.chk", "data61.vif", "data63.vif", "notes.txt"};
    // Repair is part of each of these jobs: none of them needs a special command, and send and
    // remove go on with their own work afterwards.
    const CliResult r = job == "voices" ? Run({"voices", device})
                        : job == "send" ? Run(send)
                                        : Run({"remove", device, "61"});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QVERIFY2(r.err.contains(finished ? "an interrupted send of data61.chk and data61.vif was finished"
                                     : "an interrupted send of data61.chk and data61.vif was undone"),
             Describe(r).constData());
    // With no rename done nothing was set aside, and after the fourth the old pair is no longer
    // wanted. Names are given back just for 1 to 3.
    if (renames > 0 && renames < 4)
      QVERIFY2(r.err.contains("got their names back"), Describe(r).constData());
    if (job == "remove") {
      // The names include hidden files, so this also shows that the record and the files set aside
      // are gone.
      QCOMPARE(CliFolder::Names(Voices()), (QStringList{"DATA62.CHK", "data63.vif", "notes.txt"}));
      return;
    }
    QCOMPARE(CliFolder::Names(Voices()), base);
    // A repeated send puts in the new description whatever the repair did. Otherwise the new one
    // stands if the send was finished, and the old one if it was undone.
    QCOMPARE(CliFolder::ReadFile(Voices() + "data61.vif"), job == "send" || finished ? kVif70 : oldVif);
    // Old and new pack are equal in bytes, so this shows that the file is whole, not which of the
    // two it is.
    QCOMPARE(CliFolder::ReadFile(Voices() + "data61.chk"), CliFolder::ReadFile(packs_ + "data61.chk"));
    if (job == "voices") QVERIFY2(r.out.contains(" 61  data61.chk  «"), Describe(r).constData());
  }

  // A second job while a send is stopped at each of its renames waits a
  // moment, says the device is busy and changes nothing (a listing shows
  // the voices without repairing them); the send then ends whole.
  void secondJobWhileSending_data() {
    QTest::addColumn<int>("renames");  // done before the stop
    QTest::addColumn<QString>("job");
    for (int k = 0; k <= 4; ++k)
      for (const char* job : {"voices", "send", "remove"})
        QTest::addRow("stopped after %d renames, then %s", k, job) << k << QString(job);
  }
  // The sender is frozen in the middle of its work while a second job tries the same device. It is
  // then woken and has to end as if nothing had happened.
  void secondJobWhileSending() {
    QFETCH(int, renames);
    QFETCH(QString, job);
    const QString device = MakeDevice();
    QProcessEnvironment env = CliFolder::Environment();
    // SIGSTOP freezes the process at the chosen rename; whatever it holds on the device stays
    // held.
    env.insert("PARLANDA_TEST_SIGNAL_AT_RENAME", QString("%1:%2").arg(SIGSTOP).arg(renames));
    QProcess sender;
    f_->Start(sender, {"send", "--overwrite", "--chk", "61", packs_ + "data70.chk", device}, QString(), env);
    // If a check below fails and the test returns early, this still wakes the sender. It is
    // declared after the process object and so runs before that is destroyed.
    const auto resume = qScopeGuard([&] { SignalProcess(sender, SIGCONT); });
    // Starting the process is not enough: the second job may begin only when the first really
    // stands still at its rename.
    QTRY_VERIFY_WITH_TIMEOUT(Stopped(sender), 60000);

    const Snapshot during = CliFolder::Snapshot(Voices());
    // A short wait lets the second job give up after 300 ms.
    const QMap<QString, QString> wait{{"PARLANDA_TEST_DEVICE_WAIT_MS", "300"}};
    QProcessEnvironment otherEnv = CliFolder::Environment();
    otherEnv.insert("PARLANDA_TEST_DEVICE_WAIT_MS", "300");
    // The competing send carries data61.chk, not data70.chk. Had it got through, the description
    // compared at the end would be the old one and give it away.
    const CliResult second =
        job == "voices"   ? Run({"voices", device}, wait)
        : job == "remove" ? Run({"remove", device, "61"}, wait)
                          : other_->Run({"send", "--overwrite", "--chk", "61", packs_ + "data61.chk", device},
                                        QString(), otherEnv);
    // The device is compared while the sender is still stopped, so a change could come from the
    // second job alone.
    QCOMPARE(CliFolder::Snapshot(Voices()), during);
    // Listing is allowed beside a running send and succeeds with a notice; the two jobs that would
    // change the device fail with 1.
    if (job == "voices")
      QVERIFY2(second.exitCode == 0 && second.err.contains("busy with another job: the voices are listed without "
                                                           "repairing anything") &&
                   second.OutLines().value(0).startsWith(Voices()),
               Describe(second).constData());
    else
      QVERIFY2(second.exitCode == 1 && second.err.contains("busy with another job: try again when it has finished"),
               Describe(second).constData());

    QVERIFY(SignalProcess(sender, SIGCONT));
    const CliResult first = CliFolder::Finish(sender);
    QVERIFY2(first.finished && first.exitCode == 0 && first.out.contains("the device may now be removed"),
             Describe(first).constData());
    QCOMPARE(CliFolder::Names(Voices()),
             (QStringList{"DATA62.CHK", "data61.chk", "data61.vif", "data63.vif", "notes.txt"}));
    QCOMPARE(CliFolder::ReadFile(Voices() + "data61.vif"), kVif70);
    // An empty standard error means that this listing found no interrupted send left to repair.
    const CliResult listed = Run({"voices", device});
    QVERIFY2(listed.out.contains(" 61  data61.chk  «Nuova»") && listed.err.isEmpty(), Describe(listed).constData());
  }

  // A flush the card reports as failed fails the send: never "may now be
  // removed". Before the new pair is in place the device keeps its voices;
  // after, the next job concludes the send.
  void failedFlushFailsTheSend_data() {
    // The numbers follow the order of flushes in a send that replaces a voice. A flush added to or
    // taken from that sequence moves the ones after it, and these rows have to move along.
    QTest::addColumn<int>("flush");     // the flush that fails, counted from 1
    QTest::addColumn<bool>("inPlace");  // the new pair was in place
    QTest::newRow("the .chk written") << 1 << false;
    QTest::newRow("the folder, both written") << 3 << false;
    QTest::newRow("the record") << 4 << false;
    QTest::newRow("the folder, old pair set aside") << 6 << false;
    // The new pair already has its names here, but the card has not confirmed it. The send still
    // counts as failed and the old pair is put back.
    QTest::newRow("the folder, new pair moved in") << 7 << false;
    // The new pair is confirmed and only the removal of the old one is not. Going back is no
    // longer possible, so the voice stays and the next job ends the work.
    QTest::newRow("the folder, old pair removed") << 8 << true;
  }
  void failedFlushFailsTheSend() {
    QFETCH(int, flush);
    QFETCH(bool, inPlace);
    const QString device = MakeDevice();
    const Snapshot before = CliFolder::Snapshot(Voices());
    const CliResult r = Run({"send", "--overwrite", "--chk", "61", packs_ + "data70.chk", device},
                            {{"PARLANDA_TEST_FAIL_FLUSH", QString::number(flush)}});
    // The exit code is 1 in both cases, even when the new voice is in place, because the card may
    // not be pulled out yet.
    QVERIFY2(r.exitCode == 1 && !r.out.contains("may now be removed"), Describe(r).constData());
    if (!inPlace) {
      QVERIFY2(r.err.contains("cannot write") && r.err.contains("the device keeps the voices it had"),
               Describe(r).constData());
      Unchanged(before, Voices());
      return;
    }
    QVERIFY2(r.err.contains("cannot conclude the send") && r.err.contains("the new voice is in place"),
             Describe(r).constData());
    // A plain listing is enough to conclude the send. Afterwards neither the record nor the old
    // pair may be left.
    const CliResult next = Run({"voices", device});
    QVERIFY2(next.err.contains("an interrupted send of data61.chk and data61.vif was finished"),
             Describe(next).constData());
    QCOMPARE(CliFolder::Names(Voices()),
             (QStringList{"DATA62.CHK", "data61.chk", "data61.vif", "data63.vif", "notes.txt"}));
    QCOMPARE(CliFolder::ReadFile(Voices() + "data61.vif"), kVif70);
  }

  // A record left by some other send, naming voice 61 whose files the user
  // has since copied by hand: nothing of theirs is touched, the record
  // stays, and a send refuses to start, saying what to do.
  void staleRecordTouchesNothing() {
    const QString device = MakeDevice();
    // The record claims a data61.chk of 20 bytes, while the real pack there is far larger. Size
    // and sum let the program see that the files are not those of the interrupted send.
    QVERIFY(CliFolder::WriteFile(Voices() + ".parlanda-send",
                                 "parlanda send 2\nnumber 61\nnew data61.chk 20 0123456789abcdef\n"
                                 "new data61.vif 16 0123456789abcdef\nold data61.chk\nold data61.vif\nend\n"));
    const Snapshot before = CliFolder::Snapshot(Voices());
    const CliResult listed = Run({"voices", device});
    // The listing still succeeds and names the file to remove; deciding about the record is left
    // to the user.
    QVERIFY2(listed.exitCode == 0 &&
                 listed.err.contains(Voices().toUtf8() + "data61.chk: not the file the interrupted send wrote") &&
                 listed.err.contains("check that voice's files on the device, then remove " +
                                     Voices().toUtf8() + ".parlanda-send"),
             Describe(listed).constData());
    QVERIFY2(listed.out.contains(" 61  data61.chk  «Maria è»"), Describe(listed).constData());
    Unchanged(before, Voices());
    // The second send wants number 64, with which the record has nothing to do. It is refused as
    // well: the record blocks the device, not one number.
    for (const QStringList& args : {QStringList{"send", "--overwrite", "--chk", "61", packs_ + "data70.chk", device},
                                    QStringList{"send", "--chk", "64", packs_ + "data70.chk", device}}) {
      const CliResult sent = Run(args);
      QVERIFY2(sent.exitCode == 1 && sent.err.contains("no send starts while this stays"), Describe(sent).constData());
      Unchanged(before, Voices());
    }
  }

  // A converted pack keeps its description, naming the new pack, so that it
  // can be sent as it is.
  void sendsAConvertedPack() {
    const QString device = MakeDevice();
    const QString out = f_->app() + "converted/";
    // An earlier result would show up among the names compared below, so the folder is made anew.
    QDir(out).removeRecursively();
    QVERIFY(QDir().mkpath(out));
    // The pack's name gives the new one its number: voce2data61.chk makes data261.chk.
    const QString source = f_->app() + "converted source/";
    // The source folder has a blank in its name, so the paths are also tried with one.
    QVERIFY(CliFolder::WriteFile(source + "voce2data61.chk", CliFolder::ReadFile(packs_ + "data61.chk")));
    QVERIFY(CliFolder::WriteFile(source + "voce2data61.vif", CliFolder::ReadFile(packs_ + "data61.vif")));
    const CliResult converted = Run({"convert", "--device", "go", source + "voce2data61.chk", out});
    QVERIFY2(converted.exitCode == 0, Describe(converted).constData());
    QCOMPARE(CliFolder::Names(out), (QStringList{"data261.chk", "data261.vif"}));
    // The description differs from the source in the pack's name alone; title, gender and the
    // other lines are carried over.
    QCOMPARE(CliFolder::ReadFile(out + "data261.vif"),
             CliFolder::ReadFile(packs_ + "data61.vif").replace("data61.chk", "data261.chk"));
    // No --chk is given: the number 261 is read from the name that the conversion chose.
    const CliResult sent = Run({"send", out + "data261.chk", device});
    QVERIFY2(sent.exitCode == 0 && sent.out.contains("data261.vif"), Describe(sent).constData());
  }

  // What an older run left without a record: the file set aside gets its
  // name back, the temporaries go, and the bytes freed are said.
  void freesLeftovers() {
    const QString device = MakeDevice();
    // The pack is under the name used for setting aside and there is no record. Its own name is
    // free, so it can simply be given back.
    QVERIFY(QFile::rename(Voices() + "data61.chk", Voices() + ".parlanda-data61.chk.old"));
    // The two temporaries add up to 1000 + 2345 = 3345, the figure expected in the message. The
    // folder made below looks like a third one and must not be counted.
    QVERIFY(CliFolder::WriteFile(Voices() + ".parlanda-data61.vif.part", QByteArray(1000, 'x')));
    QVERIFY(CliFolder::WriteFile(Voices() + ".parlanda-data80.chk.part", QByteArray(2345, 'x')));
    QDir().mkpath(Voices() + ".parlanda-data81.chk.part");  // not a file: left alone
    const CliResult r = Run({"voices", device});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QVERIFY2(r.err.contains("3345 bytes freed") && r.err.contains("got their names back: data61.chk"),
             Describe(r).constData());
    // Voice 61 is counted, so the repair comes before the listing.
    QCOMPARE(r.OutLines().value(0), Voices() + ": 2 voices");
    QCOMPARE(CliFolder::Names(Voices()), (QStringList{".parlanda-data81.chk.part", "DATA62.CHK", "data61.chk",
                                                       "data61.vif", "data63.vif", "notes.txt"}));
  }

  // Nothing that is not a regular file is moved or removed: a folder, a
  // broken link and a link to a voice using the number stop the send.
  void leavesWhatIsNotAFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "data70.chk" << "folder";
    QTest::newRow("broken link") << "data70.chk" << "broken link";
    // The number is compared by value, so 070 is 70. The link leads to a regular file, but the
    // entry itself is a link, and that decides.
    QTest::newRow("link to a voice, another spelling") << "DATA070.vif" << "link";
  }
  void leavesWhatIsNotAFile() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const QString device = MakeDevice();
    // WriteFile makes the folders missing on its path, so the voice's name becomes a folder with a
    // file in it.
    if (kind == "folder")
      QVERIFY(CliFolder::WriteFile(Voices() + name + "/inside.txt", "kept\n"));
    else
      QVERIFY(QFile::link(kind == "link" ? Voices() + "data61.vif" : Voices() + "gone", Voices() + name));
    const QStringList before = CliFolder::Names(Voices());
    // --overwrite allows replacing a voice, not something that is no file: both runs must fail
    // with the same message.
    for (const bool overwrite : {false, true}) {
      QStringList args{"send", "--chk", "70", packs_ + "data70.chk", device};
      // The option goes in after the command word, in front of the other options.
      if (overwrite) args.insert(1, "--overwrite");
      const CliResult r = Run(args);
      QVERIFY2(r.exitCode == 1 && r.err.contains((Voices() + name + ": uses number 70 and is not a regular file")
                                                     .toUtf8()),
               Describe(r).constData());
      QCOMPARE(CliFolder::Names(Voices()), before);
    }
    // remove is as careful as send and leaves the entry where it is.
    const CliResult removed = Run({"remove", device, "70"});
    QVERIFY2(removed.exitCode == 1 && removed.err.contains("is not a regular file: left as it is"),
             Describe(removed).constData());
    QCOMPARE(CliFolder::Names(Voices()), before);
    if (kind == "folder") QCOMPARE(CliFolder::ReadFile(Voices() + name + "/inside.txt"), QByteArray("kept\n"));
  }

  // Data070.chk and Data070.vif are voice 70 for every job.
  void oneMeaningOfANumber() {
    const QString device = MakeDevice();
    QVERIFY(QFile::copy(packs_ + "data61.chk", Voices() + "Data070.chk"));
    QVERIFY(QFile::copy(packs_ + "data61.vif", Voices() + "Data070.vif"));
    const CliResult listed = Run({"voices", device});
    // The number is shown without its leading zero, the file name as it is on the device.
    QVERIFY2(listed.out.contains(" 70  Data070.chk  «Maria è»"), Describe(listed).constData());
    const CliResult refused = Run({"send", "--chk", "70", packs_ + "data70.chk", device});
    QVERIFY2(refused.exitCode == 1 && refused.err.contains("already used by Data070.chk"),
             Describe(refused).constData());
    // The double dash ends the options. 64 is free between the used numbers 63 and 70, so the next
    // number is not one more than the highest.
    const CliResult next = Run({"send", "--chk", "next", "--", packs_ + "data70.chk", device});
    QVERIFY2(next.exitCode == 0 && next.out.contains("data64.chk"), Describe(next).constData());
    const CliResult replaced = Run({"send", "--overwrite", "--chk", "70", packs_ + "data70.chk", device});
    QVERIFY2(replaced.exitCode == 0, Describe(replaced).constData());
    QCOMPARE(CliFolder::ReadFile(Voices() + "Data070.vif"), kVif70);
    // A data70.chk beside Data070.chk would make two files claim one number, so the replacement
    // has to keep the old spelling.
    QVERIFY(!QFileInfo::exists(Voices() + "data70.chk"));
    const CliResult removed = Run({"remove", device, "70"});
    QVERIFY2(removed.exitCode == 0 && removed.out.contains("Data070.chk Data070.vif"), Describe(removed).constData());
    QCOMPARE(CliFolder::Names(Voices()), (QStringList{"DATA62.CHK", "data61.chk", "data61.vif", "data63.vif",
                                                       "data64.chk", "data64.vif", "notes.txt"}));
  }

  // A device with ttgo.bif and no voices folder has no voices; a send makes the folder.
  void freshDevice() {
    const QString device = Device("fresh");
    QDir(device).removeRecursively();
    QVERIFY(CliFolder::WriteFile(device + "ttgo.bif", "[TomTomGo]\n"));
    const CliResult list = Run({"voices", device});
    QVERIFY2(list.exitCode == 0, Describe(list).constData());
    QCOMPARE(list.OutLines(), QStringList{device + "voices/: 0 voices"});
    // The JSON form must also cope with the missing folder and give an empty list.
    const CliResult json = Run({"voices", "--json", device});
    QVERIFY2(json.exitCode == 0, Describe(json).constData());
    QCOMPARE(QJsonDocument::fromJson(json.out).object()["voices"].toArray().size(), 0);
    // Reading a missing key as an array gives an empty one too, so the size above would not notice
    // that the key is absent.
    QVERIFY(QJsonDocument::fromJson(json.out).object()["voices"].isArray());
    // Listing must not write to the device. The check has to stand before the send, which makes
    // the folder.
    QVERIFY(!QFileInfo::exists(device + "voices"));
    const CliResult sent = Run({"send", packs_ + "data70.chk", device});
    QVERIFY2(sent.exitCode == 0, Describe(sent).constData());
    QCOMPARE(CliFolder::Names(device + "voices"), (QStringList{"data70.chk", "data70.vif"}));
  }

  // A device mounted read-only is called so, fresh or not, and still listed.
  void readOnlyDevice() {
    if (::geteuid() != 0) QSKIP("a read-only bind mount needs root");
    const QString fresh = Device("rofresh");
    QDir(fresh).removeRecursively();
    QVERIFY(CliFolder::WriteFile(fresh + "ttgo.bif", "[TomTomGo]\n"));
    const QString full = MakeDevice("rofull");
    for (const QString& device : {fresh, full}) {
      // The folder is mounted over itself read-only, so its path stays the same while writing to
      // it fails even for root. A machine that does not allow this skips the test.
      if (QProcess::execute("mount", {"--bind", "-o", "ro", device, device}) != 0)
        QSKIP("this machine cannot make a read-only bind mount");
      // The guard belongs to one pass of the loop, so each device is unmounted before the next is
      // mounted, also when a check fails.
      const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {device}); });
      const CliResult sent = Run({"send", "--chk", "70", packs_ + "data70.chk", device});
      // The slash at the end is cut off because the message may name the device without it or a
      // path inside it; both contain the shorter text.
      QVERIFY2(sent.exitCode == 1 && sent.err.contains(device.chopped(1).toUtf8()) && sent.err.contains(": the device is read-only"),
               Describe(sent).constData());
      const CliResult listed = Run({"voices", device});
      QVERIFY2(listed.exitCode == 0 && listed.OutLines().value(0).endsWith(device == fresh ? ": 0 voices" : ": 2 voices"),
               Describe(listed).constData());
    }
  }

  // A stop that arrives during the final renames waits for them: the job
  // ends by the signal with the new voice whole on the device.
  void stopDuringRenamesWaitsForThem() {
    // After two renames the old pair is set aside and the new one not yet in: the moment when
    // number 61 has no files under its names. Obeying the signal at once would leave the device
    // like that.
    const QString device = MakeDevice();
    const CliResult r = Run({"send", "--overwrite", "--chk", "61", packs_ + "data70.chk", device},
                            {{"PARLANDA_TEST_SIGNAL_AT_RENAME", QString("%1:2").arg(SIGINT)}});
    // The signal is put off, not swallowed: after the last rename the process still ends by
    // SIGINT, so a calling shell sees the interruption.
    QVERIFY2(!r.finished && r.exitCode == SIGINT, Describe(r).constData());
    QVERIFY2(r.err.contains("stopped once the voice was in place"), Describe(r).constData());
    QCOMPARE(CliFolder::Names(Voices()), (QStringList{"DATA62.CHK", "data61.chk", "data61.vif", "data63.vif", "notes.txt"}));
    QCOMPARE(CliFolder::ReadFile(Voices() + "data61.vif"), kVif70);
  }

  void removes_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("left");
    // The place marked %1 is filled with the voices folder when the test runs.
    QTest::addColumn<QString>("said");
    QTest::newRow("both files") << "61" << 0 << QStringList{"DATA62.CHK", "data63.vif", "notes.txt"}
                                << "Removed from %1: data61.chk data61.vif";
    // A missing description is no failure: the pack is removed, the exit code is 0 and a note goes
    // to standard error.
    QTest::newRow("upper-case, .vif missing")
        << "62" << 0 << QStringList{"data61.chk", "data61.vif", "data63.vif", "notes.txt"}
        << "Removed from %1: DATA62.CHK";
    QTest::newRow("not there") << "99" << 1
                               << QStringList{"DATA62.CHK", "data61.chk", "data61.vif", "data63.vif", "notes.txt"}
                               << "";
  }
  void removes() {
    QFETCH(QString, number);
    QFETCH(int, exitCode);
    QFETCH(QStringList, left);
    QFETCH(QString, said);
    const QString device = MakeDevice();
    const CliResult r = Run({"remove", device, number});
    QVERIFY2(r.exitCode == exitCode, Describe(r).constData());
    QCOMPARE(CliFolder::Names(Voices()), left);
    // Removing a voice must leave the file that marks the folder as a device, or the card would no
    // longer be found.
    QCOMPARE(QFileInfo::exists(device + "ttgo.bif"), true);
    if (exitCode == 0) {
      QCOMPARE(r.OutLines(), QStringList{said.arg(Voices())});
    } else {
      QVERIFY2(r.err.contains("no voice 99 on the device"), Describe(r).constData());
    }
    if (number == "62") QVERIFY(r.err.contains("data62.vif: was missing"));
  }

  // On a real exFAT card (through FUSE on a loop device, where the machine
  // allows it): space counted in its 32 KiB clusters at the card's edge, a
  // pack on the card under another spelling refused as itself, and a send
  // cut between its renames undone by the next listing.
  void onAnExfatImage() {
    if (::geteuid() != 0) QSKIP("mounting an exFAT image needs root");
    // With a list of folders given, findExecutable looks there and not in PATH, which may lack the
    // sbin folders.
    const QString mkfs = QStandardPaths::findExecutable("mkfs.exfat", {"/usr/sbin", "/sbin"});
    const QString fuse = QStandardPaths::findExecutable("mount.exfat-fuse", {"/usr/sbin", "/sbin"});
    if (mkfs.isEmpty() || fuse.isEmpty()) QSKIP("mkfs.exfat or mount.exfat-fuse (exfatprogs, exfat-fuse) is missing");
    if (!QFileInfo::exists("/dev/fuse")) QSKIP("this machine has no /dev/fuse");
    const QString image = f_->app() + "exfat.img";
    const QString mount = f_->app() + "exfat";
    QDir().mkpath(mount);
    QVERIFY(CliFolder::WriteFile(image, ""));
    // 16 MiB of zero bytes, enough for the pack and small enough to be filled to the edge quickly.
    QVERIFY(QFile(image).resize(16 << 20));
    QCOMPARE(QProcess::execute(mkfs, {"-c", "32K", "-L", "TOMTOM", image}), 0);
    QProcess loop;
    // losetup picks a free loop device, and --show prints its name, which the mount and the later
    // detach need.
    loop.start("losetup", {"-f", "--show", image});
    loop.waitForFinished();
    const QString device = QString::fromUtf8(loop.readAllStandardOutput()).trimmed();
    if (loop.exitCode() != 0 || device.isEmpty())
      QSKIP(qPrintable("this machine has no loop device: " + loop.readAllStandardError().trimmed()));
    // Guards run in reverse order, so the file system is unmounted first and the loop device
    // detached after it.
    const auto detach = qScopeGuard([&] { QProcess::execute("losetup", {"-d", device}); });
    QProcess m;
    m.start(fuse, {device, mount});
    m.waitForFinished();
    if (m.exitCode() != 0)
      QSKIP(qPrintable("this machine cannot mount an exFAT image: " + m.readAllStandardError().trimmed()));
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mount}); });
    const QString voices = mount + "/voices/";
    QVERIFY(CliFolder::WriteFile(mount + "/ttgo.bif", "[TomTomGo]\n"));

    // Leave free exactly one cluster less than the files and the record take.
    const qint64 cluster = 32 << 10;
    // Rounds up to whole clusters: 14 bytes take one, and so do 32768, while 32769 take two.
    auto clusters = [&](qint64 bytes) { return (bytes + cluster - 1) / cluster; };
    const qint64 chk = QFileInfo(packs_ + "data70.chk").size();
    // A pack of 100000 bytes would take 4 clusters; with one for the description and one for the
    // record that is 6, or 196608 bytes.
    const qint64 needed = (clusters(chk) + clusters(kVif70.size()) + 1) * cluster;
    QDir().mkpath(voices);
    // The voices folder exists by now, so the space it takes itself is already gone from this
    // figure.
    const qint64 free = QStorageInfo(mount).bytesAvailable();
    QVERIFY(free > needed);
    // The filler leaves needed - cluster bytes: from free, free - needed + cluster are taken away.
    // The next line makes sure that the file system really counts like this.
    QVERIFY(CliFolder::WriteFile(mount + "/filler", QByteArray(free - needed + cluster, '\0')));
    QCOMPARE(QStorageInfo(mount).bytesAvailable(), needed - cluster);
    // Added up byte by byte the voice would fit, so the refusal below can come from counting in
    // clusters alone.
    QVERIFY(chk + kVif70.size() + 256 <= needed - cluster);  // the raw sizes would fit
    const CliResult full = Run({"send", packs_ + "data70.chk", mount});
    QVERIFY2(full.exitCode == 1 && full.err.contains(QString("the voice needs %1 bytes, %2 are free")
                                                         .arg(needed).arg(needed - cluster).toUtf8()),
             Describe(full).constData());
    // The refusal comes before anything is written: not even a temporary may be there.
    QCOMPARE(CliFolder::Names(voices), QStringList());
    // The same send now succeeds, so space was the one obstacle.
    QVERIFY(QFile::remove(mount + "/filler"));
    const CliResult sent = Run({"send", packs_ + "data70.chk", mount});
    QVERIFY2(sent.exitCode == 0, Describe(sent).constData());

    // The card folds case: VOICES/DATA70.CHK is the voice itself.
    const CliResult itself = Run({"send", "--overwrite", mount + "/VOICES/DATA70.CHK", mount});
    QVERIFY2(itself.exitCode == 1 && itself.err.contains(mount.toUtf8() +
                                                          "/VOICES/DATA70.CHK: the pack would replace itself: it is voice 70"),
             Describe(itself).constData());

    // Three of four renames are done: the old pair is aside and one new file is in place. This
    // mixed state has to be undone on a real card too.
    const CliResult killed = Run({"send", "--overwrite", "--chk", "70", packs_ + "data61.chk", mount},
                                 {{"PARLANDA_TEST_SIGNAL_AT_RENAME", "9:3"}});
    QVERIFY2(!killed.finished && killed.exitCode == SIGKILL, Describe(killed).constData());
    const CliResult list = Run({"voices", mount});
    // Two lines are the heading and one voice, so no half of the interrupted send is listed as a
    // second one.
    QVERIFY2(list.exitCode == 0 && list.err.contains("was undone") && list.OutLines().size() == 2,
             Describe(list).constData());
    QCOMPARE(CliFolder::Names(voices), (QStringList{"data70.chk", "data70.vif"}));
    // Here kVif70 is the old description: the interrupted send carried voice 61, which must have
    // left no trace.
    QCOMPARE(CliFolder::ReadFile(voices + "data70.vif"), kVif70);
  }

  // The same on a real FAT file system, where the machine lets the test mount one.
  void onAFatImage() {
    if (::geteuid() != 0) QSKIP("mounting a FAT image needs root");
    const QString mkfs = QStandardPaths::findExecutable("mkfs.vfat", {"/usr/sbin", "/sbin"});
    if (mkfs.isEmpty())
      QSKIP("mkfs.vfat (dosfstools) is not installed");
    const QString image = f_->app() + "fat.img";
    const QString mount = f_->app() + "fat";
    QDir().mkpath(mount);
    QVERIFY(CliFolder::WriteFile(image, ""));
    QVERIFY(QFile(image).resize(8 << 20));
    QCOMPARE(QProcess::execute(mkfs, {"-n", "TOMTOM", image}), 0);
    QProcess m;
    // With -o loop mount sets up the loop device itself and frees it at the unmount, so no second
    // guard is needed.
    m.start("mount", {"-o", "loop", image, mount});
    m.waitForFinished();
    if (m.exitCode() != 0)
      QSKIP(qPrintable("this machine cannot mount a FAT image: " + m.readAllStandardError().trimmed()));
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mount}); });
    // The folder is upper-case, so the program has to find it without relying on a lower-case
    // voices.
    QDir().mkpath(mount + "/VOICES");
    QVERIFY(QFile::copy(packs_ + "data62.chk", mount + "/VOICES/DATA62.CHK"));
    // Number 62 is taken by a pack without a description, and the message names it as the card
    // spells it.
    const CliResult clash = Run({"send", "--chk", "62", packs_ + "data70.chk", mount});
    QVERIFY2(clash.exitCode == 1 && clash.err.contains("DATA62.CHK"), Describe(clash).constData());
    const CliResult r = Run({"send", "--overwrite", "--chk", "62", packs_ + "data70.chk", mount});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    // The new description is read under a lower-case name although its pack is upper-case: FAT
    // ignores case when it looks up a name.
    QCOMPARE(CliFolder::ReadFile(mount + "/VOICES/data62.vif"), kVif70);
    const CliResult list = Run({"voices", mount});
    // The heading and one voice: the replacement added no second entry.
    QVERIFY2(list.exitCode == 0 && list.OutLines().size() == 2, Describe(list).constData());
  }
};

// The main function sets up a QCoreApplication, so the tests run without a display. The moc file
// is included below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(CliDeviceTest)
#include "tst_cli_device.moc"
