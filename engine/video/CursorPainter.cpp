/*
 * Paints one frame's mouse decorations into the grabber's pixel buffer in place. reset() fixes the
 * colours and clears the state for a session, and setShape() keeps the current cursor image.
 * paint() runs once per frame: it polls the click source, advances the click circles, and draws
 * the highlight, the circles and the cursor. It then zeroes the fourth byte over the union of what
 * it drew.
 */
#include "engine/video/CursorPainter.h"

#include <QPainter>

namespace {

// QColor parses the setting's text; text it cannot read yields the fallback instead of an invalid
// colour.
QColor effectColor(const QString &text, const QColor &fallback)
{
    QColor color(text);
    return color.isValid() ? color : fallback;
}

} // namespace

void CursorPainter::reset(const RecordMouseEffect &newEffect)
{
    effect = newEffect;
    clicks.clear();
    highlightColor = effectColor(effect.mouseHotspotColor, Qt::yellow);
    leftColor = effectColor(effect.mouseLeftButtonColor, Qt::red);
    rightColor = effectColor(effect.mouseRightButtonColor, Qt::green);
    cursorImage = QImage();
    cursorSerial = 0;
}

bool CursorPainter::setShape(const QImage &shape, QPoint hotspot, unsigned long serial)
{
    if (shape.isNull())
        return false;
    // Converts only when no shape is held or the serial changes; an unchanged serial keeps the
    // earlier image and hotspot.
    if (cursorImage.isNull() || serial != cursorSerial) {
        cursorImage = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        cursorSerial = serial;
        cursorHotspot = hotspot;
    }
    return true;
}

void CursorPainter::paint(uint8_t *pixels, int width, int height, int px, int py, bool haveCursor)
{
    std::vector<ClickCircle> circles;
    if (effect.isMouseEffect) {
        // Polling consumes the clicks; a left and a right click in one frame each start their own
        // circle.
        const MouseClicks made = clickSource ? clickSource() : MouseClicks();
        if (made.left)
            startClickEffect(clicks, 0, QPoint(px, py));
        if (made.right)
            startClickEffect(clicks, 1, QPoint(px, py));
        circles = stepClickEffects(clicks, effect.frameRate);
    }
    if (!effect.isMouseHighlight && circles.empty() && !haveCursor)
        return;

    // The fourth byte of the grabbed pixels is 0x00; RGB32 ignores it, so
    // nothing is treated as transparent.
    QImage frame(pixels, width, height, width * 4, QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing, true);

    if (effect.isMouseHighlight) {
        const int d = effect.mouseHotspotSize;
        QColor color = highlightColor;
        color.setAlpha(60);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(px - d / 2, py - d / 2, d, d));
    }
    painter.setBrush(Qt::NoBrush);
    for (const ClickCircle &circle : circles) {
        QColor color = circle.button == 0 ? leftColor : rightColor;
        color.setAlpha(circle.alpha);
        painter.setPen(QPen(color, 2.0));
        painter.drawEllipse(QRectF(circle.box));
    }
    QRect dirty;
    if (effect.isMouseHighlight) {
        const int d = effect.mouseHotspotSize;
        // One pixel of margin covers the antialiased rim: d = 20 at (100, 100) draws 90..110 and
        // marks 89..111.
        dirty |= QRect(px - d / 2 - 1, py - d / 2 - 1, d + 3, d + 3);
    }
    for (const ClickCircle &circle : circles)
        dirty |= circle.box.adjusted(-3, -3, 3, 3);
    if (haveCursor) {
        const QPoint at(px - cursorHotspot.x(), py - cursorHotspot.y());
        painter.drawImage(at, cursorImage);
        dirty |= QRect(at, cursorImage.size());
    }
    painter.end();

    // QPainter sets the fourth byte of what it touched to 0xFF. Put it back to 0
    // so every frame reads as BGR0: the BMP decoder then never switches a
    // stream between BGRA and BGR0 from one frame to the next.
    dirty &= QRect(0, 0, width, height);
    // Clipping keeps these rows inside the buffer; an empty union has top > bottom and skips the
    // loop.
    for (int row = dirty.top(); row <= dirty.bottom(); ++row) {
        uint8_t *p = pixels + (static_cast<size_t>(row) * width + dirty.left()) * 4 + 3;
        for (int col = 0; col < dirty.width(); ++col, p += 4)
            *p = 0;
    }
}
