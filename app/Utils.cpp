#include "app/Utils.h"

#include "app/SafeFile.h"

#include <fcntl.h>

#include "app/ProjectSettings.h"
#include "logger/Logger.h"

#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {
constexpr int64_t kProbeLimitUs = 3000000;
}

QString formatDuration(double seconds)
{
    if (!(seconds >= 0))
        return QStringLiteral("--:--:--");
    const qint64 t = static_cast<qint64>(seconds);
    const qint64 hours = t / 3600;
    const qint64 minutes = (t % 3600) / 60;
    const qint64 secs = t % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

QString formatSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1KB").arg(bytes / 1024);
    if (bytes < 1073741824)
        return QStringLiteral("%1M").arg(static_cast<double>(static_cast<float>(bytes) / 1048576.0f), 0, 'f', 2);
    return QStringLiteral("%1G").arg(static_cast<double>(bytes) / 1073741824.0, 0, 'f', 2);
}

QString desktopPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString defaultSaveDir()
{
    return desktopPath() + QStringLiteral("/Orvanta");
}

QString getSaveDir()
{
    QString dir = ProjectSettings::instance()->getSaveDir();
    if (dir.isEmpty())
        dir = defaultSaveDir();
    if (!QDir(dir).exists() && !SafeFile::makePath(dir)) {
        LOG_WARNING() << "save dir cannot be created, using default:" << dir;
        dir = defaultSaveDir();
        if (!QDir(dir).exists())
            SafeFile::makePath(dir);
    }
    return dir;
}

bool isDirWritable(const QString &dir)
{
    QTemporaryFile file(dir + QStringLiteral("/XXXXXX"));
    return file.open();
}

qint64 freeDiskBytes(const QString &dir)
{
    const QStorageInfo storage(dir);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

QString colorToHex(const QColor &color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'));
}

double getMediaDuration(const QString &path)
{
    // Whatever lies in the save folder: a link, a FIFO or a device is never
    // opened (a FIFO would block the reader for good).
    SafeFile::Fd fd(SafeFile::openRegular(path, O_RDONLY));
    if (!fd.ok())
        return -1;
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx)
        return -1;
    // A file that takes long to probe (a huge or odd one) is given up on, so
    // it never holds up the rest of the list.
    int64_t deadline = av_gettime_relative() + kProbeLimitUs;
    ctx->interrupt_callback.callback = [](void *opaque) -> int {
        return av_gettime_relative() > *static_cast<int64_t *>(opaque) ? 1 : 0;
    };
    ctx->interrupt_callback.opaque = &deadline;
    if (avformat_open_input(&ctx, SafeFile::reopenPath(fd.get()).constData(), nullptr, nullptr) < 0 || !ctx)
        return -1;
    const auto firstMedia = [ctx]() -> const AVStream * {
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVMediaType type = ctx->streams[i]->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
                return ctx->streams[i];
        }
        return nullptr;
    };
    const AVStream *stream = firstMedia();
    // An index that states the length (MP4, M4A) is enough; probing decodes
    // pictures, a tenth of a second at 4K.
    if (!stream || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) {
        avformat_find_stream_info(ctx, nullptr);
        stream = firstMedia();
    }
    double result = -1;
    if (stream) {
        int64_t us;
        if (stream->duration != AV_NOPTS_VALUE)
            us = static_cast<int64_t>(stream->duration * av_q2d(stream->time_base) * 1000000);
        else
            us = ctx->duration;
        // Neither the stream nor the container knows its length (a file cut short).
        result = us == AV_NOPTS_VALUE ? -1 : us / 1000000.0;
    }
    avformat_close_input(&ctx);
    return result;
}
