/*
 * Runs at most one XInput2 click listener per process, guarded by hookMutex. install() opens a
 * separate X connection, selects raw button presses on the root window for all master devices,
 * makes a wake pipe and starts a thread; remove() writes to the pipe, joins the thread and frees
 * everything. The thread drains queued X events, then blocks in poll on both the X socket and the
 * pipe, so it sleeps between clicks and wakes at once for remove(). Only buttons 1 and 3 set the
 * flags.
 */
#include "platform/x11/MouseHook.h"

// Qt headers first: Xlib defines macros (Bool, Status) that break them.
#include "logger/Logger.h"

#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/x11/X11ErrorTrap.h"
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

std::atomic<bool> leftButtonClicked { false };
std::atomic<bool> rightButtonClicked { false };

namespace {

// Owns the connection, the pipe and the thread; freed only by destroyListener, after the thread
// has been joined or was never started.
struct Listener
{
    Display *display = nullptr;
    int xiOpcode = 0;
    int wakePipe[2] = { -1, -1 };
    std::thread thread;
};

std::mutex hookMutex;
Listener *listener = nullptr;

void handleEvent(Listener *self, XEvent *event)
{
    // Only generic events from the XInput extension's opcode are read; any other event is dropped.
    if (event->type != GenericEvent || event->xcookie.extension != self->xiOpcode)
        return;
    // The cookie's data must be fetched before it is read and freed afterwards.
    if (!XGetEventData(self->display, &event->xcookie))
        return;
    if (event->xcookie.evtype == XI_RawButtonPress) {
        const auto *raw = static_cast<const XIRawEvent *>(event->xcookie.data);
        // Buttons 4..7 are wheel steps, not clicks.
        if (raw->detail == 1)
            leftButtonClicked.store(true);
        else if (raw->detail == 3)
            rightButtonClicked.store(true);
    }
    XFreeEventData(self->display, &event->xcookie);
}

void listen(Listener *self)
{
    const int xfd = ConnectionNumber(self->display);
    for (;;) {
        // Events Xlib has already read into its queue would not make the socket readable again, so
        // they are handled before poll blocks.
        while (XPending(self->display)) {
            XEvent event;
            XNextEvent(self->display, &event);
            handleEvent(self, &event);
        }
        pollfd fds[2] = { { xfd, POLLIN, 0 }, { self->wakePipe[0], POLLIN, 0 } };
        const int ready = poll(fds, 2, -1);
        if (ready < 0)
            continue; // EINTR
        // A readable wake pipe ends the thread even when X events are still waiting.
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            LOG_WARNING() << "mouse hook lost its X connection";
            return;
        }
    }
}

void destroyListener(Listener *self)
{
    if (self->display)
        XCloseDisplay(self->display);
    // An end still at -1 means pipe2 never ran, so it is skipped.
    for (int fd : self->wakePipe) {
        if (fd >= 0)
            close(fd);
    }
    delete self;
}

} // namespace

bool MouseHook::install()
{
    std::lock_guard<std::mutex> lock(hookMutex);
    if (listener)
        return true;
    // Called before the connection is opened, since that connection is used from the listener
    // thread.
    XInitThreads();

    auto *self = new Listener;
    self->display = XOpenDisplay(nullptr);
    if (!self->display) {
        LOG_ERROR() << "mouse hook XOpenDisplay error";
        destroyListener(self);
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    // XInput 2.0 is asked for; an older server makes the query fail.
    if (!XQueryExtension(self->display, "XInputExtension", &self->xiOpcode, &event, &error)
        || XIQueryVersion(self->display, &major, &minor) != Success) {
        LOG_ERROR() << "mouse hook needs XInput 2";
        destroyListener(self);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    // The trap syncs, so an error from XISelectEvents is reported here, before any thread exists,
    // rather than arriving later.
    X11ErrorTrap trap(self->display);
    XISelectEvents(self->display, DefaultRootWindow(self->display), &mask, 1);
    if (const int code = trap.sync()) {
        LOG_ERROR() << "mouse hook XISelectEvents error=" << code;
        destroyListener(self);
        return false;
    }
    // O_CLOEXEC keeps child processes from inheriting either end.
    if (pipe2(self->wakePipe, O_CLOEXEC) != 0) {
        LOG_ERROR() << "mouse hook pipe error";
        destroyListener(self);
        return false;
    }
    self->thread = std::thread(listen, self);
    // The listener is published only once the thread runs; after any earlier failure it stays
    // null, so the next install() tries again.
    listener = self;
    LOG_DEBUG() << "mouse hook installed";
    return true;
}

void MouseHook::remove()
{
    std::lock_guard<std::mutex> lock(hookMutex);
    if (!listener)
        return;
    const char wake = 1;
    if (write(listener->wakePipe[1], &wake, 1) < 0)
        LOG_WARNING() << "mouse hook wake-up failed";
    // The join comes before destroyListener because the thread still uses the connection and the
    // pipe until it returns.
    listener->thread.join();
    destroyListener(listener);
    listener = nullptr;
    LOG_DEBUG() << "mouse hook removed";
}

bool MouseHook::isInstalled()
{
    std::lock_guard<std::mutex> lock(hookMutex);
    return listener != nullptr;
}
