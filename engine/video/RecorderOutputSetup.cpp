// Output container, H.264 and AAC encoders, audio FIFOs and the mix graph.
#include "engine/video/Recorder.h"
#include "engine/video/VideoEncodeThread.h"

#include "logger/Logger.h"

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
    const QByteArray path = filePath.toUtf8();
    // The container follows the record file's format; the extension decides
    // only when the format is not one FFmpeg knows by that name.
    const QByteArray formatName = file.suffix.toLower().toUtf8();
    const AVOutputFormat *format =
        formatName.isEmpty() ? nullptr : av_guess_format(formatName.constData(), nullptr, nullptr);
    int ret = avformat_alloc_output_context2(&outputCtx, format, nullptr, path.constData());
    if (ret < 0 || !outputCtx) {
        LOG_ERROR() << "avformat_alloc_output_context2 error " << ret;
        return false;
    }
    videoSt = avformat_new_stream(outputCtx, nullptr);
    if (!videoSt) {
        LOG_ERROR() << "avformat_new_stream error ";
        return false;
    }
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
    videoSt->time_base = c->time_base;
    c->gop_size = 20;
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
    const QString fmt = file.suffix.toLower();
    if (fmt == "mp4" || fmt == "mov" || fmt == "mkv" || fmt == "f4v" ||
        (outputCtx->oformat->flags & AVFMT_GLOBALHEADER))
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *opts = nullptr;
    if (codec->id == AV_CODEC_ID_H264) {
        av_dict_set(&opts, "preset", "ultrafast", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "profile", "high", 0);
        av_dict_set(&opts, "crf", "23", 0);
    }
    ret = avcodec_open2(c, codec, &opts);
    std::unique_ptr<AVDictionary, DictDeleter> optsGuard(opts);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_open2 error" << ret;
        return false;
    }
    ret = avcodec_parameters_from_context(videoSt->codecpar, c);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_parameters_from_context error" << ret;
        return false;
    }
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
    if (!outputCtx) {
        LOG_ERROR() << "outputFormatContext error";
        return false;
    }
    if (!(outputCtx->oformat->flags & AVFMT_NOFILE)) {
        int ret = avio_open(&outputCtx->pb, file.filePath.toUtf8().constData(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            LOG_ERROR() << "avio_open fileName:" << file.filePath;
            LOG_ERROR() << "avio_open error,ret=" << ret;
            return false;
        }
    }
    audioSt = avformat_new_stream(outputCtx, nullptr);
    if (!audioSt) {
        LOG_ERROR() << "avformat_new_stream error ";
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
    audioSt->time_base = c->time_base;
    int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_open2 err" << ret;
        return false;
    }
    ret = avcodec_parameters_from_context(audioSt->codecpar, c);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_parameters_from_context error" << ret;
        return false;
    }
    av_dump_format(outputCtx, 0, file.filePath.toUtf8().constData(), 1);
    // A header that cannot be written would leave a file no player opens; the
    // recording is refused instead.
    ret = avformat_write_header(outputCtx, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avformat_write_header error,ret=" << ret;
        return false;
    }
    headerWritten = true;
    LOG_DEBUG() << "audio init sucess";
    return true;
}

bool Recorder::mixFilterInit()
{
    const AVFilter *abuffer = avfilter_get_by_name("abuffer");
    const AVFilter *abuffersink = avfilter_get_by_name("abuffersink");
    mixGraphPtr = avfilter_graph_alloc();
    if (!abuffer || !abuffersink || !mixGraphPtr) {
        LOG_ERROR() << "Filter: failed to allocate the mix graph";
        return false;
    }
    const AVCodecContext *enc = audioEncCtx;
    const char *formatName = av_get_sample_fmt_name(enc->sample_fmt);
    const QByteArray args =
        QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=stereo")
            .arg(enc->time_base.num)
            .arg(enc->time_base.den)
            .arg(enc->sample_rate)
            .arg(QString::fromLatin1(formatName))
            .toUtf8();
    int ret = avfilter_graph_create_filter(&mixSpkSrc, abuffer, "in0", args.constData(), nullptr,
                                           mixGraphPtr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- src spk,ret=" << ret;
        return false;
    }
    ret = avfilter_graph_create_filter(&mixMicSrc, abuffer, "in1", args.constData(), nullptr,
                                       mixGraphPtr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- src mic,ret=" << ret;
        return false;
    }
    ret = avfilter_graph_create_filter(&mixSinkCtx, abuffersink, "out", nullptr, nullptr,
                                       mixGraphPtr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- sink,ret=" << ret;
        return false;
    }
    const AVSampleFormat sampleFormats[] = {enc->sample_fmt, AV_SAMPLE_FMT_NONE};
    ret = av_opt_set_int_list(mixSinkCtx, "sample_fmts", sampleFormats, AV_SAMPLE_FMT_NONE,
                              AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call av_opt_set_bin -- sample_fmts,ret=" << ret;
        return false;
    }
    ret = av_opt_set(mixSinkCtx, "ch_layouts", "stereo", AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call av_opt_set_bin -- channel_layouts,ret=" << ret;
        return false;
    }
    const int sampleRates[] = {enc->sample_rate, -1};
    ret = av_opt_set_int_list(mixSinkCtx, "sample_rates", sampleRates, -1, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call av_opt_set_bin -- sample_rates,ret=" << ret;
        return false;
    }

    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *outputs2 = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    if (!outputs || !outputs2 || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&outputs2);
        avfilter_inout_free(&inputs);
        LOG_ERROR() << "Filter: failed to call avfilter_inout_alloc";
        return false;
    }
    outputs->name = av_strdup("in0");
    outputs->filter_ctx = mixSpkSrc;
    outputs->pad_idx = 0;
    outputs->next = outputs2;
    outputs2->name = av_strdup("in1");
    outputs2->filter_ctx = mixMicSrc;
    outputs2->pad_idx = 0;
    outputs2->next = nullptr;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = mixSinkCtx;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    ret = avfilter_graph_parse_ptr(mixGraphPtr, "[in0][in1]amix=inputs=2[out]", &inputs,
                                   &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_parse_ptr,ret=" << ret;
        return false;
    }
    ret = avfilter_graph_config(mixGraphPtr, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_config,ret=" << ret;
        return false;
    }
    // Whole AAC frames out of the mixer, whatever amix would hand over.
    av_buffersink_set_frame_size(mixSinkCtx, AudioSampleFifo::kAacFrameSamples);
    return true;
}
