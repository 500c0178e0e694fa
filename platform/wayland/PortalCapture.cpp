#include "platform/wayland/PortalCapture.h"

#include "logger/Logger.h"
#include "platform/wayland/PortalScreenCast.h"

PortalCapture::PortalCapture() = default;

PortalCapture::~PortalCapture()
{
    release();
}

bool PortalCapture::init(int x, int y, int width, int height, RecordMouseEffect effect)
{
    release();
    if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > (int64_t(1) << 30)) {
        LOG_ERROR() << "capture size invalid,width=" << width << "height=" << height;
        return false;
    }
    if (effect.isDrawCursor && (effect.isMouseEffect || effect.isMouseHighlight))
        LOG_INFO() << "click circles and highlight are not drawn in a Wayland session";
    cast = PortalScreenCast::instance();
    if (!cast->open(effect.isDrawCursor)) {
        LOG_ERROR() << "screen cast not available";
        return false;
    }
    cast->setActive(true);
    area = QRect(x, y, width, height);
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
    const bool haveFrame = cast->copyRect(area, pixels.data());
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
    pixels.shrink_to_fit();
}
