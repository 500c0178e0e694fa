/*
 * Fills a fixed-size, top-down frame from the desktop's window cast, scaled to fit, and draws the
 * cursor from the cast's metadata when asked. init() checks the size, opens the shared window cast
 * and allocates zeroed pixels; capture() copies one picture per call and marks the source lost
 * once the cast ends; release() pauses the cast and frees the buffer. The flags inUse and lost
 * gate capture(), so it does nothing before init() or after the loss.
 */
#include "platform/wayland/PortalWindowCapture.h"

#include "logger/Logger.h"
#include "platform/wayland/PortalScreenCast.h"

PortalWindowCapture::PortalWindowCapture(CursorPainter::ClickSource clicks)
{
    painter.setClickSource(std::move(clicks));
}

PortalWindowCapture::~PortalWindowCapture()
{
    release();
}

bool PortalWindowCapture::init(const CaptureRequest &request)
{
    // A second init() first pauses the previous cast and drops its buffer; a failed init() leaves
    // inUse false.
    release();
    const int width = request.width;
    const int height = request.height;
    const RecordMouseEffect &effect = request.effect;
    // Four bytes per pixel, capped at 1 GiB: 16384 x 16384 x 4 is exactly 2^30 and passes, while
    // one more row fails.
    if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > (int64_t(1) << 30)) {
        LOG_ERROR() << "capture size invalid,width=" << width << "height=" << height;
        return false;
    }
    cast = PortalScreenCast::windowCast();
    if (!cast->open(effect.isDrawCursor)) {
        LOG_ERROR() << "window cast not available";
        return false;
    }
    cast->setActive(true);
    this->width = width;
    this->height = height;
    this->effect = effect;
    onLost = request.onSourceLost;
    painter.reset(effect);
    pixels.assign(size_t(width) * height * 4, 0);
    inUse = true;
    lost = false;
    LOG_DEBUG() << "portal window capture" << width << "x" << height << "stream" << cast->streamGeometry();
    return true;
}

void PortalWindowCapture::capture()
{
    if (!inUse || lost)
        return;
    if (cast->ended()) {
        // The last picture stays; the GUI stops the recording.
        lost = true;
        LOG_INFO() << "window cast ended: the window was closed";
        if (onLost)
            onLost();
        return;
    }
    QRect placed;
    cast->copyFitted(pixels.data(), width, height, &placed);
    if (!effect.isDrawCursor || !cast->cursorAsMetadata())
        return;
    const CastCursor pointer = cast->cursor();
    const QSize source = cast->streamGeometry().size();
    if (!pointer.inStream || source.isEmpty() || placed.isEmpty())
        return;
    // Stream pixels to frame pixels, through the same fit as the picture.
    const int px = placed.x() + int(qint64(pointer.position.x()) * placed.width() / source.width());
    const int py = placed.y() + int(qint64(pointer.position.y()) * placed.height() / source.height());
    const bool haveShape = painter.setShape(pointer.shape, pointer.hotspot, pointer.shapeSerial);
    painter.paint(pixels.data(), width, height, px, py, haveShape);
}

void PortalWindowCapture::release()
{
    if (!inUse)
        return;
    inUse = false;
    // Paused, not closed: the GUI closes the window cast when a new window is picked.
    cast->setActive(false);
    pixels.clear();
    pixels.shrink_to_fit();
}
