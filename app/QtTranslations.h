// Qt's own texts (file dialogs, standard buttons, context menus) in Chinese,
// as the rest of the interface: Qt's translations of its modules, from the
// system's translations folder (Debian's qttranslations5-l10n).
#pragma once

class QCoreApplication;

// Installs them on `app`; false (with a log line) when none is found.
bool installQtTranslations(QCoreApplication *app);
