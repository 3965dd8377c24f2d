// A throw-away program folder for running stages: Data/ with real or fake
// tools, Temp/ as the scratch folder, and AppFolder pointed at it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "PromptTable.h"
#include "Workspace.h"
#include "TestFiles.h"

inline QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

class ProgramFolder {
 public:
  // `nameTemplate` must end in XXXXXX; blanks in it test the quoting of paths.
  explicit ProgramFolder(const QString& nameTemplate = "parlanda pipe XXXXXX")
      : dir_(QDir::tempPath() + "/" + nameTemplate) {
    if (!dir_.isValid()) return;
    QDir(dir_.path()).mkpath("Data/viftool");
    SetAppFolder(dir_.path().toStdString() + "/");
  }
  ~ProgramFolder() { SetAppFolder(""); }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString app() const { return dir_.path() + "/"; }
  QString data() const { return app() + "Data/"; }
  QString scratch() const { return app() + "Temp/"; }

  void makeScratch() const { QDir().mkpath(scratch()); }

  // Writes a /bin/sh script with execute permission at `relPath` below the program folder.
  bool writeScript(const QString& relPath, const QByteArray& body) const {
    return writeFile(app() + relPath, "#!/bin/sh\n" + body + "\n", true);
  }
  bool linkTool(const QString& relPath, const QString& target) const {
    QFile::remove(app() + relPath);
    return QFile::link(target, app() + relPath);
  }

  static bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    return WriteTestFile(path, bytes, executable);
  }
  static QByteArray readFile(const QString& path) { return ReadTestFile(path); }

  // Names of everything in the scratch folder, sorted; empty when it is no folder.
  QStringList scratchFiles() const {
    QDir d(scratch());
    if (!QFileInfo(scratch()).isDir()) return {};
    return Sorted(d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                              QDir::NoSort));
  }

  // Text with every "<T>" replaced by the scratch folder and "<A>" by the program folder.
  QString expand(QString text) const {
    return text.replace("<T>", scratch()).replace("<A>", app());
  }
  QStringList expand(QStringList texts) const {
    for (QString& t : texts) t = expand(t);
    return texts;
  }

 private:
  QTemporaryDir dir_;
};

// Helpers for expected file lists.
inline QString QOgg(int k) { return QString::fromStdString(OggName(k)); }
inline QString QWav(int k) { return QString::fromStdString(WavName(k)); }
inline QStringList OggNames(int from, int to) {
  QStringList out;
  for (int k = from; k <= to; ++k) out << QOgg(k);
  return out;
}
inline QStringList WavNames(int from, int to) {
  QStringList out;
  for (int k = from; k <= to; ++k) out << QWav(k);
  return out;
}
inline QStringList ToQ(const std::vector<std::string>& texts) {
  QStringList out;
  for (const auto& t : texts) out << QString::fromStdString(t);
  return out;
}
