// Fetches the update manifest once, on its own thread, and hands the text to
// the GUI thread through showUpgradeInfo (connect it queued). With an empty
// address it asks nobody and emits nothing.
#pragma once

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
    // The manifest text, or empty when every attempt failed.
    void showUpgradeInfo(const QString &response);

protected:
    void run() override;

private:
    QString url;
    std::atomic<bool> stop{false};
};
