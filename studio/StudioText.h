// What the studio's units share: its captions, its table's columns, and the
// conversions between Qt's strings and the routines' byte paths.
#pragma once

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "Catalogue.h"
#include "QtText.h"
#include "VoiceLanguage.h"

// Italian texts, shown through QTr().
inline constexpr char kStudioTitle[] = N_("Studio di registrazione");
inline constexpr char kNoMicrophone[] = N_("Nessun microfono trovato");
inline constexpr char kReplacedState[] = N_("sostituita");

enum StudioColumn { kNumber, kName, kPhrase, kDuration, kPeak, kLoudness, kState, kColumns };

inline QString Path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
inline std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A number as the interface's language writes it (a decimal comma in Italian).
inline QString Decimal(double value, int decimals) {
  const QLocale locale(CurrentUiLanguage() == UiLanguage::Italian ? QLocale::Italian : QLocale::English);
  return locale.toString(value, 'f', decimals);
}

// A level in `unit`; a take without any sound has none to give.
inline QString Level(double db, const char* unit) {
  return std::isfinite(db) ? Decimal(db, 1) + QLatin1Char(' ') + QLatin1String(unit) : QTr("nessun suono");
}

inline QSettings StudioSettings() { return QSettings(QStringLiteral("Parlanda"), QStringLiteral("studio")); }

inline QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The voice language a recordings folder without a choice of its own starts
// with: the interface's language, English in the measure of the user's locale.
inline VoiceLanguage DefaultVoiceLanguage() {
  if (CurrentUiLanguage() == UiLanguage::Italian) return VoiceLanguage::Italian;
  return QLocale::system().measurementSystem() == QLocale::MetricSystem ? VoiceLanguage::EnglishMetres
                                                                       : VoiceLanguage::EnglishYards;
}

// The setting that remembers the voice language of the recordings folder
// `folder`: one key per folder, its path encoded so that its separators do
// not open settings groups.
inline QString VoiceLanguageKey(const std::string& folder) {
  return QStringLiteral("voiceLanguage/") + QString::fromLatin1(QUrl::toPercentEncoding(Path(folder)));
}

// The language's place in the "Lingua della voce" list.
inline int VoiceLanguageIndex(VoiceLanguage language) {
  return static_cast<int>(std::find(kVoiceLanguages.begin(), kVoiceLanguages.end(), language) -
                          kVoiceLanguages.begin());
}
