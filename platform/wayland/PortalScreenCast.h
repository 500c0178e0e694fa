// One screen cast of a monitor through the desktop's ScreenCast portal
// (org.freedesktop.portal.ScreenCast over the session bus) and PipeWire.
//
// The desktop asks the user which screen to share the first time; the portal's
// restore token (persist mode 2) is kept in the settings so later runs do not
// ask again. Within one run the cast stays open between recordings (it is only
// paused), because a compositor sends frames on damage only: a new cast of a
// static screen may get no frame for a long time, while the open one still
// holds the screen as it is.
//
// Threads: open(), setActive(), close() and snapshot() on the GUI thread;
// copyRect() on any thread (the frame pacing thread). Frames arrive on the
// cast's own PipeWire thread and are converted to the X11 grabber's layout:
// 32 bits per pixel, bytes B, G, R, 0, rows top-down.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct PortalStream;

class PortalScreenCast : public QObject
{
    Q_OBJECT
public:
    static PortalScreenCast *instance();
    ~PortalScreenCast() override;

    // Makes sure a cast of one monitor runs, with the cursor painted into the
    // frames or left out. Reuses the open cast when the cursor mode matches;
    // otherwise starts a new one, which may show the desktop's dialog (the
    // call waits for it, without handling user input meanwhile). False when
    // the portal is missing, the user cancelled or the desktop refused.
    bool open(bool embedCursor);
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
    // A frame of the monitor for a still picture (the region selector's
    // background): opens the cast when needed, waits briefly for a frame.
    // Null when the cast cannot be had.
    QImage grabScreen(bool embedCursor);

    // Called on the PipeWire thread with one frame in a negotiated layout.
    void storeFrame(const uint8_t *pixels, int width, int height, int stride, bool rgbOrder);

private slots:
    void onSessionClosed();

private:
    PortalScreenCast();
    bool startSession(bool embedCursor);
    bool startStream(int fd, uint32_t node);
    void closeSession();

    QString sessionHandle;
    bool sessionEmbedsCursor = false;
    bool busy = false;

    // Where the monitor lies on the desktop, from the portal's stream properties.
    QPoint monitorOrigin;
    QSize monitorSize;

    std::unique_ptr<PortalStream> stream;
    mutable std::mutex frameLock;
    std::vector<uint8_t> latest; // B, G, R, 0; stride 4 x frameWidth
    std::vector<uint8_t> spare; // PipeWire thread only
    int frameWidth = 0;
    int frameHeight = 0;
    std::atomic<uint64_t> frames {0};
};
