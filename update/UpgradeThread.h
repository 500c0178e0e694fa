// Fetches the update manifest once, on its own thread, parses and checks it
// there, and hands the GUI thread only the plain values through
// showUpgradeInfo (connect it queued). With an empty address it asks nobody
// and emits nothing.
#pragma once

#include "update/UpgradeCheck.h"

#include <QString>
#include <QThread>

#include <atomic>

class UpgradeThread : public QThread
{
    Q_OBJECT
public:
    explicit UpgradeThread(const QString &url, QObject *parent = nullptr);
    // Ends the waits between attempts and a running transfer early.
    void requestStop() { stop = true; }

    static constexpr int kAttempts = 3;
    static constexpr int kRetryDelayMs = 2000;

signals:
    // Emitted once per run: the checked manifest, or an empty one when every
    // attempt failed or the answer was refused (see parseManifest).
    void showUpgradeInfo(const UpgradeManifest &manifest);

protected:
    void run() override;

private:
    QString url;
    std::atomic<bool> stop{false};
};
