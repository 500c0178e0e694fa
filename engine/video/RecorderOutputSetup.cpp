// Output container, H.264 and AAC encoders, audio FIFOs and the mix graph.
#include "engine/video/Recorder.h"
#include "engine/video/ThreadPriority.h"
#include "engine/video/VideoColour.h"
#include "engine/video/VideoEncodeThread.h"

#include "app/ProjectSettings.h"
#include "engine/audio/MixGraph.h"
#include "engine/audio/SourceTracks.h"
#include "logger/Logger.h"

#include <pthread.h>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {
struct DictDeleter {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};
}  // namespace

bool Recorder::outputInit(const QString &filePath)
{
    // The container follows the record file's format; the extension decides
    // only when the format is not one FFmpeg knows by that name.
    if (!output->create(filePath, file.suffix))
        return false;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        LOG_ERROR() << "avcodec_find_encoder error";
        return false;
    }
    videoEncCtx = avcodec_alloc_context3(codec);
    if (!videoEncCtx) {
        LOG_ERROR() << "avcodec_alloc_context3 error";
        return false;
    }
    AVCodecContext *c = videoEncCtx;
    c->codec_id = AV_CODEC_ID_H264;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->width = file.width;
    c->height = file.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // Frames are stamped with the running time of their grab, on the 90 kHz
    // clock of video (a frame interval is a whole number of ticks at the usual rates).
    c->time_base = AVRational{1, VideoEncodeThread::kVideoClock};
    c->framerate = AVRational{file.frameRate, 1};
    // At most 20 frames between keyframes: every fragment of the crash-safe
    // MP4 can start with one.
    c->gop_size = qMin(20, file.frameRate);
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
    videocolour::tagEncoder(c);
    const QString fmt = file.suffix.toLower();
    if (fmt == "mp4" || fmt == "mov" || fmt == "mkv" || fmt == "f4v" ||
        (output->context()->oformat->flags & AVFMT_GLOBALHEADER))
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *opts = nullptr;
    if (codec->id == AV_CODEC_ID_H264) {
        av_dict_set(&opts, "preset", "ultrafast", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "profile", "high", 0);
        av_dict_set(&opts, "crf", "23", 0);
    }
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
    videoSt = output->addStream(c);
    if (!videoSt)
        return false;
    LOG_DEBUG() << "output init sucess";
    return true;
}

bool Recorder::audioInit()
{
    const int capacity = 6 * AudioSampleFifo::kSampleRate;
    if (!micFifo.allocate(capacity) || !spkFifo.allocate(capacity)) {
        LOG_ERROR() << "av_audio_fifo_alloc error";
        return false;
    }
    LOG_DEBUG() << "micophoneAudioFifo size: " << micFifo.space();
    LOG_DEBUG() << "systemSoundAudioFifo size: " << spkFifo.space();

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        LOG_ERROR() << "avcodec_find_encoder error";
        return false;
    }
    if (!output->context()) {
        LOG_ERROR() << "outputFormatContext error";
        return false;
    }
    audioEncCtx = avcodec_alloc_context3(codec);
    if (!audioEncCtx) {
        LOG_ERROR() << "avcodec_alloc_context3 error";
        return false;
    }
    AVCodecContext *c = audioEncCtx;
    c->bit_rate = 128000;
    c->codec_id = AV_CODEC_ID_AAC;
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->sample_fmt = AudioSampleFifo::kSampleFormat;
    c->sample_rate = AudioSampleFifo::kSampleRate;
    av_channel_layout_default(&c->ch_layout, AudioSampleFifo::kChannels);
    // FLV and MP4 both carry the AAC configuration in the stream header.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->time_base = AVRational{1, AudioSampleFifo::kSampleRate};
    c->codec_tag = 0;
    const int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_open2 err" << ret;
        return false;
    }
    audioSt = output->addStream(c);
    if (!audioSt)
        return false;
    // Set before this step: the sources that opened.
    if (audioModeValue == 3 && SourceTracks::wanted(*output) && !tracks.add(output.get(), audioSt, c))
        return false;
    output->setMinFreeBytes(int64_t(ProjectSettings::instance()->getMinFreeSpaceMiB()) << 20);
    if (!output->open())
        return false;
    LOG_DEBUG() << "audio init sucess";
    return true;
}

bool Recorder::mixFilterInit()
{
    return createMixGraph(audioEncCtx, AudioSampleFifo::kAacFrameSamples, &mixGraphPtr, &mixSpkSrc, &mixMicSrc,
                          &mixSinkCtx);
}
