// The mouse decorations of a grabbed frame: the cursor shape, the highlight
// disc and the click circles, painted with QPainter into a 32-bit BGR0 frame.
// Shared by every grabber; each hands in what its display system offers: the
// shape as an image with its hotspot (from XFixes, or a screen cast's
// metadata), the pointer's position, and the clicks through a click source.
//
// Threads: one painter belongs to one grabber and is used on the frame pacing
// thread only (setClickSource() and reset() before it starts). The click
// source is called on that thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/video/BaseCapture.h"
#include "engine/video/CursorEffects.h"

// Clicks made since the click source was last asked.
struct MouseClicks
{
    bool left = false;
    bool right = false;
};

class CursorPainter
{
public:
    // Returns the clicks since its last call and forgets them. Asked once per
    // painted frame while click circles are on.
    using ClickSource = std::function<MouseClicks()>;

    // Where clicks come from; none (the default): no click circles.
    void setClickSource(ClickSource source) { clickSource = std::move(source); }
    // New session: the effect's colours and rate, no circles, no cursor shape.
    void reset(const RecordMouseEffect &effect);
    // Whether the shape held is the one with `serial` (so a caller need not
    // convert that shape again).
    bool holdsShape(unsigned long serial) const { return !cursorImage.isNull() && serial == cursorSerial; }
    // Takes a premultiplied ARGB shape and its hotspot; `serial` tells a new
    // shape from the one held. True when a shape is there to draw.
    bool setShape(const QImage &shape, QPoint hotspot, unsigned long serial);
    // Paints highlight, circles and cursor at (px, py), frame coordinates,
    // into a width x height BGR0 frame; the fourth byte stays 0.
    void paint(uint8_t *pixels, int width, int height, int px, int py, bool haveCursor);

private:
    RecordMouseEffect effect;
    ClickSource clickSource;
    std::vector<ClickEffect> clicks;
    QColor highlightColor;
    QColor leftColor;
    QColor rightColor;
    QImage cursorImage;
    unsigned long cursorSerial = 0;
    QPoint cursorHotspot;
};
