// One connection to the sound server: a threaded main loop and a context.
// Blocking helpers poll with a deadline instead of waiting on the loop's
// signal, so a server that stops answering cannot hang the caller.
//
// Thread-safety: connect() and the destructor from one thread; lock()/unlock()
// guard every use of the context and its objects from any thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <QString>

class PulseSession
{
public:
    PulseSession() = default;
    ~PulseSession();
    PulseSession(const PulseSession &) = delete;
    PulseSession &operator=(const PulseSession &) = delete;

    // Connects to the default server (PULSE_SERVER or the session's own) and
    // waits until ready. On failure error names the failing call.
    bool connect(const char *clientName, QString *error, int timeoutMs = 5000);

    pa_threaded_mainloop *mainloop() const { return loop; }
    pa_context *context() const { return ctx; }
    void lock() { pa_threaded_mainloop_lock(loop); }
    void unlock() { pa_threaded_mainloop_unlock(loop); }

    // Lock held. Waits until op is done (or cancelled, or the context failed,
    // or the deadline passed) and unrefs it. True when it ran to its end.
    bool waitOperation(pa_operation *op, int timeoutMs = 5000);
    // Lock held. True while the context is usable.
    bool alive() const;
    // Lock held. Releases the lock for a short while so callbacks can run.
    void pause(int microseconds = 2000);

private:
    pa_threaded_mainloop *loop = nullptr;
    pa_context *ctx = nullptr;
    bool running = false;
};
