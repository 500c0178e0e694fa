// What a start computes before the engine is set up: the file's name and
// place, and the encoded size and grabbed area of each mode.
#include "ui/RecordWidget.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/Utils.h"

// The base name is the start time down to the second. The suffix is the audio format for
// sound-only and the video format otherwise, and only video files are given the frame-rate
// setting.
RecordFile RecordWidget::makeRecordFile(int mode, const QDateTime &start, const QString &dir)
{
    ProjectSettings *settings = ProjectSettings::instance();
    RecordFile file;
    file.baseName = start.toString(QStringLiteral("yyyyMMddhhmmss"));
    file.suffix = mode == RecordModeSoundOnly ? settings->getAudioFormat() : settings->getVideoFormat();
    file.fileName = file.baseName + QStringLiteral(".") + file.suffix;
    file.dirPath = dir;
    file.filePath = dir + QStringLiteral("/") + file.fileName;
    if (mode != RecordModeSoundOnly)
        file.frameRate = settings->getVideoFramerate();
    return file;
}

QSize RecordWidget::qualitySize(int videoQuality, const QSize &source)
{
    // Only quality 0 (720 lines) and 1 (1080 lines) rescale; any other value, or an empty source,
    // encodes at the source size.
    if ((videoQuality != 0 && videoQuality != 1) || source.isEmpty())
        return source;
    const int lines = videoQuality == 0 ? 720 : 1080;
    // Nearest even width: 1920x1200 gives 1152x720, 16:9 keeps 1280x720.
    const int width = 2 * qMax(1, qRound(double(source.width()) * lines / source.height() / 2.0));
    return QSize(width, lines);
}

// Fills output (the encoded size) and area (the grabbed rectangle) for one mode. Both are cleared
// first, so false, returned for modes with no geometry here such as sound-only, leaves them empty.
bool RecordWidget::modeGeometry(int mode, int videoQuality, const QRect &screen,
                                const QString &mouseFollowResolution, const QRect &region, QSize *output,
                                RecordArea *area)
{
    *output = QSize();
    *area = RecordArea();
    switch (mode) {
    case RecordModeFullScreen:
    case RecordModeGame:
        *output = qualitySize(videoQuality, screen.size());
        area->x = screen.x();
        area->y = screen.y();
        area->width = screen.width();
        area->height = screen.height();
        return true;
    case RecordModeMouseFollow: {
        // The resolution text is width*height, such as "1280*720"; a missing or non-numeric part
        // becomes 0. The area's x and y stay at the cleared zero.
        const QStringList parts = mouseFollowResolution.split(QLatin1Char('*'));
        const int w = parts.value(0).trimmed().toInt();
        const int h = parts.value(1).trimmed().toInt();
        *output = QSize(w, h);
        area->width = w;
        area->height = h;
        return true;
    }
    case RecordModeWindow: // the window's size at the start, made even for the encoder
        *output = QSize(qMax(2, region.width() & ~1), qMax(2, region.height() & ~1));
        area->x = region.left();
        area->y = region.top();
        area->width = output->width();
        area->height = output->height();
        return true;
    case RecordModeRegion:
        *output = region.size();
        area->x = region.left();
        area->y = region.top();
        area->width = region.width();
        area->height = region.height();
        return true;
    default: return false;
    }
}

QString RecordWidget::progressText(int64_t curTime)
{
    return formatDuration(double(curTime));
}
