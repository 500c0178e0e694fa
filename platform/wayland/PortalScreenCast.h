// One screen cast of a monitor through the desktop's ScreenCast portal
// (org.freedesktop.portal.ScreenCast over the session bus) and PipeWire.
//
// The desktop asks the user which screen to share the first time; the portal's
// restore token (persist mode 2) is kept in the token store the program hands
// in at start (its settings) so later runs do not ask again. Within one run
// the cast stays open between recordings (it is only paused), because a
// compositor sends frames on damage only: a new cast of a static screen may
// get no frame for a long time, while the open one still holds the screen as
// it is.
//
// The cursor: where the portal offers it as metadata (GNOME, KDE), the cast
// always asks for that, so one cast serves every cursor setting and the
// program knows where the pointer is (mouse-follow, the highlight); the
// grabber then draws the cursor itself. Elsewhere the compositor paints it
// into the frames, or leaves it out when it is hidden.
//
// Threads: setRestoreTokenStore(), open(), setActive(), close() and
// snapshot() on the GUI thread; copyRect() and cursor() on any thread (the
// frame pacing thread). Frames arrive on the cast's own PipeWire thread and
// are converted to the X11 grabber's layout: 32 bits per pixel, bytes B, G,
// R, 0, rows top-down.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include "platform/wayland/CastCursorMeta.h"
#include "platform/wayland/PortalCastStream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>


class PortalScreenCast : public QObject
{
    Q_OBJECT
public:
    // The cast of a monitor (screen recordings, the region selector).
    static PortalScreenCast *instance();
    // The cast of one window, chosen in the desktop's own dialog (window
    // recordings). Its choice is not kept: each pick asks again.
    static PortalScreenCast *windowCast();
    ~PortalScreenCast() override;
    bool isWindowCast() const { return windowSource; }

    // Where the monitor cast's restore token is kept between runs: `load`
    // returns the saved token (empty: none), `save` keeps a new one. Set once
    // at start, before any cast opens; without a store every run asks.
    using TokenLoad = std::function<QString()>;
    using TokenSave = std::function<void(const QString &)>;
    static void setRestoreTokenStore(TokenLoad load, TokenSave save);
    // The cast has ended: the desktop closed it (for a window cast: the
    // window was closed) or its stream failed. False before it opens. Any
    // thread, while no other thread opens or closes the cast.
    bool ended() const;

    // Makes sure a cast of one monitor runs, with the cursor as metadata where
    // the portal offers that, else painted into the frames or left out as
    // `embedCursor` says. Reuses the open cast when its cursor mode serves;
    // otherwise starts a new one, which may show the desktop's dialog (the
    // call waits for it, without handling user input meanwhile). False when
    // the portal is missing, the user cancelled or the desktop refused.
    bool open(bool embedCursor);
    // Whether the portal offers the cursor as metadata (asks over D-Bus).
    static bool offersCursorMetadata();
    // Whether the open cast carries the cursor as metadata.
    bool cursorAsMetadata() const { return stream && sessionCursorMode == kCursorMetadataMode; }
    CastCursor cursor() const;
    // Pauses or resumes the delivery of frames; the last frame is kept.
    void setActive(bool active);
    // Ends the cast.
    void close();
    bool isOpen() const { return stream != nullptr; }

    // The monitor's rectangle in desktop coordinates (empty before the first frame).
    QRect monitorGeometry() const;
    // The monitor's rectangle as the frames show it, or as the portal
    // announced the stream (position and size). Before the first frame of a
    // stream announced without a size: empty, at the stream's position.
    QRect streamGeometry() const;
    // Frames received so far in this cast.
    uint64_t frameCount() const { return frames.load(); }
    // Waits (running the event loop) up to `ms` for the first frame of the cast.
    bool waitForFrame(int ms);

    // Copies `rect` (desktop coordinates) of the latest frame into `dst`
    // (stride 4 x rect.width()). Parts outside the monitor, and everything
    // before the first frame, are black. Returns whether a frame was there.
    bool copyRect(const QRect &rect, uint8_t *dst);
    // The whole monitor as it is now (null before the first frame).
    QImage snapshot();
    // The latest frame scaled into a width x height frame (stride 4 x width)
    // to fit, centred and keeping its shape, black around it; `placed` gets
    // where it went. Returns whether a frame was there (else all black).
    bool copyFitted(uint8_t *dst, int width, int height, QRect *placed);
    // A frame of the monitor for a still picture (the region selector's
    // background): opens the cast when needed, waits briefly for a frame.
    // Null when the cast cannot be had.
    QImage grabScreen(bool embedCursor);

    // Called on the PipeWire thread with one frame in a negotiated layout.
    void storeFrame(const uint8_t *pixels, int width, int height, int stride, bool rgbOrder);
    // Called on the PipeWire thread with a buffer's cursor metadata block.
    void storeCursor(const void *meta, uint32_t size);

    static constexpr uint kCursorMetadataMode = 4;

private slots:
    void onSessionClosed();

private:
    explicit PortalScreenCast(bool windowSource);
    bool startSession(uint cursorMode);
    void closeSession();

    QString sessionHandle;
    uint sessionCursorMode = 0;
    // Set on the GUI thread when the desktop closes the session; read by
    // ended() on the frame pacing thread too.
    std::atomic<bool> sessionClosed {false};
    const bool windowSource;
    bool busy = false;

    // Where the monitor lies on the desktop, from the portal's stream properties.
    QPoint monitorOrigin;
    QSize monitorSize;

    std::unique_ptr<PortalStream, PortalStreamDeleter> stream;
    mutable std::mutex frameLock;
    std::vector<uint8_t> latest; // B, G, R, 0; stride 4 x frameWidth
    std::vector<uint8_t> spare; // PipeWire thread only
    int frameWidth = 0;
    int frameHeight = 0;
    std::atomic<uint64_t> frames {0};
    CastCursor castCursor; // under frameLock
    bool cursorMetaRefused = false; // logged once per process; under frameLock
};
