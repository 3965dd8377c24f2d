// Choosing the program folder for this user, and the one-at-a-time lock.
#include "ProgramSession.h"

#include <cerrno>
#include <string>

#include "Catalogue.h"
#include "Files.h"
#include "Folders.h"
#include "ProgramFile.h"
#include "Runner.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace {

// Makes `link` lead to `target`; a real file or folder of that name is left alone.
bool EnsureLink(const std::string& link, const std::string& target, std::string& error) {
  bool replaced = false;
  if (sys::EnsureLink(link, target, replaced)) return true;
  error = Fill(replaced ? Tr("Impossibile aggiornare il collegamento \"%1\": %2")
                        : Tr("Impossibile creare il collegamento \"%1\": %2"),
               {link, SystemReason(errno)});
  return false;
}

}  // namespace

bool FolderWritable(const std::string& folder) { return sys::MayWriteIn(folder); }

bool PackagedFolder(const std::string& folder) {
  return sys::StatusOf(folder + kPackageMarker, true).exists;
}

std::string PerUserProgramFolder() { return sys::PerUserFolder(); }

bool PreparePerUserFolder(const std::string& perUser, const std::string& installed,
                          std::string& error) {
  if (!EnsureFolder(perUser)) {
    error = Fill(Tr("Impossibile creare la cartella \"%1\": %2"), {perUser, SystemReason(errno)});
    return false;
  }
  // The catalogues too: the tools a job copies into the scratch folder find
  // them beside it, in the program folder.
  return EnsureLink(perUser + "Data", installed + "Data", error) &&
         EnsureLink(perUser + "Guida.pdf", installed + "Guida.pdf", error) &&
         EnsureLink(perUser + "locale", installed + "locale", error) &&
         EnsureLink(perUser + "Guide.pdf", installed + "Guide.pdf", error);
}

bool SettleProgramFolder(const std::string& installed, std::string& error) {
  if (!PackagedFolder(installed) && FolderWritable(installed)) {
    SetAppFolder(installed);
    return true;
  }
  const std::string perUser = PerUserProgramFolder();
  if (sys::kPerUserLinks) {
    if (!PreparePerUserFolder(perUser, installed, error)) return false;
    SetAppFolder(perUser);
  } else {
    // Only the scratch folder, the scripts and the lock live in the per-user
    // folder; the tools and the catalogues stay where they were installed.
    if (!EnsureFolder(perUser)) {
      error = Fill(Tr("Impossibile creare la cartella \"%1\": %2"), {perUser, SystemReason(errno)});
      return false;
    }
    SetAppFolder(perUser);
    SetDataFolder(installed + "Data/");
    // A tool copied into the scratch folder finds the catalogues by this.
    sys::SetInheritedVariable(kInstalledFolderVariable, installed);
  }
  SetCommandInterpreter(installed + sys::ProgramFileName("parlanda-cmd"));
  return true;
}

std::string ProgramLockPath(const std::string& programFolder) {
  return programFolder + "parlanda.lock";
}

std::string LockFileError(const std::string& path, int error) {
  if (error != 0) return Fill(Tr("Impossibile creare il file \"%1\": %2"), {path, SystemReason(error)});
  return Fill(Tr("Impossibile creare il file \"%1\""), {path});
}

ProgramLock::ProgramLock(const std::string& programFolder)
    : path_(ProgramLockPath(programFolder)) {}

ProgramLock::~ProgramLock() = default;

ProgramLock::Result ProgramLock::Take() {
  int error = 0;
  switch (lock_.Take(path_, error)) {
    case sys::FileLock::Result::Taken:
      return Result::Taken;
    case sys::FileLock::Result::HeldElsewhere:
      return Result::HeldElsewhere;
    case sys::FileLock::Result::Failed:
      break;
  }
  error_ = LockFileError(path_, error);
  return Result::Failed;
}
