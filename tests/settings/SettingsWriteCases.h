// What the settings dialog test drives its controls with, and the table of
// the keys each control writes (one row per control or group of controls).
#pragma once

#include "ui/settings/SettingsDialog.h"

#include <QComboBox>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

namespace settingstest {

using Values = QMap<QString, QVariant>;

template <typename T> T *child(SettingsDialog *dialog, const char *name)
{
    T *found = dialog->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

inline void setIndex(SettingsDialog *dialog, const char *name, int index)
{
    child<QComboBox>(dialog, name)->setCurrentIndex(index);
}

// A real image for the image watermark.
QString markImage();

struct WriteCase
{
    const char *name;
    std::function<void(SettingsDialog *)> action;
    Values expected;
};

// Each control's action and every key it must write (no others).
QVector<WriteCase> writeCases();

} // namespace settingstest
