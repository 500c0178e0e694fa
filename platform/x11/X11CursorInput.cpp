/*
 * Turns X11's cursor inputs into what CursorPainter takes: an XFixes cursor image becomes a
 * premultiplied ARGB QImage with its hotspot and serial, and the mouse hook's click flags become
 * one MouseClicks.
 */
#include "platform/x11/X11CursorInput.h"

#include "platform/x11/MouseHook.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

bool takeXFixesCursor(CursorPainter &painter, void *xfixesCursorImage)
{
    auto *image = static_cast<XFixesCursorImage *>(xfixesCursorImage);
    if (image->width == 0 || image->height == 0 || !image->pixels)
        return false;
    // The painter already holds this serial, so the conversion is skipped.
    if (painter.holdsShape(image->cursor_serial))
        return true;
    QImage shape(image->width, image->height, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < image->height; ++row) {
        auto *line = reinterpret_cast<uint32_t *>(shape.scanLine(row));
        const unsigned long *src = image->pixels + static_cast<size_t>(row) * image->width;
        // Xlib widens each premultiplied ARGB pixel to a long, sign-extending it.
        for (int col = 0; col < image->width; ++col)
            line[col] = static_cast<uint32_t>(src[col]);
    }
    return painter.setShape(shape, QPoint(image->xhot, image->yhot), image->cursor_serial);
}

MouseClicks takeHookClicks()
{
    MouseClicks clicks;
    // exchange reads and clears each flag in one step, so a click the hook sets meanwhile waits
    // for the next call.
    clicks.left = leftButtonClicked.exchange(false);
    clicks.right = rightButtonClicked.exchange(false);
    return clicks;
}
