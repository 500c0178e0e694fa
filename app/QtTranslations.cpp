/*
 * Loads Qt's own Chinese catalogues for qtbase and qtmultimedia from Qt's translations folder.
 * Each one found is installed on app, which owns it, and a catalogue that fails to load is
 * deleted. Returns whether any loaded.
 */
#include "app/QtTranslations.h"

#include "logger/Logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtTranslations(QCoreApplication *app)
{
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    bool any = false;
    for (const char *module : { "qtbase", "qtmultimedia" }) {
        auto *translator = new QTranslator(app);
        if (translator->load(chinese, QLatin1String(module), QStringLiteral("_"), folder)) {
            app->installTranslator(translator);
            any = true;
        } else {
            delete translator;
        }
    }
    if (!any)
        LOG_WARNING() << "Qt translations not found in" << folder << "(package qttranslations5-l10n)";
    return any;
}
