/*
 * Builds and runs the FFmpeg graph that mixes microphone and system sound. create drops any
 * earlier graph and calls build. build makes two abuffer sources with the same arguments taken
 * from the encoder, plus an abuffersink limited to the encoder's sample format, stereo and rate.
 * It then links them through amix, configures the graph and fixes the sink's frame size. add
 * pushes one frame from each source; take pulls mixed frames. release frees the graph, which owns
 * every filter context.
 */
#include "engine/audio/MixGraph.h"

#include "engine/video/FilterLibrary.h"
#include "logger/Logger.h"

#include <QByteArray>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

MixGraph::~MixGraph()
{
    release();
}

bool MixGraph::create(const AVCodecContext *encoder, int frameSamples)
{
    // Frees a graph left by an earlier create, so a second create does not leak it.
    release();
    if (build(encoder, frameSamples))
        return true;
    // build can fail halfway; release frees the partial graph and nulls the contexts, so isOn()
    // reports false.
    release();
    return false;
}

bool MixGraph::build(const AVCodecContext *enc, int frameSamples)
{
    const AVFilter *abuffer = filterlib::avfilter_get_by_name("abuffer");
    const AVFilter *abuffersink = filterlib::avfilter_get_by_name("abuffersink");
    graphPtr = filterlib::avfilter_graph_alloc();
    if (!abuffer || !abuffersink || !graphPtr) {
        LOG_ERROR() << "Filter: failed to allocate the mix graph";
        return false;
    }
    // For a 1/44100 time base, 44100 Hz and planar float:
    // "time_base=1/44100:sample_rate=44100:sample_fmt=fltp:channel_layout=stereo". Both sources
    // get these same arguments.
    const QByteArray args =
        QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=stereo")
            .arg(enc->time_base.num)
            .arg(enc->time_base.den)
            .arg(enc->sample_rate)
            .arg(QString::fromLatin1(av_get_sample_fmt_name(enc->sample_fmt)))
            .toUtf8();
    // The instance name "in0" matches the label in the graph string parsed below.
    int ret = filterlib::avfilter_graph_create_filter(&systemSoundSource, abuffer, "in0", args.constData(), nullptr, graphPtr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- src spk,ret=" << ret;
        return false;
    }
    ret = filterlib::avfilter_graph_create_filter(&microphoneSource, abuffer, "in1", args.constData(), nullptr, graphPtr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- src mic,ret=" << ret;
        return false;
    }
    ret = filterlib::avfilter_graph_create_filter(&sinkCtx, abuffersink, "out", nullptr, nullptr, graphPtr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- sink,ret=" << ret;
        return false;
    }
    // av_opt_set_int_list reads up to the terminator value it is given: AV_SAMPLE_FMT_NONE here,
    // -1 for the rates.
    const AVSampleFormat sampleFormats[] = {enc->sample_fmt, AV_SAMPLE_FMT_NONE};
    ret = av_opt_set_int_list(sinkCtx, "sample_fmts", sampleFormats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call av_opt_set_bin -- sample_fmts,ret=" << ret;
        return false;
    }
    ret = av_opt_set(sinkCtx, "ch_layouts", "stereo", AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call av_opt_set_bin -- channel_layouts,ret=" << ret;
        return false;
    }
    const int sampleRates[] = {enc->sample_rate, -1};
    ret = av_opt_set_int_list(sinkCtx, "sample_rates", sampleRates, -1, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call av_opt_set_bin -- sample_rates,ret=" << ret;
        return false;
    }

    // outputs lists the sources' free output pads, and inputs the sink's free input pad, as seen
    // from the parsed amix chain.
    AVFilterInOut *outputs = filterlib::avfilter_inout_alloc();
    AVFilterInOut *outputs2 = filterlib::avfilter_inout_alloc();
    AVFilterInOut *inputs = filterlib::avfilter_inout_alloc();
    // avfilter_inout_free accepts null, so the entries that did get allocated are freed without
    // checking each one.
    if (!outputs || !outputs2 || !inputs) {
        filterlib::avfilter_inout_free(&outputs);
        filterlib::avfilter_inout_free(&outputs2);
        filterlib::avfilter_inout_free(&inputs);
        LOG_ERROR() << "Filter: failed to call avfilter_inout_alloc";
        return false;
    }
    // These names must match the [in0], [in1] and [out] labels in the parse string.
    outputs->name = av_strdup("in0");
    outputs->filter_ctx = systemSoundSource;
    outputs->pad_idx = 0;
    outputs->next = outputs2;
    outputs2->name = av_strdup("in1");
    outputs2->filter_ctx = microphoneSource;
    outputs2->pad_idx = 0;
    outputs2->next = nullptr;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sinkCtx;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    // Parsing links in0 and in1 into amix and amix into the sink, and updates both lists. Whatever
    // remains is freed on success or failure alike.
    ret = filterlib::avfilter_graph_parse_ptr(graphPtr, "[in0][in1]amix=inputs=2[out]", &inputs, &outputs, nullptr);
    filterlib::avfilter_inout_free(&inputs);
    filterlib::avfilter_inout_free(&outputs);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_parse_ptr,ret=" << ret;
        return false;
    }
    // Format negotiation happens here, so the sink's format, layout and rate limits take effect
    // only now.
    ret = filterlib::avfilter_graph_config(graphPtr, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_config,ret=" << ret;
        return false;
    }
    // The encoder takes exactly one codec frame per submission, whatever amix hands over.
    filterlib::av_buffersink_set_frame_size(sinkCtx, unsigned(frameSamples));
    return true;
}

void MixGraph::release()
{
    // Filter contexts belong to their graph.
    systemSoundSource = microphoneSource = sinkCtx = nullptr;
    filterlib::avfilter_graph_free(&graphPtr);
}

bool MixGraph::add(AVFrame *microphone, AVFrame *systemSound)
{
    // KEEP_REF makes the graph take its own reference, so the caller keeps and unrefs both frames.
    // If the microphone frame fails, the system frame is not added.
    int ret = filterlib::av_buffersrc_add_frame_flags(microphoneSource, microphone, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) {
        LOG_ERROR() << "audio mic frame add  filtergraph error, ret=" << ret;
        return false;
    }
    ret = filterlib::av_buffersrc_add_frame_flags(systemSoundSource, systemSound, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) {
        LOG_ERROR() << "audio spk frame add  filtergraph error, ret=" << ret;
        return false;
    }
    return true;
}

MixGraph::Take MixGraph::take(AVFrame *mixed)
{
    const int ret = filterlib::av_buffersink_get_frame(sinkCtx, mixed);
    // EAGAIN means amix lacks input on a source; the caller adds more. End of stream and other
    // errors come back as Failed.
    if (ret == AVERROR(EAGAIN))
        return Take::NeedMore;
    if (ret < 0) {
        LOG_ERROR() << "get audio frame from filtergraph error, ret=" << ret;
        return Take::Failed;
    }
    return Take::Frame;
}
