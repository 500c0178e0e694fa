// One running instance per user session: a lock file in the user's runtime
// folder decides who runs, and a local socket lets a second start ask the
// running instance to come to the front. GUI thread only.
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

signals:
    void raiseRequested();

private:
    void onNewConnection();

    QString serverName;
    QLockFile lockFile;
    std::unique_ptr<QLocalServer> server;
};
