// Pure pieces of the grabbers' frame geometry and mouse decorations, kept
// apart from any display system so they can be checked case by case: the
// click-circle animation, the mouse-follow origin and the place of a window's
// picture in a window recording's frame. Not thread-safe; the grabbers (every
// backend) call them on the frame pacing thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

// One expanding circle started by a click.
struct ClickEffect
{
    bool finished = false;
    int button = 0; // 0 left, 1 right
    QPoint center; // cursor position in the frame that noticed the click
    int width = 0; // current bounding box, starts at 0 x 0 ...
    int height = 0;
    QPoint topLeft; // ... at center
    int frames = 0; // frames drawn so far
    int alpha = 0; // current opacity 0..255
};

// One circle outline to paint in the current frame.
struct ClickCircle
{
    int button = 0;
    QRect box;
    int alpha = 0;
};

// Growth of the diameter per frame: 4 at 20 fps or more, 12 at 10, 8 at 12 and
// 15, nothing at other rates.
int clickGrowthStep(int frameRate);
// Frames of the fade-in; at least 1 so low rates cannot divide by zero.
int clickQuarter(int frameRate);

// Appends a new circle for `button` at `center`.
void startClickEffect(std::vector<ClickEffect> &effects, int button, QPoint center);
// Drops finished circles, returns what to paint this frame and advances the rest.
std::vector<ClickCircle> stepClickEffects(std::vector<ClickEffect> &effects, int frameRate);

// Origin of a width x height rectangle centred on the cursor (cx, cy) but kept
// inside `bounds` (the available desktop). When the rectangle is larger than
// the bounds it starts left of or above them.
QPoint followOrigin(int cx, int cy, int width, int height, const QRect &bounds);

// Where a window's picture of sourceSize lands in a frame of frameSize:
// scaled to fit, centred, its shape kept; a picture at most one pixel larger
// each way is placed 1:1 and its last row or column cut (the frame is the
// start size rounded down to even). Empty when either size is.
QRect fitWindowPicture(const QSize &sourceSize, const QSize &frameSize);
