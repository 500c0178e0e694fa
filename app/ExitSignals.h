// Turns SIGTERM, SIGINT and SIGHUP (log-out, shutdown, Ctrl+C, a closed
// terminal) into a Qt signal on the GUI thread, so a running recording can be
// stopped and its file finished before the process exits. The handler only
// writes the signal number into a socket pair; a QSocketNotifier reads it.
//
// Threads: construct and install() on the GUI thread; received() is emitted there.
#pragma once

#include <QObject>

class QSocketNotifier;

class ExitSignals : public QObject
{
    Q_OBJECT
public:
    explicit ExitSignals(QObject *parent = nullptr);
    ~ExitSignals() override;

    // Installs the handlers; false (logged) when the socket pair or a handler
    // cannot be set up, in which case the signals keep their default action.
    bool install();

signals:
    void received(int signalNumber);

private slots:
    void onReadable();

private:
    QSocketNotifier *notifier = nullptr;
};
