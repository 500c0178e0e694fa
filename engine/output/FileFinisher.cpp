#include "engine/output/FileFinisher.h"

#include "app/Utils.h"
#include "engine/output/OutputFile.h"
#include "logger/Logger.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <vector>

FileFinisher *FileFinisher::instance()
{
    // Never deleted: a finish may still run while the process goes down.
    static FileFinisher *const finisher = new FileFinisher;
    return finisher;
}

void FileFinisher::finishLater(std::unique_ptr<OutputFile> file)
{
    if (!file)
        return;
    auto job = std::make_unique<Job>();
    job->path = file->path();
    job->file = std::move(file);
    Job *raw = job.get();
    LOG_INFO() << "finishing recording:" << raw->path;
    jobs.push_back(std::move(job));
    raw->thread = std::thread([this, raw] {
        QElapsedTimer clock;
        clock.start();
        raw->playable = raw->file->finish();
        // Read here: opening the file takes the GUI thread tens of milliseconds.
        if (raw->playable)
            raw->duration = getMediaDuration(raw->path);
        LOG_INFO() << "recording finished in ms:" << clock.elapsed() << "file:" << raw->path;
        raw->done.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(
            this, [this] { collect(); }, Qt::QueuedConnection);
    });
}

bool FileFinisher::isFinishing(const QString &path) const
{
    for (const std::unique_ptr<Job> &job : jobs) {
        if (job->path == path)
            return true;
    }
    return false;
}

void FileFinisher::collect()
{
    // Taken out of the list before anyone hears of them: a receiver may run
    // an event loop (a message box) in which the next report arrives.
    struct Result
    {
        QString path;
        bool playable;
        int errorCode;
        double duration;
    };
    std::vector<Result> results;
    for (auto it = jobs.begin(); it != jobs.end();) {
        Job *job = it->get();
        if (!job->done.load(std::memory_order_acquire)) {
            ++it;
            continue;
        }
        job->thread.join();
        results.push_back(Result { job->path, job->playable, job->file->errorCode(), job->duration });
        it = jobs.erase(it);
    }
    for (const Result &result : results)
        emit finished(result.path, result.playable, result.errorCode, result.duration);
    if (!results.empty() && jobs.empty())
        emit allFinished();
}

void FileFinisher::waitAll()
{
    for (const std::unique_ptr<Job> &job : jobs) {
        if (job->thread.joinable())
            job->thread.join();
    }
    collect();
}
