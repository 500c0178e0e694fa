/*
 * Drives a ScreenCast portal session and keeps the latest frame of its PipeWire stream for other
 * threads to read. On the GUI thread, open() runs CreateSession, SelectSources and Start as
 * blocking portal requests in that order, then OpenPipeWireRemote, and hands a duplicated
 * descriptor and the first stream node to createPortalStream. The stream thread calls storeFrame()
 * and storeCursor(), which publish into buffers under frameLock; copyRect(), copyFitted(),
 * snapshot() and cursor() read them under the same lock. Either the session's Closed signal or
 * stream failure makes ended() true, and the next open() then starts over.
 */
#include "platform/wayland/PortalScreenCast.h"

#include "engine/video/CursorEffects.h"
#include "logger/Logger.h"
#include "platform/wayland/PortalRequest.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QThread>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <pipewire/pipewire.h>

namespace {

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

// Cursor modes and source types of the ScreenCast interface.
constexpr uint kCursorHidden = 1;
// These values are single bits (1, 2 and kCursorMetadataMode 4), so open() tests them against the
// AvailableCursorModes mask with &.
constexpr uint kCursorEmbedded = 2;
constexpr uint kSourceMonitor = 1;
constexpr uint kSourceWindow = 2;
// Remember the choice until the user revokes it.
constexpr uint kPersistUntilRevoked = 2;

// Ordinary portal calls give up after 30 s; Start uses the longer dialog limit instead.
constexpr int kCallTimeoutMs = 30000;
// The desktop's dialog waits for a person.
constexpr int kDialogTimeoutMs = 300000;

// Decodes a D-Bus (ii) structure such as the stream's position or size. A value that is not a
// QDBusArgument, including a missing property, gives (0,0).
QPoint pointFromArgument(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return QPoint();
    const QDBusArgument argument = value.value<QDBusArgument>();
    int x = 0;
    int y = 0;
    argument.beginStructure();
    argument >> x >> y;
    argument.endStructure();
    return QPoint(x, y);
}

// Holds the loader and saver the program registers. Either may be empty, so callers test each one
// before use.
struct TokenStore
{
    PortalScreenCast::TokenLoad load;
    PortalScreenCast::TokenSave save;
};

// Set once at start and read on the GUI thread only.
TokenStore &tokenStore()
{
    static TokenStore store;
    return store;
}

} // namespace

void PortalScreenCast::setRestoreTokenStore(TokenLoad load, TokenSave save)
{
    // Replaces both callbacks together.
    tokenStore() = TokenStore { std::move(load), std::move(save) };
}

PortalScreenCast *PortalScreenCast::instance()
{
    // Lives until exit: the cast ends with the process.
    static PortalScreenCast *const cast = new PortalScreenCast(false);
    return cast;
}

PortalScreenCast *PortalScreenCast::windowCast()
{
    // A separate object, so the window cast's session, stream and frames stay apart from the
    // monitor cast's.
    static PortalScreenCast *const cast = new PortalScreenCast(true);
    return cast;
}

PortalScreenCast::PortalScreenCast(bool windowSource)
    : QObject(nullptr)
    , windowSource(windowSource)
{
    // pw_init runs once per process even though both instances go through this constructor,
    // because the flag is a function static shared by them.
    static bool pipewireReady = false;
    if (!pipewireReady) {
        pw_init(nullptr, nullptr);
        pipewireReady = true;
    }
}

PortalScreenCast::~PortalScreenCast()
{
    close();
}

bool PortalScreenCast::offersCursorMetadata()
{
    const uint modes = portal::property(kScreenCast, QStringLiteral("AvailableCursorModes")).toUInt();
    // Nonzero when bit 4 is set. An absent portal gives an invalid QVariant, which reads as 0, so
    // the result is false.
    return modes & kCursorMetadataMode;
}

bool PortalScreenCast::ended() const
{
    // False while no stream exists, so a cast that was never opened does not count as ended.
    return stream && (portalStreamFailed(stream.get()) || sessionClosed.load());
}

bool PortalScreenCast::open(bool embedCursor)
{
    // Guards against re-entry: the nested event loops in startSession() can run code that calls
    // open() again.
    if (busy) {
        LOG_WARNING() << "screen cast request already pending";
        return false;
    }
    // A dead cast is torn down first, so the reuse check below cannot pick it.
    if (ended()) {
        LOG_DEBUG() << "screen cast ended,starting a new one";
        close();
    }
    const uint wanted = embedCursor ? kCursorEmbedded : kCursorHidden;
    // A cast with the cursor as metadata serves either setting.
    if (stream && (sessionCursorMode == wanted || sessionCursorMode == kCursorMetadataMode))
        return true;
    // Any open cast reaching this line has an unsuitable cursor mode, so it is ended before a new
    // one is requested.
    close();
    busy = true;
    const uint modes = portal::property(kScreenCast, QStringLiteral("AvailableCursorModes")).toUInt();
    // Metadata wins when offered. Examples: modes 7 asks for 4; modes 3 with embedCursor asks for
    // 2; modes 1 with embedCursor falls through to 0 below.
    uint mode = (modes & kCursorMetadataMode) ? kCursorMetadataMode : wanted;
    if (!(modes & mode)) {
        LOG_WARNING() << "cursor mode not offered by the portal,mode=" << mode << "available=" << modes;
        // A mode of 0 leaves cursor_mode out of SelectSources entirely.
        mode = 0;
    }
    LOG_DEBUG() << "ScreenCast portal cursor modes" << modes << "asking for" << mode;
    const bool ok = startSession(mode);
    // Without the mode offered the cast runs in the desktop's default; it
    // still serves this wish, so the next start does not ask again.
    if (ok && mode == 0)
        sessionCursorMode = wanted;
    busy = false;
    // close() ends the session left behind when a later step failed.
    if (!ok)
        close();
    return ok;
}

bool PortalScreenCast::startSession(uint cursorMode)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        LOG_ERROR() << "session bus not available:" << bus.lastError().message();
        return false;
    }
    // The version property doubles as the presence check: an invalid value means there is no
    // ScreenCast portal.
    const QVariant version = portal::property(kScreenCast, QStringLiteral("version"));
    if (!version.isValid()) {
        LOG_ERROR() << "ScreenCast portal not available";
        return false;
    }
    const uint portalVersion = version.toUInt();
    LOG_DEBUG() << "ScreenCast portal version" << portalVersion;

    QVariantMap results;
    QVariantMap options;
    // The session token comes from the same counter as each request's handle_token, so the two
    // never collide.
    options.insert(QStringLiteral("session_handle_token"), portal::nextToken());
    if (!PortalRequest::call(
            kScreenCast, QStringLiteral("CreateSession"), { options }, &results, kCallTimeoutMs))
        return false;
    sessionHandle = results.value(QStringLiteral("session_handle")).toString();
    // Reset here, so a flag left by an earlier session does not make the new cast look ended.
    sessionClosed.store(false);
    if (sessionHandle.isEmpty()) {
        LOG_ERROR() << "CreateSession gave no session handle";
        return false;
    }
    // closeSession() disconnects this same subscription before it closes the session.
    bus.connect(portal::kService, sessionHandle, portal::kSession, QStringLiteral("Closed"), this,
        SLOT(onSessionClosed()));

    options.clear();
    options.insert(QStringLiteral("types"), windowSource ? kSourceWindow : kSourceMonitor);
    options.insert(QStringLiteral("multiple"), false);
    if (cursorMode)
        options.insert(QStringLiteral("cursor_mode"), cursorMode);
    // The monitor's choice is kept; a window is picked afresh each time.
    if (portalVersion >= 4 && !windowSource) {
        // persist_mode and restore_token are sent only to interface version 4 or later.
        options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        const QString token = tokenStore().load ? tokenStore().load() : QString();
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
        LOG_DEBUG() << "screen cast restore token" << (token.isEmpty() ? "none" : "used");
    }
    const QDBusObjectPath session(sessionHandle);
    if (!PortalRequest::call(kScreenCast, QStringLiteral("SelectSources"),
            { QVariant::fromValue(session), options }, &results, kCallTimeoutMs))
        return false;

    options.clear();
    // The empty string is the parent window identifier. Start may show the desktop's picker, hence
    // the five-minute limit.
    if (!PortalRequest::call(kScreenCast, QStringLiteral("Start"),
            { QVariant::fromValue(session), QString(), options }, &results, kDialogTimeoutMs))
        return false;
    // Each new token overwrites the stored one, so the next run can skip the dialog.
    const QString newToken = results.value(QStringLiteral("restore_token")).toString();
    if (!newToken.isEmpty() && !windowSource && tokenStore().save)
        tokenStore().save(newToken);

    uint32_t node = 0;
    bool haveNode = false;
    // streams is an array of (u a{sv}) structures. Only the first entry's node, position and size
    // are kept; the rest are read past so the array closes balanced.
    const QVariant streams = results.value(QStringLiteral("streams"));
    if (streams.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = streams.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            uint id = 0;
            QVariantMap properties;
            argument.beginStructure();
            argument >> id >> properties;
            argument.endStructure();
            if (!haveNode) {
                node = id;
                haveNode = true;
                // A window's stream is placed at the origin: its position
                // on the desktop, if given, means nothing to the grabber.
                const QPoint position = windowSource
                    ? QPoint()
                    : pointFromArgument(properties.value(QStringLiteral("position")));
                const QPoint size = pointFromArgument(properties.value(QStringLiteral("size")));
                {
                    // Other threads read the origin and size under frameLock.
                    std::lock_guard<std::mutex> locker(frameLock);
                    monitorOrigin = position;
                    monitorSize = QSize(size.x(), size.y());
                }
                LOG_DEBUG() << "screen cast stream node" << id << "position" << position << "size" << size;
            }
        }
        argument.endArray();
    }
    if (!haveNode) {
        LOG_ERROR() << "screen cast Start gave no stream";
        return false;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(
        portal::kService, portal::kPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    // Takes the session and an empty options map; the reply carries a Unix file descriptor for the
    // PipeWire remote.
    call << QVariant::fromValue(session) << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        LOG_ERROR() << "OpenPipeWireRemote error," << reply.errorMessage();
        return false;
    }
    const QDBusUnixFileDescriptor remote = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    // Duplicated with close-on-exec, so the stream gets its own copy that outlives the
    // QDBusUnixFileDescriptor.
    const int fd = remote.isValid() ? fcntl(remote.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        LOG_ERROR() << "OpenPipeWireRemote gave no file descriptor";
        return false;
    }
    // Recorded before the stream starts, so cursorAsMetadata() and the reuse check in open() see
    // this cast's mode.
    sessionCursorMode = cursorMode;
    {
        std::lock_guard<std::mutex> locker(frameLock);
        // Drops the previous cast's frame and cursor, so readers get black until the new stream
        // delivers.
        latest.clear();
        frameWidth = frameHeight = 0;
        castCursor = CastCursor();
    }
    // The count restarts at zero, so waitForFrame() waits for this cast's own first frame.
    frames.store(0);
    // The stream receives this object for its callbacks, the descriptor and the node. The flag is
    // true only in metadata mode.
    stream.reset(createPortalStream(this, fd, node, cursorMode == kCursorMetadataMode));
    if (!stream)
        return false;
    LOG_DEBUG() << "screen cast started,node" << node;
    return true;
}

void PortalScreenCast::onSessionClosed()
{
    LOG_INFO() << (windowSource ? "window cast session closed by the desktop"
                                : "screen cast session closed by the desktop");
    // Only the handle is cleared here; the stream stays until open() or close() tears it down.
    // With no handle, closeSession() skips the Close call for a session the desktop already ended.
    sessionHandle.clear();
    sessionClosed.store(true);
}

void PortalScreenCast::setActive(bool active)
{
    if (!stream)
        return;
    setPortalStreamActive(stream.get(), active);
}

void PortalScreenCast::close()
{
    if (stream) {
        // The stream goes first, then the session, then the stored frame. monitorOrigin and the
        // cursor are left as they are.
        stream.reset();
        LOG_DEBUG() << "screen cast stopped";
    }
    closeSession();
    std::lock_guard<std::mutex> locker(frameLock);
    latest.clear();
    spare.clear();
    frameWidth = frameHeight = 0;
}

void PortalScreenCast::closeSession()
{
    if (sessionHandle.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(portal::kService, sessionHandle, portal::kSession, QStringLiteral("Closed"), this,
        SLOT(onSessionClosed()));
    // A blocking Close whose reply is not checked; the handle is cleared either way.
    bus.call(QDBusMessage::createMethodCall(
                 portal::kService, sessionHandle, portal::kSession, QStringLiteral("Close")),
        QDBus::Block, kCallTimeoutMs);
    sessionHandle.clear();
}

QRect PortalScreenCast::monitorGeometry() const
{
    std::lock_guard<std::mutex> locker(frameLock);
    // Uses the size of the received frames, not the announced size, so the rectangle is empty
    // until a frame arrives.
    return QRect(monitorOrigin, QSize(frameWidth, frameHeight));
}

QRect PortalScreenCast::streamGeometry() const
{
    std::lock_guard<std::mutex> locker(frameLock);
    if (frameWidth > 0 && frameHeight > 0)
        return QRect(monitorOrigin, QSize(frameWidth, frameHeight));
    // Empty but at the stream's origin when the size is not known yet.
    return QRect(monitorOrigin, monitorSize.isValid() ? monitorSize : QSize(0, 0));
}

bool PortalScreenCast::waitForFrame(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // Polls: handles pending events (no user input) for up to 10 ms, then sleeps 5 ms, until
    // storeFrame() raises the count or ms runs out.
    while (frames.load() == 0 && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
    return frames.load() > 0;
}

void PortalScreenCast::storeFrame(const uint8_t *pixels, int width, int height, int stride, bool rgbOrder)
{
    // Converts into spare outside the lock, then swaps it with latest under the lock, so readers
    // wait only for the swap. The old frame's buffer becomes the next spare.
    const size_t rowBytes = size_t(width) * 4;
    spare.resize(rowBytes * height);
    for (int row = 0; row < height; ++row) {
        // The source stride may exceed width x 4 when rows are padded; output rows are packed.
        const auto *in = reinterpret_cast<const uint32_t *>(pixels + size_t(row) * stride);
        auto *out = reinterpret_cast<uint32_t *>(spare.data() + row * rowBytes);
        // In memory B, G, R, 0 (little-endian 0x00RRGGBB), as the X11 grabber hands out.
        if (rgbOrder) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                // Swaps the low and high bytes and drops the top one. For example, 0x00332211
                // becomes 0x00112233.
                out[x] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
            }
        } else {
            // Already in the target order, so only the fourth byte is zeroed.
            for (int x = 0; x < width; ++x)
                out[x] = in[x] & 0x00FFFFFFu;
        }
    }
    {
        std::lock_guard<std::mutex> locker(frameLock);
        latest.swap(spare);
        frameWidth = width;
        frameHeight = height;
    }
    // Counted only after the frame is published, so a nonzero count means latest holds a frame.
    frames.fetch_add(1);
}

void PortalScreenCast::storeCursor(const void *meta, uint32_t size)
{
    std::lock_guard<std::mutex> locker(frameLock);
    // Decodes under frameLock because it rewrites castCursor in place. A malformed block is warned
    // about once per object, and later failures are silent.
    if (!applyCursorMeta(static_cast<const uint8_t *>(meta), size, monitorOrigin, castCursor)
        && !cursorMetaRefused) {
        cursorMetaRefused = true;
        LOG_WARNING() << "screen cast cursor metadata malformed,ignored,size=" << size;
    }
}

CastCursor PortalScreenCast::cursor() const
{
    std::lock_guard<std::mutex> locker(frameLock);
    return castCursor;
}

bool PortalScreenCast::copyRect(const QRect &rect, uint8_t *dst)
{
    const size_t dstStride = size_t(rect.width()) * 4;
    std::lock_guard<std::mutex> locker(frameLock);
    // Example: origin (1920,0), frame 2560x1440 and rect (1800,100,400,300) give inside
    // (1920,100,280,300), copied from source x 0 to destination x 120.
    const QRect monitor(monitorOrigin, QSize(frameWidth, frameHeight));
    const QRect inside = rect.intersected(monitor);
    // Zeros the whole destination when there is no frame or part of rect lies outside it, so
    // uncovered pixels come out black.
    if (latest.empty() || inside != rect)
        memset(dst, 0, dstStride * rect.height());
    // Returns true whenever a frame exists, even if rect misses it entirely.
    if (latest.empty() || inside.isEmpty())
        return !latest.empty();
    const size_t srcStride = size_t(frameWidth) * 4;
    const int srcX = inside.x() - monitorOrigin.x();
    const int srcY = inside.y() - monitorOrigin.y();
    const int dstX = inside.x() - rect.x();
    const int dstY = inside.y() - rect.y();
    for (int row = 0; row < inside.height(); ++row) {
        memcpy(dst + (dstY + row) * dstStride + size_t(dstX) * 4,
            latest.data() + (srcY + row) * srcStride + size_t(srcX) * 4, size_t(inside.width()) * 4);
    }
    return true;
}

QImage PortalScreenCast::snapshot()
{
    std::lock_guard<std::mutex> locker(frameLock);
    if (latest.empty())
        return QImage();
    QImage image(frameWidth, frameHeight, QImage::Format_RGB32);
    for (int row = 0; row < frameHeight; ++row) {
        const auto *in = reinterpret_cast<const uint32_t *>(latest.data() + size_t(row) * frameWidth * 4);
        auto *out = reinterpret_cast<uint32_t *>(image.scanLine(row));
        // Stored pixels have a zero fourth byte; setting it to 0xFF makes the image opaque.
        for (int x = 0; x < frameWidth; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
    return image;
}

bool PortalScreenCast::copyFitted(uint8_t *dst, int width, int height, QRect *placed)
{
    const size_t dstStride = size_t(width) * 4;
    std::lock_guard<std::mutex> locker(frameLock);
    // placed receives the rectangle from fitWindowPicture even when the call then returns false.
    const QRect target = fitWindowPicture(QSize(frameWidth, frameHeight), QSize(width, height));
    if (placed)
        *placed = target;
    if (latest.empty() || target.isEmpty()) {
        memset(dst, 0, dstStride * height);
        return false;
    }
    const QRect inside = target & QRect(0, 0, width, height);
    // Clears only when the target leaves part of the output uncovered, which becomes the black
    // border.
    if (inside != QRect(0, 0, width, height))
        memset(dst, 0, dstStride * height);
    // Wraps latest without copying, so it stays valid only while frameLock is held, which it is
    // until return.
    const QImage source(latest.data(), frameWidth, frameHeight, frameWidth * 4, QImage::Format_RGB32);
    // For equal sizes, rows are copied directly, clipped to inside.
    if (target.size() == source.size()) {
        // 1:1, with a last odd row or column cut.
        for (int row = 0; row < inside.height(); ++row)
            memcpy(dst + size_t(inside.y() + row) * dstStride + size_t(inside.x()) * 4,
                source.constScanLine(row), size_t(inside.width()) * 4);
        return true;
    }
    // Paints straight into dst with smooth scaling.
    QImage frame(dst, width, height, int(dstStride), QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, source);
    painter.end();
    // Every pixel's fourth byte back to 0 (BGR0), as the decoder expects.
    for (int row = inside.top(); row <= inside.bottom(); ++row) {
        // Only the painted area is touched; the border was already zeroed above.
        uint8_t *p = dst + size_t(row) * dstStride + size_t(inside.left()) * 4 + 3;
        for (int col = 0; col < inside.width(); ++col, p += 4)
            *p = 0;
    }
    return true;
}

QImage PortalScreenCast::grabScreen(bool embedCursor)
{
    // Opens or reuses the cast, which may show the desktop's dialog on first use.
    if (!open(embedCursor))
        return QImage();
    setActive(true);
    // A new cast delivers its first frame within a tenth of a second or so.
    if (!waitForFrame(2000))
        LOG_WARNING() << "no screen cast frame for the still picture";
    QImage image = snapshot();
    // Frames pause again after the picture, but the cast stays open for later use.
    setActive(false);
    return image;
}
