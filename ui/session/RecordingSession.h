// One recording at a time, whatever started it: the pre-start checks, the
// geometry of the chosen mode (its row in RecordModeRow.h), the choice of
// orchestrator (Recorder for a picture, AudioRecorder for sound only), and
// start, pause, resume, stop and finish. Not a widget: the record panel, the
// region toolbar, the on-top control, the hotkeys and the tray are views that
// call its slots and follow its signals.
//
// Threads: GUI thread only; progress and write errors arrive queued from the
// encoders.
#pragma once

#include "engine/video/RecordTypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QWidget>

#include <cstdint>

class QDateTime;

class RecordingSession : public QObject
{
    Q_OBJECT
public:
    static RecordingSession *instance();

    // The window that owns the questions and notices a start may show.
    void setDialogParent(QWidget *parent) { dialogParent = parent; }
    // Nothing new starts once the program waits to exit.
    void setQuitting(bool quitting) { quittingNow = quitting; }

    // State of the orchestrator in use (the one started last, else the one of
    // the current mode): RecordStateIdle, Ready (countdown), Recording, Paused.
    int state() const;
    // The region to record in region mode (logical pixels), kept current by
    // the region toolbar.
    void setRegionRect(const QRect &rect) { regionRect = rect; }
    QRect regionRectLogical() const { return regionRect; }
    // The mode of the recording in progress, else the chosen one.
    int mode() const;

    // Output file for a start at `start` in `mode` (settings decide format,
    // frame rate and folder).
    static RecordFile makeRecordFile(int mode, const QDateTime &start, const QString &dir);
    // The message for a recording ended by a write error (errno).
    static QString writeErrorText(int errorCode);

    // An instant replay runs (started, not yet stopped).
    bool isReplaying() const;

signals:
    void showMainWidget();
    void hideMainWidget();
    // A recording was handed over to be finished: list it (being saved).
    void addToFileList(RecordFile file);
    // The state changed (the views show the matching controls).
    void stateChanged(int state);
    // Running time of the recording, ms.
    void progress(int64_t curTime);
    // Show the list of recordings, opened, with the new one on top.
    void expandList();
    // The region toolbar's part of a region recording.
    void readyRecord();
    void startRecord();
    void pauseStartRecord();
    void stopRecord();
    void pauseRecord();
    // An instant replay started (true) or stopped (false).
    void replayChanged(bool on);
    // A save of the replay ended: the file's name and length, listed when ok.
    void replaySaved(const QString &fileName, bool ok, double seconds);
    // A recording made while the replay runs started (true) or ended.
    void replayRecordingChanged(bool on);

public slots:
    // The start/pause hotkey: starts, pauses or resumes; does nothing during
    // the countdown.
    void onHotkeyStartRecord();
    void onHotKeyStopRecord();
    void start();
    void pause();
    void resume();
    void stop();
    // Stops a session in any state except idle so its file is finished (quit).
    void stopForExit();
    // The recorder in use could not write its file (errno): the recording ends.
    void onOutputFailed(int errorCode);
    // Writes the last `seconds` the replay holds (0: all of it) to the save
    // folder as a recording of its own, named by the time it starts; the
    // replay goes on. Nothing happens when no replay runs.
    void saveReplay(double seconds = 0);

private:
    RecordingSession();
    void startSound(const RecordFile &file);
    void startVideo(int mode, RecordFile file);
    void startCountdown();
    void onCountdownDone();
    bool soundOnlyActive() const;
    // Stops the active session and hands its file to FileFinisher; false
    // when there was none.
    bool stopActive();
    void finishRecording(int errorCode);
    void onFileFinished(const QString &path, bool playable, int errorCode);
    void tell(const QString &text);
    void onReplaySaved(const QString &path, bool ok, double seconds);
    // A file in the save folder for replay content starting at `start`, under
    // a name no file or save in progress has.
    RecordFile replayFile(const QDateTime &start) const;
    // While the replay runs, the start key records from the same encoder
    // and the stop key ends that recording (then the replay).
    void startRecordingInReplay();
    bool stopRecordingInReplay();
    // Ends the replay: nothing to list, the buffer goes.
    void stopReplay();

    QPointer<QWidget> dialogParent;
    bool quittingNow = false;
    // Which orchestrator the current session uses, and its mode; fixed from
    // Init to stop so that a mode change in between cannot steer the wrong one.
    enum class Active { None, Video, Sound };
    Active active = Active::None;
    int activeMode = -1;
    bool watchingClicks = false;
    // Files being finished whose write error was already told at the stop.
    QSet<QString> noticedPaths;
    // Logical coordinates, as the region frame shows it.
    QRect regionRect;
    // Replay saves being written, by path.
    QHash<QString, RecordFile> replaySaves;
    // The recording made while the replay runs (no path: none).
    RecordFile replayRecording;
};
