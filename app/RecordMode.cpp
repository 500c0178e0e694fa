/*
 * Keeps the mode in one atomic int, so any thread can read it.
 */
#include "app/RecordMode.h"

#include <atomic>

namespace {
std::atomic<int> currentMode{RecordModeNone};
}

int RecordModeHolder::get()
{
    return currentMode.load();
}

void RecordModeHolder::set(int mode)
{
    currentMode.store(mode);
}
