// parlanda-cli.exe of the Windows build under wine, in a copy of its program
// folder: the jobs as a table (create named and numbered, convert, extract
// as Ogg and WAV, info, check, replace, a missing recording, an existing
// output), packs that decode as the Linux build's do, and a voice name with
// "à" written into the .vif in code page 1252.
#include <QtTest>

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

  QTemporaryDir dir_{QDir::tempPath() + "/parlanda windows XXXXXX"};
  QString app_;  // the copy of the Windows program folder

  QString Root() const { return dir_.path() + "/"; }
  QString NewFolder(const QString& what) const {
    const QString folder = Root() + what + "/";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
  }
  CliResult Run(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(CliFolder::Environment());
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
    app_ = Root() + "program/";
    QVERIFY(CopyTree(dist, app_));
    QVERIFY(WriteSet(Root() + "named/", true));
    QVERIFY(WriteSet(Root() + "numbered/", false));
    QVERIFY(WriteSet(Root() + "incomplete/", true, 30));
    QVERIFY(CliFolder::WriteFile(Root() + "new.wav", MakeWav(kRecordingRate, 1, kRecordingRate / 2, 660)));
  }

  void jobs_data() {
    QTest::addColumn<QStringList>("args");   // <R> the test's folder, <D> a new empty destination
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
      winArgs << arg.replace("<R>", WinPath(Root())).replace("<D>", WinPath(dest));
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

 private:
  // The destination of the first row, whose pack later rows start from.
  QString PackMade() const { return Root() + "job create, prompt names/"; }
};

QTEST_GUILESS_MAIN(CliWindowsTest)
#include "tst_cli_windows.moc"
