// The mouse decorations of a grabbed frame: the cursor shape (XFixes, or a
// screen cast's metadata), the highlight disc and the click circles, painted
// with QPainter into a 32-bit BGR0 frame. Shared by the X11 screen and window
// grabbers and the Wayland one.
//
// Threads: one painter belongs to one grabber and is used on the frame pacing
// thread only (reset() before it starts).
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <vector>

#include "engine/video/BaseCapture.h"
#include "platform/x11/CursorEffects.h"

class CursorPainter
{
public:
    // New session: the effect's colours and rate, no circles, no cursor shape.
    void reset(const RecordMouseEffect &effect);
    // Takes the shape of an XFixesCursorImage (passed as void* so that callers
    // need no Xlib here); true when a shape is there to draw.
    bool updateShape(void *xfixesCursorImage);
    // Takes a premultiplied ARGB shape and its hotspot (a screen cast's
    // cursor metadata); `serial` tells a new shape from the one held. True
    // when a shape is there to draw.
    bool setShape(const QImage &shape, QPoint hotspot, unsigned long serial);
    // Paints highlight, circles and cursor at (px, py), frame coordinates,
    // into a width x height BGR0 frame; the fourth byte stays 0.
    void paint(uint8_t *pixels, int width, int height, int px, int py, bool haveCursor);

private:
    RecordMouseEffect effect;
    std::vector<ClickEffect> clicks;
    QColor highlightColor;
    QColor leftColor;
    QColor rightColor;
    QImage cursorImage;
    unsigned long cursorSerial = 0;
    QPoint cursorHotspot;
};
