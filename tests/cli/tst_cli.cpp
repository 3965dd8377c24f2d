// parlanda-cli as a process, with fake tools: usage errors, help, the jobs'
// failures and what they leave, the console lines, the lock, the stop by a
// signal, and what the program file links.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QScopeGuard>
#include <QtTest>

#include <optional>
#include <cerrno>
#include <cstring>

#include "TestProcess.h"
#include "CliHarness.h"
#include "PackReader.h"

namespace {

// Fake tools in shell built-ins; each writes what the stage looks for.
const QByteArray kEncoder = "for a; do last=\"$a\"; done\nprintf '%0200d' 0 > \"${last%.wav}.ogg\"";
const QByteArray kDecoder = "for a; do last=\"$a\"; done\nprintf '%0300d' 0 > \"${last%.ogg}.wav\"";
// Run by crea.bat in the scratch folder as: viftool.exe join N "name" dataN.vif
const QByteArray kPackChk = "printf 'pack %s %s\\n%0200d' \"$2\" \"$3\" 0 > \"data$2.chk\"";
const QByteArray kPackTool = kPackChk + "\nprintf '%s\\r\\n%s\\r\\n' \"$3\" \"$2\" > \"$4\"";
const QByteArray kNothing = ":";

QByteArray Splitter() {
  QByteArray numbers;
  for (int k = 1; k <= kPromptCount; ++k)
    numbers += QByteArray::number(k).rightJustified(2, '0') + ' ';
  return "dir=\"${1%/*}\"\nfor n in " + numbers +
         "; do printf '%0200d' 0 > \"$dir/data20.c$n.g01.ogg\"; done";
}

// What the destination holds before a job that must leave it as it was.
const QMap<QString, QByteArray> kOldDest{{"data61.chk", "old pack\n"},
                                         {"data61.vif", "old voice\r\n61\r\n"},
                                         {"After.ogg", "old prompt"},
                                         {"After.wav", "old recording"}};

bool WriteDest(const QString& folder) {
  for (auto it = kOldDest.begin(); it != kOldDest.end(); ++it)
    if (!CliFolder::WriteFile(folder + it.key(), it.value())) return false;
  return true;
}

// The lines that report failures, "parlanda-cli: ...".
QStringList FailureLines(const CliResult& r) {
  QStringList out;
  for (const QString& line : r.ErrLines())
    if (line.startsWith("parlanda-cli: ")) out << line;
  return out;
}

// A Unix socket at `path`: a directory entry that no one, root included, can
// open as a file.
bool MakeSocket(const QString& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (name.size() >= qsizetype(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, name.constData(), name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return made;
}

bool ProcessGone(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

class CliTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CliFolder> f_;

  QString Rec() const { return f_->app() + "recordings/"; }
  QString Pack() const { return f_->app() + "packs/data61.chk"; }

  bool WorkingTools() const {
    return f_->WriteScript("Data/oggenc.exe", kEncoder) &&
           f_->WriteScript("Data/oggdec.exe", kDecoder) &&
           f_->WriteScript("Data/oggsplit.exe", Splitter()) &&
           f_->WriteScript("Data/viftool/viftool.exe", kPackTool);
  }
  // Placeholders in arguments and expected lines: <A> program folder, <T>
  // scratch folder, <R> recordings, <P> pack, <D> `dest`.
  QString Expand(QString text, const QString& dest) const {
    return text.replace("<A>", f_->app())
        .replace("<T>", f_->scratch())
        .replace("<R>", Rec())
        .replace("<P>", Pack())
        .replace("<D>", dest);
  }
  QStringList Expand(QStringList texts, const QString& dest) const {
    for (QString& t : texts) t = Expand(t, dest);
    return texts;
  }
  // A fresh folder below the program folder, named after the test row.
  QString NewFolder(const QString& what) const {
    const QString folder = f_->app() + what + " " + QTest::currentDataTag() + "/";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
  }

  // Starts a create whose encoders each add their pid to encoder.pids and
  // sleep, and returns once one pid is there: the shell makes the file before
  // it writes to it.
  void StartBlockedCreate(QProcess& p, const QString& dest) {
    QFile::remove(f_->app() + "encoder.pids");
    QVERIFY(f_->WriteScript(
        "Data/oggenc.exe", "echo $$ >> \"" + f_->app().toUtf8() + "encoder.pids\"\nexec sleep 60"));
    f_->Start(p, {"create", "--overwrite", "--voice", "Voce", Rec(), dest});
    QTRY_VERIFY_WITH_TIMEOUT(!EncoderPids().isEmpty(), 60000);
  }
  // The pids in encoder.pids, each written whole with its line end.
  QList<qint64> EncoderPids() const {
    QList<qint64> pids;
    const QByteArray text = CliFolder::ReadFile(f_->app() + "encoder.pids");
    for (const QByteArray& line : text.left(text.lastIndexOf('\n') + 1).split('\n'))
      if (line.toLongLong() > 0) pids << line.toLongLong();
    return pids;
  }

 private slots:
  void initTestCase() {
    f_ = std::make_unique<CliFolder>();
    QVERIFY(f_->isValid());
    QVERIFY(WorkingTools());
    for (int k = 1; k <= kPromptCount; ++k) {
      QVERIFY(CliFolder::WriteFile(Rec() + QWav(k), QByteArray(200, 'r')));
      if (k < kPromptCount)
        QVERIFY(CliFolder::WriteFile(f_->app() + "incomplete/" + QWav(k), QByteArray(200, 'r')));
      // A real WAV of six channels among fakes that no sound library reads.
      QVERIFY(CliFolder::WriteFile(f_->app() + "sixchannels/" + QWav(k),
                                   k == 13 ? MakeWav(44100, 6, 4410) : QByteArray(200, 'r')));
    }
    QVERIFY(CliFolder::WriteFile(Pack(), "a pack"));
  }
  void init() { QVERIFY(WorkingTools()); }
  void cleanupTestCase() { f_.reset(); }

  void usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    const QString rec = "recordings", pack = "packs/data61.chk", dest = "packs";
    QTest::newRow("no job") << QStringList{} << "missing job (create, convert, extract, info, check, replace, voices, send, remove, say or drive)";
    QTest::newRow("unknown job") << QStringList{"make"} << "unknown job make";
    QTest::newRow("unknown option first")
        << QStringList{"--loud", "info", pack} << "unknown option --loud";
    QTest::newRow("voice missing") << QStringList{"create", rec, dest} << "missing --voice NAME";
    QTest::newRow("voice empty") << QStringList{"create", "--voice", "", rec, dest}
                                 << "empty voice name (--voice)";
    QTest::newRow("voice without value")
        << QStringList{"create", rec, dest, "--voice"} << "missing value after --voice";
    QTest::newRow("label empty") << QStringList{"create", "--voice", "V", "--label=", rec, dest}
                                 << "empty label (--label)";
    QTest::newRow("label without value")
        << QStringList{"create", "--voice", "V", rec, dest, "--label"} << "missing value after --label";
    QTest::newRow("label for convert") << QStringList{"convert", "--device", "go", "--label", "L", pack, dest}
                                       << "unknown option --label";
    QTest::newRow("chk 60") << QStringList{"create", "--voice", "V", "--chk", "60", rec, dest}
                            << "--chk must be a number from 61 to 200, not \"60\"";
    QTest::newRow("chk 201") << QStringList{"create", "--voice", "V", "--chk=201", rec, dest}
                             << "--chk must be a number from 61 to 200, not \"201\"";
    QTest::newRow("chk not a number")
        << QStringList{"create", "--voice", "V", "--chk", "6x", rec, dest}
        << "--chk must be a number from 61 to 200, not \"6x\"";
    QTest::newRow("quality 0") << QStringList{"create", "--voice", "V", "--quality", "0", rec, dest}
                               << "--quality must be a number from 1 to 10, not \"0\"";
    QTest::newRow("quality 11") << QStringList{"create", "--voice", "V", "--quality",
                                               "11",     rec,       dest}
                                << "--quality must be a number from 1 to 10, not \"11\"";
    QTest::newRow("device") << QStringList{"create", "--voice", "V", "--device",
                                           "tablet", rec,       dest}
                            << "--device must be go or mobile, not \"tablet\"";
    QTest::newRow("recordings is a file")
        << QStringList{"create", "--voice", "V", "recordings/After.wav", dest}
        << "recordings/After.wav: RECORDINGS is not a folder";
    QTest::newRow("recordings missing") << QStringList{"create", "--voice", "V", "nowhere", dest}
                                        << "nowhere: RECORDINGS is not a folder";
    QTest::newRow("dest missing") << QStringList{"create", "--voice", "V", rec, "nowhere"}
                                  << "nowhere: DEST is not an existing folder";
    QTest::newRow("dest is a file")
        << QStringList{"extract", pack, pack} << pack + ": DEST is not an existing folder";
    QTest::newRow("no dest") << QStringList{"create", "--voice", "V", rec} << "missing DEST";
    QTest::newRow("no recordings") << QStringList{"create", "--voice", "V"} << "missing RECORDINGS";
    QTest::newRow("extra operand")
        << QStringList{"create", "--voice", "V", rec, dest, "more"} << "unexpected argument more";
    QTest::newRow("convert without device")
        << QStringList{"convert", pack, dest} << "missing --device go|mobile";
    QTest::newRow("convert device") << QStringList{"convert", "--device", "Go", pack, dest}
                                    << "--device must be go or mobile, not \"Go\"";
    QTest::newRow("pack is a folder")
        << QStringList{"convert", "--device", "go", dest, dest} << "packs: PACK is not a file";
    QTest::newRow("info of a pack that does not exist")
        << QStringList{"info", "packs/data62.chk"} << "packs/data62.chk: PACK does not exist";
    QTest::newRow("pack in a folder that does not exist")
        << QStringList{"extract", "nowhere/data61.chk", dest} << "nowhere/data61.chk: PACK does not exist";
    QTest::newRow("pack under a file")
        << QStringList{"convert", "--device", "go", pack + "/data61.chk", dest}
        << pack + "/data61.chk: PACK does not exist";
    QTest::newRow("option of another job")
        << QStringList{"extract", "--voice", "V", pack, dest} << "unknown option --voice";
    QTest::newRow("wav for convert")
        << QStringList{"convert", "--wav", "--device", "go", pack, dest} << "unknown option --wav";
    QTest::newRow("target without normalize")
        << QStringList{"create", "--voice", "V", "--trim", "--target", "-16", rec, dest}
        << "--target needs --normalize";
    QTest::newRow("target out of range")
        << QStringList{"create", "--voice", "V", "--normalize", "--target=-60", rec, dest}
        << "--target must be a loudness in LUFS from -50 to 0, not \"-60\"";
    QTest::newRow("trim for convert")
        << QStringList{"convert", "--trim", "--device", "go", pack, dest} << "unknown option --trim";
    QTest::newRow("info without pack") << QStringList{"info"} << "missing PACK";
    QTest::newRow("info with two")
        << QStringList{"info", pack, pack} << "unexpected argument " + pack;
  }
  // Each bad argument: exit 2, one line naming it, nothing touched.
  void usageErrors() {
    const SpeakEnglish english;
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    const QStringList before = CliFolder::Names(f_->app());
    const CliResult r = f_->Run(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.ErrLines(), QStringList{"parlanda-cli: " + line + " (see --help)"});
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(CliFolder::Names(f_->app()), before);
  }

  void helpAndVersion_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("--help") << QStringList{"--help"}
                            << "Usage: parlanda-cli create --voice NAME [--label TEXT] [--chk N] [--quality Q]";
    QTest::newRow("create --help") << QStringList{"create", "--voice", "", "--help"}
                                   << "Usage: parlanda-cli create --voice NAME [--label TEXT] [--chk N] "
                                      "[--quality Q]";
    QTest::newRow("convert --help") << QStringList{"convert", "--help"}
                                    << "Usage: parlanda-cli convert --device go|mobile [--overwrite] PACK DEST";
    QTest::newRow("extract --help")
        << QStringList{"extract", "x", "--help"}
        << "Usage: parlanda-cli extract [--wav] [--overwrite] PACK DEST";
    QTest::newRow("info --help") << QStringList{"info", "--help"}
                                 << "Usage: parlanda-cli info PACK";
    QTest::newRow("--version") << QStringList{"--version"} << "parlanda-cli 1.0";
  }
  void helpAndVersion() {
    const SpeakEnglish english;
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);
    const CliResult r = f_->Run(args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.OutLines().value(0), firstLine);
    QCOMPARE(r.err, QByteArray());
  }

  // --version names the licence and where the source is, in the user's language.
  void versionNamesLicenceAndSource_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("Italian") << false
                             << QStringList{"parlanda-cli 1.0",
                                            "Software libero: licenza GNU GPL versione 3 o successiva "
                                            "(GPL-3.0-or-later), senza alcuna garanzia.",
                                            "Codice sorgente: https://parlanda.example.org/"};
    QTest::newRow("English") << true
                             << QStringList{"parlanda-cli 1.0",
                                            "Free software: licensed under the GNU GPL version 3 or later "
                                            "(GPL-3.0-or-later), with no warranty.",
                                            "Source code: https://parlanda.example.org/"};
  }
  void versionNamesLicenceAndSource() {
    QFETCH(bool, english);
    QFETCH(QStringList, lines);
    std::optional<SpeakEnglish> language;
    if (english) language.emplace();
    const CliResult r = f_->Run({"--version"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.OutLines(), lines);
  }

  // A create run with no display in the environment; progress on standard
  // error, counters and the deletion notes at their last value only.
  // Every job and every option that the usage texts name has its place in
  // the manual page.
  void manualNamesEveryJobAndOption() {
    const QString manual = QString::fromUtf8(CliFolder::ReadFile(PARLANDA_MANUAL));
    QVERIFY(manual.startsWith(".TH PARLANDA-CLI 1"));
    const CliResult all = f_->Run({"--help"});
    QCOMPARE(all.exitCode, 0);
    QStringList jobs;
    static const QRegularExpression usageLine("^(?:Usage:)?\\s+parlanda-cli ([a-z]+)\\b");
    for (const QString& line : all.OutLines()) {
      const QRegularExpressionMatch m = usageLine.match(line);
      if (m.hasMatch()) jobs << m.captured(1);
    }
    QVERIFY2(jobs.size() >= 5 && jobs.contains("check"), qPrintable(jobs.join(' ')));
    QString texts = QString::fromUtf8(all.out);
    for (const QString& job : jobs) {
      QVERIFY2(manual.contains("\n.B " + job + "\n"), qPrintable("no entry for " + job));
      const CliResult help = f_->Run({job, "--help"});
      QCOMPARE(help.exitCode, 0);
      texts += QString::fromUtf8(help.out);
    }
    static const QRegularExpression option("(?<![\\w-])--[a-z][a-z-]*");
    QSet<QString> options;
    for (auto it = option.globalMatch(texts); it.hasNext();) options << it.next().captured(0);
    QVERIFY(options.contains("--overwrite") && options.contains("--target"));
    for (const QString& name : options) {
      QString escaped = name;
      QVERIFY2(manual.contains(escaped.replace("-", "\\-")), qPrintable(name + " not in the manual"));
    }
  }

  void createsWithoutDisplay() {
    const QString dest = NewFolder("made");
    QVERIFY(WriteDest(dest));
    const QProcessEnvironment env = CliFolder::Environment();
    QVERIFY(!env.contains("DISPLAY") && !env.contains("WAYLAND_DISPLAY") &&
            !env.contains("QT_QPA_PLATFORM"));
    const CliResult r =
        f_->Run({"create", "--voice", "Voce 100%", "--chk", "0200", Rec(), dest}, QString(), env);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.ErrLines(), (QStringList{"Conversione wav in ogg", "Creazione file ogg 59/59",
                                        "File data200.chk creato",
                                        "Eliminazione dei file temporanei", "Eliminazione file ogg 59/59"}));
    QCOMPARE(r.OutLines(), QStringList{"Processo completato con successo: " + dest +
                                       "data200.chk " + dest + "data200.vif"});
    QCOMPARE(CliFolder::ReadFile(dest + "data200.vif"), QByteArray("Voce 100%\r\n200\r\n"));
    QVERIFY(CliFolder::ReadFile(dest + "data200.chk").startsWith("pack 200 Voce 100%\n"));
    QCOMPARE(CliFolder::ReadFile(dest + "data61.chk"), kOldDest["data61.chk"]);
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // The label goes to the pack tool before its join command, and only when
  // it is not the voice name: otherwise the tool's line is the usual one.
  void createPassesTheLabel_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("arguments");  // as the pack tool got them
    QTest::newRow("no label") << QStringList() << QByteArray("join|61|Città|data61.vif|");
    QTest::newRow("a label") << QStringList{"--label", "Italiano - Città 100%"}
                             << QByteArray("--label|Italiano - Città 100%|join|61|Città|data61.vif|");
    QTest::newRow("quotes and control characters dropped") << QStringList{"--label=\"A\"\tB"}
                                                           << QByteArray("--label|AB|join|61|Città|data61.vif|");
    QTest::newRow("the voice name") << QStringList{"--label", "Città"} << QByteArray("join|61|Città|data61.vif|");
  }
  void createPassesTheLabel() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, arguments);
    QVERIFY(f_->WriteScript("Data/viftool/viftool.exe",
                            "for a; do last=\"$a\"; done\nprintf '%s|' \"$@\" > \"$last\"\nprintf pack > data61.chk"));
    const auto restore = qScopeGuard([this] { f_->WriteScript("Data/viftool/viftool.exe", kPackTool); });
    const QString dest = NewFolder("labelled");
    const CliResult r = f_->Run(QStringList{"create", "--voice", "Città"} + options + QStringList{Rec(), dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(CliFolder::ReadFile(dest + "data61.vif"), arguments);
  }

  // A pack already there is replaced, and --quiet prints nothing at all.
  void quietCreateReplacesPack() {
    const QString dest = NewFolder("quiet");
    QVERIFY(WriteDest(dest));
    const CliResult r = f_->Run({"--quiet", "create", "--overwrite", "--voice", "V", Rec(), dest});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray());
    QVERIFY(CliFolder::ReadFile(dest + "data61.chk").startsWith("pack 61 V\n"));
    QCOMPARE(CliFolder::ReadFile(dest + "data61.vif"), QByteArray("V\r\n61\r\n"));
  }

  void jobsWithFakes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("written");  // names new or changed in DEST
    QTest::addColumn<QString>("result");
    QTest::newRow("convert") << QStringList{"convert", "--overwrite", "--device", "go", "<P>", "<D>"}
                             << QStringList{"data61.chk"}
                             << "Processo completato con successo: <D>data61.chk";
    QStringList oggs, wavs;
    for (int k = 1; k <= kPromptCount; ++k) oggs << QOgg(k), wavs << QWav(k);
    QTest::newRow("extract") << QStringList{"extract", "--overwrite", "<P>", "<D>"} << oggs
                             << "Processo di esportazione terminato: 59 file ogg in <D>";
    QTest::newRow("extract --wav") << QStringList{"extract", "--wav", "--overwrite", "<P>", "<D>"} << wavs
                                   << "Processo di esportazione terminato: 59 file wav in <D>";
  }
  void jobsWithFakes() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, written);
    QFETCH(QString, result);
    const QString dest = NewFolder("out");
    QVERIFY(WriteDest(dest));
    const CliResult r = f_->Run(Expand(args, dest));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.OutLines(), QStringList{Expand(result, dest)});
    QCOMPARE(FailureLines(r), QStringList());
    const QMap<QString, QByteArray> after = CliFolder::Snapshot(dest);
    QStringList changed;
    for (auto it = after.begin(); it != after.end(); ++it)
      if (kOldDest.value(it.key()) != it.value()) changed << it.key();
    written.sort();
    QCOMPARE(changed, written);
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  void failures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("body");    // empty: the tool is missing
    QTest::addColumn<QStringList>("lines");  // a line ending in "..." is a prefix
    QTest::addColumn<QString>("toolLine");   // the failed tool's own last line, if any
    const QStringList create{"create", "--voice", "V", "<R>", "<D>"};
    const QStringList convert{"convert", "--device", "mobile", "<P>", "<D>"};
    QTest::newRow("create: encoder makes nothing")
        << create << "oggenc.exe" << kNothing
        << QStringList{"Errore durante la conversione del file After.wav"} << QString();
    QTest::newRow("create: encoder missing")
        << create << "oggenc.exe" << QByteArray()
        << QStringList{"Impossibile avviare \"<A>Data/oggenc.exe\": il file o la cartella non esiste",
                       "Impossibile avviare \"<A>Data/oggenc.exe\": il file o la cartella non esiste",
                       "Errore durante la conversione del file After.wav"} << QString();
    QTest::newRow("create: pack tool makes nothing")
        << create << "viftool/viftool.exe" << kNothing
        << QStringList{"Errore durante la creazione del file data61.chk"} << QString();
    QTest::newRow("create: pack tool makes no .vif")
        << create << "viftool/viftool.exe" << kPackChk
        << QStringList{
               "Errore durante lo spostamento del file: Impossibile aprire il file "
               "\"<T>data61.vif\"..."} << QString();
    QTest::newRow("create: a recording missing")
        << QStringList{"create", "--voice", "V", "<A>incomplete", "<D>"} << "oggenc.exe" << kEncoder
        << QStringList{"<A>incomplete/: Uno o più dei 59 file wav sono mancanti", "Manca Yards.wav"}
        << QString();
    QTest::newRow("create: a recording of six channels")
        << QStringList{"create", "--voice", "V", "<A>sixchannels", "<D>"} << "oggenc.exe" << kEncoder
        << QStringList{"<A>sixchannels/: Una o più registrazioni hanno più di due canali: una voce si fa da "
                       "registrazioni mono o stereo",
                       "Arrive.wav (6 canali)"}
        << QString();
    QTest::newRow("convert: splitter makes nothing")
        << convert << "oggsplit.exe" << kNothing
        << QStringList{"Errore durante la creazione file After.ogg: nessun messaggio in data61.chk"} << QString();
    QTest::newRow("convert: decoder missing")
        << convert << "oggdec.exe" << QByteArray()
        << QStringList{"Impossibile avviare \"<A>Data/oggdec.exe\": il file o la cartella non esiste",
                       "Errore durante la conversione del file <T>After.ogg"} << QString();
    QTest::newRow("convert: pack tool makes nothing")
        << convert << "viftool/viftool.exe" << kNothing
        << QStringList{"Errore durante la creazione del file data61.chk"} << QString();
    QTest::newRow("extract: splitter missing")
        << QStringList{"extract", "<P>", "<D>"} << "oggsplit.exe" << QByteArray()
        << QStringList{"Copia file data61.chk in cartella Temporanea fallita"} << QString();
    QTest::newRow("extract --wav: decoder makes nothing")
        << QStringList{"extract", "--wav", "<P>", "<D>"} << "oggdec.exe" << kNothing
        << QStringList{"Errore durante la conversione del file <T>After.ogg"} << QString();
    // A tool that ends with a failure has failed its step, whatever it wrote;
    // its own last error line follows the stage's.
    const QByteArray failsAfter = "\necho 'tool: first line' >&2\necho 'tool: the reason' >&2\nexit 1";
    QTest::newRow("extract --wav: decoder writes 200 bytes and fails")
        << QStringList{"extract", "--wav", "<P>", "<D>"} << "oggdec.exe"
        << QByteArray("for a; do last=\"$a\"; done\nprintf '%0200d' 0 > \"${last%.ogg}.wav\"") + failsAfter
        << QStringList{"Errore durante la conversione del file <T>After.ogg"}
        << "oggdec si è fermato per un errore (tool: the reason)";
    QTest::newRow("create: encoder writes and fails")
        << create << "oggenc.exe" << kEncoder + failsAfter
        << QStringList{"Errore durante la conversione del file After.wav"}
        << "oggenc si è fermato per un errore (tool: the reason)";
    // Our own codec tools (the Windows ones) already speak the user's language.
    QTest::newRow("create: our own encoder writes and fails")
        << create << "oggenc.exe" << kEncoder + "\necho 'oggenc: the reason' >&2\nexit 1"
        << QStringList{"Errore durante la conversione del file After.wav"} << "oggenc: the reason";
    QTest::newRow("convert: splitter writes every part and fails")
        << convert << "oggsplit.exe" << Splitter() + failsAfter
        << QStringList{"Errore durante la creazione file ogg"} << "tool: the reason";
    // Run by crea.bat: the line comes through the command interpreter.
    QTest::newRow("create: pack tool writes and fails")
        << create << "viftool/viftool.exe" << kPackTool + failsAfter
        << QStringList{"Errore durante la creazione del file data61.chk"} << "tool: the reason";
    QTest::newRow("create: pack tool killed")
        << create << "viftool/viftool.exe" << kPackTool + "\necho 'tool: the reason' >&2\nkill -KILL $$"
        << QStringList{"Errore durante la creazione del file data61.chk"} << "tool: the reason";
  }
  // Exit 1 after the stage's own words; the destination and its old pack
  // are left as they were, and the scratch folder is cleared.
  void failures() {
    QFETCH(QStringList, args);
    QFETCH(QString, tool);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(QString, toolLine);
    const QString dest = NewFolder("failed");
    QVERIFY(WriteDest(dest));
    QVERIFY(f_->WriteScript("Data/" + tool, body));

    // The old files may be replaced: only the failure keeps them.
    args.insert(1, "--overwrite");
    const CliResult r = f_->Run(Expand(args, dest));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    const QStringList got = FailureLines(r);
    lines = Expand(lines, dest);
    QCOMPARE(got.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
      const QString want = "parlanda-cli: " + lines[i];
      if (want.endsWith("..."))
        QVERIFY2(got[i].startsWith(want.chopped(3)), qPrintable(got[i]));
      else
        QCOMPARE(got[i], want);
    }
    // The tool's line, as it wrote it, right after the last failure line.
    const QStringList all = r.ErrLines();
    QCOMPARE(all.mid(all.lastIndexOf(got.last()) + 1),
             toolLine.isEmpty() ? QStringList() : QStringList{toolLine});
    QCOMPARE(CliFolder::Snapshot(dest), kOldDest);
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  void infoPassesPackToolThrough_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("complete pack") << 0;
    QTest::newRow("incomplete pack") << 1;
  }
  // The pack tool's own listing and status reach the caller as they are.
  void infoPassesPackToolThrough() {
    const SpeakEnglish english;
    QFETCH(int, status);
    QVERIFY(f_->WriteScript(
        "Data/viftool/viftool.exe",
        "[ \"$1\" = info ] || exit 2\nprintf 'index: 59\\nAfter.ogg %s\\n' \"$2\"\n"
        "[ " +
            QByteArray::number(status) + " = 0 ] || echo 'viftool: short pack' >&2\nexit " +
            QByteArray::number(status)));
    const CliResult r = f_->Run({"info", "packs/data61.chk"});
    QCOMPARE(r.exitCode, status);
    // A complete pack's listing ends with the description beside it (none here).
    QStringList lines{"index: 59", "After.ogg " + Pack()};
    if (status == 0) lines << "description: none";
    QCOMPARE(r.OutLines(), lines);
    QCOMPARE(r.err, status == 0 ? QByteArray() : QByteArray("parlanda-cli: short pack\n"));
  }

  // A second run while one works in the program folder touches nothing.
  void secondRunAtOnce() {
    const QString dest = NewFolder("first");
    const QString dest2 = NewFolder("second");
    QVERIFY(WriteDest(dest2));
    QProcess first;
    StartBlockedCreate(first, dest);
    if (QTest::currentTestFailed()) return;
    const QStringList scratchBefore = f_->ScratchNames();
    QVERIFY(scratchBefore.contains("After.wav"));

    const CliResult second = f_->Run({"create", "--voice", "V", Rec(), dest2});
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(second.err, QByteArray("parlanda-cli: Parlanda è già in esecuzione\n"));
    QCOMPARE(second.out, QByteArray());
    QCOMPARE(f_->ScratchNames(), scratchBefore);
    QCOMPARE(CliFolder::Snapshot(dest2), kOldDest);

    QVERIFY(SignalProcess(first, SIGTERM));
    QVERIFY(!CliFolder::Finish(first).finished);
  }

  void infoWhileAnotherJobRuns_data() {
    QTest::addColumn<QByteArray>("packTool");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("errLines");
    // It reads the pack where it is, so the lock is not in its way.
    QTest::newRow("pack tool") << QByteArray("[ \"$1\" = info ] || exit 2\necho 'index: 59'") << 0
                               << QStringList();
    // The splitter works in the scratch folder, which the other job holds.
    QTest::newRow("splitter") << QByteArray("exit 2") << 1
                              << QStringList{"parlanda-cli: Parlanda is already running"};
  }
  // The listing of a pack while a create works in the same program folder:
  // the create's scratch folder stays as it was.
  void infoWhileAnotherJobRuns() {
    const SpeakEnglish english;
    QFETCH(QByteArray, packTool);
    QFETCH(int, status);
    QFETCH(QStringList, errLines);
    QProcess create;
    StartBlockedCreate(create, NewFolder("busy"));
    if (QTest::currentTestFailed()) return;
    const QStringList scratchBefore = f_->ScratchNames();
    QVERIFY(f_->WriteScript("Data/viftool/viftool.exe", packTool));

    const CliResult r = f_->Run({"info", Pack()});
    QCOMPARE(r.exitCode, status);
    QCOMPARE(r.ErrLines(), errLines);
    const QStringList listed =
        status == 0 ? QStringList{"index: 59", "description: none"} : QStringList();
    QCOMPARE(r.OutLines(), listed);
    QCOMPARE(f_->ScratchNames(), scratchBefore);

    QVERIFY(SignalProcess(create, SIGTERM));
    QVERIFY(!CliFolder::Finish(create).finished);
  }

  void existingFiles_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("there");  // files in DEST before the run
    QTest::addColumn<QString>("linked");     // a name in DEST that is a second name of <R>After.wav
    QTest::addColumn<QString>("line");       // the refusal; empty: the job replaces them
    const QString exists = ": already exists (--overwrite replaces it)";
    const QString read = ": is read by this job and is never replaced";
    const QStringList create{"create", "--voice", "V", "<R>", "<D>"};
    const QStringList convert{"convert", "--device", "go", "<P>", "<D>"};
    const QStringList extract{"extract", "<P>", "<D>"};
    const QStringList wav{"extract", "--wav", "<P>", "<D>"};
    const QStringList pack{"data61.chk"};
    QTest::newRow("create") << create << pack << "" << "<D>data61.chk" + exists;
    QTest::newRow("create, only the vif there")
        << create << QStringList{"data61.vif"} << "" << "<D>data61.vif" + exists;
    QTest::newRow("create --overwrite") << create + QStringList{"--overwrite"}
                                        << QStringList{"data61.chk", "data61.vif"} << "" << "";
    QTest::newRow("convert") << convert << pack << "" << "<D>data61.chk" + exists;
    QTest::newRow("convert --overwrite") << convert + QStringList{"--overwrite"} << pack << "" << "";
    QTest::newRow("extract") << extract << QStringList{"Yards.ogg"} << "" << "<D>Yards.ogg" + exists;
    QTest::newRow("extract --overwrite")
        << extract + QStringList{"--overwrite"} << QStringList{"After.ogg", "Yards.ogg"} << "" << "";
    QTest::newRow("extract --wav") << wav << QStringList{"After.ogg", "Notes.wav", "Yards.wav"}
                                   << "" << "<D>Yards.wav" + exists;
    QTest::newRow("extract --wav --overwrite")
        << wav + QStringList{"--overwrite"} << QStringList{"Yards.wav"} << "" << "";
    // A job never replaces what it reads, --overwrite or not.
    QTest::newRow("convert onto its pack")
        << QStringList{"convert", "--overwrite", "--device", "go", "<D>data61.chk", "<D>"} << pack
        << "" << "<D>data61.chk" + read;
    QTest::newRow("extract onto its pack")
        << QStringList{"extract", "--overwrite", "<D>After.ogg", "<D>"} << QStringList{"After.ogg"}
        << "" << "<D>After.ogg" + read;
    QTest::newRow("extract --wav onto its pack")
        << QStringList{"extract", "--wav", "--overwrite", "<D>After.wav", "<D>"}
        << QStringList{"After.wav"} << "" << "<D>After.wav" + read;
    QTest::newRow("create onto a recording")
        << create + QStringList{"--overwrite"} << QStringList() << "data61.vif"
        << "<D>data61.vif" + read;
  }
  // Without --overwrite a job refuses, before it writes anything, a DEST
  // that holds one of its files; a file the job reads is never replaced.
  void existingFiles() {
    const SpeakEnglish english;
    QFETCH(QStringList, args);
    QFETCH(QStringList, there);
    QFETCH(QString, linked);
    QFETCH(QString, line);
    const QString dest = NewFolder("existing");
    for (const QString& name : there)
      QVERIFY(CliFolder::WriteFile(dest + name, "old " + name.toUtf8()));
    if (!linked.isEmpty()) QVERIFY(::link(QFile::encodeName(Rec() + QWav(1)), QFile::encodeName(dest + linked)) == 0);
    const QMap<QString, QByteArray> before = CliFolder::Snapshot(dest);
    const QByteArray recording = CliFolder::ReadFile(Rec() + QWav(1));

    const CliResult r = f_->Run(Expand(args, dest));
    if (line.isEmpty()) {
      QVERIFY2(r.exitCode == 0, Describe(r).constData());
      for (const QString& name : there)
        QVERIFY2(CliFolder::ReadFile(dest + name) != "old " + name.toUtf8(), qPrintable(name));
    } else {
      QCOMPARE(r.exitCode, 1);
      QCOMPARE(r.ErrLines(), QStringList{"parlanda-cli: " + Expand(line, dest)});
      QCOMPARE(r.out, QByteArray());
      QCOMPARE(CliFolder::Snapshot(dest), before);
    }
    QCOMPARE(CliFolder::ReadFile(Rec() + QWav(1)), recording);
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // A delivery stages its files under names of its own: a file in DEST with
  // the hidden name of an earlier version's staged pack stays as it was.
  void deliveryStagesUnderItsOwnNames() {
    const QString dest = NewFolder("staged");
    QVERIFY(CliFolder::WriteFile(dest + ".data61.chk.new", "someone's"));
    QVERIFY(CliFolder::WriteFile(dest + ".data61.vif.new", "someone else's"));
    const CliResult r = f_->Run({"create", "--voice", "V", Rec(), dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(CliFolder::Names(dest),
             (QStringList{".data61.chk.new", ".data61.vif.new", "data61.chk", "data61.vif"}));
    QCOMPARE(CliFolder::ReadFile(dest + ".data61.chk.new"), QByteArray("someone's"));
    QCOMPARE(CliFolder::ReadFile(dest + ".data61.vif.new"), QByteArray("someone else's"));
    QVERIFY(CliFolder::ReadFile(dest + "data61.chk").startsWith("pack 61 V\n"));
    // A new pack has the permissions of any new file, not those of a private temporary.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(dest + "data61.chk").constData(), &made), 0);
    QCOMPARE(made.st_mode & 0777, 0666 & ~mask);
  }

  void scratchNotAFolder_data() {
    QTest::addColumn<bool>("link");
    QTest::newRow("link to a folder of the user's") << true;
    QTest::newRow("a file") << false;
  }
  // A Temp that is not a plain folder is removed as itself and made again:
  // the folder a link names keeps everything in it.
  void scratchNotAFolder() {
    QFETCH(bool, link);
    const QString mine = NewFolder("mine");
    QVERIFY(CliFolder::WriteFile(mine + "letter.txt", "keep me"));
    QVERIFY(CliFolder::WriteFile(mine + "photos/a.jpg", "and me"));
    QFile::remove(f_->app() + "Temp");  // a link or a file left by another row
    QDir(f_->scratch()).removeRecursively();
    if (link)
      QVERIFY(QFile::link(mine.chopped(1), f_->app() + "Temp"));
    else
      QVERIFY(CliFolder::WriteFile(f_->app() + "Temp", "a file"));

    const CliResult r = f_->Run({"create", "--voice", "V", Rec(), NewFolder("made")});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(CliFolder::Names(mine), (QStringList{"letter.txt", "photos"}));
    QCOMPARE(CliFolder::ReadFile(mine + "letter.txt"), QByteArray("keep me"));
    QCOMPARE(CliFolder::ReadFile(mine + "photos/a.jpg"), QByteArray("and me"));
    QVERIFY(!QFileInfo(f_->app() + "Temp").isSymLink());
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  void unreadableRecording_data() {
    QTest::addColumn<bool>("socket");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("no read permission") << false << QStringList();
    QTest::newRow("a socket") << true << QStringList();
    QTest::newRow("a socket, --trim") << true << QStringList{"--trim"};
  }
  // A recording that cannot be read is named in the failure line.
  void unreadableRecording() {
    const SpeakEnglish english;
    QFETCH(bool, socket);
    QFETCH(QStringList, options);
    if (!socket && ::geteuid() == 0) QSKIP("root reads a file without read permission");
    const QString recordings = NewFolder("unreadable");
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(QFile::copy(Rec() + QWav(k), recordings + QWav(k)));
    const QString bad = recordings + QWav(1);
    QString reason = "the device is not available";
    if (socket) {
      QVERIFY(QFile::remove(bad));
      QVERIFY(MakeSocket(bad));
    } else {
      QVERIFY(QFile::setPermissions(bad, QFileDevice::Permissions()));
      reason = "access denied";
    }
    const CliResult r =
        f_->Run(QStringList{"create", "--voice", "V"} + options + QStringList{recordings, NewFolder("made")});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.ErrLines(), QStringList{"parlanda-cli: " + bad + ": " + reason});
  }

  void stoppedBySignal_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  // A signal during the encoding stops the encoder and the job, clears the
  // scratch folder and leaves the destination as it was; then the program
  // ends by that same signal, so that a shell loop stops too. The next run
  // works.
  void stoppedBySignal() {
    QFETCH(int, sig);
    const QString dest = NewFolder("stopped");
    QVERIFY(WriteDest(dest));
    QProcess p;
    StartBlockedCreate(p, dest);
    if (QTest::currentTestFailed()) return;

    QVERIFY(SignalProcess(p, sig));
    const CliResult r = CliFolder::Finish(p, 60000);
    QVERIFY2(!r.finished, Describe(r).constData());
    QCOMPARE(r.exitCode, sig);  // for a process that a signal ended, QProcess gives its number
    QCOMPARE(FailureLines(r), QStringList());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(CliFolder::Snapshot(dest), kOldDest);
    QCOMPARE(f_->ScratchNames(), QStringList());
    const QList<qint64> pids = EncoderPids();
    QVERIFY(!pids.isEmpty());
    for (qint64 pid : pids) {
      QVERIFY2(ProcessGone(pid), qPrintable(QString("encoder %1 still there").arg(pid)));
      if (!ProcessGone(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    QVERIFY(WorkingTools());
    QCOMPARE(f_->Run({"--quiet", "create", "--overwrite", "--voice", "V", Rec(), dest}).exitCode, 0);
    QVERIFY(CliFolder::ReadFile(dest + "data61.chk").startsWith("pack 61 V\n"));
  }

  // Started with SIGHUP and SIGINT ignored (under nohup, in the background
  // of a script), the program and every tool it starts, through crea.bat
  // too, keep them ignored: a hang-up of the whole process group, sent here
  // by the tools themselves, stops nothing.
  void ignoredSignalsStayIgnored() {
    const QByteArray hangUp = "kill -HUP 0\nkill -INT 0\n";
    QVERIFY(f_->WriteScript("Data/oggenc.exe", hangUp + kEncoder));
    QVERIFY(f_->WriteScript("Data/viftool/viftool.exe", hangUp + kPackTool));
    const QString dest = NewFolder("hang-up");
    QProcess p;
    p.setProcessEnvironment(CliFolder::Environment());
    p.setWorkingDirectory(f_->app());
    // A process group of its own, so that the test and ctest get nothing.
    p.start("setsid", {"-w", "/bin/sh", "-c", "trap '' HUP INT; exec \"$0\" \"$@\"",
                       f_->program(), "create", "--voice", "V", Rec(), dest});
    const CliResult r = CliFolder::Finish(p);
    QVERIFY2(r.finished && r.exitCode == 0, Describe(r).constData());
    QVERIFY(CliFolder::ReadFile(dest + "data61.chk").startsWith("pack 61 V\n"));
  }

  // The program file loads no Qt library at all, nor ICU or GLib that Qt Core
  // brings (loading them took most of its CPU time at start), and no X,
  // Wayland or GL library.
  void linksNoQtAndNoDisplayLibraries() {
    QProcess ldd;
    ldd.start("ldd", {QStringLiteral(PARLANDA_CLI)});
    QVERIFY(ldd.waitForFinished(60000));
    QCOMPARE(ldd.exitCode(), 0);
    const QString libs = QString::fromUtf8(ldd.readAllStandardOutput());
    QVERIFY2(libs.contains("libc.so"), qPrintable(libs));
    for (const char* name : {"libQt6", "libicu", "libglib", "libX11", "libxcb", "libwayland",
                             "libGL", "libEGL", "libxkbcommon"})
      QVERIFY2(!libs.contains(name), qPrintable(QString(name) + " in\n" + libs));
  }
};

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
