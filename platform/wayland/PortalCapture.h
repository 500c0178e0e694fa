// Screen grabber for Wayland desktops: crops of the monitor that the desktop's
// ScreenCast portal streams through PipeWire (PortalScreenCast), in the same
// layout as the X11 grabber (B, G, R, 0; rows top-down).
//
// The compositor sends a frame only when the screen changes; capture() always
// succeeds with the latest frame, so the frame pacing keeps its constant rate
// by repeating it, and it hands out black until the first frame has arrived.
// The cursor is painted by the compositor when the cursor setting is on. Click
// circles and the highlight need global pointer events, which a Wayland client
// does not get; they are not drawn.
#pragma once

#include "engine/video/BaseCapture.h"

#include <QRect>
#include <vector>

class PortalScreenCast;

class PortalCapture : public BaseCapture
{
public:
    PortalCapture();
    ~PortalCapture() override;

    bool init(int x, int y, int width, int height, RecordMouseEffect effect) override;
    void capture() override;
    void release() override;
    int getImageSize() override { return static_cast<int>(pixels.size()); }
    int getWidth() override { return area.width(); }
    int getHeight() override { return area.height(); }
    uint8_t *getData() override { return pixels.data(); }
    bool isTopDown() const override { return true; }

private:
    PortalScreenCast *cast = nullptr;
    QRect area;
    std::vector<uint8_t> pixels;
    bool inUse = false;
    bool sawFrame = false;
    bool loggedBlack = false;
};
