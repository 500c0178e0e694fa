/*
 * Keeps the clock's state under one mutex. Session time is a monotonic time minus origin, and each
 * resume moves origin forward by the length of the pause before it.
 */
#include "engine/video/SessionClock.h"

extern "C" {
#include <libavutil/time.h>
}

int64_t SessionClock::monotonicNow()
{
    return av_gettime_relative();
}

void SessionClock::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    started = running = false;
    origin = pausedAt = 0;
}

void SessionClock::resume(int64_t at)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (running)
        return;
    if (!started) {
        origin = at;
        started = true;
    } else if (at > pausedAt) {
        // For example, paused at 5,000,000 and resumed at 7,000,000: origin grows by 2,000,000, so
        // the pause adds nothing. A resume at or before the pause point leaves origin alone.
        origin += at - pausedAt;
    }
    running = true;
}

void SessionClock::pause(int64_t at)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!running)
        return;
    running = false;
    pausedAt = at;
}

bool SessionClock::isStarted() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return started;
}

bool SessionClock::isRunning() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return running;
}

int64_t SessionClock::toSession(int64_t at) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!started)
        return 0;
    if (!running && at > pausedAt)
        at = pausedAt;
    return at - origin;
}

int64_t SessionClock::toMonotonic(int64_t sessionUs) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!started)
        return monotonicNow();
    if (!running)
        return monotonicNow() + (sessionUs - (pausedAt - origin));
    return origin + sessionUs;
}
