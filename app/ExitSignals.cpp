/*
 * Bridges exit signals to Qt through a socket pair. install() creates a non-blocking Unix socket
 * pair, watches one end with a QSocketNotifier, and points SIGTERM, SIGINT and SIGHUP at a handler
 * that writes the signal number as one byte. onReadable() reads that byte on the GUI thread and
 * emits received(). The destructor restores the default actions only if install() got as far as
 * creating the notifier.
 */
#include "app/ExitSignals.h"

#include "logger/Logger.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] written by the handler, [1] read on the GUI thread.
int signalPipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onExitSignal(int signalNumber)
{
    // The handler saves and restores errno, so code interrupted by the signal sees its own errno
    // unchanged.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // Async-signal-safe; a full socket means a stop is already pending.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

ExitSignals::ExitSignals(QObject *parent) : QObject(parent) {}

ExitSignals::~ExitSignals()
{
    if (!notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signalNumber : kSignals)
        sigaction(signalNumber, &action, nullptr);
}

bool ExitSignals::install()
{
    if (notifier)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        LOG_ERROR() << "socketpair error,errno=" << errno;
        return false;
    }
    // The handler's end is non-blocking, so when the socket buffer is full the write fails at once
    // and the handler never hangs.
    fcntl(signalPipe[0], F_SETFL, fcntl(signalPipe[0], F_GETFL) | O_NONBLOCK);
    notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ExitSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals) {
        if (sigaction(signalNumber, &action, nullptr) != 0) {
            LOG_ERROR() << "sigaction error,signal=" << signalNumber << "errno=" << errno;
            return false;
        }
    }
    return true;
}

void ExitSignals::onReadable()
{
    char byte = 0;
    // Each activation reads one byte; any bytes still queued make the notifier fire again.
    if (::read(signalPipe[1], &byte, 1) != 1)
        return;
    LOG_INFO() << "signal received:" << int(byte);
    emit received(int(byte));
}
