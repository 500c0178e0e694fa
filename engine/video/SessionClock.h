// The running time of one recording: a monotonic clock that stands still while
// the recording is paused. Picture and sound are both stamped on it, so paused
// time is left out of both tracks alike and neither can run ahead of the other.
//
// Times are microseconds. Monotonic times are av_gettime_relative() values
// (CLOCK_MONOTONIC); session times are running microseconds since the first
// resume(). A session time of a moment inside a pause maps to the pause point.
//
// Threads: resume()/pause()/reset() from the thread that drives the recording;
// every other method from any thread (one mutex).
#pragma once

#include <cstdint>
#include <mutex>

class SessionClock
{
public:
    static int64_t monotonicNow();

    // Back to "never started": session time 0.
    void reset();
    // Starts (first call) or continues the running time at monotonic time at.
    void resume(int64_t at);
    void resume() { resume(monotonicNow()); }
    // Stops the running time at monotonic time at; no effect while paused.
    void pause(int64_t at);
    void pause() { pause(monotonicNow()); }

    bool isStarted() const;
    bool isRunning() const;
    // Running time at monotonic time at. Before the first resume: 0. While
    // paused, times after the pause point read as the pause point; a time
    // before the last resume reads as before the running time then (so a
    // sample captured just before a resume sorts before its first frame).
    int64_t toSession(int64_t at) const;
    int64_t now() const { return toSession(monotonicNow()); }
    // The monotonic time at which the running time reaches sessionUs, if the
    // clock keeps running from now on.
    int64_t toMonotonic(int64_t sessionUs) const;

private:
    mutable std::mutex mutex;
    bool started = false;
    bool running = false;
    int64_t origin = 0;   // monotonic time of session time 0, pauses added
    int64_t pausedAt = 0; // monotonic time of the current pause
};
