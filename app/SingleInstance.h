// One running instance per user and display: a lock file in the user's
// runtime folder decides who runs, and a local socket beside it (never in
// the shared /tmp) lets a second start ask the running instance to come to
// the front. Both names hold the user id and the display, so a second login
// of the same user on another display runs an instance of its own. GUI
// thread only.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance. A lock left behind by a
    // process that no longer exists is taken over.
    bool tryRunAsPrimary();
    // Asks the running instance to show its window; false when none answered.
    bool askPrimaryToRaise(int timeoutMs = 1500);
    // Where the socket lives (a path in the runtime folder).
    QString socketPath() const { return serverName; }

signals:
    void raiseRequested();

private:
    void onNewConnection();

    QString serverName;
    QLockFile lockFile;
    std::unique_ptr<QLocalServer> server;
};
