// Catches X protocol errors raised on one of our own connections by the
// calling thread, instead of Xlib's default handler ending the process.
// Errors on other connections go to the handler that was installed before.
//
// Threads: a trap is used by the thread that created it, for its lifetime.
#pragma once

typedef struct _XDisplay Display;

class X11ErrorTrap
{
public:
    explicit X11ErrorTrap(Display *display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap &) = delete;
    X11ErrorTrap &operator=(const X11ErrorTrap &) = delete;

    // Waits for the server to process every request so far (XSync) and returns
    // the first error code seen since the trap was made, 0 for none.
    int sync();
    int errorCode() const { return code; }

private:
    friend int x11TrapHandler(Display *, void *);
    Display *display;
    int code = 0;
    X11ErrorTrap *outer;
};
