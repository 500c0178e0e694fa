#include "ui/ScanVideoFileThread.h"

#include "app/Utils.h"
#include "engine/video/OutputFile.h"
#include "logger/Logger.h"

#include <QDir>
#include <QFileInfo>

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
    QVector<RecordFile> files;
    for (const QFileInfo &info : entries) {
        if (stopFlag)
            return;
        if (!isRecordingSuffix(info.suffix()))
            continue;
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
