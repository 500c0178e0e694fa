// One-shot scan of the save folder for recordings (mp4, flv, mp3, m4a, wav,
// suffix compared lower-cased). The records are handed to the GUI thread in
// one queued signal, so the main window's map is only ever touched there.
#pragma once

#include "engine/video/RecordTypes.h"

#include <QThread>
#include <QVector>

#include <atomic>

class ScanVideoFileThread : public QThread
{
    Q_OBJECT
public:
    explicit ScanVideoFileThread(QObject *parent = nullptr);

    void requestStop() { stopFlag = true; }
    static bool isRecordingSuffix(const QString &suffix);

signals:
    void scanned(QVector<RecordFile> files);

protected:
    void run() override;

private:
    std::atomic<bool> stopFlag{false};
};
