// Finishes recordings in the background: once a recorder's workers have
// stopped, its OutputFile (trailer, plain copy or index, sync, rename) is
// handed over here and finished on a thread of its own, so a stop returns at
// once and the next recording may start while the last file is still being
// finished. A finish that is cut short (the process killed) leaves the
// recording marker, and the next start recovers the file as after a crash.
//
// Threads: finishLater, isBusy, isFinishing and waitAll on the GUI thread
// (the object's thread); finished() and allFinished() are emitted there.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <list>
#include <memory>
#include <thread>

class OutputFile;

class FileFinisher : public QObject
{
    Q_OBJECT
public:
    static FileFinisher *instance();

    // Takes a file whose writer has stopped and finishes it.
    void finishLater(std::unique_ptr<OutputFile> file);
    // A file is still being finished.
    bool isBusy() const { return !jobs.empty(); }
    bool isFinishing(const QString &path) const;
    // Blocks until every finish has ended and reported (an exit without an
    // event loop, tools and tests).
    void waitAll();

signals:
    // The file at `path` is finished: `playable` when it plays; `errorCode`
    // is the errno of its first failed write (0 when none); `duration` its
    // length in seconds (read on the finishing thread, -1 when unknown).
    void finished(QString path, bool playable, int errorCode, double duration);
    // The last finish running has reported.
    void allFinished();

private:
    FileFinisher() = default;
    void collect();

    struct Job
    {
        std::unique_ptr<OutputFile> file;
        QString path;
        std::thread thread;
        std::atomic<bool> done { false };
        bool playable = false;
        double duration = -1;
    };
    std::list<std::unique_ptr<Job>> jobs;
};
