// Screen grabber for Wayland desktops: crops of the monitor that the desktop's
// ScreenCast portal streams through PipeWire (PortalScreenCast), in the same
// layout as the X11 grabber (B, G, R, 0; rows top-down).
//
// The compositor sends a frame only when the screen changes; capture() always
// succeeds with the latest frame, so the frame pacing keeps its constant rate
// by repeating it, and it hands out black until the first frame has arrived.
//
// Where the cast carries the cursor as metadata (GNOME, KDE), the pointer's
// position and shape come with the stream: the area follows it in
// mouse-follow mode, and the cursor, the highlight and the click circles are
// drawn here as the X11 grabber draws them. Clicks are seen through XInput2
// on Xwayland, that is only over the desktop's X11 windows. Elsewhere the
// compositor paints the cursor when the setting is on, and there is no
// pointer position: no highlight, click circles or following.
#pragma once

#include "engine/video/BaseCapture.h"
#include "platform/x11/CursorPainter.h"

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
    RecordMouseEffect effect;
    CursorPainter painter;
    bool inUse = false;
    bool sawFrame = false;
    bool loggedBlack = false;
};
