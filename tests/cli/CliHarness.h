// A throw-away program folder holding a copy of parlanda-cli (a copy, not a
// link: the program takes the folder of its own file as its program folder),
// the command interpreter, and Data/ with real or fake tools; and a runner
// that starts the copy as a process without any display in its environment.
#pragma once

#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "PromptTable.h"

inline QString QOgg(int k) { return QString::fromStdString(OggName(k)); }
inline QString QWav(int k) { return QString::fromStdString(WavName(k)); }
inline QString QNumbered(int k) { return QString::fromStdString(NumberedName(k)); }

struct CliResult {
  bool finished = false;  // the process ended by itself (not by a signal)
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  QStringList ErrLines() const { return Lines(err); }
  QStringList OutLines() const { return Lines(out); }
  static QStringList Lines(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
};

// The exit code and both outputs, for a failure message.
inline QByteArray Describe(const CliResult& r) {
  return QString("exit %1%2\n--- stdout\n%3--- stderr\n%4")
      .arg(r.exitCode)
      .arg(r.finished ? "" : " (did not end normally)")
      .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err))
      .toUtf8();
}

class CliFolder;

// While it lives, the runs of the program read English (CliFolder::English).
struct SpeakEnglish {
  SpeakEnglish();
  ~SpeakEnglish();
  SpeakEnglish(const SpeakEnglish&) = delete;
  SpeakEnglish& operator=(const SpeakEnglish&) = delete;
};

class CliFolder {
 public:
  // The blank in the name tests the quoting of paths.
  explicit CliFolder(const QString& nameTemplate = "parlanda cli XXXXXX")
      : dir_(QDir::tempPath() + "/" + nameTemplate) {
    if (!dir_.isValid()) return;
    QDir(dir_.path()).mkpath("Data/viftool");
    valid_ =
        LinkCatalogues() && QFile::copy(PARLANDA_CLI, program()) &&
        QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
        QFile::link(PARLANDA_CMD, app() + "parlanda-cmd");
  }
  CliFolder(const CliFolder&) = delete;
  CliFolder& operator=(const CliFolder&) = delete;

  bool isValid() const { return valid_; }
  QString app() const { return dir_.path() + "/"; }
  QString program() const { return app() + "parlanda-cli"; }
  QString scratch() const { return app() + "Temp/"; }

  // Links the built tools into Data/.
  bool LinkRealTools() const {
    for (const char* tool : {"oggenc.exe", "oggdec.exe", "oggsplit.exe", "viftool/viftool.exe"}) {
      QFile::remove(app() + "Data/" + tool);
      if (!QFile::link(QStringLiteral(PARLANDA_DIST_DIR "/Data/") + tool, app() + "Data/" + tool))
        return false;
    }
    return true;
  }
  // Links the built catalogues into the program folder, so that the program
  // speaks the language its environment asks for.
  bool LinkCatalogues() const {
    return QFile::link(QStringLiteral(PARLANDA_DIST_DIR "/locale"), app() + "locale");
  }
  // A /bin/sh script at `relPath` below the program folder; an empty body removes the file.
  bool WriteScript(const QString& relPath, const QByteArray& body) const {
    QFile::remove(app() + relPath);
    return body.isEmpty() || WriteFile(app() + relPath, "#!/bin/sh\n" + body + "\n", true);
  }

  // The language the program is run in (see Environment); Italian unless a
  // test asks for English.
  static bool& English() {
    static bool english = false;
    return english;
  }
  // The environment of a run: the test's own, without any display, and with
  // the locale of the language the test reads (English or Italian) whatever
  // the machine's own.
  static QProcessEnvironment Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_MESSAGES"})
      env.remove(name);
    env.insert("LC_ALL", English() ? "en_GB.UTF-8" : "C.UTF-8");
    return env;
  }

  // Starts the program with `args` in `workDir` (the program folder when empty).
  void Start(QProcess& p, const QStringList& args, const QString& workDir = QString(),
             const QProcessEnvironment& env = Environment()) const {
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir.isEmpty() ? app() : workDir);
    p.start(program(), args);
  }
  static CliResult Finish(QProcess& p, int timeoutMs = 300000) {
    CliResult r;
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
  }
  CliResult Run(const QStringList& args, const QString& workDir = QString(),
                const QProcessEnvironment& env = Environment()) const {
    QProcess p;
    Start(p, args, workDir, env);
    return Finish(p);
  }

  static bool WriteFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    return WriteTestFile(path, bytes, executable);
  }
  static QByteArray ReadFile(const QString& path) { return ReadTestFile(path); }
  // Every name in `folder` (hidden ones too) with its content, to compare before and after.
  static QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QStringList names = QDir(folder).entryList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    for (const QString& name : names) files.insert(name, ReadFile(folder + "/" + name));
    return files;
  }
  // Every name in `folder`, sorted; empty when there is no such folder.
  static QStringList Names(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                               QDir::System | QDir::Hidden);
    names.sort();
    return names;
  }
  QStringList ScratchNames() const { return Names(scratch()); }

 private:
  QTemporaryDir dir_;
  bool valid_ = false;
};

inline SpeakEnglish::SpeakEnglish() { CliFolder::English() = true; }
inline SpeakEnglish::~SpeakEnglish() { CliFolder::English() = false; }
