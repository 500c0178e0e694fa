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
// mouse-follow mode (the request says so), and the cursor, the highlight and
// the click circles are drawn here as the X11 grabber draws them. Clicks come
// from the click source given at construction (the factory hands in the
// XInput2 hook on Xwayland, which sees only clicks over the desktop's X11
// windows). Elsewhere the compositor paints the cursor when the setting is
// on, and there is no pointer position: no highlight, click circles or
// following.
#pragma once

#include "engine/video/BaseCapture.h"
#include "engine/video/CursorPainter.h"

#include <QRect>
#include <vector>

class PortalScreenCast;

class PortalCapture : public BaseCapture
{
public:
    // `clicks`: where the click circles' clicks come from (none: no circles).
    explicit PortalCapture(CursorPainter::ClickSource clicks = {});
    ~PortalCapture() override;

    bool init(const CaptureRequest &request) override;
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
    bool follow = false;
    RecordMouseEffect effect;
    CursorPainter painter;
    bool inUse = false;
    bool sawFrame = false;
    bool loggedBlack = false;
};
