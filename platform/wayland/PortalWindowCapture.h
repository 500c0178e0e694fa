// Grabber for one window on a Wayland desktop: the window cast of the
// desktop's ScreenCast portal (PortalScreenCast::windowCast()), which the
// desktop keeps showing the window's own picture whether it is covered or
// moved. The window is picked in the desktop's dialog when the mode is
// chosen; init() only reuses that cast (or asks again if it has ended).
//
// As the X11 window grabber: the frame keeps the size given to init(), and
// a window of another size is scaled to fit and centred, keeping its shape.
// The cursor (from the cast's metadata, where offered) is drawn where it
// falls on the window, with click circles from the click source given at
// construction. When the cast ends (the window was closed) the last picture
// is held and the request's onSourceLost is called (on the frame pacing
// thread) to tell the GUI, which stops the recording.
#pragma once

#include "engine/video/BaseCapture.h"
#include "engine/video/CursorPainter.h"

#include <QRect>
#include <vector>

class PortalScreenCast;

class PortalWindowCapture : public BaseCapture
{
public:
    // `clicks`: where the click circles' clicks come from (none: no circles).
    explicit PortalWindowCapture(CursorPainter::ClickSource clicks = {});
    ~PortalWindowCapture() override;

    // The request's width x height is the frame size; (x, y), followMouse
    // and windowId are ignored (the window cast was picked beforehand).
    bool init(const CaptureRequest &request) override;
    void capture() override;
    void release() override;
    int getImageSize() override { return static_cast<int>(pixels.size()); }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    uint8_t *getData() override { return pixels.empty() ? nullptr : pixels.data(); }
    bool isTopDown() const override { return true; }

private:
    PortalScreenCast *cast = nullptr;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    RecordMouseEffect effect;
    CursorPainter painter;
    std::function<void()> onLost;
    bool inUse = false;
    bool lost = false;
};
