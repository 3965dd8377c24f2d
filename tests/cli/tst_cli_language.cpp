// parlanda-cli speaks one language at a time: under each locale, the lines
// of a failed create, a refused send, a check of a set with problems, the
// help, and what the pack tool says of a damaged pack or a replace and a
// send find in a bad description, are all Italian or all English, never a
// word of the other language.
#include <QRegularExpression>
#include <QScopeGuard>
#include <unistd.h>
#include <QTest>

#include "CliHarness.h"
#include "PackReader.h"

namespace {

enum class Speaks { Italian, English };

// Words that only the other language uses, looked for as whole words.
// (The problems' codes of check --json, "missing" among them, are named in
// both help texts, so they are not looked for.)
const QStringList kEnglishWords = {"the",     "and",   "of",    "is",       "not",     "with",
                                   "problem", "problems", "recording", "recordings", "folder", "pack",
                                   "cannot",  "already", "Usage", "sent",     "voice",   "checked",
                                   // the C library's and the encoder's own words
                                   "such",    "directory", "Read-only", "system", "Cannot", "ERROR",
                                   "input", "female", "male"};
const QStringList kItalianWords = {"il",        "la",      "di",     "che",       "non",        "una",
                                   "della",     "cartella", "registrazioni", "mancante", "problemi",
                                   "messaggi",  "Uso",     "manca",  "pacchetto", "navigatore", "nessun",
                                   "controllate", "è",     "della",  "con"};
// Words of a third language, which no run may show: the C library's German
// reasons, there when the system has its translations (libc-l10n).
const QStringList kGermanWords = {"Datei", "Verzeichnis", "nicht", "gefunden", "Dateisystem", "nur", "lesbar"};

// The words of `banned` found in `text`, each once.
QStringList Found(const QString& text, const QStringList& banned) {
  QStringList found;
  for (const QString& word : banned) {
    const QRegularExpression whole("(?<![\\w-])" + QRegularExpression::escape(word) + "(?![\\w-])",
                                   QRegularExpression::UseUnicodePropertiesOption);
    if (whole.match(text).hasMatch()) found << word;
  }
  return found;
}

QProcessEnvironment Locale(const QMap<QString, QString>& values) {
  QProcessEnvironment env = CliFolder::Environment();
  for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"}) env.remove(name);
  for (auto it = values.begin(); it != values.end(); ++it) env.insert(it.key(), it.value());
  return env;
}

}  // namespace

// Stand-ins for the encoder and the pack tool that make a pack at once.
const QByteArray kEncoder = "for a; do last=\"$a\"; done\nprintf '%0200d' 0 > \"${last%.wav}.ogg\"";
const QByteArray kPackTool = "printf 'pack %s %s\\n%0200d' \"$2\" \"$3\" 0 > \"data$2.chk\"\n"
                             "printf '%s\\r\\n%s\\r\\n' \"$3\" \"$2\" > \"$4\"";

Q_DECLARE_METATYPE(Speaks)
Q_DECLARE_METATYPE(QProcessEnvironment)

class TestCliLanguage : public QObject {
  Q_OBJECT
  // A pack made by the real tools, with its description, and a recording.
  std::unique_ptr<CliFolder> maker_;

 private slots:
  void initTestCase();
  void cleanupTestCase() { maker_.reset(); }
  void oneLanguage_data();
  void oneLanguage();
};

void TestCliLanguage::initTestCase() {
  maker_ = std::make_unique<CliFolder>();
  QVERIFY(maker_->isValid());
  QVERIFY(maker_->LinkRealTools());
  const QString rec = maker_->app() + "rec/";
  QVERIFY(QDir().mkpath(rec));
  for (int k = 1; k <= kPromptCount; ++k)
    QVERIFY(CliFolder::WriteFile(rec + QNumbered(k), MakeWav(22050, 1, 22050 / 5, 200 + 10 * k)));
  QVERIFY(QDir().mkpath(maker_->app() + "pack"));
  const CliResult r = maker_->Run({"create", "--voice", "Prova", "rec", "pack"});
  QVERIFY2(r.exitCode == 0, Describe(r));
  QVERIFY(CliFolder::WriteFile(maker_->app() + "new.wav", MakeWav(22050, 1, 22050 / 2, 440)));
}

void TestCliLanguage::oneLanguage_data() {
  QTest::addColumn<QProcessEnvironment>("env");
  QTest::addColumn<Speaks>("speaks");
  QTest::newRow("LANG=it_IT.UTF-8") << Locale({{"LANG", "it_IT.UTF-8"}}) << Speaks::Italian;
  QTest::newRow("LANG=C") << Locale({{"LANG", "C"}}) << Speaks::Italian;
  QTest::newRow("unset") << Locale({}) << Speaks::Italian;
  QTest::newRow("LANG=en_GB.UTF-8") << Locale({{"LANG", "en_GB.UTF-8"}}) << Speaks::English;
  QTest::newRow("LANG=de_DE.UTF-8") << Locale({{"LANG", "de_DE.UTF-8"}}) << Speaks::English;
  QTest::newRow("LANGUAGE=en:it, LANG=it_IT.UTF-8")
      << Locale({{"LANGUAGE", "en:it"}, {"LANG", "it_IT.UTF-8"}}) << Speaks::English;
}

void TestCliLanguage::oneLanguage() {
  QFETCH(QProcessEnvironment, env);
  QFETCH(Speaks, speaks);
  CliFolder cli;
  QVERIFY(cli.isValid());
  QTemporaryDir work;
  QVERIFY(work.isValid());
  const QString root = work.path() + "/";

  // Three recordings of a set: one that is no sound file, one too short, one fine.
  QVERIFY(QDir().mkpath(root + "rec"));
  QVERIFY(CliFolder::WriteFile(root + "rec/" + QNumbered(1), QByteArray(400, 'x')));
  QVERIFY(QDir().mkpath(root + "dest"));
  // A pack with no description beside it, and a device to send it to.
  QVERIFY(CliFolder::WriteFile(root + "data61.chk", QByteArray(4096, '\0')));
  QVERIFY(QDir().mkpath(root + "device/voices"));
  // The pack tool's own lines: a pack cut short, a pack whose description
  // is no description (for a send and for a relabelling replace).
  QVERIFY(cli.LinkRealTools());
  const QByteArray pack = CliFolder::ReadFile(maker_->app() + "pack/data61.chk");
  QVERIFY(pack.size() > 1000);
  QVERIFY(QDir().mkpath(root + "cut"));
  QVERIFY(CliFolder::WriteFile(root + "cut/data62.chk", pack.chopped(200)));
  QVERIFY(QDir().mkpath(root + "badvif"));
  QVERIFY(CliFolder::WriteFile(root + "badvif/data63.chk", pack));
  QVERIFY(CliFolder::WriteFile(root + "badvif/data63.vif", "only\n1\n"));
  QVERIFY(QDir().mkpath(root + "out"));

  // An encoder that fails as Debian's does on an input that is not there:
  // its reason is the C library's, in the language of its environment.
  const QString absent = root + "absent.wav";
  QVERIFY(QDir().mkpath(root + "set"));
  for (int k = 1; k <= kPromptCount; ++k) QVERIFY(CliFolder::WriteFile(root + "set/" + QWav(k), QByteArray(400, 'x')));
  QVERIFY(cli.WriteScript("Data/oggenc.exe", "exec '" PARLANDA_DIST_DIR "/Data/oggenc.exe' '" + absent.toUtf8() + "'"));

  struct Run {
    const char* what;
    QStringList args;
    int exitCode;
    bool ownLines = true;  // every line on standard error is parlanda-cli's own
    bool toolLine = false;  // the last error line is the tool's, told in our words
  };
  const QList<Run> runs = {
      {"failed create", {"create", "--voice", "Anna", root + "rec", root + "dest"}, 1},
      {"create usage error", {"create", root + "rec", root + "dest"}, 2},
      {"refused send", {"send", root + "data61.chk", root + "device"}, 1},
      {"send usage error", {"send", "--chk", "x", root + "data61.chk", root + "device"}, 2},
      {"check with problems", {"check", root + "rec"}, 1},
      {"check usage error", {"check", "--bogus"}, 2},
      {"help", {"--help"}, 0},
      {"check help", {"check", "--help"}, 0},
      {"send help", {"send", "--help"}, 0},
      {"voices help", {"voices", "--help"}, 0},
      {"replace help", {"replace", "--help"}, 0},
      {"drive help", {"drive", "--help"}, 0},
      {"info of a damaged pack", {"info", root + "cut/data62.chk"}, 1},
      // Its steps are on standard error too.
      {"send", {"send", maker_->app() + "pack/data61.chk", root + "device"}, 0, false},
      // The voice just sent, its gender included.
      {"voices", {"voices", root + "device"}, 0},
      {"send with a bad description", {"send", root + "badvif/data63.chk", root + "device"}, 1},
      {"replace with a bad description",
       {"replace", "--quiet", "--label", "L", root + "badvif/data63.chk", "Arrive", maker_->app() + "new.wav", root + "out"},
       1},
      {"encoder without its input", {"create", "--quiet", "--voice", "Anna", root + "set", root + "dest"}, 1, true, true},
  };
  const QStringList banned = (speaks == Speaks::Italian ? kEnglishWords : kItalianWords) + kGermanWords;
  for (const Run& run : runs) {
    const CliResult r = cli.Run(run.args, root, env);
    QVERIFY2(r.finished && r.exitCode == run.exitCode, run.what + QByteArray(": ") + Describe(r));
    const QString text = QString::fromUtf8(r.out + r.err);
    QVERIFY2(!text.trimmed().isEmpty(), run.what);
    // The paths are the test's own; only the program's words count.
    QString words = text;
    words.replace(root, "/");
    const QStringList found = Found(words, banned);
    QVERIFY2(found.isEmpty(), (run.what + QString(": ") + found.join(", ") + "\n" + text).toUtf8());
    // A failure is one line: the program, the file as it was given, what happened.
    const QStringList lines = r.ErrLines();
    if (run.ownLines)
      for (int i = 0; i < lines.size() - (run.toolLine ? 1 : 0); ++i)
        QVERIFY2(lines[i].startsWith("parlanda-cli: "), (run.what + QString(": ") + lines[i]).toUtf8());
    if (run.toolLine) QVERIFY2(lines.size() == 2 && lines[1].contains(absent), Describe(r));
  }

  // A script that is not there, for the batch-script interpreter.
  QProcess cmd;
  cmd.setProcessEnvironment(env);
  cmd.start(cli.app() + "parlanda-cmd", {root + "missing.bat"});
  QVERIFY(cmd.waitForFinished(30000));
  const QString cmdText = QString::fromUtf8(cmd.readAllStandardError()).replace(root, "/");
  QVERIFY2(cmd.exitCode() != 0 && cmdText.startsWith("parlanda-cmd: /missing.bat: "), cmdText.toUtf8());
  QVERIFY2(Found(cmdText, banned).isEmpty(), cmdText.toUtf8());

  // A destination on a disk mounted read-only (a bind mount, which needs root).
  if (::geteuid() == 0) {
    CliFolder working;
    QVERIFY(working.isValid() && working.WriteScript("Data/oggenc.exe", kEncoder) &&
            working.WriteScript("Data/viftool/viftool.exe", kPackTool));
    QVERIFY(QDir().mkpath(root + "readonly"));
    if (QProcess::execute("mount", {"--bind", "-o", "ro", root + "readonly", root + "readonly"}) == 0) {
      const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {root + "readonly"}); });
      const CliResult r = working.Run({"create", "--quiet", "--voice", "Anna", root + "set", root + "readonly"}, root, env);
      QVERIFY2(r.finished && r.exitCode == 1 && r.err.contains("data61."), Describe(r));
      const QString text = QString::fromUtf8(r.err).replace(root, "/");
      QVERIFY2(Found(text, banned).isEmpty(), text.toUtf8());
      QVERIFY2(text.contains(speaks == Speaks::Italian ? "il disco è in sola lettura" : "the disk is read-only"),
               text.toUtf8());
    } else {
      qWarning("this machine cannot make a read-only bind mount: that case is not run");
    }
  }

  // The same folder by a relative path is named as it was given.
  const CliResult create = cli.Run({"create", "--voice", "Anna", "rec", "dest"}, root, env);
  QCOMPARE(create.ErrLines().value(0).left(QString("parlanda-cli: rec/: ").size()),
           QString("parlanda-cli: rec/: "));
  // The send names the description it misses by the path given.
  const CliResult send = cli.Run({"send", "data61.chk", "device"}, root, env);
  QVERIFY2(send.ErrLines().value(0).startsWith("parlanda-cli: data61.vif: "), Describe(send));
}

QTEST_GUILESS_MAIN(TestCliLanguage)
#include "tst_cli_language.moc"
