// What the settings dialog's controls do: the settings they write, the
// choosers, navigation, the wheel filter and the hotkey re-binding.
#include "ui/settings/SettingsDialog.h"

#include "app/ProjectSettings.h"
#include "app/Utils.h"
#include "logger/Logger.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "ui/RecordWidget.h"
#include "ui/WatermarkImageCheck.h"
#include "ui/base/ExMessageBox.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Builds the style sheet that paints a colour button with the stored colour string. For example,
// "#ff0000" gives a red button with corners rounded by 2 pixels.
QString colorButtonStyle(const QString &color)
{
    return QStringLiteral("QPushButton{background-color:%1;border-radius:2px;}").arg(color);
}

// Maps a combo index to a value from a fixed table. An index outside [0, count) gets the fallback
// instead of reading past the table. For example, index 5 in the seven frame rates gives 30, while
// -1 or 7 gives the fallback.
int valueAt(const int *values, int count, int index, int fallback)
{
    return index >= 0 && index < count ? values[index] : fallback;
}

} // namespace

// Stores one margin only when the field holds a whole decimal number of zero or more. A blank
// field keeps the stored value, and so do "-3", "abc" and "0x10". The text is trimmed first, so "
// 20 " stores 20. The setter comes in as a pointer to member and is called on the settings
// singleton.
void SettingsDialog::storeMargin(QLineEdit *field, void (ProjectSettings::*store)(int))
{
    const QString text = field->text().trimmed();
    if (text.isEmpty())
        return;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok && value >= 0)
        (ProjectSettings::instance()->*store)(value);
}

void SettingsDialog::onClose()
{
    // Setters listed as X then Y for left-top, right-top, left-bottom and right-bottom. This is
    // the order of textMarginEdits, so entry i of one array pairs with field i of the other.
    void (ProjectSettings::*const textKeys[])(int) = {
        &ProjectSettings::setLeftTopTextX,    &ProjectSettings::setLeftTopTextY,
        &ProjectSettings::setRightTopTextX,   &ProjectSettings::setRightTopTextY,
        &ProjectSettings::setLeftBottomTextX, &ProjectSettings::setLeftBottomTextY,
        &ProjectSettings::setRightBottomTextX, &ProjectSettings::setRightBottomTextY};
    // Image setters in the same corner order, paired with imageMarginEdits.
    void (ProjectSettings::*const imageKeys[])(int) = {
        &ProjectSettings::setLeftTopImageX,    &ProjectSettings::setLeftTopImageY,
        &ProjectSettings::setRightTopImageX,   &ProjectSettings::setRightTopImageY,
        &ProjectSettings::setLeftBottomImageX, &ProjectSettings::setLeftBottomImageY,
        &ProjectSettings::setRightBottomImageX, &ProjectSettings::setRightBottomImageY};
    // Both loops expect eight fields in each margin vector. The margins and the watermark text are
    // stored only here, not as they are typed.
    for (int i = 0; i < 8; ++i)
        storeMargin(textMarginEdits[i], textKeys[i]);
    // A blank or whitespace-only text keeps the stored watermark text. Otherwise the untrimmed
    // text is stored.
    if (!watermarkTextEdit->text().trimmed().isEmpty())
        ProjectSettings::instance()->setWatermarkText(watermarkTextEdit->text());
    for (int i = 0; i < 8; ++i)
        storeMargin(imageMarginEdits[i], imageKeys[i]);
    // Closing comes last, after every pending value has been written.
    close();
}

void SettingsDialog::onChooseDirBtnClick()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("选择目录"), desktopPath(),
                                                          QFileDialog::ShowDirsOnly);
    // Cancelling the folder dialog gives an empty string, which chooseDir ignores.
    chooseDir(dir);
}

void SettingsDialog::chooseDir(const QString &dir)
{
    // An empty answer means the chooser was cancelled, so the stored folder and the field stay as
    // they were.
    if (dir.isEmpty())
        return;
    // The folder is checked before anything is stored, so a folder that cannot be written never
    // becomes the save folder. The modal box blocks until the user dismisses it.
    if (!isDirWritable(dir)) {
        LOG_DEBUG() << "save folder not writable:" << dir;
        ExMessageBox box(this);
        box.setTitle(QStringLiteral("提示"));
        box.setContent(QStringLiteral("文件夹没有权限!"));
        box.setModal(true);
        box.exec();
        return;
    }
    // The setting is stored first and the field only mirrors it. The field is never read back
    // here.
    ProjectSettings::instance()->setSaveDir(dir);
    saveDirEdit->setText(dir);
}

// Checks exactly one navigation button and unchecks the rest. An index outside the range unchecks
// them all.
void SettingsDialog::highlightNavigation(int index)
{
    for (int i = 0; i < navButtons.size(); ++i)
        navButtons[i]->setChecked(i == index);
}

void SettingsDialog::onBtnClick()
{
    // indexOf gives -1 when the sender is not one of the navigation buttons, and then the
    // highlight is left alone.
    const int index = navButtons.indexOf(qobject_cast<QPushButton *>(sender()));
    if (index >= 0)
        highlightNavigation(index);
}

void SettingsDialog::scrollToSection(int index)
{
    // The section's y position inside the scroll contents is used as the scroll bar value, which
    // brings the section's top to the top of the view. Qt clamps the value to the bar's range, so
    // the last sections may stop short.
    scroll->verticalScrollBar()->setValue(sectionWidgets[index]->pos().y());
}

// num is taken as the vertical scroll position. The navigation highlight follows the section whose
// top has been reached.
void SettingsDialog::onValueChanged(int num)
{
    // Section tops are measured once, on the first call, and then reused. They are not measured
    // again if the layout moves afterwards.
    if (!sectionTopsRecorded) {
        sectionTops.clear();
        for (QWidget *section : sectionWidgets)
            sectionTops.append(section->pos().y());
        sectionTopsRecorded = true;
    }
    int current = 0;
    // Picks the last section whose top lies at or above the position plus 8 pixels. For example,
    // with tops {0, 300, 620} and num 295, 303 reaches 300, so section 1 is highlighted. With no
    // sections, index 0 is used.
    for (int i = 0; i < sectionTops.size(); ++i) {
        if (sectionTops[i] <= num + 8)
            current = i;
    }
    highlightNavigation(current);
}

// Section indexes 0 to 5 follow the order of sectionWidgets: general, video, audio, mouse,
// watermark, hotkeys.
void SettingsDialog::onOtherParamBtnClick() { scrollToSection(0); }
void SettingsDialog::onVideoParamBtnClick() { scrollToSection(1); }
void SettingsDialog::onAudioParamBtnClick() { scrollToSection(2); }
void SettingsDialog::onMouseParamBtnClick() { scrollToSection(3); }
void SettingsDialog::onWatermarkParamBtnClick() { scrollToSection(4); }
void SettingsDialog::onHotkeyParamBtnClick() { scrollToSection(5); }

void SettingsDialog::onVideoFormatComboBoxChanged(int index)
{
    // Both the index, used to restore the combo, and the item text, used as the format name, are
    // stored.
    ProjectSettings::instance()->setVideoFormatIndex(index);
    ProjectSettings::instance()->setVideoFormat(videoFormatBox->itemText(index));
}

void SettingsDialog::onVideoQualityComboBoxChanged(int index)
{
    ProjectSettings::instance()->setVideoQuality(index);
}

void SettingsDialog::onVideoFramerateComboBoxChanged(int index)
{
    // Indexes only ever grow at the end, so a stored index keeps its rate.
    static const int rates[] = {6, 10, 15, 20, 24, 30, 60};
    ProjectSettings::instance()->setVideoFramerateIndex(index);
    // An index outside the table stores 10 frames per second.
    ProjectSettings::instance()->setVideoFramerate(valueAt(rates, 7, index, 10));
}

void SettingsDialog::onAudioFormatComboBoxChanged(int index)
{
    ProjectSettings::instance()->setAudioFormatIndex(index);
    ProjectSettings::instance()->setAudioFormat(audioFormatBox->itemText(index));
}

void SettingsDialog::onAudioSampleRateComboBoxChanged(int index)
{
    static const int rates[] = {8000, 11025, 22050, 32000, 44100, 48000};
    ProjectSettings::instance()->setAudioSampleRateIndex(index);
    // An index outside the table stores 44100.
    ProjectSettings::instance()->setAudioSampleRate(valueAt(rates, 6, index, 44100));
}

void SettingsDialog::onAudioBitrateComboBoxChanged(int index)
{
    static const int rates[] = {96000, 128000, 196000, 256000, 320000};
    ProjectSettings::instance()->setAudioBitrateIndex(index);
    // An index outside the table stores 128000.
    ProjectSettings::instance()->setAudioBitrate(valueAt(rates, 5, index, 128000));
}

void SettingsDialog::onMouseDisplayCheckBoxToggled(bool toggle)
{
    ProjectSettings::instance()->setIsDrawCursor(toggle);
}

void SettingsDialog::onMouseEffectCheckBoxToggled(bool toggle)
{
    ProjectSettings::instance()->setIsMouseEffect(toggle);
}

void SettingsDialog::onMouseHighlightCheckBoxToggled(bool toggle)
{
    ProjectSettings::instance()->setIsMouseHighlight(toggle);
}

// The chooser starts from the stored colour string parsed by QColor. It shows an alpha channel and
// uses Qt's own dialog rather than the platform one. Its size is fixed to its size hint.
bool SettingsDialog::pickColor(const QString &current, QString *chosen)
{
    QColorDialog dialog(QColor(current), this);
    dialog.setOption(QColorDialog::ShowAlphaChannel, true);
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowCloseButtonHint);
    dialog.setFixedSize(dialog.sizeHint());
    dialog.setModal(true);
    // Cancel keeps the old colour; only a confirmed choice is taken.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *chosen = colorToHex(dialog.currentColor());
    // chosen is written only on acceptance, so callers leave both the button and the setting alone
    // on cancel.
    return true;
}

void SettingsDialog::onMouseLeftButtonColorBtnClicked()
{
    QString color;
    // The chooser starts from the stored colour, not from the button's look. The button is
    // repainted before the new colour is stored.
    if (!pickColor(ProjectSettings::instance()->getMouseLeftButtonColor(), &color))
        return;
    mouseLeftColorBtn->setStyleSheet(colorButtonStyle(color));
    ProjectSettings::instance()->setMouseLeftButtonColor(color);
}

void SettingsDialog::onMouseRightButtonColorBtnClicked()
{
    QString color;
    if (!pickColor(ProjectSettings::instance()->getMouseRightButtonColor(), &color))
        return;
    mouseRightColorBtn->setStyleSheet(colorButtonStyle(color));
    ProjectSettings::instance()->setMouseRightButtonColor(color);
}

void SettingsDialog::onMouseHotspotSizeSliderChanged(int value)
{
    // The label mirrors the slider value, and the size is stored on every change.
    hotspotValueLabel->setText(QString::number(value));
    ProjectSettings::instance()->setMouseHotspotSize(value);
}

void SettingsDialog::onMouseHotspotColorBtnClicked()
{
    QString color;
    if (!pickColor(ProjectSettings::instance()->getMouseHotspotColor(), &color))
        return;
    hotspotColorBtn->setStyleSheet(colorButtonStyle(color));
    ProjectSettings::instance()->setMouseHotspotColor(color);
}

// Watermark types: 0 none, 1 text, 2 image.
void SettingsDialog::onWatermarkNoneRadioClicked() { ProjectSettings::instance()->setWatermarkType(0); }
void SettingsDialog::onWatermarkTextRadioClicked() { ProjectSettings::instance()->setWatermarkType(1); }
void SettingsDialog::onWatermarkImageRadioClicked()
{
    // "图片" is only taken with an image that can be read: without one the
    // chooser opens at once, and no answer keeps the type as it was.
    ProjectSettings *settings = ProjectSettings::instance();
    // The chooser runs modally inside this handler. chooseWatermarkImage stores a path only if it
    // is usable, so the second check tells whether the user gave a usable image.
    if (!watermarkImageUsable(settings->getWatermarkImage())) {
        onWatermarkImageBtnClicked();
        if (!watermarkImageUsable(settings->getWatermarkImage())) {
            LOG_INFO() << "image watermark needs an image, type kept:" << settings->getWatermarkType();
            QAbstractButton *previous[] = {watermarkNoneRadio, watermarkTextRadio};
            const int type = settings->getWatermarkType();
            // Checks the radio that matches the stored type again. A stored 1 checks the text
            // radio, and any other value checks the none radio. The stored type itself is not
            // changed.
            previous[type == 1 ? 1 : 0]->setChecked(true);
            return;
        }
    }
    settings->setWatermarkType(2);
}
// Position types 0 to 3 follow the corner order left-top, right-top, left-bottom, right-bottom,
// the same as textCornerRadios.
void SettingsDialog::onLeftTopTextRadioClicked() { ProjectSettings::instance()->setWatermarkTextPosType(0); }
void SettingsDialog::onRightTopTextRadioClicked() { ProjectSettings::instance()->setWatermarkTextPosType(1); }
void SettingsDialog::onLeftBottomTextRadioClicked() { ProjectSettings::instance()->setWatermarkTextPosType(2); }
void SettingsDialog::onRightBottomTextRadioClicked() { ProjectSettings::instance()->setWatermarkTextPosType(3); }
void SettingsDialog::onLeftTopImageRadioClicked() { ProjectSettings::instance()->setWatermarkImagePosType(0); }
void SettingsDialog::onRightTopImageRadioClicked() { ProjectSettings::instance()->setWatermarkImagePosType(1); }
void SettingsDialog::onLeftBottomImageRadioClicked() { ProjectSettings::instance()->setWatermarkImagePosType(2); }
void SettingsDialog::onRightBottomImageRadioClicked() { ProjectSettings::instance()->setWatermarkImagePosType(3); }

void SettingsDialog::onWatermarkFontComboBoxChanged(int index)
{
    // Stores the index for restoring the combo and the item text as the font size.
    ProjectSettings::instance()->setTextFontSizeIndex(index);
    ProjectSettings::instance()->setTextFontSize(fontSizeBox->itemText(index));
}

void SettingsDialog::onWatermarkFontColorBtnClicked()
{
    QString color;
    if (!pickColor(ProjectSettings::instance()->getTextFontColor(), &color))
        return;
    fontColorBtn->setStyleSheet(colorButtonStyle(color));
    ProjectSettings::instance()->setTextFontColor(color);
}

void SettingsDialog::onWatermarkImageBtnClicked()
{
    // Only PNG, JPEG and BMP files are offered, and a cancel gives an empty path.
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择水印图片"), desktopPath(),
                                                      QStringLiteral("Images (*.png *.jpg *.bmp)"));
    chooseWatermarkImage(path);
}

void SettingsDialog::chooseWatermarkImage(const QString &path)
{
    if (path.isEmpty())
        return;
    // An image that watermarkImageUsable rejects is only logged. The stored path and the field
    // keep their old values.
    if (!watermarkImageUsable(path)) {
        LOG_WARNING() << "watermark image unreadable:" << path;
        return;
    }
    ProjectSettings::instance()->setWatermarkImage(path);
    watermarkImageEdit->setText(path);
}

void SettingsDialog::onStartAndPauseControlComboBoxChanged(int index)
{
    // The last chosen index is stored before the rebind whether or not registration succeeds. The
    // in-force index is written by rebindHotkey only on success.
    ProjectSettings::instance()->setLastStartAndPauseControlIndex(index);
    rebindHotkey(HotkeyRow::StartAndPause);
}

void SettingsDialog::onStartAndPauseKeyComboBoxChanged(int index)
{
    ProjectSettings::instance()->setLastStartAndPauseKeyIndex(index);
    rebindHotkey(HotkeyRow::StartAndPause);
}

void SettingsDialog::onStopControlComboBoxChanged(int)
{
    // Like the start row, only a combination that was registered is stored,
    // so the dialog never reopens showing a refused one.
    rebindHotkey(HotkeyRow::Stop);
}

void SettingsDialog::onStopKeyComboBoxChanged(int)
{
    rebindHotkey(HotkeyRow::Stop);
}

// Without a panel there is no hotkey, and rebindHotkey then returns at once. The return after the
// switch is reached only for a value outside the enum.
GlobalHotkey *SettingsDialog::hotkeyOf(HotkeyRow which) const
{
    if (!panel)
        return nullptr;
    switch (which) {
    case HotkeyRow::StartAndPause:
        return panel->startAndPauseHotkey();
    case HotkeyRow::Stop:
        return panel->stopHotkey();
    case HotkeyRow::SaveReplay:
        return panel->saveReplayHotkey();
    }
    return nullptr;
}

void SettingsDialog::retryRefusedHotkey(HotkeyRow which)
{
    // Tries the row's current combination again only when the hotkey exists and is not registered
    // at present.
    GlobalHotkey *hotkey = hotkeyOf(which);
    if (hotkey && !hotkey->isRegistered())
        rebindHotkey(which);
}

void SettingsDialog::rebindHotkey(HotkeyRow which)
{
    GlobalHotkey *hotkey = hotkeyOf(which);
    if (!hotkey)
        return;
    // The arrays are indexed by the enum's value, so their order must stay StartAndPause, Stop,
    // SaveReplay.
    QComboBox *const controls[] = { startControlBox, stopControlBox, replayControlBox };
    QComboBox *const keys[] = { startKeyBox, stopKeyBox, replayKeyBox };
    QLabel *const conflicts[] = { startConflictLabel, stopConflictLabel, replayConflictLabel };
    QComboBox *control = controls[int(which)];
    QComboBox *key = keys[int(which)];
    QLabel *conflict = conflicts[int(which)];

    // The new combination is built from the two combo texts, for example "Ctrl" and "F1" give
    // "Ctrl+F1", and is parsed as native text.
    const QString newText = control->currentText() + QStringLiteral("+") + key->currentText();
    LOG_DEBUG() << "新快捷键:" << newText;
    const QKeySequence old = hotkey->shortcut();
    LOG_DEBUG() << "旧快捷键:" << old.toString(QKeySequence::PortableText);

    // The old grab is released and all of the hotkey's signal connections are dropped before the
    // new sequence is set without registering. setRegistered then attempts the grab. Because every
    // connection is dropped here, the activated signal is connected again at the end on both
    // paths.
    hotkey->resetShortcut();
    hotkey->disconnect();
    hotkey->setShortcut(QKeySequence::fromString(newText, QKeySequence::NativeText), false);
    if (!hotkey->setRegistered(true)) {
        LOG_DEBUG() << "新的快捷键不能注册，恢复旧的快捷键!";
        conflict->show();
        // The old combination is set and registered again. If that also fails, the label stays
        // shown and no timer is started.
        if (!hotkey->setShortcut(old, true)) {
            LOG_WARNING() << "old hotkey could not be registered again:" << old.toString(QKeySequence::PortableText);
        } else {
            // The rows show the combination in force again; the notice says
            // for a while why the choice did not stay.
            const QString oldText = old.toString(QKeySequence::PortableText);
            // Splits at the last '+', so "Ctrl+F1" gives plus 4, control "Ctrl" and key "F1". The
            // combos are moved back only when both texts are found.
            const int plus = oldText.lastIndexOf(QLatin1Char('+'));
            const int controlIndex = control->findText(oldText.left(plus));
            const int keyIndex = key->findText(oldText.mid(plus + 1));
            if (plus > 0 && controlIndex >= 0 && keyIndex >= 0) {
                // The blockers stop the index changes from calling the combo handlers, which would
                // start another rebind.
                const QSignalBlocker quietControl(control);
                const QSignalBlocker quietKey(key);
                control->setCurrentIndex(controlIndex);
                key->setCurrentIndex(keyIndex);
            }
            // The timer holds guarded pointers and hides the notice only if the label and the
            // hotkey still exist and the hotkey is registered at that moment.
            QPointer<QLabel> shown(conflict);
            QPointer<GlobalHotkey> inForce(hotkey);
            QTimer::singleShot(kRefusalNoticeMs, this, [shown, inForce] {
                if (shown && inForce && inForce->isRegistered())
                    shown->hide();
            });
        }
    } else {
        LOG_DEBUG() << "新的快捷键可注册,使用新的快捷键!";
        conflict->hide();
        // Texts and indexes are stored only after a successful grab, so the stored combination is
        // one that was registered.
        ProjectSettings *settings = ProjectSettings::instance();
        switch (which) {
        case HotkeyRow::StartAndPause:
            settings->setStartAndPauseControl(control->currentText());
            settings->setStartAndPauseKey(key->currentText());
            settings->setStartAndPauseControlIndex(control->currentIndex());
            settings->setStartAndPauseKeyIndex(key->currentIndex());
            break;
        case HotkeyRow::Stop:
            settings->setStopControl(control->currentText());
            settings->setStopKey(key->currentText());
            settings->setStopControlIndex(control->currentIndex());
            settings->setStopKeyIndex(key->currentIndex());
            break;
        case HotkeyRow::SaveReplay:
            settings->setSaveReplayControl(control->currentText());
            settings->setSaveReplayKey(key->currentText());
            settings->setSaveReplayControlIndex(control->currentIndex());
            settings->setSaveReplayKeyIndex(key->currentIndex());
            break;
        }
    }
    // Reconnects activated to the panel's handler for this row. This is needed on both paths
    // because of the disconnect above.
    switch (which) {
    case HotkeyRow::StartAndPause:
        connect(hotkey, &GlobalHotkey::activated, panel, &RecordWidget::onHotkeyStartRecord);
        break;
    case HotkeyRow::Stop:
        connect(hotkey, &GlobalHotkey::activated, panel, &RecordWidget::onHotKeyStopRecord);
        break;
    case HotkeyRow::SaveReplay:
        connect(hotkey, &GlobalHotkey::activated, panel, &RecordWidget::onHotkeySaveReplay);
        break;
    }
}

bool SettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // On a slider, spin box or combo box that this dialog filters, a wheel event goes to the
    // page's scroll bar and is consumed. The value under the pointer therefore never changes.
    if (event->type() == QEvent::Wheel
        && (watched->inherits("QAbstractSlider") || watched->inherits("QAbstractSpinBox")
            || watched->inherits("QComboBox"))) {
        // The wheel scrolls the page, never the value under the pointer.
        QCoreApplication::sendEvent(scroll->verticalScrollBar(), event);
        return true;
    }
    if (watched == hotspotSlider && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Maps the press position along the slider's width onto its range. For example, with
        // minimum 0, maximum 100, width 200 and x 50, the value becomes 25. The press is not
        // consumed and still reaches the base filter.
        if (mouse->button() == Qt::LeftButton) {
            // A click on the groove jumps there instead of paging.
            hotspotSlider->setValue(QStyle::sliderValueFromPosition(
                hotspotSlider->minimum(), hotspotSlider->maximum(), mouse->pos().x(), hotspotSlider->width()));
        }
    }
    return baseDialog::eventFilter(watched, event);
}

void SettingsDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape leaves as the close button does, storing the margins and the text.
    if (event->key() == Qt::Key_Escape) {
        // Escape takes the onClose path, so the margins and the text are stored just as with the
        // close button. Other keys go to the base class.
        event->accept();
        onClose();
        return;
    }
    baseDialog::keyPressEvent(event);
}
