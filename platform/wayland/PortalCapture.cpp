/*
 * Copies the crop of the shared screen cast's latest frame into its own buffer on each capture().
 * When the cast carries cursor metadata, it moves the crop with the pointer and paints the cursor
 * on top. init() calls release() first, so it may run again without an explicit release; the
 * destructor calls release() too.
 */
#include "platform/wayland/PortalCapture.h"

#include "engine/video/CursorEffects.h"
#include "logger/Logger.h"
#include "platform/wayland/PortalScreenCast.h"

PortalCapture::PortalCapture(CursorPainter::ClickSource clicks)
{
    painter.setClickSource(std::move(clicks));
}

PortalCapture::~PortalCapture()
{
    release();
}

bool PortalCapture::init(const CaptureRequest &request)
{
    release();
    const int width = request.width;
    const int height = request.height;
    const RecordMouseEffect &effect = request.effect;
    // Caps the buffer at 1 GiB: 16384 x 16384 x 4 is exactly 2^30 and passes, while anything
    // larger fails.
    if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > (int64_t(1) << 30)) {
        LOG_ERROR() << "capture size invalid,width=" << width << "height=" << height;
        return false;
    }
    cast = PortalScreenCast::instance();
    if (!cast->open(effect.isDrawCursor)) {
        LOG_ERROR() << "screen cast not available";
        return false;
    }
    this->effect = effect;
    follow = request.followMouse;
    // The painter starts afresh with this recording's effect settings.
    painter.reset(effect);
    if (!cast->cursorAsMetadata() && effect.isDrawCursor && (effect.isMouseEffect || effect.isMouseHighlight))
        LOG_INFO() << "click circles and highlight are not drawn: the desktop gives no cursor position";
    if (!cast->cursorAsMetadata() && follow)
        LOG_WARNING() << "mouse follow without a cursor position: the area stays in place";
    cast->setActive(true);
    area = QRect(request.x, request.y, width, height);
    // Zero-filled, so a capture before the first frame hands out black.
    pixels.assign(size_t(width) * height * 4, 0);
    inUse = true;
    sawFrame = false;
    loggedBlack = false;
    LOG_DEBUG() << "portal capture" << area << "monitor" << cast->monitorGeometry() << "frames so far"
                << cast->frameCount();
    return true;
}

void PortalCapture::capture()
{
    if (!inUse)
        return;
    CastCursor pointer;
    // Without metadata, or when neither following nor drawing needs it, pointer stays default: not
    // known and not in the stream, so neither step below runs.
    if (cast->cursorAsMetadata() && (follow || effect.isDrawCursor))
        pointer = cast->cursor();
    if (follow && pointer.known) {
        const QRect bounds = cast->streamGeometry();
        if (!bounds.isEmpty())
            area.moveTopLeft(followOrigin(pointer.position.x(), pointer.position.y(), area.width(),
                area.height(), bounds));
    }
    const bool haveFrame = cast->copyRect(area, pixels.data());
    if (effect.isDrawCursor && pointer.inStream) {
        const bool haveShape = painter.setShape(pointer.shape, pointer.hotspot, pointer.shapeSerial);
        // The painter takes crop-relative coordinates: a pointer at (1000, 500) over an area at
        // (800, 400) is drawn at (200, 100). It draws after the frame copy, so the cursor lies on
        // top.
        painter.paint(pixels.data(), area.width(), area.height(), pointer.position.x() - area.x(),
            pointer.position.y() - area.y(), haveShape);
    }
    // The frame message comes each time frames return after a capture without one; the black
    // message comes only once per init().
    if (haveFrame && !sawFrame) {
        LOG_DEBUG() << "screen cast frame available," << cast->monitorGeometry();
    } else if (!haveFrame && !loggedBlack) {
        LOG_INFO() << "no screen cast frame yet,recording black until the first";
        loggedBlack = true;
    }
    sawFrame = haveFrame;
}

void PortalCapture::release()
{
    if (!inUse)
        return;
    inUse = false;
    // The cast stays open for the next recording, paused meanwhile.
    cast->setActive(false);
    pixels.clear();
    // Frees the memory too, not just the size.
    pixels.shrink_to_fit();
}
