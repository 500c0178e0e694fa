// libavfilter (the watermark overlay, the microphone and system sound mix)
// and libavdevice (the camera's v4l2 input) are loaded when a recording first
// needs them, not when the program starts. With what they pull in (flite's
// voices, SDL2, LAPACK, pocketsphinx...) they held 8 MB of an idle window's
// memory and 16 MB of a recording's that used neither.
//
// The functions below have FFmpeg's names and signatures and forward to the
// loaded library. A caller asks loadFilters() (or loadDevices()) first and
// gives up on false, which has been logged; called without a loaded library
// they fail as FFmpeg would (an error code, a null pointer) and do nothing.
// Thread-safe: the library is loaded once, whichever thread asks first.
#pragma once

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace filterlib {

// Loads libavfilter once; false (and logged) when it is missing or its
// major version is not the one this program was built against.
bool loadFilters();
// Loads libavdevice once and registers its input formats (v4l2...).
bool loadDevices();

const AVFilter *avfilter_get_by_name(const char *name);
AVFilterGraph *avfilter_graph_alloc();
void avfilter_graph_free(AVFilterGraph **graph);
AVFilterContext *avfilter_graph_alloc_filter(AVFilterGraph *graph, const AVFilter *filter, const char *name);
int avfilter_graph_create_filter(AVFilterContext **context, const AVFilter *filter, const char *name,
    const char *args, void *opaque, AVFilterGraph *graph);
int avfilter_graph_parse_ptr(AVFilterGraph *graph, const char *filters, AVFilterInOut **inputs,
    AVFilterInOut **outputs, void *logContext);
int avfilter_graph_config(AVFilterGraph *graph, void *logContext);
int avfilter_init_str(AVFilterContext *context, const char *args);
int avfilter_link(AVFilterContext *src, unsigned srcPad, AVFilterContext *dst, unsigned dstPad);
AVFilterInOut *avfilter_inout_alloc();
void avfilter_inout_free(AVFilterInOut **inOut);
int av_buffersrc_add_frame_flags(AVFilterContext *source, AVFrame *frame, int flags);
int av_buffersink_get_frame(AVFilterContext *sink, AVFrame *frame);
void av_buffersink_set_frame_size(AVFilterContext *sink, unsigned frameSize);

} // namespace filterlib
