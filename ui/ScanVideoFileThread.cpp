#include "ui/ScanVideoFileThread.h"

#include "app/Utils.h"
#include "engine/output/OutputFile.h"
#include "logger/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

ScanVideoFileThread::ScanVideoFileThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<QVector<RecordFile>>("QVector<RecordFile>");
}

bool ScanVideoFileThread::isRecordingSuffix(const QString &suffix)
{
    static const QStringList known = {QStringLiteral("mp4"), QStringLiteral("flv"), QStringLiteral("mp3"),
                                      QStringLiteral("m4a"), QStringLiteral("wav")};
    return known.contains(suffix.toLower());
}

void ScanVideoFileThread::run()
{
    const QString dir = getSaveDir();
    LOG_DEBUG() << "scan dir:" << dir;
    // Recordings a crashed run left unfinished are finished first, then listed.
    OutputFile::recoverFolder(dir, &stopFlag);
    // Regular files only: a link (to a FIFO, a device or anything outside
    // the folder) or a FIFO is not a recording of ours.
    const QFileInfoList entries
        = QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::CaseSensitive, QDir::Unsorted);
    // Newest first, as the list shows them (the directory's own order means
    // nothing to a person); equal times by name, so the order is stable.
    QVector<QPair<QDateTime, QFileInfo>> recordings;
    for (const QFileInfo &info : entries) {
        if (isRecordingSuffix(info.suffix()))
            recordings.append({ info.lastModified(), info });
    }
    std::sort(recordings.begin(), recordings.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second.fileName() < b.second.fileName();
    });
    QVector<RecordFile> files;
    for (const auto &entry : qAsConst(recordings)) {
        const QFileInfo &info = entry.second;
        if (stopFlag)
            return;
        RecordFile file;
        file.fileName = info.fileName();
        file.filePath = info.absoluteFilePath();
        file.baseName = info.completeBaseName();
        file.dirPath = info.absolutePath();
        file.suffix = info.suffix();
        file.fileSize = info.size();
        file.duration = -1;
        files.append(file);
    }
    emit scanned(files);
    for (const RecordFile &file : qAsConst(files)) {
        if (stopFlag)
            return;
        emit durationRead(file.filePath, getMediaDuration(file.filePath));
    }
}
