// The settings dialog: save folder, video, audio (sound-only format, separate
// tracks), cursor effects,
// watermark and the global hotkeys. Nearly every control writes its
// setting the moment it changes; the watermark text and the sixteen margins
// are written on close. A hotkey change re-binds the record panel's live
// hotkey at once and falls back to the previous combination when the new one
// cannot be grabbed (another X client holds it).
//
// Built and used on the GUI thread; controls are found by object name
// (see SettingsDialog.cpp) by whoever needs to reach one.
#pragma once

#include "ui/base/BaseDialog.h"

#include <QColor>
#include <QVector>

class GlobalHotkey;
class ProjectSettings;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class RecordWidget;

class SettingsDialog : public baseDialog
{
    Q_OBJECT
public:
    // panel owns the two hotkeys that the hotkey rows re-bind; without one the
    // rows change nothing.
    explicit SettingsDialog(RecordWidget *panel, QWidget *parent = nullptr);

    // How long a hotkey row says "快捷键冲突!" after a refused choice, the
    // combination in force shown again.
    static constexpr int kRefusalNoticeMs = 5000;

    // The folder chooser's work after the dialog answered: an empty answer
    // changes nothing, an unwritable folder shows "文件夹没有权限!".
    void chooseDir(const QString &dir);
    // The watermark image chooser's work after the dialog answered.
    void chooseWatermarkImage(const QString &path);

    QScrollArea *scrollArea() const { return scroll; }
    QVector<QPushButton *> navigationButtons() const { return navButtons; }
    QVector<QWidget *> sections() const { return sectionWidgets; }

public slots:
    void onClose();
    void onChooseDirBtnClick();
    void onBtnClick();
    void onValueChanged(int num);
    void onOtherParamBtnClick();
    void onVideoParamBtnClick();
    void onAudioParamBtnClick();
    void onMouseParamBtnClick();
    void onWatermarkParamBtnClick();
    void onHotkeyParamBtnClick();
    void onVideoFormatComboBoxChanged(int index);
    void onVideoQualityComboBoxChanged(int index);
    void onVideoFramerateComboBoxChanged(int index);
    void onAudioFormatComboBoxChanged(int index);
    void onAudioSampleRateComboBoxChanged(int index);
    void onAudioBitrateComboBoxChanged(int index);
    void onMouseDisplayCheckBoxToggled(bool toggle);
    void onMouseEffectCheckBoxToggled(bool toggle);
    void onMouseHighlightCheckBoxToggled(bool toggle);
    void onMouseLeftButtonColorBtnClicked();
    void onMouseRightButtonColorBtnClicked();
    void onMouseHotspotSizeSliderChanged(int value);
    void onMouseHotspotColorBtnClicked();
    void onWatermarkNoneRadioClicked();
    void onWatermarkTextRadioClicked();
    void onWatermarkImageRadioClicked();
    void onLeftTopTextRadioClicked();
    void onRightTopTextRadioClicked();
    void onLeftBottomTextRadioClicked();
    void onRightBottomTextRadioClicked();
    void onWatermarkFontComboBoxChanged(int index);
    void onWatermarkFontColorBtnClicked();
    void onLeftTopImageRadioClicked();
    void onRightTopImageRadioClicked();
    void onLeftBottomImageRadioClicked();
    void onRightBottomImageRadioClicked();
    void onWatermarkImageBtnClicked();
    void onStartAndPauseControlComboBoxChanged(int index);
    void onStartAndPauseKeyComboBoxChanged(int index);
    void onStopControlComboBoxChanged(int index);
    void onStopKeyComboBoxChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Construction (SettingsDialog.cpp).
    void buildFrame();
    QWidget *buildGeneralSection();
    QWidget *buildVideoSection();
    QWidget *buildAudioSection();
    QWidget *buildMouseSection();
    QWidget *buildWatermarkSection();
    QWidget *buildHotkeySection(); // SettingsHotkeySection.cpp
    QWidget *newSection(const QString &title);
    QComboBox *newComboBox(const QString &name, const QStringList &items, int index);
    QComboBox *newRecordScreenBox(const QString &stored);
    QPushButton *newColorButton(const QString &name, const QString &color);
    void connectControls();

    // Behaviour (SettingsDialogHandlers.cpp).
    void highlightNavigation(int index);
    void scrollToSection(int index);
    // Runs the colour chooser from `current`; false when it was cancelled.
    bool pickColor(const QString &current, QString *chosen);
    enum class HotkeyRow { StartAndPause, Stop, SaveReplay };
    void rebindHotkey(HotkeyRow which);
    void retryRefusedHotkey(HotkeyRow which);
    GlobalHotkey *hotkeyOf(HotkeyRow which) const;
    static void storeMargin(QLineEdit *field, void (ProjectSettings::*store)(int));

    RecordWidget *panel = nullptr;
    QPushButton *closeBtn = nullptr;
    QScrollArea *scroll = nullptr;
    QVector<QPushButton *> navButtons;
    QVector<QWidget *> sectionWidgets;
    QVector<int> sectionTops; // recorded on the first scroll
    bool sectionTopsRecorded = false;

    QLineEdit *saveDirEdit = nullptr;
    QPushButton *chooseDirBtn = nullptr;
    QComboBox *recordScreenBox = nullptr;
    QComboBox *videoFormatBox = nullptr;
    QComboBox *videoQualityBox = nullptr;
    QComboBox *videoFramerateBox = nullptr;
    QComboBox *audioFormatBox = nullptr;
    QComboBox *audioSampleRateBox = nullptr;
    QComboBox *audioBitrateBox = nullptr;
    QAbstractButton *separateTracksBox = nullptr;
    QAbstractButton *mouseDisplayBox = nullptr;
    QAbstractButton *mouseEffectBox = nullptr;
    QAbstractButton *mouseHighlightBox = nullptr;
    QPushButton *mouseLeftColorBtn = nullptr;
    QPushButton *mouseRightColorBtn = nullptr;
    QSlider *hotspotSlider = nullptr;
    QLabel *hotspotValueLabel = nullptr;
    QPushButton *hotspotColorBtn = nullptr;
    QAbstractButton *watermarkNoneRadio = nullptr;
    QAbstractButton *watermarkTextRadio = nullptr;
    QAbstractButton *watermarkImageRadio = nullptr;
    QVector<QAbstractButton *> textCornerRadios;  // left-top, right-top, left-bottom, right-bottom
    QVector<QLineEdit *> textMarginEdits;         // X, Y per corner in that order
    QLineEdit *watermarkTextEdit = nullptr;
    QComboBox *fontSizeBox = nullptr;
    QPushButton *fontColorBtn = nullptr;
    QLineEdit *watermarkImageEdit = nullptr;
    QPushButton *watermarkImageBtn = nullptr;
    QVector<QAbstractButton *> imageCornerRadios;
    QVector<QLineEdit *> imageMarginEdits;
    QComboBox *startControlBox = nullptr;
    QComboBox *startKeyBox = nullptr;
    QLabel *startConflictLabel = nullptr;
    QComboBox *stopControlBox = nullptr;
    QComboBox *stopKeyBox = nullptr;
    QLabel *stopConflictLabel = nullptr;
    QComboBox *replayControlBox = nullptr;
    QComboBox *replayKeyBox = nullptr;
    QLabel *replayConflictLabel = nullptr;
    QComboBox *replaySecondsBox = nullptr;
};
