/*
 * Sets up one threaded main loop and a context on it, then waits for the context to become ready
 * by polling under the loop's lock. The helpers keep one rule: the caller holds the lock, and
 * whenever they wait they release it briefly through pause() so the loop thread can deliver state
 * changes and callbacks. The loop, the context and the running flag are what the destructor tears
 * down, whichever step connect() reached.
 */
#include "platform/pulse/PulseSession.h"

#include <QElapsedTimer>
#include <unistd.h>

PulseSession::~PulseSession()
{
    // The loop thread is stopped before the context is disconnected, so it is no longer running
    // the context while that is torn down.
    if (loop && running)
        pa_threaded_mainloop_stop(loop);
    if (ctx) {
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
    }
    if (loop)
        pa_threaded_mainloop_free(loop);
}

// When a step fails, the objects already made stay in loop and ctx, and the destructor frees them.
bool PulseSession::connect(const char *clientName, QString *error, int timeoutMs)
{
    loop = pa_threaded_mainloop_new();
    if (!loop) {
        *error = QStringLiteral("pa_threaded_mainloop_new error");
        return false;
    }
    ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName);
    if (!ctx) {
        *error = QStringLiteral("pa_context_new error");
        return false;
    }
    // No autospawn: a server that died must not be replaced behind the
    // session's back by one we started ourselves.
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = QStringLiteral("pa_context_connect error,ret=%1")
                     .arg(QString::fromUtf8(pa_strerror(pa_context_errno(ctx))));
        return false;
    }
    if (pa_threaded_mainloop_start(loop) < 0) {
        *error = QStringLiteral("pa_threaded_mainloop_start error");
        return false;
    }
    // Set only once the thread has really started, so the destructor stops only a started loop.
    running = true;
    lock();
    QElapsedTimer timer;
    timer.start();
    // Each pause() frees the lock for 2 ms so the loop thread can move the context along; a failed
    // or terminated state ends the wait at once instead of waiting out the deadline.
    for (;;) {
        pa_context_state_t state = pa_context_get_state(ctx);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || timer.elapsed() > timeoutMs) {
            *error = QStringLiteral("pa_context_connect error,ret=%1")
                         .arg(QString::fromUtf8(pa_strerror(pa_context_errno(ctx))));
            unlock();
            return false;
        }
        pause();
    }
    unlock();
    return true;
}

bool PulseSession::waitOperation(pa_operation *op, int timeoutMs)
{
    if (!op)
        return false;
    QElapsedTimer timer;
    timer.start();
    pa_operation_state_t state;
    while ((state = pa_operation_get_state(op)) == PA_OPERATION_RUNNING) {
        // After a cancel the state is no longer DONE, so a dead context or a passed deadline
        // returns false.
        if (!alive() || timer.elapsed() > timeoutMs) {
            pa_operation_cancel(op);
            break;
        }
        pause();
    }
    // The operation is unreffed on every path; the caller must not touch op afterwards.
    pa_operation_unref(op);
    return state == PA_OPERATION_DONE;
}

bool PulseSession::alive() const
{
    // False before connect() as well, when ctx is still null.
    return ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY;
}

void PulseSession::pause(int microseconds)
{
    unlock();
    usleep(microseconds);
    lock();
}
