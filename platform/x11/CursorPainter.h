// The mouse decorations of an X11 frame: the XFixes cursor shape, the
// highlight disc and the click circles, painted with QPainter into a 32-bit
// BGR0 frame. Shared by the screen and the window grabbers.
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
