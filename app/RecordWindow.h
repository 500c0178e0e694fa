// The window chosen for a window recording, kept here so the grabber can read
// it without knowing the picker, and the way back when that window goes away
// in the middle of a recording.
//
// Threads: the id is written by the GUI thread before a recording starts and
// read by any thread. reportLost() may be called from any thread (the frame
// pacing thread); windowLost() reaches GUI receivers queued.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>

class RecordWindow : public QObject
{
    Q_OBJECT
public:
    static RecordWindow *instance();

    // Native id of the window to record (an X11 window); 0 when none is chosen.
    static uint64_t id();
    static void setId(uint64_t window);

    // Called by the grabber when the window was closed: emits windowLost()
    // once until the next setId().
    void reportLost();

signals:
    void windowLost();

private:
    RecordWindow() = default;
    std::atomic<bool> lostReported { false };
};
