// Qt's texts in the interface's language.
#include "QtText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

#include "Catalogue.h"

namespace {

// Qt 6 asks for the file dialog's "Folder" in the context of the icon
// provider, where Qt's Italian catalogue does not have it yet; it has it in
// the file dialog's own context, and this translator looks there.
class MovedContexts final : public QTranslator {
 public:
  MovedContexts(const QTranslator& qt, QObject* parent) : QTranslator(parent), qt_(qt) {}
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    if (context == nullptr || std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
    return qt_.translate("QFileDialog", source, disambiguation, n);
  }

 private:
  const QTranslator& qt_;
};

}  // namespace

QString QTr(const char* italian) { return QString::fromUtf8(Tr(italian)); }

bool InstallQtCatalogue(QCoreApplication& app) {
  // What Qt words through the locale (the kinds of files in the file
  // dialog, the names of days and months) in the same language, in the
  // user's own country where the two go together.
  const QLocale::Language language =
      CurrentUiLanguage() == UiLanguage::Italian ? QLocale::Italian : QLocale::English;
  if (QLocale::system().language() != language) QLocale::setDefault(QLocale(language, QLocale::system().territory()));
  if (CurrentUiLanguage() != UiLanguage::Italian) return true;
  // Owned by the application, which keeps them installed for its whole life.
  auto* qt = new QTranslator(&app);
  if (!qt->load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  QCoreApplication::installTranslator(qt);
  QCoreApplication::installTranslator(new MovedContexts(*qt, &app));
  return true;
}
