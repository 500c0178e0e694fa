// H.264 through x264 (FFmpeg's H.264 encoder): the encoder of every
// recording today. Tuned for speed on the recording machine: the fastest
// preset, no look-ahead and no B-frames, so a frame's packet comes out at
// once, and a keyframe at least every 20 frames so every fragment of the
// crash-safe MP4 can start with one.
#include "engine/video/VideoEncoder.h"

#include "engine/video/ThreadPriority.h"
#include "logger/Logger.h"

#include <QtGlobal>
#include <memory>
#include <new>
#include <pthread.h>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

namespace {

struct DictDeleter
{
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

class X264Encoder final : public VideoEncoder
{
public:
    ~X264Encoder() override { avcodec_free_context(&ctx); }

    const char *name() const override { return "x264"; }
    bool open(const Settings &settings) override;
    int encode(const AVFrame *frame) override { return avcodec_send_frame(ctx, frame); }
    bool receive(AVPacket *packet) override { return avcodec_receive_packet(ctx, packet) == 0; }
    const AVCodecContext *context() const override { return ctx; }

private:
    AVCodecContext *ctx = nullptr;
};

bool X264Encoder::open(const Settings &settings)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        LOG_ERROR() << "avcodec_find_encoder error";
        return false;
    }
    avcodec_free_context(&ctx);
    ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        LOG_ERROR() << "avcodec_alloc_context3 error";
        return false;
    }
    AVCodecContext *c = ctx;
    c->codec_id = AV_CODEC_ID_H264;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, kClock};
    c->framerate = AVRational{settings.frameRate, 1};
    c->gop_size = qMin(20, settings.frameRate);
    c->max_b_frames = 0;
    c->qmin = 10;
    c->qmax = 51;
    c->qcompress = 0.6f;
    c->thread_count = 4;
    c->thread_type = FF_THREAD_FRAME;
    c->bit_rate = c->bit_rate / 4;
    c->rc_max_rate = int64_t(c->bit_rate * 1.5);
    c->rc_min_rate = c->bit_rate / 10;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->color_range = settings.colour.range;
    c->colorspace = settings.colour.matrix;
    c->color_primaries = settings.colour.primaries;
    c->color_trc = settings.colour.transfer;
    if (settings.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "preset", "ultrafast", 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
    av_dict_set(&opts, "profile", "high", 0);
    av_dict_set(&opts, "crf", "23", 0);
    // Opened on a thread of its own with the heavy stages' weight: x264
    // starts its worker threads here, and they inherit it.
    int ret = 0;
    std::thread opener([&]() {
        // Named for the encoder's workers, which take the name with them.
        pthread_setname_np(pthread_self(), "vr-x264");
        threadpriority::lowerCurrentThread(threadpriority::kHeavyStage);
        threadpriority::markCurrentThreadBatch();
        ret = avcodec_open2(c, codec, &opts);
    });
    opener.join();
    std::unique_ptr<AVDictionary, DictDeleter> optsGuard(opts);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_open2 error" << ret;
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<VideoEncoder> createX264Encoder()
{
    return std::unique_ptr<VideoEncoder>(new (std::nothrow) X264Encoder);
}
