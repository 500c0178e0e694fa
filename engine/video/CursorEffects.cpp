/*
 * Computes the click-circle animation, the position of a mouse-follow rectangle and the fit of a
 * window picture into the recording frame. A click is added with startClickEffect(), then
 * stepClickEffects() runs once per frame. Each step drops the effects that finished, returns the
 * circles to draw and advances the rest, so the animation's pace depends only on the frame rate
 * passed in.
 */
#include "engine/video/CursorEffects.h"

#include <algorithm>
#include <cmath>

// This is the pixels a circle grows per frame; rates other than 10, 12, 15 or 20 and up give 0, so
// the circle keeps its start size.
int clickGrowthStep(int frameRate)
{
    if (frameRate >= 20)
        return 4;
    if (frameRate == 10)
        return 12;
    if (frameRate == 12 || frameRate == 15)
        return 8;
    return 0;
}

// This is the number of frames spent fading in, at least 1, so the alpha step below never divides
// by zero.
int clickQuarter(int frameRate)
{
    return std::max(1, frameRate / 4);
}

void startClickEffect(std::vector<ClickEffect> &effects, int button, QPoint center)
{
    ClickEffect effect;
    effect.button = button;
    effect.center = center;
    // The circle's box starts at the click point and grows outward from it in stepClickEffects().
    effect.topLeft = center;
    effects.push_back(effect);
}

std::vector<ClickCircle> stepClickEffects(std::vector<ClickEffect> &effects, int frameRate)
{
    // Removal comes before drawing, so an effect marked finished in the previous step is not drawn
    // again.
    effects.erase(
        std::remove_if(effects.begin(), effects.end(), [](const ClickEffect &e) { return e.finished; }),
        effects.end());

    const int growth = clickGrowthStep(frameRate);
    const int quarter = clickQuarter(frameRate);
    // At 10 fps: quarter 2, alphaStep 127, lastFrame 5, growth 12. Alpha rises on frames 0 and 1
    // and falls on frames 2 to 4, and the effect finishes after five drawn frames.
    const int alphaStep = 255 / quarter;
    // At least one drawn frame, even at rates the settings never offer.
    const int lastFrame = std::max(1, frameRate / 2);

    std::vector<ClickCircle> circles;
    circles.reserve(effects.size());
    for (ClickEffect &e : effects) {
        if (e.frames < quarter)
            e.alpha = std::min(e.alpha + alphaStep, 255);
        else
            e.alpha = std::max(e.alpha - alphaStep, 0);
        // The circle is taken before it grows, so the first drawn frame uses the starting box.
        circles.push_back({ e.button, QRect(e.topLeft.x(), e.topLeft.y(), e.width, e.height), e.alpha });

        e.width += growth;
        e.height += growth;
        e.frames += 1;
        // The top-left moves back by half the growth so the circle stays centred on the click.
        e.topLeft -= QPoint(growth / 2, growth / 2);
        if (e.frames >= lastFrame)
            e.finished = true;
    }
    return circles;
}

// For cx=100, width 640 and bounds 0,0 1920x1080: x = -220 is clamped to 0. The right-edge test
// comes last, so a rectangle wider than the bounds ends up aligned to the right edge.
QPoint followOrigin(int cx, int cy, int width, int height, const QRect &bounds)
{
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    const int right = bounds.x() + bounds.width();
    const int bottom = bounds.y() + bounds.height();
    int x = cx - halfWidth;
    if (x < bounds.x())
        x = bounds.x();
    if (cx + halfWidth > right)
        x = right - width;
    int y = cy - halfHeight;
    if (y < bounds.y())
        y = bounds.y();
    if (cy + halfHeight > bottom)
        y = bottom - height;
    return QPoint(x, y);
}

QRect fitWindowPicture(const QSize &sourceSize, const QSize &frameSize)
{
    if (sourceSize.isEmpty() || frameSize.isEmpty())
        return QRect();
    // The frame is the start size rounded down to even: that one row or
    // column is cut rather than the whole picture resampled.
    const int extraW = sourceSize.width() - frameSize.width();
    const int extraH = sourceSize.height() - frameSize.height();
    // A source at most one pixel larger per axis is drawn unscaled at the origin; the extra row or
    // column falls outside the frame.
    if ((extraW == 0 || extraW == 1) && (extraH == 0 || extraH == 1))
        return QRect(QPoint(0, 0), sourceSize);
    // Otherwise the picture is scaled by the smaller ratio and centred. A 1000x500 source in an
    // 800x600 frame gets scale 0.8 and the rectangle (0, 100, 800, 400).
    const double scale = std::min(
        double(frameSize.width()) / sourceSize.width(), double(frameSize.height()) / sourceSize.height());
    const int w = qBound(1, int(std::lround(sourceSize.width() * scale)), frameSize.width());
    const int h = qBound(1, int(std::lround(sourceSize.height() * scale)), frameSize.height());
    return QRect((frameSize.width() - w) / 2, (frameSize.height() - h) / 2, w, h);
}
