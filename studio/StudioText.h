// What the studio's units share: its captions, its table's columns, and the
// conversions between Qt's strings and the routines' byte paths.
#pragma once

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QString>
#include <cmath>
#include <string>

inline constexpr char kStudioTitle[] = "Studio di registrazione";
inline constexpr char kNoMicrophone[] = "Nessun microfono trovato";
inline constexpr char kSaveFailed[] = "Impossibile salvare la registrazione: ";
inline constexpr char kReplacedState[] = "sostituita";

enum StudioColumn { kNumber, kName, kPhrase, kDuration, kPeak, kLoudness, kState, kColumns };

inline QString Path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
inline std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

inline QString Decimal(double value, int decimals) {
  return QLocale(QLocale::Italian).toString(value, 'f', decimals);
}

inline QString Level(double db, const char* unit) {
  return (std::isfinite(db) ? Decimal(db, 1) : QStringLiteral("-inf")) + QLatin1Char(' ') + QLatin1String(unit);
}

inline QSettings StudioSettings() { return QSettings(QStringLiteral("Parlanda"), QStringLiteral("studio")); }
