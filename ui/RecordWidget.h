// The record control panel: audio and camera source controls, the elapsed
// time, start / pause / resume / stop, and the two global hotkeys. It is the
// one place where a recording is started and stopped; it drives Recorder, or
// AudioRecorder in sound-only mode, and hands each finished file to the main
// window's list. GUI thread only; progress arrives queued from the encoders.
#pragma once

#include "engine/video/RecordTypes.h"

#include <QDateTime>
#include <QRect>
#include <QSet>
#include <QWidget>

#include <cstdint>

class CameraWidget;
class GlobalHotkey;
class MicrophoneWidget;
class PortalGlobalShortcuts;
class QLabel;
class QPushButton;
class SystemSoundWidget;

class RecordWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RecordWidget(QWidget *parent = nullptr);

    QPushButton *backButton() const { return backBtn; }
    GlobalHotkey *startAndPauseHotkey() const { return startAndPauseKey; }
    GlobalHotkey *stopHotkey() const { return stopKey; }
    // The combinations (portable text) of the hotkeys that are not in force
    // because the X server refused them; empty where global hotkeys cannot
    // work at all (no X11 display).
    QStringList refusedHotkeys() const;
    static bool isRefused(const GlobalHotkey *hotkey);
    // In a Wayland session whose desktop bound our shortcuts through its
    // GlobalShortcuts portal: the desktop owns the keys, the X11 grabs above
    // are released, and the hotkeys' activated() comes from the portal.
    bool hotkeysThroughPortal() const;

    // State of the orchestrator in use (the one started last, else the one of
    // the current mode): 0 idle, 1 countdown, 2 recording, 3 paused.
    int recordState() const;
    // Stops a session in any state except idle so its file is finished (quit).
    void stopForExit();
    // The message for a recording ended by a write error (errno).
    static QString writeErrorText(int errorCode);
    QString timeText() const;
    // The region to record in region mode, kept current by the region toolbar.
    void setRegionRect(const QRect &rect) { regionRect = rect; }
    // Shows the controls that apply to the mode: a sound recording has no
    // camera picture to add.
    void fitToMode(int mode);

    // Output file for a start at `start` in `mode` (settings decide format,
    // frame rate and folder).
    static RecordFile makeRecordFile(int mode, const QDateTime &start, const QString &dir);
    // Output size and grabbed area per mode; false for a mode with no screen
    // area. `screen` is what full screen reads and `region` the chosen region
    // (in window mode the window's rectangle),
    // both in device pixels of the desktop.
    static bool modeGeometry(int mode, int videoQuality, const QRect &screen,
        const QString &mouseFollowResolution, const QRect &region, QSize *output, RecordArea *area);
    // The encoded size for a source at quality 0 ("标清", 720 lines) or 1
    // ("高清", 1080 lines), keeping the source's shape; the source itself otherwise.
    static QSize qualitySize(int videoQuality, const QSize &source);
    static QString progressText(int64_t curTime);

signals:
    void showMainWidget();
    void hideMainWidget();
    void addToFileList(RecordFile file);
    void readyRecord();
    void startRecord();
    void pauseStartRecord();
    void stopRecord();
    void pauseRecord();

public slots:
    void onHotkeyStartRecord();
    void onHotKeyStopRecord();
    void onStartRecord();
    void onPauseStartRecord();
    void onPauseRecord();
    void onStopRecord();
    // The recorder in use could not write its file (errno): the recording ends.
    void onOutputFailed(int errorCode);
    void onStarted();
    void onProgress(int64_t curTime);
    void onCloseCamera();

private:
    void buildLayout();
    void setupHotkeys();
    void setupPortalShortcuts();
    void onPortalShortcutsBound(bool ok);
    void showIdleButtons();
    void startCountdown();
    bool soundOnlyActive() const;
    // Stops the active session and hands its file to FileFinisher; false
    // when there was none.
    bool stopActive();
    void onFileFinished(const QString &path, bool playable, int errorCode);
    // Stops, lists the file when it plays, and says why a recording ended early.
    void finishRecording(int errorCode);
    void notice(const QString &text);

    QPushButton *backBtn;
    SystemSoundWidget *systemSoundWidget;
    MicrophoneWidget *microphoneWidget;
    CameraWidget *cameraWidget;
    QLabel *timeLabel;
    QPushButton *startBtn;
    QPushButton *pauseStartBtn;
    QPushButton *pauseBtn;
    QPushButton *stopBtn;
    GlobalHotkey *startAndPauseKey = nullptr;
    GlobalHotkey *stopKey = nullptr;
    PortalGlobalShortcuts *portalShortcuts = nullptr;

    // Which orchestrator the current session uses; fixed from Init to stop so
    // that a mode change in between cannot steer the wrong one.
    enum class Active { None, Video, Sound };
    Active active = Active::None;
    bool mouseHookInstalled = false;
    // Files being finished whose write error was already told at the stop.
    QSet<QString> noticedPaths;
    // Logical coordinates, as the region frame shows it.
    QRect regionRect;
};
