// The record control panel: audio and camera source controls, the elapsed
// time, start / pause / resume / stop, and the global hotkeys. A view of
// RecordingSession, which runs the recording: the buttons and hotkeys call
// its slots, and the panel shows the controls of the session's state.
// GUI thread only.
#pragma once

#include "engine/video/RecordTypes.h"

#include <QRect>
#include <QWidget>

#include <cstdint>

class CameraWidget;
class GlobalHotkey;
class MicrophoneWidget;
class QLabel;
class QPushButton;
class RecordHotkeys;
class SystemSoundWidget;

class RecordWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RecordWidget(QWidget *parent = nullptr);

    QPushButton *backButton() const { return backBtn; }
    GlobalHotkey *startAndPauseHotkey() const;
    GlobalHotkey *stopHotkey() const;
    GlobalHotkey *saveReplayHotkey() const;
    // The combinations (portable text) of the hotkeys that are not in force
    // because the X server refused them; empty where global hotkeys cannot
    // work at all (no X11 display).
    QStringList refusedHotkeys() const;
    static bool isRefused(const GlobalHotkey *hotkey);
    // In a Wayland session whose desktop bound our shortcuts through its
    // GlobalShortcuts portal: the desktop owns the keys, the X11 grabs are
    // released, and the hotkeys' activated() comes from the portal.
    bool hotkeysThroughPortal() const;

    // The session's state: 0 idle, 1 countdown, 2 recording, 3 paused.
    int recordState() const;
    // Stops a session in any state except idle so its file is finished (quit).
    void stopForExit();
    QString timeText() const;
    // The region to record in region mode, kept current by the region toolbar.
    void setRegionRect(const QRect &rect);
    // Shows the controls that apply to the mode: a sound recording has no
    // camera picture to add.
    void fitToMode(int mode);

    static QString progressText(int64_t curTime);

signals:
    // The desktop's shortcuts portal answered (refusedHotkeys() may differ).
    void hotkeysSettled();

public slots:
    void onHotkeyStartRecord();
    void onHotKeyStopRecord();
    // Saves the instant replay's buffer (when one runs).
    void onHotkeySaveReplay();
    void onStartRecord();
    void onPauseStartRecord();
    void onPauseRecord();
    void onStopRecord();
    void onProgress(int64_t curTime);
    void onCloseCamera();

private:
    void buildLayout();
    void setupHotkeys();
    void showIdleButtons();
    void showState(int state);

    QPushButton *backBtn;
    SystemSoundWidget *systemSoundWidget;
    MicrophoneWidget *microphoneWidget;
    CameraWidget *cameraWidget;
    QLabel *timeLabel;
    QPushButton *startBtn;
    QPushButton *pauseStartBtn;
    QPushButton *pauseBtn;
    QPushButton *stopBtn;
    RecordHotkeys *hotkeys = nullptr;
    int shownState = 0;
};
