// Qt's texts in the interface's language.
#include "QtText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "Catalogue.h"

QString QTr(const char* italian) { return QString::fromUtf8(Tr(italian)); }

bool InstallQtCatalogue(QCoreApplication& app) {
  if (CurrentUiLanguage() != UiLanguage::Italian) return true;
  // Owned by the application, which keeps it installed for its whole life.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}
