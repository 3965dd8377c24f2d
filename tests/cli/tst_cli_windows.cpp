// parlanda-cli.exe of the Windows build under wine, in a copy of its program
// folder: the jobs as a table (create named and numbered, convert, extract
// as Ogg and WAV, info, check, replace, a missing recording, an existing
// output, the voices of a device folder and of a drive letter), every path
// (operands, destinations, the program folder) holding an accent; packs that
// decode as the Linux build's do, and a voice name with "à" written into the
// .vif in code page 1252. Then what Windows does and wine does not, through
// the program's seams: text to a console, a full disk, no rights to make
// links, a program folder that may not be written to. And the zip: licence,
// notices, READMEs, version information.
#include <QtTest>
#include <QtEndian>

#include <zlib.h>

#include "CliHarness.h"
#include "PackReader.h"

namespace {

constexpr int kRecordingRate = 44100;

int Frames(int k, bool named) { return kRecordingRate * ((named ? 100 : 400) + 4 * k) / 1000; }

bool WriteSet(const QString& folder, bool named, int skip = 0) {
  for (int k = 1; k <= kPromptCount; ++k) {
    if (k == skip) continue;
    if (!CliFolder::WriteFile(folder + (named ? QWav(k) : QNumbered(k)),
                              MakeWav(kRecordingRate, 2, Frames(k, named), 200 + 10 * k)))
      return false;
  }
  return true;
}

// A path as a Windows program is given it: on wine's drive Z:, which is the
// Linux root, with the Windows separator.
QString WinPath(QString path) { return "Z:" + path.replace('/', '\\'); }

bool CopyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  const QDir source(from);
  for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString target = to + "/" + entry.fileName();
    if (entry.isDir() ? !CopyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
      return false;
  }
  return true;
}

// The streams of the pack at `path`, or of the chain it holds.
QList<OggStream> StreamsOf(const QString& path) {
  const DevicePack device = ReadDevicePack(CliFolder::ReadFile(path));
  return device.error.isEmpty() ? ReadStreams(device.Chain()) : QList<OggStream>();
}

}  // namespace

class CliWindowsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_{QDir::tempPath() + "/parlanda windows è XXXXXX"};
  QString app_;  // the copy of the Windows program folder
  QString drive_;  // "E:", a drive letter of the wine prefix that leads to Root() + "Navigatore è"
  QString driveLink_;

  QString Root() const { return dir_.path() + "/"; }
  QString NewFolder(const QString& what) const {
    const QString folder = Root() + what + "/";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
  }
  CliResult Run(const QStringList& args,
                const QProcessEnvironment& env = CliFolder::Environment()) const {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(app_);
    p.start(QStringLiteral(PARLANDA_WINE), QStringList{app_ + "parlanda-cli.exe"} + args);
    return CliFolder::Finish(p);
  }

 private slots:
  void initTestCase() {
    const QString dist = qEnvironmentVariable("PARLANDA_WINDOWS_DIST");
    if (!QFileInfo::exists(dist + "/parlanda-cli.exe"))
      QSKIP("no Windows build of parlanda-cli.exe (./build-windows.sh makes it)");
    QVERIFY(dir_.isValid());
    app_ = Root() + "Voci è Parlanda/";
    QVERIFY(CopyTree(dist, app_));
    QVERIFY(QDir().mkpath(Root() + "Navigatore è/voices"));
    // A drive letter of the wine prefix for the device folder: the first free one from E:.
    const QString devices = qEnvironmentVariable("WINEPREFIX") + "/dosdevices/";
    for (char letter = 'e'; letter <= 'y' && drive_.isEmpty(); ++letter) {
      const QString link = devices + letter + ":";
      if (QFileInfo(link).isSymLink() || QFileInfo::exists(link)) continue;
      QVERIFY(QFile::link(Root() + "Navigatore è", link));
      drive_ = QString(QChar(letter).toUpper()) + ":";
      driveLink_ = link;
    }
    QVERIFY(!drive_.isEmpty());
    QVERIFY(WriteSet(Root() + "named/", true));
    QVERIFY(WriteSet(Root() + "numbered/", false));
    QVERIFY(WriteSet(Root() + "incomplete/", true, 30));
    QVERIFY(CliFolder::WriteFile(Root() + "new.wav", MakeWav(kRecordingRate, 1, kRecordingRate / 2, 660)));
  }

  void cleanupTestCase() {
    if (!driveLink_.isEmpty()) QFile::remove(driveLink_);
  }

  void jobs_data() {
    QTest::addColumn<QStringList>("args");   // <R> the test's folder, <D> a new empty destination, <E> the drive
    QTest::addColumn<QStringList>("there");  // files put into <D> before the run
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("made");   // the names in <D> afterwards
    QTest::addColumn<QString>("line");       // the end of a line of either output, "" when none is asked
    const QStringList pack{"data61.chk", "data61.vif"};
    QTest::newRow("create, prompt names") << QStringList{"create", "--voice", "Voce à", "<R>named", "<D>"}
                                          << QStringList{} << 0 << pack << "";
    QTest::newRow("create, numbered, mobile")
        << QStringList{"create", "--voice", "V", "--chk", "75", "--device", "mobile", "<R>numbered", "<D>"}
        << QStringList{} << 0 << QStringList{"data75.chk", "data75.vif"} << "";
    QTest::newRow("convert") << QStringList{"convert", "--device", "go", "<D>voce2data61.chk", "<D>"}
                             << QStringList{"voce2data61.chk"} << 0
                             << QStringList{"data261.chk", "voce2data61.chk"} << "";
    QStringList ogg, wav;
    for (int k = 1; k <= kPromptCount; ++k) ogg << QOgg(k), wav << QWav(k);
    QStringList oggAndPack = QStringList{"data61.chk"} + ogg, wavAndPack = QStringList{"data61.chk"} + wav;
    oggAndPack.sort(), wavAndPack.sort();
    QTest::newRow("extract Ogg") << QStringList{"extract", "<D>data61.chk", "<D>"} << QStringList{"data61.chk"}
                                 << 0 << oggAndPack << "";
    QTest::newRow("extract WAV") << QStringList{"extract", "--wav", "<D>data61.chk", "<D>"}
                                 << QStringList{"data61.chk"} << 0 << wavAndPack << "";
    QTest::newRow("info") << QStringList{"info", "<D>data61.chk"} << pack << 0 << pack << "descrizione: data61.vif";
    QTest::newRow("check") << QStringList{"check", "<R>numbered"} << QStringList{} << 0 << QStringList{} << "";
    QTest::newRow("replace") << QStringList{"replace", "<D>data61.chk", "Arrive", "<R>new.wav", "<D>out"}
                             << pack << 0 << (pack + QStringList{"out"}) << "";
    QTest::newRow("a recording missing") << QStringList{"create", "--voice", "V", "<R>incomplete", "<D>"}
                                         << QStringList{} << 1 << QStringList{}
                                         << "Uno o più dei 59 file wav sono mancanti";
    QTest::newRow("output there, no --overwrite")
        << QStringList{"create", "--voice", "V", "<R>named", "<D>"} << QStringList{"data61.chk"} << 1
        << QStringList{"data61.chk"} << "data61.chk: esiste già (--overwrite lo sostituisce)";
    QTest::newRow("voices, device folder") << QStringList{"voices", "<R>Navigatore è"} << QStringList{} << 0
                                           << QStringList{} << "";
    QTest::newRow("voices, drive letter alone") << QStringList{"voices", "<E>"} << QStringList{} << 0
                                                << QStringList{} << "";
  }
  void jobs() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, there);
    QFETCH(int, exitCode);
    QFETCH(QStringList, made);
    QFETCH(QString, line);
    const QString dest = NewFolder(QString("job ") + QTest::currentDataTag());
    // The packs the jobs start from are made by the Linux tools' twin below
    // once; here any pack of the first row's will do.
    for (const QString& name : there) {
      const QString from = name.endsWith(".vif") ? PackMade() + "data61.vif" : PackMade() + "data61.chk";
      if (!name.endsWith(".chk") && !name.endsWith(".vif")) continue;
      QVERIFY2(QFile::copy(from, dest + name), qPrintable(name));
    }
    if (made.contains("out")) QDir().mkpath(dest + "out");
    QStringList winArgs;
    for (QString arg : args)
      winArgs << arg.replace("<R>", WinPath(Root())).replace("<D>", WinPath(dest)).replace("<E>", drive_);
    const CliResult r = Run(winArgs);
    QVERIFY2(r.exitCode == exitCode, Describe(r).constData());
    QCOMPARE(CliFolder::Names(dest), made);
    if (!line.isEmpty()) {
      bool found = false;
      for (const QString& said : r.ErrLines() + r.OutLines()) found = found || said.endsWith(line);
      QVERIFY2(found, Describe(r).constData());
    }
    QCOMPARE(CliFolder::Names(app_ + "Temp"), QStringList());
  }

  // With no locale variable set, as on most Windows machines, the language
  // is the system's own setting of the interface's: wine takes it from the
  // LANG it starts with, and the command interpreter then clears LANG for
  // parlanda-cli.exe.
  void systemLanguageWithoutLocaleVariables_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("first");  // how --help starts
    QTest::newRow("Italian Windows") << "it_IT.UTF-8" << "Uso: parlanda-cli create";
    QTest::newRow("German Windows") << "de_DE.UTF-8" << "Usage: parlanda-cli create";
  }
  void systemLanguageWithoutLocaleVariables() {
    QFETCH(QString, system);
    QFETCH(QString, first);
    QProcessEnvironment env = CliFolder::Environment();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.remove(QString::fromLatin1(name));
    env.insert("LANG", system);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(app_);
    p.start(QStringLiteral(PARLANDA_WINE),
            {"cmd", "/c", "set LANG=&& parlanda-cli.exe --help"});
    const CliResult r = CliFolder::Finish(p);
    QVERIFY2(r.exitCode == 0 && QString::fromUtf8(r.out).startsWith(first), Describe(r).constData());
  }

  // What the Windows build makes decodes as the Linux build's pack of the
  // same recordings: as many streams, each as long within 10 ms; the voice
  // name's "à" is byte E0 of code page 1252 in the .vif.
  void packsDecodeAsLinuxOnes() {
    CliFolder native;
    QVERIFY(native.isValid());
    QVERIFY(native.LinkRealTools());
    const QString nativeDest = NewFolder("linux pack");
    const CliResult r = native.Run({"create", "--voice", "Voce à", Root() + "named", nativeDest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    const QList<OggStream> windows = StreamsOf(PackMade() + "data61.chk");
    const QList<OggStream> reference = StreamsOf(nativeDest + "data61.chk");
    QCOMPARE(windows.size(), kPromptCount);
    QCOMPARE(windows.size(), reference.size());
    for (int k = 0; k < kPromptCount; ++k) {
      QCOMPARE(windows[k].rate, reference[k].rate);
      QVERIFY2(std::abs(windows[k].Seconds() - reference[k].Seconds()) < 0.010,
               qPrintable(QString("stream %1: %2 s against %3 s")
                              .arg(k + 1)
                              .arg(windows[k].Seconds())
                              .arg(reference[k].Seconds())));
    }
    const QByteArray vif = CliFolder::ReadFile(PackMade() + "data61.vif");
    QVERIFY2(vif.startsWith("Voce \xe0\r\n") || vif.startsWith("Voce \xe0\n"), vif.constData());
    QCOMPARE(vif, CliFolder::ReadFile(nativeDest + "data61.vif"));
  }

  // A console shows UTF-8 written a byte at a time as a character per byte:
  // what reaches the console must be whole characters, handed over as UTF-16
  // (WriteConsoleW). The seam stands the console in with a file that takes
  // what WriteConsoleW is given.
  void consoleGetsWholeCharacters_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");  // a line the console shows
    QTest::newRow("--help, standard output") << QStringList{"--help"}
                                             << "la qualità Ogg Vorbis, da 1 a 10 (predefinita 3)";
    QTest::newRow("a failure, error output")
        << QStringList{"create", "--voice", "V", "<R>incomplete", "<R>"} << "Uno o più dei 59 file wav sono mancanti";
  }
  void consoleGetsWholeCharacters() {
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    const QString console = Root() + "console " + QTest::currentDataTag();
    QFile::remove(console);
    QProcessEnvironment env = CliFolder::Environment();
    env.insert("PARLANDA_TEST_CONSOLE", WinPath(console));
    for (QString& arg : args) arg.replace("<R>", WinPath(Root()));
    const CliResult r = Run(args, env);
    QVERIFY2(r.out.isEmpty() && r.err.isEmpty(), Describe(r).constData());
    const QByteArray utf16 = CliFolder::ReadFile(console);
    const QString shown = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
    QVERIFY2(shown.contains(line + "\n"), qPrintable(shown));
    QVERIFY2(!shown.contains(QChar::ReplacementCharacter), qPrintable(shown));
  }

  // Windows says a disk is full by error 112 (ERROR_DISK_FULL) or 39
  // (ERROR_HANDLE_DISK_FULL), which the C runtime turns into "invalid
  // argument"; the user reads that the disk is full, whichever of the
  // program or its tools writes. The seam makes every write to a file fail so.
  void fullDiskSaysSo_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("args");  // <R> the test's folder, <D> a new empty destination
    const QStringList create{"create", "--voice", "V", "<R>named", "<D>"};
    const QStringList extract{"extract", "--wav", "<P>", "<D>"};
    QTest::newRow("create, 112") << "112" << create;
    QTest::newRow("create, 39") << "39" << create;
    QTest::newRow("extract --wav, 112") << "112" << extract;
  }
  void fullDiskSaysSo() {
    QFETCH(QString, code);
    QFETCH(QStringList, args);
    const QString dest = NewFolder(QString("full ") + QTest::currentDataTag());
    QProcessEnvironment env = CliFolder::Environment();
    env.insert("PARLANDA_TEST_WRITE_FAILS", code);
    for (QString& arg : args)
      arg.replace("<R>", WinPath(Root())).replace("<D>", WinPath(dest)).replace("<P>", WinPath(PackMade() + "data61.chk"));
    const CliResult r = Run(args, env);
    QVERIFY2(r.exitCode == 1, Describe(r).constData());
    QVERIFY2(QString::fromUtf8(r.err).contains("il disco è pieno"), Describe(r).constData());
    QCOMPARE(CliFolder::Names(dest), QStringList());
  }

  // Windows without developer mode or administrator rights makes no links,
  // and a program folder under C:\Program Files may not be written to (wine
  // allows both: seams stand in). The jobs still work, with the scratch
  // folder and the lock in %LOCALAPPDATA%\Parlanda and the installed tools
  // and catalogues used where they are.
  void readOnlyProgramFolderWithoutLinks_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("made");
    QTest::newRow("create") << QStringList{"create", "--voice", "V", "<R>named", "<D>"}
                            << QStringList{"data61.chk", "data61.vif"};
    QTest::newRow("extract --wav") << QStringList{"extract", "--wav", "<P>", "<D>"} << [] {
      QStringList wav;
      for (int k = 1; k <= kPromptCount; ++k) wav << QWav(k);
      wav.sort();
      return wav;
    }();
  }
  void readOnlyProgramFolderWithoutLinks() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, made);
    const QString dest = NewFolder(QString("per-user ") + QTest::currentDataTag());
    QProcessEnvironment env = CliFolder::Environment();
    env.insert("PARLANDA_TEST_NO_LINKS", "1");
    env.insert("PARLANDA_TEST_READ_ONLY", WinPath(app_));
    for (QString& arg : args)
      arg.replace("<R>", WinPath(Root())).replace("<D>", WinPath(dest)).replace("<P>", WinPath(PackMade() + "data61.chk"));
    const QStringList before = CliFolder::Names(app_);
    const CliResult r = Run(args, env);
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(CliFolder::Names(dest), made);
    QCOMPARE(CliFolder::Names(app_), before);
    // The per-user folder of the wine prefix's user was made, and holds no
    // links (the lock file goes when its holder lets go of it).
    const QDir users(qEnvironmentVariable("WINEPREFIX") + "/drive_c/users");
    QStringList perUser;
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      if (QFileInfo(users.filePath(user) + "/AppData/Local/Parlanda").isDir())
        perUser << users.filePath(user) + "/AppData/Local/Parlanda/";
    QCOMPARE(perUser.size(), 1);
    for (const QString& name : CliFolder::Names(perUser[0]))
      QVERIFY2(name == "parlanda.lock" || name == "Temp", qPrintable(name));
  }

  // The zip carries the licence, the libraries' notices and a README in each
  // language; every program in it says its version to Explorer, asks for long
  // paths and carries no debugging information.
  void zipCarriesLicencesAndVersions() {
    const QString zip = qEnvironmentVariable("PARLANDA_WINDOWS_DIST") + "/../parlanda-windows.zip";
    const QMap<QString, QByteArray> files = ZipEntries(zip);
    QVERIFY2(!files.isEmpty(), qPrintable(zip));
    for (const char* name : {"LICENSE.txt", "LEGGIMI.txt", "README.txt", "licenses/libogg-debian-copyright.txt",
                             "licenses/libogg-COPYING.txt", "licenses/libvorbis-COPYING.txt",
                             "licenses/libsndfile-COPYING.txt", "licenses/libsamplerate-COPYING.txt",
                             "licenses/libebur128-COPYING.txt", "licenses/gettext-gettext-runtime-intl-COPYING.LIB.txt"})
      QVERIFY2(files.contains(name), name);
    QVERIFY(files.value("LICENSE.txt").contains("GNU GENERAL PUBLIC LICENSE"));
    QVERIFY(files.value("LEGGIMI.txt").contains("Codice sorgente: https://parlanda.example.org/"));
    QVERIFY(files.value("README.txt").contains("Source code: https://parlanda.example.org/"));
    QVERIFY(files.value("licenses/libogg-COPYING.txt").contains("Xiph.org Foundation"));
    int programs = 0;
    for (auto it = files.begin(); it != files.end(); ++it) {
      if (!it.key().endsWith(".exe")) continue;
      ++programs;
      const QByteArray& exe = it.value();
      QVERIFY2(exe.contains(Utf16("VS_VERSION_INFO")), qPrintable(it.key()));
      QVERIFY2(exe.contains(Utf16("ProductVersion") + QByteArray(2, '\0') + Utf16("1.0")), qPrintable(it.key()));
      QVERIFY2(exe.contains(Utf16("LegalCopyright")), qPrintable(it.key()));
      QVERIFY2(exe.contains("<longPathAware"), qPrintable(it.key()));
      QVERIFY2(!exe.contains(".debug_info"), qPrintable(it.key()));
    }
    QCOMPARE(programs, 6);
  }

 private:
  static QByteArray Utf16(const char* ascii) {
    QByteArray bytes;
    for (const char* c = ascii; *c; ++c) bytes.append(*c).append('\0');
    return bytes;
  }

  // The files of a zip (stored or deflated), read from its central directory.
  static QMap<QString, QByteArray> ZipEntries(const QString& path) {
    QMap<QString, QByteArray> files;
    const QByteArray zip = CliFolder::ReadFile(path);
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(zip.constData() + at); };
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size()) return files;
    qsizetype at = u32(end + 16);
    for (int n = u16(end + 10); n > 0 && at + 46 <= zip.size() && u32(at) == 0x02014b50; --n) {
      const int method = u16(at + 10);
      const quint32 packed = u32(at + 20), size = u32(at + 24);
      const int nameLength = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
      const QString name = QString::fromUtf8(zip.mid(at + 46, nameLength));
      const qsizetype local = u32(at + 42);
      const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
      QByteArray bytes = zip.mid(data, packed);
      if (method == 8) bytes = Inflate(bytes, size);
      if (!name.endsWith('/')) files.insert(name, bytes);
      at += 46 + nameLength + extra + comment;
    }
    return files;
  }
  // A raw deflate stream (as zip stores it) inflated to its `size` bytes; empty when it is not one.
  static QByteArray Inflate(const QByteArray& raw, quint32 size) {
    QByteArray out(static_cast<qsizetype>(size), '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = size;
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return result == Z_STREAM_END && z.total_out == size ? out : QByteArray();
  }

  // The destination of the first row, whose pack later rows start from.
  QString PackMade() const { return Root() + "job create, prompt names/"; }
};

QTEST_GUILESS_MAIN(CliWindowsTest)
#include "tst_cli_windows.moc"
