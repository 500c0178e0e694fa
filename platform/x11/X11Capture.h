// Screen grabber for X11: MIT-SHM copies of the capture rectangle from the root
// window, with the XFixes cursor, the highlight disc and the click circles
// (from the mouse hook) painted (CursorPainter) straight into the
// shared-memory frame. In mouse-follow mode (the request says so) the
// rectangle moves with the pointer.
//
// Threads: as BaseCapture says. The constructor reads the mouse-follow bounds
// from the primary screen when a QGuiApplication exists, so construct it on the
// GUI thread. The grabber has its own X connection, used by one thread at a time.
//
// Frames live in shared-memory segments that the X server writes into. Each
// segment is reference counted: a packet holding one (refFrameBuffer) keeps it
// out of use, and capture() takes a free one or attaches a new one, so frames
// travel to the decoder without a copy. The segments are bounded in bytes and
// in count as the request's pool limits say.
#pragma once

#include <algorithm>
#include <QImage>
#include <memory>
#include <vector>

#include "engine/video/BaseCapture.h"
#include "engine/video/CursorPainter.h"

typedef struct _XDisplay Display;
struct _XImage;
typedef struct _XImage XImage;
struct X11ShmSegment;

class X11Capture : public BaseCapture
{
public:
    X11Capture();
    ~X11Capture() override;

    bool init(const CaptureRequest &request) override;
    void prepare(const std::function<bool()> &waiting) override;
    void capture() override;
    void release() override;
    int getImageSize() override { return imageSize; }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    uint8_t *getData() override;
    bool isTopDown() const override { return true; }
    AVBufferRef *refFrameBuffer(int headroom) override;

    // Bytes reserved in front of every frame for a file header (a BMP needs 54);
    // keeps the pixels 64-byte aligned.
    static constexpr int kHeadroom = 64;
    // Segments made and written once by the server in prepare(): the frame
    // being grabbed, one waiting in the packet queue, the one being converted
    // and a spare. The queue seldom holds more than one frame (at 1080p60 its
    // deepest is 1 on an idle machine); when it backs up, more segments are
    // made on demand up to segmentLimit(), each one's first grab paying the
    // server's page faults. Ten made up front held 80 MB at 1080p.
    static constexpr int kSegmentsAtStart = 4;
    int segmentsAtStart() const { return std::min(kSegmentsAtStart, poolMinFrames + 2); }

    // Origin of the last captured frame (moves in mouse-follow mode).
    QPoint origin() const { return QPoint(x, y); }
    // Mouse-follow bounds: the work area (panels left out) of the monitor
    // under the cursor at the last capture, device pixels.
    QRect followBounds() const { return followArea; }
    // Segments attached so far in this session.
    int segmentCount() const { return static_cast<int>(segments.size()); }

protected:
    // False: frames are plain memory the server's picture is copied into
    // (XGetImage), for displays without a usable MIT-SHM (X11ImageCapture).
    bool sharedMemory = true;

private:
    X11ShmSegment *acquireSegment();
    X11ShmSegment *addSegment();
    // Bytes of one segment: the headroom, the frame and the decoder padding.
    size_t segmentBytes() const;
    // Segments allowed for segments of `bytes` each.
    int segmentLimit(size_t bytes) const;
    bool grabInto(X11ShmSegment *segment);
    // An image header over a segment's pixels (after the headroom).
    XImage *imageOver(X11ShmSegment *segment, int imageWidth, int imageHeight) const;
    // Copies the root window's picture at (gx, gy) into the image.
    bool grabImage(XImage *image, bool shared, int gx, int gy);

    Display *display = nullptr;
    unsigned long rootWindow = 0;
    void *visual = nullptr;
    int depth = 0;
    bool hasXFixes = false;

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    QRect followArea;
    // Work areas of every monitor, read at init().
    std::vector<QRect> followAreas;
    int screenWidth = 0;
    int screenHeight = 0;
    int imageSize = 0;

    bool follow = false;
    RecordMouseEffect effect;
    CursorPainter cursor;

    std::vector<std::unique_ptr<X11ShmSegment>> segments;
    // Bytes of shared memory the frames may take (a few segments more are
    // always allowed), and the least segments allowed whatever their size.
    int64_t poolLimitBytes = CaptureRequest::kDefaultPoolByteLimit;
    int poolMinFrames = CaptureRequest::kDefaultPoolMinFrames;
    X11ShmSegment *current = nullptr;
    // Intersection with the screen when the rectangle reaches outside it.
    std::unique_ptr<X11ShmSegment> scratch;
};
