#include "engine/video/VideoDecodeThread.h"

#include "engine/video/FastYuvConvert.h"
#include "engine/video/PacketQueue.h"
#include "engine/video/VideoColour.h"
#include "engine/video/VideoFrameFifo.h"
#include "engine/video/FilterLibrary.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
#include <libavutil/time.h>
}

VideoDecodeThread::VideoDecodeThread(VideoDecodeSession session) : session(session)
{
    setObjectName(QStringLiteral("vr-convert"));
    decoded = av_frame_alloc();
    filtered = av_frame_alloc();
    // The scaler's source: the watermark sink's pinned format, else the
    // decoder's picture (the grabber's B, G, R, unused bytes).
    const int format = session.watermarkType == 2   ? AV_PIX_FMT_YUVA420P
                       : session.watermarkType == 1 ? AV_PIX_FMT_BGRA
                                                    : AV_PIX_FMT_BGR0;
    outMatrix = videocolour::outputMatrix(session.fifo->width(), session.fifo->height());
    if (!ensureScaler(session.captureWidth, session.captureHeight, format, AVCOL_SPC_UNSPECIFIED,
            AVCOL_RANGE_UNSPECIFIED))
        LOG_ERROR() << "sws_getContext error";
}

VideoDecodeThread::~VideoDecodeThread()
{
    sws_freeContext(scaler);
    av_frame_free(&decoded);
    av_frame_free(&filtered);
}

bool VideoDecodeThread::ensureScaler(int width, int height, int format, int matrix, int range)
{
    if (scaler && width == scalerWidth && height == scalerHeight && format == scalerFormat
        && matrix == scalerMatrix && range == scalerRange)
        return true;
    sws_freeContext(scaler);
    VideoFrameFifo *fifo = session.fifo;
    scaler = sws_getContext(width, height, AVPixelFormat(format), fifo->width(), fifo->height(),
                            AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    scalerWidth = width;
    scalerHeight = height;
    scalerFormat = format;
    scalerMatrix = matrix;
    scalerRange = range;
    // The output's matrix, the one the file is tagged with; a camera's
    // picture is read in its own.
    if (scaler
        && !videocolour::setScalerColours(
            scaler, AVPixelFormat(format), AVColorSpace(matrix), AVColorRange(range), outMatrix))
        LOG_WARNING() << "sws_setColorspaceDetails refused,format=" << format;
    return scaler != nullptr;
}

void VideoDecodeThread::run()
{
    LOG_DEBUG() << "VideoDecodeThread run";
    if (!session.running->load(std::memory_order_acquire)) {
        // During the countdown: the buffers of a full FIFO, of the frame
        // being converted and of the one being encoded, paged in now.
        VideoFrameFifo *fifo = session.fifo;
        fifo->warmPool(qMin(fifo->capacity(), kWarmFrames) + 2);
    }
    PacketQueue *queue = session.queue;
    // Statistics for the end-of-run line: how far behind this stage ran.
    int deepestQueue = 0;
    int64_t packetsDone = 0;
    int64_t busyUs = 0;
    while (true) {
        deepestQueue = qMax(deepestQueue, queue->size());
        PacketPtr packet = queue->take();
        if (!packet) {
            // The producer has ended before this thread is asked to stop, so
            // an empty queue after the request means everything was decoded.
            if (stopFlag.load(std::memory_order_acquire))
                break;
            QThread::msleep(10);
            continue;
        }
        const int64_t begin = av_gettime_relative();
        decodeOne(packet.get());
        busyUs += av_gettime_relative() - begin;
        ++packetsDone;
    }
    LOG_DEBUG() << "VideoDecodeThread end,packets=" << packetsDone << "mean ms="
                << (packetsDone ? busyUs / 1000.0 / packetsDone : 0.0)
                << "deepest queue=" << deepestQueue;
}

namespace {
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The frame pacing thread's packets are uncompressed 32-bit BMP files whose
// pixels are already the picture: such a packet is "decoded" by pointing a
// frame at its pixel rows (a new reference, no copy). Returns false for any
// other layout, which then goes through FFmpeg's BMP decoder.
bool wrapPlainBmp(const AVPacket *packet, int width, int height, AVFrame *frame)
{
    const uint8_t *d = packet->data;
    if (!packet->buf || packet->size < 54 || d[0] != 0x42 || d[1] != 0x4D)
        return false;
    const uint32_t offset = le32(d + 10);
    const int32_t w = int32_t(le32(d + 18));
    const int32_t h = int32_t(le32(d + 22));
    const int bpp = d[28] | d[29] << 8;
    if (le32(d + 14) != 40 || bpp != 32 || le32(d + 30) != 0 || w != width ||
        (h != height && h != -height))
        return false;
    const int64_t stride = int64_t(width) * 4;
    if (offset < 54 || int64_t(offset) + stride * height > packet->size)
        return false;
    frame->buf[0] = av_buffer_ref(packet->buf);
    if (!frame->buf[0])
        return false;
    uint8_t *pixels = packet->data + offset;
    // Positive height: rows bottom-up, so the picture starts at the last row.
    frame->data[0] = h > 0 ? pixels + stride * (height - 1) : pixels;
    frame->linesize[0] = int(h > 0 ? -stride : stride);
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_BGR0;
    return true;
}
}  // namespace

void VideoDecodeThread::decodeOne(AVPacket *packet)
{
    if (wrapPlainBmp(packet, session.captureWidth, session.captureHeight, decoded)) {
        decoded->pts = packet->pts;
        filterAndAppend();
        return;
    }
    AVCodecContext *decoder = session.decoder;
    int ret = avcodec_send_packet(decoder, packet);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_send_packet error,ret=" << ret;
        return;
    }
    ret = avcodec_receive_frame(decoder, decoded);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_receive_frame error,ret=" << ret;
        return;
    }
    // The packet's running time (microseconds), through any reordering.
    if (decoded->pts == AV_NOPTS_VALUE)
        decoded->pts = decoded->best_effort_timestamp;
    filterAndAppend();
}

void VideoDecodeThread::filterAndAppend()
{
    // The decoder calls 32-bit pictures BGRA, or BGR0 when no alpha byte is
    // set; the grabber's fourth byte is padding either way, and the graph's
    // input was declared with the decoder's format.
    // A camera's decoder names its own format, which is left as it is.
    const AVCodecContext *decoder = session.decoder;
    if (!decoder || decoder->codec_id == AV_CODEC_ID_BMP)
        decoded->format = session.watermarkType != 0 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    int ret = 0;
    AVFilterContext *src = session.watermarkSource;
    AVFilterContext *sink = session.watermarkSink;
    const int64_t runningTime = decoded->pts;
    if (src && sink) {
        // Increasing timestamps keep overlay's frame sync on the still image;
        // the graph gives one frame back per frame in, and that frame takes
        // the running time again.
        decoded->pts = framePts++;
        ret = filterlib::av_buffersrc_add_frame_flags(src, decoded, AV_BUFFERSRC_FLAG_KEEP_REF);
        av_frame_unref(decoded);
        if (ret < 0) {
            LOG_DEBUG() << "av_buffersrc_add_frame,ret" << ret;
            return;
        }
        ret = filterlib::av_buffersink_get_frame(sink, filtered);
        if (ret < 0) {
            LOG_DEBUG() << "av_buffersink_get_frame,ret" << ret;
            return;
        }
        filtered->pts = runningTime;
        appendFrame(filtered);
        av_frame_unref(filtered);
    } else {
        appendFrame(decoded);
        av_frame_unref(decoded);
    }
}

void VideoDecodeThread::appendFrame(AVFrame *picture)
{
    VideoFrameFifo *fifo = session.fifo;
    if (!ensureScaler(
            picture->width, picture->height, picture->format, picture->colorspace, picture->color_range)) {
        LOG_ERROR() << "sws_getContext error";
        return;
    }
    AVFrame *out = fifo->allocFrame();
    if (!out) {
        LOG_ERROR() << "video frame allocation error";
        return;
    }
    const bool packedRgb = picture->format == AV_PIX_FMT_BGR0 || picture->format == AV_PIX_FMT_BGRA;
    if (packedRgb && picture->width == fifo->width() && picture->height == fifo->height()) {
        // Nothing to scale: the direct conversion is much cheaper.
        convertBgr0ToYuv420p(picture->data[0], picture->linesize[0], picture->width, picture->height,
            out->data[0], out->linesize[0], out->data[1], out->linesize[1], out->data[2], out->linesize[2],
            outMatrix);
    } else {
        sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, out->data,
                  out->linesize);
    }
    out->pts = picture->pts;
    // A full FIFO is waited for: the packet queue then fills and the pacing
    // thread leaves out grabs, which costs nothing. Only an encoder that
    // takes no frame for kFifoWaitMs (it has stopped) has the oldest frame
    // dropped, and is not waited for again until it takes frames again;
    // logged once per stall, the count goes to the encoder's end line.
    const bool full = stalled ? !fifo->hasRoom() : !fifo->waitForRoom(kFifoWaitMs);
    if (full && !stalled)
        LOG_DEBUG() << "av_fifo_space not enough space,oldest frame dropped";
    stalled = full;
    if (!fifo->push(&out))
        av_frame_free(&out);
}
