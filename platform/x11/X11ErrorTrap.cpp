/*
 * Traps form a stack per thread, linked through outer. The first trap installs one process-wide
 * Xlib handler and saves the one before it. Each error goes to the innermost trap on that thread
 * for the same display, or else to the saved handler.
 */
#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <mutex>

namespace {
thread_local X11ErrorTrap *activeTrap = nullptr;
int (*previousHandler)(Display *, XErrorEvent *) = nullptr;
std::once_flag handlerOnce;

int onXError(Display *display, XErrorEvent *event);
} // namespace

int x11TrapHandler(Display *display, void *eventPtr)
{
    auto *event = static_cast<XErrorEvent *>(eventPtr);
    for (X11ErrorTrap *trap = activeTrap; trap; trap = trap->outer) {
        if (trap->display == display) {
            // Only the first error is kept; later ones are swallowed.
            if (trap->code == 0)
                trap->code = event->error_code;
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

namespace {
int onXError(Display *display, XErrorEvent *event)
{
    return x11TrapHandler(display, event);
}
} // namespace

X11ErrorTrap::X11ErrorTrap(Display *display)
    : display(display)
    , outer(activeTrap)
{
    std::call_once(handlerOnce, [] { previousHandler = XSetErrorHandler(onXError); });
    activeTrap = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    // Pops this trap, so nested traps must end in reverse order of creation.
    activeTrap = outer;
}

int X11ErrorTrap::sync()
{
    XSync(display, False);
    return code;
}
