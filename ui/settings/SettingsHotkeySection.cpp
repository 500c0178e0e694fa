// The hotkey section of the settings dialog: the start/pause, stop and save
// replay combinations, each with the label that says when it is not in force.
#include "ui/settings/SettingsDialog.h"

#include "app/ProjectSettings.h"
#include "platform/desktop/Desktop.h"
#include "ui/RecordWidget.h"
#include "ui/settings/SettingsRows.h"

#include <QComboBox>
#include <QLabel>

using settingsrows::row;

// Builds the section in three steps: one row per hotkey, then a note when key grabs do not work
// everywhere, then either every box is disabled (the desktop owns the keys) or each conflict label
// is shown for a refused hotkey. With no panel, the boxes stay enabled and every conflict label
// stays hidden.
QWidget *SettingsDialog::buildHotkeySection()
{
    ProjectSettings *settings = ProjectSettings::instance();
    QWidget *section = newSection(QString::fromUtf8(settingsSectionTitles[5]));
    // The cast assumes newSection gives the section a QVBoxLayout; row() adds each hotkey line to
    // that layout.
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    // The stored control index is passed with this list, so the order of the list matters: for
    // example, an index of 1 goes with "Alt".
    const QStringList modifiers = { QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift") };
    // F1 to F12 are at indices 0 to 11, and the stored key index is paired with this list.
    QStringList keys;
    for (int i = 1; i <= 12; ++i)
        keys << QStringLiteral("F%1").arg(i);

    // Writes the new widgets through the out-pointers into the dialog's members, so the code at
    // the end of this method can reach them. Object names come from name: "stop" gives
    // stopControlComboBox, stopKeyComboBox and stopConflictLabel. Each conflict label starts
    // hidden.
    auto hotkeyRow
        = [&](const QString &label, const QString &name, int controlIndex, int keyIndex,
              const QString &conflictText, QComboBox **control, QComboBox **key, QLabel **conflict) {
              *control = newComboBox(name + QStringLiteral("ControlComboBox"), modifiers, controlIndex);
              *key = newComboBox(name + QStringLiteral("KeyComboBox"), keys, keyIndex);
              (*control)->setFixedWidth(uiScale(90));
              (*key)->setFixedWidth(uiScale(90));
              *conflict = new QLabel(conflictText, section);
              (*conflict)->setObjectName(name + QStringLiteral("ConflictLabel"));
              (*conflict)->hide();
              // The order in which widgets are added is the order on screen: modifier, "+", key,
              // then the conflict label. The stretch keeps them at the left.
              QHBoxLayout *line = row(layout, label, section);
              line->addWidget(*control);
              line->addWidget(new QLabel(QStringLiteral("+"), section));
              line->addWidget(*key);
              line->addWidget(*conflict);
              line->addStretch();
          };
    // The order of these calls sets the order of the rows, top to bottom.
    hotkeyRow(QStringLiteral("开始/暂停"), QStringLiteral("startAndPause"),
        settings->getStartAndPauseControlIndex(), settings->getStartAndPauseKeyIndex(),
        QStringLiteral("快捷键冲突!"), &startControlBox, &startKeyBox, &startConflictLabel);
    hotkeyRow(QStringLiteral("停止"), QStringLiteral("stop"), settings->getStopControlIndex(),
        settings->getStopKeyIndex(), QStringLiteral("快捷键冲突"), &stopControlBox, &stopKeyBox,
        &stopConflictLabel);
    hotkeyRow(QStringLiteral("保存回放"), QStringLiteral("saveReplay"), settings->getSaveReplayControlIndex(),
        settings->getSaveReplayKeyIndex(), QStringLiteral("快捷键冲突"), &replayControlBox, &replayKeyBox,
        &replayConflictLabel);
    // Through the desktop's shortcuts portal the desktop owns the keys: they
    // are changed in its settings, not here.
    const bool desktopKeys = panel && panel->hotkeysThroughPortal();
    // The note's text depends on desktopKeys: one says the desktop manages the keys, the other
    // says the keys work only while this window has focus.
    if (!Desktop::capabilities().keyGrabsEverywhere) {
        auto *note
            = new QLabel(desktopKeys ? QStringLiteral("快捷键已交由桌面管理，请在桌面的设置中修改")
                                     : QStringLiteral("Wayland 桌面下，快捷键仅在本程序的窗口获得焦点时有效"),
                section);
        note->setObjectName(QStringLiteral("waylandHotkeyNote"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    // desktopKeys can be true only when panel is non-null. In that case the conflict labels stay
    // hidden and only the disabled boxes show that the keys cannot be set here.
    if (desktopKeys) {
        for (QComboBox *box :
            { startControlBox, startKeyBox, stopControlBox, stopKeyBox, replayControlBox, replayKeyBox })
            box->setEnabled(false);
    } else if (panel) {
        // A hotkey refused at start-up (or since) is not in force: say so.
        startConflictLabel->setVisible(RecordWidget::isRefused(panel->startAndPauseHotkey()));
        stopConflictLabel->setVisible(RecordWidget::isRefused(panel->stopHotkey()));
        replayConflictLabel->setVisible(RecordWidget::isRefused(panel->saveReplayHotkey()));
    }
    return section;
}
