/*
 * Runs one PipeWire stream on its own thread loop. createPortalStream connects through the
 * portal's descriptor and offers four 32-bit pixel layouts. onStreamParamChanged records the
 * negotiated format and answers with buffer and cursor-meta needs. onStreamProcess then hands the
 * newest buffer's cursor block and first plane to the owning PortalScreenCast. Callbacks run on
 * the loop thread, so calls from other threads take the loop lock; only failed, which is read from
 * outside, is atomic.
 */
#include "platform/wayland/PortalCastStream.h"

#include "logger/Logger.h"
#include "platform/wayland/CastCursorMeta.h"
#include "platform/wayland/PortalScreenCast.h"

#include <atomic>
#include <unistd.h>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>

// The callbacks get this as their data pointer. destroyPortalStream destroys the stream before
// deleting it, so no callback outlives it.
struct PortalStream
{
    PortalScreenCast *owner = nullptr;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    // The listener must stay in place while the stream exists, hence a field rather than a local.
    spa_hook listener {};
    spa_video_info_raw format {};
    bool formatUsable = false;
    // True for RGBx/RGBA and false for BGRx/BGRA; it is passed along with each frame.
    bool rgbOrder = false;
    std::atomic<bool> failed {false};
    bool firstFrameLogged = false;
    bool cursorMeta = false;
};

namespace {

void onStreamStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
{
    auto *s = static_cast<PortalStream *>(data);
    LOG_DEBUG() << "screen cast stream state:" << pw_stream_state_as_string(state) << (error ? error : "");
    // ERROR and UNCONNECTED both end the cast. The flag is never cleared, so a new stream is
    // needed.
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        s->failed.store(true);
}

void onStreamParamChanged(void *data, uint32_t id, const spa_pod *param)
{
    auto *s = static_cast<PortalStream *>(data);
    // Only a parsed raw video format is taken; other parameters and a null one change nothing.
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
    // The format is kept even when unusable; formatUsable decides whether frames are read.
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

    uint8_t buffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod *params[2];
    uint32_t count = 0;
    // Shared memory only: the frames are read by the CPU.
    params[count++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(&builder,
        SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    // The cursor block is asked for with room for a 64-pixel bitmap by default, accepting anything
    // from a 1-pixel to a 384-pixel one.
    if (s->cursorMeta) {
        params[count++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(&builder,
            SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(int(castCursorMetaSize(64)),
                int(castCursorMetaSize(1)), int(castCursorMetaSize(kCastCursorMaxSide)))));
    }
    pw_stream_update_params(s->stream, params, count);
}

void onStreamProcess(void *data)
{
    auto *s = static_cast<PortalStream *>(data);
    // Only the newest frame matters; older ones go straight back.
    pw_buffer *buffer = nullptr;
    // The queue is drained and every buffer but the last is handed back at once, so a slow reader
    // holds at most one.
    while (pw_buffer *next = pw_stream_dequeue_buffer(s->stream)) {
        if (buffer)
            pw_stream_queue_buffer(s->stream, buffer);
        buffer = next;
    }
    if (!buffer)
        return;
    const spa_buffer *spa = buffer->buffer;
    // The cursor block is read before the picture checks, since a buffer with an empty chunk still
    // carries the pointer.
    if (s->cursorMeta) {
        // Every buffer carries the pointer; one that carries only the pointer
        // has an empty chunk and no picture.
        if (const spa_meta *meta = spa_buffer_find_meta(spa, SPA_META_Cursor))
            s->owner->storeCursor(static_cast<const uint8_t *>(meta->data), meta->size);
    }
    if (s->formatUsable && spa->n_datas > 0) {
        const spa_data &plane = spa->datas[0];
        const int width = static_cast<int>(s->format.size.width);
        const int height = static_cast<int>(s->format.size.height);
        // A chunk without a stride is taken as tightly packed rows.
        const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : width * 4;
        // The last row needs only width x 4 bytes, not a full stride. For 1920 x 1080 with stride
        // 7680 and offset 0, that is 7680 x 1079 + 7680 = 8294400 bytes of maxsize.
        const uint64_t needed = uint64_t(plane.chunk->offset) + uint64_t(stride) * (height - 1) + uint64_t(width) * 4;
        // Frames that are empty, corrupted, wider than their stride or reaching past maxsize are
        // skipped; the buffer is still queued back below.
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
    // The buffer returns to PipeWire here, so storeFrame must be done with the data before this
    // point.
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

} // namespace

void destroyPortalStream(PortalStream *s)
{
    if (!s)
        return;
    // The stream and core are torn down under the loop lock so that no callback runs mid-teardown.
    // The thread is stopped before its context and loop are destroyed.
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


PortalStream *createPortalStream(PortalScreenCast *owner, int fd, uint32_t node, bool cursorMeta)
{
    auto *s = new PortalStream();
    s->owner = owner;
    s->cursorMeta = cursorMeta;
    // Until pw_context_connect_fd the descriptor is still ours, so these failure paths close it
    // themselves.
    s->loop = pw_thread_loop_new("vantorec-cast", nullptr);
    if (!s->loop) {
        ::close(fd);
        destroyPortalStream(s);
        LOG_ERROR() << "pw_thread_loop_new error";
        return nullptr;
    }
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (!s->context || pw_thread_loop_start(s->loop) < 0) {
        ::close(fd);
        destroyPortalStream(s);
        LOG_ERROR() << "pw_context_new error";
        return nullptr;
    }
    // The thread is already running, so everything below that touches the core and stream happens
    // under the lock.
    pw_thread_loop_lock(s->loop);
    // The connection owns the descriptor from here on.
    s->core = pw_context_connect_fd(s->context, fd, nullptr, 0);
    if (!s->core) {
        pw_thread_loop_unlock(s->loop);
        destroyPortalStream(s);
        LOG_ERROR() << "pw_context_connect_fd error";
        return nullptr;
    }
    s->stream = pw_stream_new(s->core, "Vantorec",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
            "Screen", nullptr));
    if (!s->stream) {
        pw_thread_loop_unlock(s->loop);
        destroyPortalStream(s);
        LOG_ERROR() << "pw_stream_new error";
        return nullptr;
    }
    pw_stream_add_listener(s->stream, &s->listener, &kStreamEvents, s);

    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    // Offered: sizes from 1 x 1 to 16384 x 16384 (1920 x 1080 preferred) and 0 to 1000 frames per
    // second (30 preferred). BGRx appears twice because an enum choice's first entry is its
    // default.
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
    // MAP_BUFFERS has PipeWire map the buffers, so plane.data can be read directly in
    // onStreamProcess.
    const int ret = pw_stream_connect(s->stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s->loop);
    if (ret < 0) {
        destroyPortalStream(s);
        LOG_ERROR() << "pw_stream_connect error,ret=" << ret;
        return nullptr;
    }
    return s;
}

void setPortalStreamActive(PortalStream *s, bool active)
{
    // The stream belongs to the loop thread, so it is changed only under the lock.
    pw_thread_loop_lock(s->loop);
    pw_stream_set_active(s->stream, active);
    pw_thread_loop_unlock(s->loop);
}

bool portalStreamFailed(const PortalStream *s)
{
    return s->failed.load();
}
