/*
 * Holds the preview start and stop shared by the camera dialog and the floating picture. start
 * creates a parented QCamera in viewfinder mode and loads it. It then reads and logs the supported
 * resolutions, frame-rate ranges and pixel formats, asks for the rate picked by chooseFrameRate as
 * the maximum, starts the camera and reports the resolution it settled on. stop stops and deletes
 * the camera and nulls the caller's pointer.
 */
#include "ui/camera/CameraPreview.h"

#include <QCameraInfo>
#include <QCameraViewfinderSettings>
#include <QVideoWidget>
#include <cmath>

#include "logger/Logger.h"

namespace CameraPreview {

double chooseFrameRate(const QList<QCamera::FrameRateRange> &ranges)
{
    double rate = 10.0;
    for (const QCamera::FrameRateRange &range : ranges) {
        LOG_DEBUG() << "maxframe:" << range.maximumFrameRate;
        LOG_DEBUG() << "minframe:" << range.minimumFrameRate;
        // Fractional maxima (7.5, 29.97) cannot be stored as the integer
        // setting the camera input is opened with.
        const double whole = std::round(range.maximumFrameRate);
        // For example, ranges with maxima 7.5, 15 and 30, in that order, yield 15; maxima 5 and
        // 7.5 leave the fallback 10.
        if (std::fabs(range.maximumFrameRate - whole) < 0.001 && range.maximumFrameRate >= 10.0) {
            rate = range.maximumFrameRate;
            break;
        }
    }
    return rate;
}

QCamera *start(const QCameraInfo &info, QVideoWidget *view, QObject *parent, QSize *sizeInUse,
               double *frameRate)
{
    auto *camera = new QCamera(info, parent);
    camera->setCaptureMode(QCamera::CaptureViewfinder);
    camera->setViewfinder(view);
    // The camera is loaded before its supported resolutions, rates and formats are read below.
    camera->load();

    const QList<QSize> resolutions = camera->supportedViewfinderResolutions();
    LOG_DEBUG() << "supportedViewfinderResolutions:" << resolutions.size();
    for (const QSize &size : resolutions)
        LOG_DEBUG() << QStringLiteral("%1:%2").arg(size.width()).arg(size.height());

    const double rate = chooseFrameRate(camera->supportedViewfinderFrameRateRanges());
    for (QVideoFrame::PixelFormat format : camera->supportedViewfinderPixelFormats())
        LOG_DEBUG() << "format:" << format;

    QCameraViewfinderSettings settings;
    // Only the maximum frame rate is requested; resolution and pixel format are left for the
    // camera to pick.
    settings.setMaximumFrameRate(rate);
    camera->setViewfinderSettings(settings);
    camera->start();

    // Read after start(), so the resolution may still be empty if the camera has not chosen one
    // yet; the dialog checks for that before storing it.
    const QCameraViewfinderSettings valid = camera->viewfinderSettings();
    LOG_DEBUG() << "validSettings.maximumFrameRate:" << valid.maximumFrameRate();
    LOG_DEBUG() << "validSettings.pixelFormat:" << valid.pixelFormat();
    LOG_DEBUG() << "validSettings.size:"
                << QStringLiteral("%1:%2").arg(valid.resolution().width()).arg(valid.resolution().height());
    if (sizeInUse)
        *sizeInUse = valid.resolution();
    if (frameRate)
        *frameRate = rate;
    return camera;
}

void stop(QCamera *&camera)
{
    if (!camera)
        return;
    camera->stop();
    // The caller's pointer is reset, so a second stop on it does nothing.
    delete camera;
    camera = nullptr;
}

}  // namespace CameraPreview
