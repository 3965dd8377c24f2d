// Where the studio finds its take program, and what its exit status means.
#include "TakeProgram.h"

#include <QCoreApplication>

#include "QtText.h"

namespace {
// Turns the take program's exit status into words for the user and holds that program's path,
// which stays empty until SetTakeProgram fills it and is read anew at each call of TakeProgram.
QString g_takeProgram;
}

QString TakeProgramReason(int status) {
  switch (status) {
    case kTakeNoMicrophone: return QTr("il microfono non c'è più.");
    case kTakeOpenFailed: return QTr("il microfono non si può aprire.");
    case kTakeReadFailed: return QTr("errore di lettura dal microfono.");
    // Covers kTakeServerGone and also each status not listed above.
    default: return QTr("il sistema audio non risponde.");
  }
}

void SetTakeProgram(const QString& path) { g_takeProgram = path; }

QString TakeProgram() {
  return g_takeProgram.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/parlanda-rec")
                                 : g_takeProgram;
}
