// Pieces the settings dialog's sections are built from, shared by the files
// that build them.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/base/UiSupport.h"

// The navigation texts, which are also the sections' titles.
extern const char *const settingsSectionTitles[6];

namespace settingsrows {

inline QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(uiScale(100));
    return label;
}

// A line of the section: the label (none when empty), then what the caller adds.
inline QHBoxLayout *row(QVBoxLayout *section, const QString &label, QWidget *parent)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(uiScale(10));
    if (!label.isEmpty())
        line->addWidget(rowLabel(label, parent));
    section->addLayout(line);
    return line;
}

} // namespace settingsrows
