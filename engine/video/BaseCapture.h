// The screen grabber seam: one backend per windowing system lives in platform/
// and the engine only sees this interface. A grabber reads no program state:
// everything a recording asks of it comes in the CaptureRequest given to init().
//
// Threads: the orchestrator (GUI thread) constructs the grabber, calls init()
// before the frame pacing thread starts and release() after it has ended.
// Between the two, capture() and every accessor run on the frame pacing thread
// only. No method is thread-safe against another.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

struct AVBufferRef;

// Mouse decorations painted into every frame; built from the settings store at
// the start of each screen recording and passed to init() in the request.
struct RecordMouseEffect
{
    bool isDrawCursor = true; // false: no decoration at all, not even highlight or circles
    bool isMouseEffect = false; // expanding circles on left/right clicks
    bool isMouseHighlight = false; // translucent disc under the cursor
    QString mouseLeftButtonColor = QStringLiteral("#FF0000");
    QString mouseRightButtonColor = QStringLiteral("#00FF00");
    int mouseHotspotSize = 56; // diameter of the highlight disc, pixels
    QString mouseHotspotColor = QStringLiteral("#FFFF00");
    int frameRate = 10; // sets speed and length of the click animation
};

// What one recording asks of a grabber, filled by the orchestrator from the
// record mode, the chosen window or area and the settings, and passed to init().
struct CaptureRequest
{
    // Defaults of the grab pool: the packet queue's own defaults, as the
    // frames the pool holds wait in that queue.
    static constexpr int64_t kDefaultPoolByteLimit = int64_t(160) << 20;
    static constexpr int kDefaultPoolMinFrames = 8;

    // The rectangle to grab, desktop device pixels. A window recording uses
    // only the size: the frame the window's picture is fitted into.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Mouse-follow mode: the rectangle keeps its size and moves with the
    // pointer, kept inside the monitor under it; (x, y) is only the start.
    bool followMouse = false;
    // Native id of the window to record (an X11 window); 0: none. Read by
    // the X11 window grabber; the portal's window cast was picked beforehand.
    uint64_t windowId = 0;
    RecordMouseEffect effect;
    // Bounds of the buffers the grabber keeps frames in while packets hold
    // them (zero-copy grabbers only): bytes they may take, and frames the
    // pool has room for whatever their size (a few more are always allowed
    // for the frame being converted and the next grab).
    int64_t poolByteLimit = kDefaultPoolByteLimit;
    int poolMinFrames = kDefaultPoolMinFrames;
    // Called once when the recorded window went away or the desktop closed
    // the cast; the grabber then holds its last picture. Runs on the frame
    // pacing thread, so it must only hand the news on (queued) to the GUI.
    // May be empty.
    std::function<void()> onSourceLost;
};

class BaseCapture
{
public:
    virtual ~BaseCapture() = default;

    // Prepares the grab the request describes; the grabber keeps its own copy.
    // False when the display or the buffers cannot be set up (logged by the
    // implementation).
    virtual bool init(const CaptureRequest &request) = 0;
    // Called once on the grabbing thread, after init() and before the first
    // frame is due (during the countdown): work that would otherwise make the
    // first grabs late. Takes a while; ends early once waiting() turns false
    // (the recording started). The default does nothing.
    virtual void prepare(const std::function<bool()> &waiting) { (void)waiting; }
    // Grabs one frame into the buffer and paints the mouse decorations.
    virtual void capture() = 0;
    // Frees everything init() created. Safe to call when init() failed or was never called.
    virtual void release() = 0;
    // Bytes of pixel data behind getData(): rows x stride.
    virtual int getImageSize() = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    // The last frame: 32 bits per pixel, bytes B, G, R, unused; stride 4 x width.
    // Owned by the grabber and overwritten by the next capture().
    virtual uint8_t *getData() = 0;

    // True when the first row in getData() is the top row of the picture (X11),
    // false when rows are stored bottom-up (a Windows DIB section).
    virtual bool isTopDown() const { return false; }

    // Zero-copy hand-over of the frame just captured. Returns a new reference to
    // a buffer that contains getData() with at least `headroom` writable bytes
    // before it and the decoder padding after it, or nullptr when the grabber
    // cannot offer one (the caller then copies). While the caller holds the
    // reference, the grabber captures into other buffers and never touches it.
    virtual AVBufferRef *refFrameBuffer(int headroom)
    {
        (void)headroom;
        return nullptr;
    }
};

// The grabber of the session the program runs in: the ScreenCast portal in a
// Wayland session, MIT-SHM grabs on X11 (plain XGetImage copies where the
// display shares no memory). Defined by the platform layer; the caller owns
// the result.
BaseCapture *createScreenCapture();
// The grabber of one window for window recordings (the window named in the
// request on X11, the picked window cast on Wayland): XComposite on X11;
// nullptr where the session offers none.
BaseCapture *createWindowCapture();
// Short name for the start-up log line: "x11 shm" or "wayland portal".
const char *screenCaptureName();
