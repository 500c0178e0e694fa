// One-shot scan of the save folder for recordings (mp4, flv, mp3, m4a, wav,
// suffix compared lower-cased, regular files only). The records are handed
// to the GUI thread in one queued signal, with their names and sizes as the
// folder tells them, so the main window's map is only ever touched there;
// each length follows as it is read (durationRead), so a file that is slow
// to read never keeps the other rows out of the list.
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
    // The length of the file at `path` in seconds (-1 when unknown).
    void durationRead(QString path, double seconds);

protected:
    void run() override;

private:
    std::atomic<bool> stopFlag{false};
};
