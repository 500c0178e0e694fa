// Grabber for one X11 window: the window is redirected with XComposite
// (automatic mode, so the desktop still shows it as before) and its own
// picture is read from the named pixmap, so covering windows, a move or a
// part off-screen do not show in the recording. The pixmap is named again
// when the window is mapped or changes size.
//
// The frame keeps the size given to init() (the window's size at the start);
// a window of another size is scaled to fit and centred, keeping its shape,
// with black around it. The cursor, the highlight and the click circles are
// painted where they fall on the window. While the window is unmapped
// (minimised) the last picture is held. When the window is destroyed the
// last picture is held too and the request's onSourceLost is called (on the
// frame pacing thread) to tell the GUI, which stops the recording.
//
// Threads: as BaseCapture says. The grabber has its own X connection, used by
// one thread at a time.
#pragma once

#include <QRect>
#include <cstdint>
#include <vector>

#include "engine/video/BaseCapture.h"
#include "engine/video/CursorEffects.h"
#include "engine/video/CursorPainter.h"

typedef struct _XDisplay Display;
struct X11WindowShm;

class X11WindowCapture : public BaseCapture
{
public:
    X11WindowCapture();
    ~X11WindowCapture() override;

    // The window is the request's windowId; its width x height is the frame
    // size, (x, y) and followMouse are ignored.
    bool init(const CaptureRequest &request) override;
    void capture() override;
    void release() override;
    int getImageSize() override { return imageSize; }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    uint8_t *getData() override { return frame.empty() ? nullptr : frame.data(); }
    bool isTopDown() const override { return true; }

    // Where a source of sourceSize lands in a frame of frameSize: scaled to
    // fit, centred, its shape kept; a source at most one pixel larger each
    // way is placed 1:1 and its last row or column cut (fitWindowPicture(),
    // shared with the Wayland window cast).
    static QRect fitRect(const QSize &sourceSize, const QSize &frameSize)
    {
        return fitWindowPicture(sourceSize, frameSize);
    }
    // Whether the recorded window has gone away.
    bool windowLost() const { return lost; }

private:
    void handleEvents();
    bool namePixmap();
    void freePixmap();
    bool grabPixmap();
    void markLost(const char *why);

    Display *display = nullptr;
    unsigned long rootWindow = 0;
    unsigned long window = 0;
    unsigned long pixmap = 0;
    void *visual = nullptr;
    int depth = 0;
    bool hasXFixes = false;
    bool redirected = false;
    bool mapped = false;
    bool renameNeeded = false;
    bool lost = false;
    QSize source; // size of the named pixmap
    X11WindowShm *shm = nullptr;

    int width = 0;
    int height = 0;
    int imageSize = 0;
    std::vector<uint8_t> frame;
    RecordMouseEffect effect;
    CursorPainter cursor;
    std::function<void()> onLost;
};
