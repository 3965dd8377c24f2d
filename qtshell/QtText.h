// The catalogue from Qt code: the user text of an Italian msgid as a QString,
// and Qt's own texts (dialog buttons, file dialogs) in the same language.
#pragma once

#include <QString>

class QCoreApplication;

// The user text for the Italian text `italian`, from the program's catalogue.
QString QTr(const char* italian);

// Loads Qt's own catalogue for the interface's language (none is needed for
// English, Qt's own language) into `app`, and makes that language the
// default locale's. False when the Italian catalogue cannot be found; Qt's
// texts then stay English.
bool InstallQtCatalogue(QCoreApplication& app);
