#include "app/RecordWindow.h"

namespace {
std::atomic<uint64_t> chosenWindow { 0 };
}

RecordWindow *RecordWindow::instance()
{
    // Never deleted: a grabber may report from its thread while the process exits.
    static RecordWindow *const holder = new RecordWindow();
    return holder;
}

uint64_t RecordWindow::id()
{
    return chosenWindow.load();
}

void RecordWindow::setId(uint64_t window)
{
    chosenWindow.store(window);
    instance()->lostReported.store(false);
}

void RecordWindow::reportLost()
{
    if (!lostReported.exchange(true))
        emit windowLost();
}
