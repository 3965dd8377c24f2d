// Where the studio finds its take program, and what its exit status means.
#include "TakeProgram.h"

#include <QCoreApplication>

namespace {
QString g_takeProgram;
}

QString TakeProgramReason(int status) {
  switch (status) {
    case kTakeNoMicrophone: return QStringLiteral("il microfono non c'è più.");
    case kTakeOpenFailed: return QStringLiteral("il microfono non si può aprire.");
    case kTakeReadFailed: return QStringLiteral("errore di lettura dal microfono.");
    default: return QStringLiteral("il sistema audio non risponde.");
  }
}

void SetTakeProgram(const QString& path) { g_takeProgram = path; }

QString TakeProgram() {
  return g_takeProgram.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/parlanda-rec")
                                 : g_takeProgram;
}
