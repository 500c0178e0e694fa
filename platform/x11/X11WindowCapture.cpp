/*
 * Records one X11 window through XComposite. init() redirects the window and checks its depth.
 * Each capture() drains the window's structure events and names its pixmap again when needed. It
 * then copies the pixmap into a shared-memory image and from there into the fixed-size frame,
 * scaling when the sizes differ, and paints the cursor. release() is safe to repeat, so init() and
 * the destructor both call it.
 */
#include "platform/x11/X11WindowCapture.h"

// Qt headers first: Xlib defines macros (Bool, Status) that break them.
#include "logger/Logger.h"
#include "platform/x11/X11CursorInput.h"
#include "platform/x11/X11ErrorTrap.h"

#include <QImage>
#include <QPainter>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

// One shared-memory image of the pixmap's size.
struct X11WindowShm
{
    XShmSegmentInfo info {};
    XImage *image = nullptr;
    // True only after a successful XShmAttach, so destroyShm detaches only what the server holds.
    bool attached = false;
};

namespace {

// Frees the pieces in reverse order of createShm and nulls the caller's pointer, so it also
// handles a half-built shm and a second call.
void destroyShm(Display *display, X11WindowShm *&shm)
{
    if (!shm)
        return;
    if (shm->image) {
        // Cleared so XDestroyImage does not free the shared memory; shmdt below unmaps it.
        shm->image->data = nullptr;
        XDestroyImage(shm->image);
    }
    if (shm->attached) {
        X11ErrorTrap trap(display);
        XShmDetach(display, &shm->info);
        trap.sync();
    }
    if (shm->info.shmaddr)
        shmdt(shm->info.shmaddr);
    delete shm;
    shm = nullptr;
}

X11WindowShm *createShm(Display *display, Visual *visual, int depth, int width, int height)
{
    auto *shm = new X11WindowShm;
    // The image is made without data first to learn bytes_per_line, which sizes the segment. The
    // 32-bit check is there because capture reads 4 bytes a pixel.
    shm->image = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &shm->info, width, height);
    if (!shm->image || shm->image->bits_per_pixel != 32) {
        LOG_ERROR() << "window shm image error,depth=" << depth;
        destroyShm(display, shm);
        return nullptr;
    }
    const size_t bytes = size_t(shm->image->bytes_per_line) * height;
    shm->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm->info.shmid < 0) {
        LOG_ERROR() << "window shm error,shmget errno=" << errno << "bytes=" << bytes;
        destroyShm(display, shm);
        return nullptr;
    }
    void *addr = shmat(shm->info.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        LOG_ERROR() << "window shm error,shmat errno=" << errno;
        shmctl(shm->info.shmid, IPC_RMID, nullptr);
        destroyShm(display, shm);
        return nullptr;
    }
    shm->info.shmaddr = static_cast<char *>(addr);
    shm->image->data = shm->info.shmaddr;
    shm->info.readOnly = False;
    X11ErrorTrap trap(display);
    const Bool ok = XShmAttach(display, &shm->info);
    // A refused attach comes back as an X error, seen only after the sync.
    const int error = trap.sync();
    // Marked for removal at once so a crash cannot leak it.
    shmctl(shm->info.shmid, IPC_RMID, nullptr);
    if (!ok || error) {
        LOG_ERROR() << "window shm error,XShmAttach error=" << error;
        destroyShm(display, shm);
        return nullptr;
    }
    shm->attached = true;
    return shm;
}

} // namespace

X11WindowCapture::X11WindowCapture()
{
    cursor.setClickSource(takeHookClicks);
}

X11WindowCapture::~X11WindowCapture()
{
    release();
}

bool X11WindowCapture::init(const CaptureRequest &request)
{
    release();
    width = request.width;
    height = request.height;
    effect = request.effect;
    onLost = request.onSourceLost;
    cursor.reset(effect);
    lost = false;
    window = request.windowId;
    if (window == 0) {
        LOG_ERROR() << "no window chosen to record";
        return false;
    }
    // The frame must fit in 1 GiB. 16384 x 16384 x 4 is exactly 1<<30 and passes; one pixel more
    // either way fails. This also keeps imageSize within int.
    if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > (int64_t(1) << 30)) {
        LOG_ERROR() << "capture size invalid,width=" << width << "height=" << height;
        return false;
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        LOG_ERROR() << "XOpenDisplay error,DISPLAY=" << qgetenv("DISPLAY");
        return false;
    }
    rootWindow = DefaultRootWindow(display);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 2;
    if (!XCompositeQueryExtension(display, &eventBase, &errorBase)
        || !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) {
        LOG_ERROR() << "XComposite 0.2 missing,version=" << major << "." << minor;
        release();
        return false;
    }
    if (!XShmQueryExtension(display)) {
        LOG_ERROR() << "MIT-SHM extension missing";
        release();
        return false;
    }
    hasXFixes = XFixesQueryExtension(display, &eventBase, &errorBase);

    XWindowAttributes attributes {};
    {
        X11ErrorTrap trap(display);
        const Status ok = XGetWindowAttributes(display, window, &attributes);
        if (!ok || trap.sync()) {
            LOG_ERROR() << "window to record not found,id=" << Qt::hex << window;
            release();
            return false;
        }
        // Structure events tell a resize, an unmap (minimise) and the end.
        XSelectInput(display, window, StructureNotifyMask);
        XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
        if (trap.sync()) {
            LOG_ERROR() << "XCompositeRedirectWindow error,id=" << Qt::hex << window;
            release();
            return false;
        }
    }
    // Set only after the redirect succeeded, so release() undoes only a redirect that took.
    redirected = true;
    visual = attributes.visual;
    depth = attributes.depth;
    if (depth != 24 && depth != 32) {
        LOG_ERROR() << "unsupported window depth" << depth;
        release();
        return false;
    }
    mapped = attributes.map_state == IsViewable;
    imageSize = width * height * 4;
    // Zero-filled, so the frame stays black until the first grab succeeds.
    frame.assign(static_cast<size_t>(imageSize), 0);
    // A failure here only warns: capture() tries naming again while pixmap is 0.
    if (mapped && !namePixmap())
        LOG_WARNING() << "window picture not available yet";
    LOG_DEBUG() << "x11 window capture init,window=" << Qt::hex << window << Qt::dec << "frame=" << width
                << "x" << height << "window size" << attributes.width << "x" << attributes.height << "depth"
                << depth << "mapped" << mapped;
    return true;
}

void X11WindowCapture::freePixmap()
{
    if (pixmap && display) {
        X11ErrorTrap trap(display);
        XFreePixmap(display, pixmap);
        trap.sync();
    }
    pixmap = 0;
}

bool X11WindowCapture::namePixmap()
{
    // renameNeeded is cleared here. After a failure pixmap stays 0, which makes the next capture()
    // try again.
    freePixmap();
    renameNeeded = false;
    X11ErrorTrap trap(display);
    const Pixmap named = XCompositeNameWindowPixmap(display, window);
    Window root = 0;
    int px = 0;
    int py = 0;
    unsigned int pw = 0;
    unsigned int ph = 0;
    unsigned int border = 0;
    unsigned int pixmapDepth = 0;
    const Status ok = XGetGeometry(display, named, &root, &px, &py, &pw, &ph, &border, &pixmapDepth);
    if (trap.sync() || !ok || pw == 0 || ph == 0) {
        // An unmapped window has no pixmap; a destroyed one no window either.
        if (named) {
            X11ErrorTrap freeTrap(display);
            XFreePixmap(display, named);
            freeTrap.sync();
        }
        XWindowAttributes attributes {};
        X11ErrorTrap probe(display);
        if (!XGetWindowAttributes(display, window, &attributes) || probe.sync())
            markLost("window gone when naming its pixmap");
        return false;
    }
    pixmap = named;
    const QSize size(static_cast<int>(pw), static_cast<int>(ph));
    // A new shm image is made only when the size changed or none exists. A window grown from
    // 800x600 to 1024x768 gets a 1024x768 image, while the frame keeps its size.
    if (size != source || !shm) {
        destroyShm(display, shm);
        shm = createShm(display, static_cast<Visual *>(visual), depth, size.width(), size.height());
        if (!shm) {
            // With no image to grab into, the pixmap is dropped too, so the next capture() names
            // it again.
            freePixmap();
            return false;
        }
        if (!source.isEmpty())
            LOG_DEBUG() << "recorded window resized" << source << "->" << size;
        source = size;
    }
    return true;
}

void X11WindowCapture::markLost(const char *why)
{
    if (lost)
        return;
    lost = true;
    LOG_INFO() << "recorded window lost:" << why;
    if (onLost)
        onLost();
}

void X11WindowCapture::handleEvents()
{
    // Drains every queued event without blocking, before capture() touches the window.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case DestroyNotify:
            if (event.xdestroywindow.window == window)
                markLost("destroyed");
            break;
        case UnmapNotify:
            if (event.xunmap.window == window)
                mapped = false;
            break;
        case MapNotify:
            if (event.xmap.window == window) {
                mapped = true;
                // A remapped window has a new pixmap, so it must be named again.
                renameNeeded = true;
            }
            break;
        case ConfigureNotify:
            // A move alone keeps the size and so keeps the pixmap.
            if (event.xconfigure.window == window
                && QSize(event.xconfigure.width, event.xconfigure.height) != source)
                renameNeeded = true;
            break;
        default:
            break;
        }
    }
}

bool X11WindowCapture::grabPixmap()
{
    X11ErrorTrap trap(display);
    const bool ok = XShmGetImage(display, pixmap, shm->image, 0, 0, AllPlanes) && !trap.sync();
    if (!ok) {
        // A resize frees the old pixmap; a closed window takes the pixmap with it.
        renameNeeded = true;
        XWindowAttributes attributes {};
        X11ErrorTrap probe(display);
        if (!XGetWindowAttributes(display, window, &attributes) || probe.sync())
            markLost("window gone while grabbing");
    }
    return ok;
}

void X11WindowCapture::capture()
{
    // No display or frame means init() failed or release() ran; a lost window keeps its last
    // picture.
    if (!display || frame.empty() || lost)
        return;
    handleEvents();
    if (lost)
        return;
    // Unmapped (minimised): the last picture stays until the window returns.
    if (!mapped)
        return;
    // Naming happens after init() could not name the pixmap, after a map or resize, or after a
    // failed grab.
    if ((renameNeeded || !pixmap) && !namePixmap())
        return;
    if (!grabPixmap())
        return;

    // Where the source lands in the frame; the same rectangle places the cursor below.
    const QRect target = fitWindowPicture(source, QSize(width, height));
    const auto *src = reinterpret_cast<const uint8_t *>(shm->image->data);
    const int srcStride = shm->image->bytes_per_line;
    // The source lands 1:1, so it is copied row by row, because the pixmap's stride may differ
    // from width * 4.
    if (target.size() == source) {
        for (int row = 0; row < height; ++row)
            std::memcpy(
                frame.data() + size_t(row) * width * 4, src + size_t(row) * srcStride, size_t(width) * 4);
    } else {
        // On the scaled path the frame is cleared first, so the border around the centred picture
        // is black.
        std::memset(frame.data(), 0, frame.size());
        QImage out(frame.data(), width, height, width * 4, QImage::Format_RGB32);
        const QImage in(src, source.width(), source.height(), srcStride, QImage::Format_RGB32);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, in);
    }
    // BGR0 throughout: a 32-bit window carries alpha in the fourth byte, and
    // QPainter sets it where it draws.
    uint8_t *p = frame.data() + 3;
    for (int i = 0; i < width * height; ++i, p += 4)
        *p = 0;

    if (!effect.isDrawCursor)
        return;
    int cursorX = 0;
    int cursorY = 0;
    bool haveCursor = false;
    bool havePosition = false;
    // Without XFixes there is no pointer position, and the return below leaves the frame without
    // cursor or effects.
    if (hasXFixes) {
        if (XFixesCursorImage *image = XFixesGetCursorImage(display)) {
            cursorX = image->x;
            cursorY = image->y;
            havePosition = true;
            haveCursor = takeXFixesCursor(cursor, image);
            XFree(image);
        }
    }
    Window child = 0;
    int originX = 0;
    int originY = 0;
    X11ErrorTrap trap(display);
    if (!XTranslateCoordinates(display, window, rootWindow, 0, 0, &originX, &originY, &child) || trap.sync()
        || !havePosition)
        return;
    // Maps root coordinates into the frame. With a 1600-wide source fitted into 800, scale is 0.5,
    // so a cursor at root x 1100 over a window at x 300 lands at target.x() + 400.
    const double scale = double(target.width()) / source.width();
    // floor rounds toward minus infinity for a pointer left of or above the window, so -0.5 gives
    // -1, not 0.
    const int px = target.x() + int(std::floor((cursorX - originX) * scale));
    const int py = target.y() + int(std::floor((cursorY - originY) * scale));
    cursor.paint(frame.data(), width, height, px, py, haveCursor);
}

void X11WindowCapture::release()
{
    if (display) {
        destroyShm(display, shm);
        freePixmap();
        if (redirected) {
            X11ErrorTrap trap(display);
            // Undoes what init() set on the window; trapped because the window may already be
            // destroyed.
            XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
            XSelectInput(display, window, NoEventMask);
            trap.sync();
        }
        XCloseDisplay(display);
        display = nullptr;
    }
    redirected = false;
    // An empty source also keeps namePixmap() from logging the next first naming as a resize.
    source = QSize();
    frame.clear();
    imageSize = 0;
}
