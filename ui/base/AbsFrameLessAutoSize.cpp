/*
 * Gives a frameless widget its own window handling: it is dragged by its inside and resized by a
 * border band margin pixels wide. Mouse tracking makes every hover call updateRegion, which stores
 * the border region under the pointer and sets the matching cursor. A left press then chooses
 * between dragging and resizing. Later moves either move the window by the pointer's travel or
 * hand the pointer to resizeTowards, which reshapes the geometry for the stored region. Release
 * clears both modes.
 */
#include "ui/base/AbsFrameLessAutoSize.h"

#include "ui/base/UiSupport.h"

#include <QMouseEvent>

AbsFrameLessAutoSize::AbsFrameLessAutoSize(QWidget *parent) : QWidget(parent)
{
    uiInitSupport();
    // These minimums also bound resizeTowards, which reads minimumWidth and minimumHeight.
    setMinimumSize(400, 550);
    setMouseTracking(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The comparisons are strict. With a 400×550 size and m = 4, (398, 100) gives 1 (right) and (398,
// 2) gives 5 (top-right). A point exactly m pixels from an edge, such as (4, 100), gives 0.
int AbsFrameLessAutoSize::hitRegion(const QPoint &pos, const QSize &size, int m)
{
    const int x = pos.x();
    const int y = pos.y();
    const int w = size.width();
    const int h = size.height();
    if (x > w - m && m < y && y < h - m)
        return 1;
    if (x < m && m < y && y < h - m)
        return 2;
    if (y > h - m && m < x && x < w - m)
        return 3;
    if (y < m && m < x && x < w - m)
        return 4;
    if (y < m && x > w - m)
        return 5;
    if (y < m && x < m)
        return 6;
    if (y > h - m && x > m)
        return 7;
    if (y > h - m && x < m)
        return 8;
    return 0;
}

Qt::CursorShape AbsFrameLessAutoSize::cursorForRegion(int region)
{
    switch (region) {
    case 1:
    case 2: return Qt::SizeHorCursor;
    case 3:
    case 4: return Qt::SizeVerCursor;
    case 5:
    case 8: return Qt::SizeBDiagCursor;
    case 6:
    case 7: return Qt::SizeFDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

void AbsFrameLessAutoSize::updateRegion(const QPoint &pos)
{
    region = hitRegion(pos, size(), margin);
    setCursor(cursorForRegion(region));
}

// resizing is cleared for every button, but dragging is cleared only on left release. The inner
// rectangle sits one pixel inside the band; for a 400×550 widget it is (5, 5, 390, 540).
void AbsFrameLessAutoSize::mousePressEvent(QMouseEvent *event)
{
    pressSize = size();
    resizing = false;
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    pressWindowPos = pos();
    // The region is taken again here: a press can come without a move before it.
    updateRegion(event->pos());
    const QRect inner(margin + 1, margin + 1, width() - 2 * margin - 2, height() - 2 * margin - 2);
    if (inner.contains(event->pos())) {
        pressGlobalPos = event->globalPos();
        dragging = true;
    } else {
        resizing = true;
    }
}

void AbsFrameLessAutoSize::mouseMoveEvent(QMouseEvent *event)
{
    // With no button held, a move only updates the hover region and cursor.
    if (event->buttons() == Qt::NoButton) {
        updateRegion(event->pos());
        return;
    }
    // Resizing wins over dragging. A drag places the window at its press position plus the
    // pointer's travel since the press.
    if (resizing)
        resizeTowards(event->globalPos());
    else if (dragging)
        move(pressWindowPos + event->globalPos() - pressGlobalPos);
}

void AbsFrameLessAutoSize::mouseReleaseEvent(QMouseEvent *event)
{
    resizing = false;
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

void AbsFrameLessAutoSize::resizeTowards(const QPoint &globalPos)
{
    // geometry() is in parent coordinates for a child widget and in screen coordinates for a
    // window, so the pointer is mapped to match.
    const QPoint p = isWindow() || !parentWidget() ? globalPos : parentWidget()->mapFromGlobal(globalPos);
    QRect r = geometry();
    const int minW = minimumWidth(), maxW = maximumWidth();
    const int minH = minimumHeight(), maxH = maximumHeight();
    auto fitsW = [&](int w) { return w >= minW && w <= maxW; };
    auto fitsH = [&](int h) { return h >= minH && h <= maxH; };
    auto clampW = [&](int w) { return qBound(minW, w, maxW); };
    auto clampH = [&](int h) { return qBound(minH, h, maxH); };

    switch (region) {
    case 1: {
        // Single-edge cases leave the edge where it is when the new size falls outside the limits,
        // while corner cases clamp. For example, with left 100 and the pointer at x 600, the width
        // becomes 500.
        const int w = p.x() - r.left();
        if (fitsW(w))
            r.setWidth(w);
        break;
    }
    case 2: {
        const int w = r.right() - p.x() + 1;
        if (fitsW(w))
            r.setLeft(p.x());
        break;
    }
    case 3: {
        const int h = p.y() - r.top();
        if (fitsH(h))
            r.setHeight(h);
        break;
    }
    case 4: {
        const int h = r.bottom() - p.y() + 1;
        if (fitsH(h))
            r.setTop(p.y());
        break;
    }
    case 5: {
        r.setWidth(clampW(p.x() - r.left()));
        // Setting top from the clamped height keeps bottom fixed: with bottom 549 and the pointer
        // at y 100, the height is 450, so top becomes 100.
        r.setTop(r.bottom() - clampH(r.bottom() - p.y() + 1) + 1);
        break;
    }
    case 6: {
        r.setLeft(r.right() - clampW(r.right() - p.x() + 1) + 1);
        r.setTop(r.bottom() - clampH(r.bottom() - p.y() + 1) + 1);
        break;
    }
    case 7: {
        r.setWidth(clampW(p.x() - r.left()));
        r.setHeight(clampH(p.y() - r.top()));
        break;
    }
    case 8: {
        r.setLeft(r.right() - clampW(r.right() - p.x() + 1) + 1);
        r.setHeight(clampH(p.y() - r.top()));
        break;
    }
    default: return;
    }
    setGeometry(r);
}
