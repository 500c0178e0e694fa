#include "platform/x11/X11Capture.h"

#include "platform/screen/ScreenGeometry.h"

// Qt headers first: Xlib defines macros (Bool, Status) that break them.
#include "logger/Logger.h"
#include "engine/video/LargeBuffers.h"
#include "platform/x11/X11CursorInput.h"
#include "platform/x11/X11ErrorTrap.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

struct X11ShmSegment
{
    XShmSegmentInfo info {};
    XImage *image = nullptr; // header over the pixels, shares the segment
    AVBufferRef *ref = nullptr; // the grabber's own reference
    // Set while a packet holds the frame. Cleared by the packet's last
    // unref (on the decoder's thread) with release order, so the grab that
    // reuses the segment comes after every read of the frame; the hand-back
    // is made here rather than read off libavutil's own reference count, so
    // that it is also visible to the thread sanitizer.
    std::shared_ptr<std::atomic<bool>> lent = std::make_shared<std::atomic<bool>>(false);
    bool attached = false;
    bool shared = true; // shared memory; else plain memory filled by XGetImage
    size_t size = 0;

    uint8_t *base() const { return reinterpret_cast<uint8_t *>(info.shmaddr); }
};

namespace {

// Runs when the last reference (the grabber's or a packet's) goes away; the
// X server let go of the segment at release() or never had it.
void detachSegmentMemory(void *, uint8_t *data)
{
    shmdt(data);
}

// One packet's hold on a segment: keeps the memory mapped and hands the
// segment back when the packet lets go.
struct SegmentLoan
{
    AVBufferRef *memory = nullptr;
    std::shared_ptr<std::atomic<bool>> lent;
};

void returnSegment(void *opaque, uint8_t *)
{
    auto *loan = static_cast<SegmentLoan *>(opaque);
    loan->lent->store(false, std::memory_order_release);
    av_buffer_unref(&loan->memory);
    delete loan;
}

void destroyImageHeader(XImage *&image)
{
    if (!image)
        return;
    image->data = nullptr; // the pixels belong to the segment
    XDestroyImage(image);
    image = nullptr;
}

void freePlainMemory(void *, uint8_t *data)
{
    av_free(data);
}

// A segment of plain memory for a display without MIT-SHM: the same layout,
// filled by copies over the X connection.
std::unique_ptr<X11ShmSegment> createPlainSegment(size_t bytes)
{
    auto segment = std::make_unique<X11ShmSegment>();
    segment->size = bytes;
    segment->shared = false;
    auto *data = static_cast<uint8_t *>(av_malloc(bytes));
    if (!data) {
        LOG_ERROR() << "Creating image error,out of memory,bytes=" << bytes;
        return nullptr;
    }
    segment->info.shmaddr = reinterpret_cast<char *>(data);
    segment->ref = av_buffer_create(data, bytes, freePlainMemory, nullptr, 0);
    if (!segment->ref) {
        av_free(data);
        return nullptr;
    }
    return segment;
}

// Allocates and maps a segment of `bytes`, marked for removal at once so a
// crash cannot leak it, and lets the X server attach it.
std::unique_ptr<X11ShmSegment> createSegment(Display *display, size_t bytes, bool shared = true)
{
    if (!shared)
        return createPlainSegment(bytes);
    auto segment = std::make_unique<X11ShmSegment>();
    segment->size = bytes;
    segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->info.shmid < 0) {
        LOG_ERROR() << "Creating shm image error,shmget errno=" << errno << "bytes=" << bytes;
        return nullptr;
    }
    void *addr = shmat(segment->info.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        LOG_ERROR() << "Creating shm image error,shmat errno=" << errno;
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    segment->info.shmaddr = static_cast<char *>(addr);
    segment->info.readOnly = False;

    X11ErrorTrap trap(display);
    const Bool ok = XShmAttach(display, &segment->info);
    const int error = trap.sync();
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    if (!ok || error) {
        LOG_ERROR() << "Creating shm image error,XShmAttach error=" << error;
        shmdt(addr);
        return nullptr;
    }
    segment->attached = true;
    segment->ref = av_buffer_create(segment->base(), bytes, detachSegmentMemory, nullptr, 0);
    if (!segment->ref) {
        LOG_ERROR() << "Creating shm image error,av_buffer_create failed";
        XShmDetach(display, &segment->info);
        XSync(display, False);
        shmdt(addr);
        return nullptr;
    }
    return segment;
}

void destroySegment(Display *display, std::unique_ptr<X11ShmSegment> &segment)
{
    if (!segment)
        return;
    destroyImageHeader(segment->image);
    if (segment->attached && display) {
        X11ErrorTrap trap(display);
        XShmDetach(display, &segment->info);
        trap.sync();
    }
    // The memory stays mapped while packets still reference it.
    av_buffer_unref(&segment->ref);
    segment.reset();
}

} // namespace

X11Capture::X11Capture()
{
    cursor.setClickSource(takeHookClicks);
    for (const MonitorInfo &monitor : ScreenGeometry::monitors()) {
        if (monitor.primary)
            followArea = monitor.available;
    }
}

X11Capture::~X11Capture()
{
    release();
}

bool X11Capture::init(const CaptureRequest &request)
{
    release();
    x = request.x;
    y = request.y;
    width = request.width;
    height = request.height;
    follow = request.followMouse;
    effect = request.effect;
    poolLimitBytes = request.poolByteLimit;
    poolMinFrames = request.poolMinFrames;
    cursor.reset(effect);

    if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > (int64_t(1) << 30)) {
        LOG_ERROR() << "capture size invalid,width=" << width << "height=" << height;
        return false;
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        LOG_ERROR() << "XOpenDisplay error,DISPLAY=" << qgetenv("DISPLAY");
        return false;
    }
    const int screen = DefaultScreen(display);
    rootWindow = RootWindow(display, screen);
    visual = DefaultVisual(display, screen);
    depth = DefaultDepth(display, screen);
    screenWidth = DisplayWidth(display, screen);
    screenHeight = DisplayHeight(display, screen);
    // Monitors as they are at this start: one may have been added or changed its mode.
    followAreas.clear();
    for (const MonitorInfo &monitor : ScreenGeometry::monitors()) {
        if (!monitor.available.isEmpty())
            followAreas.push_back(monitor.available);
    }
    if (followAreas.empty())
        followAreas.push_back(QRect(0, 0, screenWidth, screenHeight));
    if (followArea.isEmpty())
        followArea = followAreas.front();

    int bitsPerPixel = 0;
    int formatCount = 0;
    if (XPixmapFormatValues *formats = XListPixmapFormats(display, &formatCount)) {
        for (int i = 0; i < formatCount; ++i) {
            if (formats[i].depth == depth)
                bitsPerPixel = formats[i].bits_per_pixel;
        }
        XFree(formats);
    }
    LOG_DEBUG() << "bpp: " << bitsPerPixel;
    // Everything downstream reads 32-bit BGR0 pixels; other layouts would need
    // a conversion per frame, so such a display is refused up front.
    if (bitsPerPixel != 32 || (depth != 24 && depth != 32)) {
        LOG_ERROR() << "unsupported display,need 24/32-bit colour,depth=" << depth << "bpp=" << bitsPerPixel;
        release();
        return false;
    }
    if (sharedMemory && !XShmQueryExtension(display)) {
        LOG_ERROR() << "MIT-SHM extension missing";
        release();
        return false;
    }
    int eventBase = 0;
    int errorBase = 0;
    hasXFixes = XFixesQueryExtension(display, &eventBase, &errorBase);
    if (!hasXFixes)
        LOG_WARNING() << "XFixes extension missing,cursor not drawn";

    imageSize = width * height * 4;
    X11ShmSegment *first = acquireSegment();
    if (!first) {
        LOG_ERROR() << "Creating DIB Section";
        release();
        return false;
    }
    current = first;
    std::memset(current->base() + kHeadroom, 0, imageSize);
    LOG_DEBUG() << "x11 capture init,x=" << x << "y=" << y << "width=" << width << "height=" << height
                << "screen=" << screenWidth << "x" << screenHeight;
    return true;
}

void X11Capture::prepare(const std::function<bool()> &waiting)
{
    if (!display || !current)
        return;
    // The first grab into a segment costs the server a page fault for every
    // page of it: some 30 ms for a 1080p frame, more than a frame at 60 fps,
    // and each new segment used during the first frames of a recording came
    // late. A few segments are made and grabbed into once now instead.
    QElapsedTimer timer;
    timer.start();
    for (auto &segment : segments) {
        if (!waiting())
            break;
        if (!segment->lent->load(std::memory_order_acquire))
            grabInto(segment.get());
    }
    const int wanted = std::min<int>(segmentsAtStart(), segmentLimit(segmentBytes()));
    while (segmentCount() < wanted && waiting()) {
        X11ShmSegment *segment = addSegment();
        if (!segment)
            break;
        grabInto(segment);
    }
    LOG_DEBUG() << "x11 capture prepared,segments=" << segments.size() << "ms=" << timer.elapsed();
}

size_t X11Capture::segmentBytes() const
{
    return kHeadroom + static_cast<size_t>(imageSize) + AV_INPUT_BUFFER_PADDING_SIZE;
}

int X11Capture::segmentLimit(size_t bytes) const
{
    // A few more than fit the bytes (the frame being converted, the one
    // being grabbed), and never fewer than the pool's least frames and
    // those two.
    const int64_t fit = std::min<int64_t>(poolLimitBytes / int64_t(bytes), 1 << 20);
    return int(std::max<int64_t>(segmentsAtStart(), fit + 4));
}

X11ShmSegment *X11Capture::acquireSegment()
{
    for (auto &segment : segments) {
        if (!segment->lent->load(std::memory_order_acquire))
            return segment.get();
    }
    return addSegment();
}

X11ShmSegment *X11Capture::addSegment()
{
    // Bounded in bytes like the packet queue that holds the frames: a full
    // queue drops its oldest packet, which frees a segment, before this
    // limit is reached; the decoder and the frame being grabbed need a few more.
    const size_t bytes = segmentBytes();
    if (segmentCount() >= segmentLimit(bytes))
        return nullptr;

    std::unique_ptr<X11ShmSegment> segment = createSegment(display, bytes, sharedMemory);
    if (!segment)
        return nullptr;
    segment->image = imageOver(segment.get(), width, height);
    if (!segment->image || segment->image->bits_per_pixel != 32
        || segment->image->bytes_per_line != width * 4) {
        LOG_ERROR() << "Creating shm image error,XShmCreateImage layout unexpected";
        destroySegment(display, segment);
        return nullptr;
    }
    // This process's side of the mapping is paged in with one call, not a
    // fault per page when the converter first reads it.
    largebuffers::populate(segment->base(), segment->size);
    // Decoders may read past the end; that padding must be zero.
    std::memset(segment->base() + kHeadroom + imageSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    segments.push_back(std::move(segment));
    return segments.back().get();
}

XImage *X11Capture::imageOver(X11ShmSegment *segment, int imageWidth, int imageHeight) const
{
    char *pixels = reinterpret_cast<char *>(segment->base() + kHeadroom);
    if (segment->shared) {
        return XShmCreateImage(display, static_cast<Visual *>(visual), depth, ZPixmap, pixels, &segment->info,
            imageWidth, imageHeight);
    }
    return XCreateImage(display, static_cast<Visual *>(visual), depth, ZPixmap, 0, pixels, imageWidth,
        imageHeight, 32, imageWidth * 4);
}

bool X11Capture::grabImage(XImage *image, bool shared, int gx, int gy)
{
    if (shared)
        return XShmGetImage(display, rootWindow, image, gx, gy, AllPlanes);
    return XGetSubImage(
               display, rootWindow, gx, gy, image->width, image->height, AllPlanes, ZPixmap, image, 0, 0)
        != nullptr;
}

bool X11Capture::grabInto(X11ShmSegment *segment)
{
    const QRect wanted(x, y, width, height);
    const QRect screen(0, 0, screenWidth, screenHeight);
    X11ErrorTrap trap(display);
    if (screen.contains(wanted))
        return grabImage(segment->image, segment->shared, x, y) && !trap.errorCode();

    // X refuses a grab reaching outside the root window: grab the part on the
    // screen and leave the rest black.
    uint8_t *dst = segment->base() + kHeadroom;
    std::memset(dst, 0, imageSize);
    const QRect part = wanted & screen;
    if (part.isEmpty())
        return true;
    if (!scratch) {
        scratch = createSegment(display, kHeadroom + static_cast<size_t>(imageSize), sharedMemory);
        if (!scratch)
            return false;
    }
    XImage *image = imageOver(scratch.get(), part.width(), part.height());
    if (!image)
        return false;
    const bool ok = grabImage(image, scratch->shared, part.x(), part.y()) && !trap.errorCode();
    if (ok) {
        const int rowBytes = part.width() * 4;
        for (int row = 0; row < part.height(); ++row) {
            std::memcpy(dst + (static_cast<size_t>(part.y() - y + row) * width + (part.x() - x)) * 4,
                image->data + static_cast<size_t>(row) * image->bytes_per_line, rowBytes);
        }
    }
    destroyImageHeader(image);
    return ok;
}

void X11Capture::capture()
{
    if (!display || !current)
        return;

    int cursorX = 0;
    int cursorY = 0;
    bool haveCursor = false;
    bool havePosition = false;
    if ((effect.isDrawCursor || follow) && hasXFixes) {
        if (XFixesCursorImage *image = XFixesGetCursorImage(display)) {
            cursorX = image->x;
            cursorY = image->y;
            havePosition = true;
            haveCursor = takeXFixesCursor(cursor, image);
            XFree(image);
        }
    }
    if (!havePosition && (effect.isDrawCursor || follow)) {
        Window rootReturn = 0;
        Window childReturn = 0;
        int winX = 0;
        int winY = 0;
        unsigned int mask = 0;
        havePosition = XQueryPointer(
            display, rootWindow, &rootReturn, &childReturn, &cursorX, &cursorY, &winX, &winY, &mask);
    }
    if (follow && havePosition) {
        // Kept inside the monitor under the cursor; between monitors (a gap
        // or a corner of the desktop outside any) the nearest one.
        int best = -1;
        for (size_t i = 0; i < followAreas.size(); ++i) {
            const QRect &r = followAreas[i];
            const int dx = qMax(0, qMax(r.left() - cursorX, cursorX - r.right()));
            const int dy = qMax(0, qMax(r.top() - cursorY, cursorY - r.bottom()));
            if (best < 0 || dx + dy < best) {
                best = dx + dy;
                followArea = r;
            }
        }
        const QPoint origin = followOrigin(cursorX, cursorY, width, height, followArea);
        x = origin.x();
        y = origin.y();
    }

    X11ShmSegment *target = acquireSegment();
    // With no free buffer or a failed grab the previous frame is repeated as it is.
    if (!target || !grabInto(target))
        return;
    current = target;
    if (effect.isDrawCursor && havePosition)
        cursor.paint(current->base() + kHeadroom, width, height, cursorX - x, cursorY - y, haveCursor);
}

uint8_t *X11Capture::getData()
{
    return current ? current->base() + kHeadroom : nullptr;
}

AVBufferRef *X11Capture::refFrameBuffer(int headroom)
{
    // A frame already lent out (a repeated frame) is copied instead, so its
    // header bytes are never written while the decoder reads them.
    if (!current || headroom > kHeadroom || current->lent->load(std::memory_order_acquire))
        return nullptr;
    auto *loan = new (std::nothrow) SegmentLoan;
    if (!loan)
        return nullptr;
    loan->memory = av_buffer_ref(current->ref);
    loan->lent = current->lent;
    AVBufferRef *ref = loan->memory
        ? av_buffer_create(current->base(), current->size, returnSegment, loan, 0)
        : nullptr;
    if (!ref) {
        av_buffer_unref(&loan->memory);
        delete loan;
        return nullptr;
    }
    current->lent->store(true, std::memory_order_relaxed);
    return ref;
}

void X11Capture::release()
{
    if (!segments.empty())
        LOG_DEBUG() << "x11 capture release,segments=" << segments.size();
    current = nullptr;
    for (auto &segment : segments)
        destroySegment(display, segment);
    segments.clear();
    destroySegment(display, scratch);
    if (display) {
        XCloseDisplay(display);
        display = nullptr;
    }
    imageSize = 0;
}
