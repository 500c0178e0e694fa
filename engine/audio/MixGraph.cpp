#include "engine/audio/MixGraph.h"

#include "logger/Logger.h"

#include <QByteArray>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/opt.h>
}

bool createMixGraph(const AVCodecContext *enc, int frameSamples, AVFilterGraph **graph,
                    AVFilterContext **spkSrc, AVFilterContext **micSrc, AVFilterContext **sink)
{
    const AVFilter *abuffer = avfilter_get_by_name("abuffer");
    const AVFilter *abuffersink = avfilter_get_by_name("abuffersink");
    *graph = avfilter_graph_alloc();
    if (!abuffer || !abuffersink || !*graph) {
        LOG_ERROR() << "Filter: failed to allocate the mix graph";
        return false;
    }
    const QByteArray args =
        QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=stereo")
            .arg(enc->time_base.num)
            .arg(enc->time_base.den)
            .arg(enc->sample_rate)
            .arg(QString::fromLatin1(av_get_sample_fmt_name(enc->sample_fmt)))
            .toUtf8();
    int ret = avfilter_graph_create_filter(spkSrc, abuffer, "in0", args.constData(), nullptr, *graph);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- src spk,ret=" << ret;
        return false;
    }
    ret = avfilter_graph_create_filter(micSrc, abuffer, "in1", args.constData(), nullptr, *graph);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- src mic,ret=" << ret;
        return false;
    }
    ret = avfilter_graph_create_filter(sink, abuffersink, "out", nullptr, nullptr, *graph);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_create_filter -- sink,ret=" << ret;
        return false;
    }
    const AVSampleFormat sampleFormats[] = {enc->sample_fmt, AV_SAMPLE_FMT_NONE};
    ret = av_opt_set_int_list(*sink, "sample_fmts", sampleFormats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call av_opt_set_bin -- sample_fmts,ret=" << ret;
        return false;
    }
    ret = av_opt_set(*sink, "ch_layouts", "stereo", AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call av_opt_set_bin -- channel_layouts,ret=" << ret;
        return false;
    }
    const int sampleRates[] = {enc->sample_rate, -1};
    ret = av_opt_set_int_list(*sink, "sample_rates", sampleRates, -1, AV_OPT_SEARCH_CHILDREN);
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
    outputs->filter_ctx = *spkSrc;
    outputs->pad_idx = 0;
    outputs->next = outputs2;
    outputs2->name = av_strdup("in1");
    outputs2->filter_ctx = *micSrc;
    outputs2->pad_idx = 0;
    outputs2->next = nullptr;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = *sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    ret = avfilter_graph_parse_ptr(*graph, "[in0][in1]amix=inputs=2[out]", &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_parse_ptr,ret=" << ret;
        return false;
    }
    ret = avfilter_graph_config(*graph, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "Filter: failed to call avfilter_graph_config,ret=" << ret;
        return false;
    }
    // The encoder takes exactly one codec frame per submission, whatever amix hands over.
    av_buffersink_set_frame_size(*sink, unsigned(frameSamples));
    return true;
}
