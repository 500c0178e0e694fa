#include "platform/wayland/PortalScreenCast.h"

#include "platform/wayland/PortalRequest.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/buffers.h>

namespace {

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

// Cursor modes and source types of the ScreenCast interface.
constexpr uint kCursorHidden = 1;
constexpr uint kCursorEmbedded = 2;
constexpr uint kSourceMonitor = 1;
// Remember the choice until the user revokes it.
constexpr uint kPersistUntilRevoked = 2;

constexpr int kCallTimeoutMs = 30000;
// The desktop's dialog waits for a person.
constexpr int kDialogTimeoutMs = 300000;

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

} // namespace

// The PipeWire side of one cast: its own thread loop, the connection made from
// the portal's file descriptor, and the stream of the monitor's node.
struct PortalStream
{
    PortalScreenCast *owner = nullptr;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener {};
    spa_video_info_raw format {};
    bool formatUsable = false;
    bool rgbOrder = false;
    std::atomic<bool> failed {false};
    bool firstFrameLogged = false;
};

namespace {

void onStreamStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
{
    auto *s = static_cast<PortalStream *>(data);
    LOG_DEBUG() << "screen cast stream state:" << pw_stream_state_as_string(state) << (error ? error : "");
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        s->failed.store(true);
}

void onStreamParamChanged(void *data, uint32_t id, const spa_pod *param)
{
    auto *s = static_cast<PortalStream *>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    uint32_t mediaType = 0;
    uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw format {};
    if (spa_format_video_raw_parse(param, &format) < 0)
        return;
    s->format = format;
    switch (format.format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
        s->formatUsable = true;
        s->rgbOrder = false;
        break;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
        s->formatUsable = true;
        s->rgbOrder = true;
        break;
    default:
        s->formatUsable = false;
        LOG_ERROR() << "screen cast format not supported,format=" << format.format;
        return;
    }
    LOG_DEBUG() << "screen cast format:" << format.format << format.size.width << "x" << format.size.height;

    uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod *params[1];
    // Shared memory only: the frames are read by the CPU.
    params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(&builder,
        SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(s->stream, params, 1);
}

void onStreamProcess(void *data)
{
    auto *s = static_cast<PortalStream *>(data);
    // Only the newest frame matters; older ones go straight back.
    pw_buffer *buffer = nullptr;
    while (pw_buffer *next = pw_stream_dequeue_buffer(s->stream)) {
        if (buffer)
            pw_stream_queue_buffer(s->stream, buffer);
        buffer = next;
    }
    if (!buffer)
        return;
    const spa_buffer *spa = buffer->buffer;
    if (s->formatUsable && spa->n_datas > 0) {
        const spa_data &plane = spa->datas[0];
        const int width = static_cast<int>(s->format.size.width);
        const int height = static_cast<int>(s->format.size.height);
        const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : width * 4;
        const uint64_t needed = uint64_t(plane.chunk->offset) + uint64_t(stride) * (height - 1) + uint64_t(width) * 4;
        if (plane.data && plane.chunk->size > 0 && width > 0 && height > 0 && stride >= width * 4
            && needed <= plane.maxsize && !(plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
            if (!s->firstFrameLogged) {
                s->firstFrameLogged = true;
                LOG_DEBUG() << "first screen cast frame," << width << "x" << height << "stride" << stride;
            }
            s->owner->storeFrame(static_cast<const uint8_t *>(plane.data) + plane.chunk->offset, width, height,
                stride, s->rgbOrder);
        }
    }
    pw_stream_queue_buffer(s->stream, buffer);
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStreamStateChanged;
    events.param_changed = onStreamParamChanged;
    events.process = onStreamProcess;
    return events;
}();

void destroyStream(PortalStream *s)
{
    if (!s)
        return;
    if (s->loop) {
        pw_thread_loop_lock(s->loop);
        if (s->stream)
            pw_stream_destroy(s->stream);
        if (s->core)
            pw_core_disconnect(s->core);
        pw_thread_loop_unlock(s->loop);
        pw_thread_loop_stop(s->loop);
    }
    if (s->context)
        pw_context_destroy(s->context);
    if (s->loop)
        pw_thread_loop_destroy(s->loop);
    delete s;
}

} // namespace

PortalScreenCast *PortalScreenCast::instance()
{
    // Lives until exit: the cast ends with the process.
    static PortalScreenCast *const cast = new PortalScreenCast();
    return cast;
}

PortalScreenCast::PortalScreenCast() : QObject(nullptr)
{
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

bool PortalScreenCast::open(bool embedCursor)
{
    if (busy) {
        LOG_WARNING() << "screen cast request already pending";
        return false;
    }
    if (stream && (stream->failed.load() || sessionHandle.isEmpty())) {
        LOG_DEBUG() << "screen cast ended,starting a new one";
        close();
    }
    if (stream && sessionEmbedsCursor == embedCursor)
        return true;
    close();
    busy = true;
    const bool ok = startSession(embedCursor);
    busy = false;
    if (!ok)
        close();
    return ok;
}

bool PortalScreenCast::startSession(bool embedCursor)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        LOG_ERROR() << "session bus not available:" << bus.lastError().message();
        return false;
    }
    const QVariant version = portal::property(kScreenCast, QStringLiteral("version"));
    if (!version.isValid()) {
        LOG_ERROR() << "ScreenCast portal not available";
        return false;
    }
    const uint portalVersion = version.toUInt();
    uint cursorMode = embedCursor ? kCursorEmbedded : kCursorHidden;
    const uint cursorModes = portal::property(kScreenCast, QStringLiteral("AvailableCursorModes")).toUInt();
    if (!(cursorModes & cursorMode)) {
        LOG_WARNING() << "cursor mode not offered by the portal,mode=" << cursorMode << "available=" << cursorModes;
        cursorMode = 0;
    }
    LOG_DEBUG() << "ScreenCast portal version" << portalVersion << "cursor modes" << cursorModes << "asking for"
                << cursorMode;

    QVariantMap results;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), portal::nextToken());
    if (!PortalRequest::call(
            kScreenCast, QStringLiteral("CreateSession"), { options }, &results, kCallTimeoutMs))
        return false;
    sessionHandle = results.value(QStringLiteral("session_handle")).toString();
    if (sessionHandle.isEmpty()) {
        LOG_ERROR() << "CreateSession gave no session handle";
        return false;
    }
    bus.connect(portal::kService, sessionHandle, portal::kSession, QStringLiteral("Closed"), this,
        SLOT(onSessionClosed()));

    options.clear();
    options.insert(QStringLiteral("types"), kSourceMonitor);
    options.insert(QStringLiteral("multiple"), false);
    if (cursorMode)
        options.insert(QStringLiteral("cursor_mode"), cursorMode);
    if (portalVersion >= 4) {
        options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        const QString token = ProjectSettings::instance()->getScreenCastRestoreToken();
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
        LOG_DEBUG() << "screen cast restore token" << (token.isEmpty() ? "none" : "used");
    }
    const QDBusObjectPath session(sessionHandle);
    if (!PortalRequest::call(kScreenCast, QStringLiteral("SelectSources"),
            { QVariant::fromValue(session), options }, &results, kCallTimeoutMs))
        return false;

    options.clear();
    if (!PortalRequest::call(kScreenCast, QStringLiteral("Start"),
            { QVariant::fromValue(session), QString(), options }, &results, kDialogTimeoutMs))
        return false;
    const QString newToken = results.value(QStringLiteral("restore_token")).toString();
    if (!newToken.isEmpty())
        ProjectSettings::instance()->setScreenCastRestoreToken(newToken);

    uint32_t node = 0;
    bool haveNode = false;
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
                const QPoint position = pointFromArgument(properties.value(QStringLiteral("position")));
                const QPoint size = pointFromArgument(properties.value(QStringLiteral("size")));
                {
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
    call << QVariant::fromValue(session) << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        LOG_ERROR() << "OpenPipeWireRemote error," << reply.errorMessage();
        return false;
    }
    const QDBusUnixFileDescriptor remote = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    const int fd = remote.isValid() ? fcntl(remote.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        LOG_ERROR() << "OpenPipeWireRemote gave no file descriptor";
        return false;
    }
    sessionEmbedsCursor = embedCursor;
    return startStream(fd, node);
}

void PortalScreenCast::onSessionClosed()
{
    LOG_INFO() << "screen cast session closed by the desktop";
    sessionHandle.clear();
}

bool PortalScreenCast::startStream(int fd, uint32_t node)
{
    auto *s = new PortalStream();
    s->owner = this;
    s->loop = pw_thread_loop_new("vantorec-cast", nullptr);
    if (!s->loop) {
        ::close(fd);
        destroyStream(s);
        LOG_ERROR() << "pw_thread_loop_new error";
        return false;
    }
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (!s->context || pw_thread_loop_start(s->loop) < 0) {
        ::close(fd);
        destroyStream(s);
        LOG_ERROR() << "pw_context_new error";
        return false;
    }
    pw_thread_loop_lock(s->loop);
    // The connection owns the descriptor from here on.
    s->core = pw_context_connect_fd(s->context, fd, nullptr, 0);
    if (!s->core) {
        pw_thread_loop_unlock(s->loop);
        destroyStream(s);
        LOG_ERROR() << "pw_context_connect_fd error";
        return false;
    }
    s->stream = pw_stream_new(s->core, "Vantorec",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
            "Screen", nullptr));
    if (!s->stream) {
        pw_thread_loop_unlock(s->loop);
        destroyStream(s);
        LOG_ERROR() << "pw_stream_new error";
        return false;
    }
    pw_stream_add_listener(s->stream, &s->listener, &kStreamEvents, s);

    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    spa_fraction defaultRate = SPA_FRACTION(30, 1);
    spa_fraction minRate = SPA_FRACTION(0, 1);
    spa_fraction maxRate = SPA_FRACTION(1000, 1);
    const spa_pod *params[1];
    params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(&builder,
        SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
            SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    const int ret = pw_stream_connect(s->stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s->loop);
    if (ret < 0) {
        destroyStream(s);
        LOG_ERROR() << "pw_stream_connect error,ret=" << ret;
        return false;
    }
    {
        std::lock_guard<std::mutex> locker(frameLock);
        latest.clear();
        frameWidth = frameHeight = 0;
    }
    frames.store(0);
    stream.reset(s);
    LOG_DEBUG() << "screen cast started,node" << node;
    return true;
}

void PortalScreenCast::setActive(bool active)
{
    if (!stream)
        return;
    pw_thread_loop_lock(stream->loop);
    pw_stream_set_active(stream->stream, active);
    pw_thread_loop_unlock(stream->loop);
}

void PortalScreenCast::close()
{
    if (stream) {
        destroyStream(stream.release());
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
    bus.call(QDBusMessage::createMethodCall(
                 portal::kService, sessionHandle, portal::kSession, QStringLiteral("Close")),
        QDBus::Block, kCallTimeoutMs);
    sessionHandle.clear();
}

QRect PortalScreenCast::monitorGeometry() const
{
    std::lock_guard<std::mutex> locker(frameLock);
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
    while (frames.load() == 0 && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
    return frames.load() > 0;
}

void PortalScreenCast::storeFrame(const uint8_t *pixels, int width, int height, int stride, bool rgbOrder)
{
    const size_t rowBytes = size_t(width) * 4;
    spare.resize(rowBytes * height);
    for (int row = 0; row < height; ++row) {
        const auto *in = reinterpret_cast<const uint32_t *>(pixels + size_t(row) * stride);
        auto *out = reinterpret_cast<uint32_t *>(spare.data() + row * rowBytes);
        // In memory B, G, R, 0 (little-endian 0x00RRGGBB), as the X11 grabber hands out.
        if (rgbOrder) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                out[x] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
            }
        } else {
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
    frames.fetch_add(1);
}

bool PortalScreenCast::copyRect(const QRect &rect, uint8_t *dst)
{
    const size_t dstStride = size_t(rect.width()) * 4;
    std::lock_guard<std::mutex> locker(frameLock);
    const QRect monitor(monitorOrigin, QSize(frameWidth, frameHeight));
    const QRect inside = rect.intersected(monitor);
    if (latest.empty() || inside != rect)
        memset(dst, 0, dstStride * rect.height());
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
        for (int x = 0; x < frameWidth; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
    return image;
}

QImage PortalScreenCast::grabScreen(bool embedCursor)
{
    if (!open(embedCursor))
        return QImage();
    setActive(true);
    // A new cast delivers its first frame within a tenth of a second or so.
    if (!waitForFrame(2000))
        LOG_WARNING() << "no screen cast frame for the still picture";
    QImage image = snapshot();
    setActive(false);
    return image;
}
