// Global mouse-click listener for the click circles: XInput2 raw button events
// from the whole desktop, read on a thread of its own with its own X
// connection, set the two process-wide click flags that the grabber reads and
// clears with one atomic exchange per frame. Wheel buttons (4..7) are ignored.
//
// Threads: install()/remove()/isInstalled() are called from the GUI thread
// (the record panel, or a test); the listener thread only writes the flags.
// The flags may be read and written from any thread.
#pragma once

#include <atomic>

extern std::atomic<bool> leftButtonClicked;
extern std::atomic<bool> rightButtonClicked;

class MouseHook
{
public:
    // Starts listening; true when the listener runs (already running counts).
    // Events are selected before it returns, so a click right afterwards counts.
    static bool install();
    // Stops and joins the listener; no effect when not installed.
    static void remove();
    static bool isInstalled();
};
