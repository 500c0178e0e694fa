// H.264 through x264 (FFmpeg's H.264 encoder): the encoder of every
// recording today. Tuned for speed on the recording machine: the fastest
// preset, no look-ahead and no B-frames, so a frame's packet comes out at
// once, and a keyframe at least every 20 frames so every fragment of the
// crash-safe MP4 can start with one.
#include "engine/video/VideoEncoder.h"

#include "engine/video/ThreadPriority.h"
#include "logger/Logger.h"

#include <QtGlobal>
#include <cstring>
#include <memory>
#include <new>
#include <pthread.h>
#include <thread>
#include <vector>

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
    bool receive(AVPacket *packet) override;
    const AVCodecContext *context() const override { return ctx; }

private:
    void carryStreamNotes(AVPacket *packet);

    AVCodecContext *ctx = nullptr;
    bool firstPacketSeen = false;
    // x264's note of its version and options (an unregistered user data
    // SEI), taken from a warm-up packet, for the first packet that is kept.
    std::vector<uint8_t> streamNotes;
};

// The SEI NAL units whose first message is unregistered user data, each with
// a four-byte start code, out of an Annex B packet. x264 writes its version
// and its whole option string there.
std::vector<uint8_t> userDataSeis(const uint8_t *data, int size)
{
    constexpr size_t kMaxNotes = 16 * 1024;
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    std::vector<uint8_t> out;
    std::vector<int> starts; // first byte after each start code
    for (int i = 0; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        const int begin = starts[k];
        int end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
        while (end > begin && data[end - 1] == 0) // the next start code's leading zero
            --end;
        if (end - begin < 2 || (data[begin] & 0x1f) != 6 || data[begin + 1] != 5)
            continue;
        if (out.size() + 4 + size_t(end - begin) > kMaxNotes)
            break;
        out.insert(out.end(), kStartCode, kStartCode + 4);
        out.insert(out.end(), data + begin, data + end);
    }
    return out;
}

bool X264Encoder::receive(AVPacket *packet)
{
    if (avcodec_receive_packet(ctx, packet) != 0)
        return false;
    carryStreamNotes(packet);
    return true;
}

// FFmpeg puts x264's note in front of the first packet only. When that packet
// is a warm-up's (stamped before 0, and left out of the file), the note moves
// to the first packet of the recording, so that a file says which settings
// made it, as other recorders' files do.
void X264Encoder::carryStreamNotes(AVPacket *packet)
{
    const bool warmUp = packet->pts != AV_NOPTS_VALUE && packet->pts < 0;
    if (!firstPacketSeen) {
        firstPacketSeen = true;
        if (warmUp)
            streamNotes = userDataSeis(packet->data, packet->size);
        return;
    }
    if (warmUp || streamNotes.empty())
        return;
    AVPacket *joined = av_packet_alloc();
    if (joined && av_new_packet(joined, int(streamNotes.size()) + packet->size) == 0
        && av_packet_copy_props(joined, packet) == 0) {
        memcpy(joined->data, streamNotes.data(), streamNotes.size());
        memcpy(joined->data + streamNotes.size(), packet->data, size_t(packet->size));
        av_packet_unref(packet);
        av_packet_move_ref(packet, joined);
    } else {
        LOG_WARNING() << "x264 settings note left out of the file: out of memory";
    }
    av_packet_free(&joined);
    streamNotes.clear();
    streamNotes.shrink_to_fit();
}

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
