/*
 * Loads libavfilter and libavdevice with dlopen on first request and forwards FFmpeg's filter
 * calls through a table of resolved function pointers. loadFilters() and loadDevices() each run
 * their opener under a once_flag, so each library is tried at most once per process and a failure
 * stays a failure. openFilters() resolves every symbol into a local table and checks the major
 * version. Only then does it publish the table and the loaded flag. Each wrapper first asks
 * ready(), so a call made before loadFilters() triggers the load itself.
 */
#include "engine/video/FilterLibrary.h"

#include <dlfcn.h>
#include <mutex>

#include "logger/Logger.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/error.h>
#include <libavutil/macros.h>
}

namespace filterlib {
namespace {

// Each entry is the library's function of the same name, resolved at load.
struct FilterCalls {
    decltype(&::avfilter_version) version = nullptr;
    decltype(&::avfilter_get_by_name) getByName = nullptr;
    decltype(&::avfilter_graph_alloc) graphAlloc = nullptr;
    decltype(&::avfilter_graph_free) graphFree = nullptr;
    decltype(&::avfilter_graph_alloc_filter) graphAllocFilter = nullptr;
    decltype(&::avfilter_graph_create_filter) graphCreateFilter = nullptr;
    decltype(&::avfilter_graph_parse_ptr) graphParse = nullptr;
    decltype(&::avfilter_graph_config) graphConfig = nullptr;
    decltype(&::avfilter_init_str) initStr = nullptr;
    decltype(&::avfilter_link) link = nullptr;
    decltype(&::avfilter_inout_alloc) inOutAlloc = nullptr;
    decltype(&::avfilter_inout_free) inOutFree = nullptr;
    decltype(&::av_buffersrc_add_frame_flags) sourceAdd = nullptr;
    decltype(&::av_buffersink_get_frame) sinkGet = nullptr;
    decltype(&::av_buffersink_set_frame_size) sinkSetFrameSize = nullptr;
};

// Stays all null unless every symbol resolved and the version matched; it is written only inside
// call_once, so readers that have passed call_once see it complete.
FilterCalls calls;
bool filtersLoaded = false;
// A failed load is not retried: later calls return the same false without logging again.
std::once_flag filtersOnce;
bool devicesLoaded = false;
std::once_flag devicesOnce;

// The library of the major version the headers describe: its soname. The
// libraries it needs (libavcodec, libavformat, libavutil...) are the ones
// this process already has, so frames and packets pass between them.
void *openLibrary(const char *soname)
{
    // RTLD_NOW makes unresolved dependencies fail here rather than at a later call; RTLD_LOCAL
    // keeps the library's symbols out of the lookup of libraries loaded afterwards.
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        LOG_ERROR() << "loading" << soname << "failed:" << dlerror();
    return handle;
}

template <typename Fn>
bool resolve(void *handle, const char *name, Fn &out)
{
    // dlsym returns an untyped pointer; the cast gives it the type of the header's declaration, so
    // calls through it compile against that signature.
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!out)
        LOG_ERROR() << "libavfilter has no" << name;
    return out != nullptr;
}

void openFilters()
{
    static const char soname[] = "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);
    void *handle = openLibrary(soname);
    if (!handle)
        return;
    // Resolved into a local table so that a partly resolved set is never published.
    FilterCalls c;
    // The && chain stops at the first missing name, so only that one is logged.
    const bool all = resolve(handle, "avfilter_version", c.version)
                     && resolve(handle, "avfilter_get_by_name", c.getByName)
                     && resolve(handle, "avfilter_graph_alloc", c.graphAlloc)
                     && resolve(handle, "avfilter_graph_free", c.graphFree)
                     && resolve(handle, "avfilter_graph_alloc_filter", c.graphAllocFilter)
                     && resolve(handle, "avfilter_graph_create_filter", c.graphCreateFilter)
                     && resolve(handle, "avfilter_graph_parse_ptr", c.graphParse)
                     && resolve(handle, "avfilter_graph_config", c.graphConfig)
                     && resolve(handle, "avfilter_init_str", c.initStr)
                     && resolve(handle, "avfilter_link", c.link)
                     && resolve(handle, "avfilter_inout_alloc", c.inOutAlloc)
                     && resolve(handle, "avfilter_inout_free", c.inOutFree)
                     && resolve(handle, "av_buffersrc_add_frame_flags", c.sourceAdd)
                     && resolve(handle, "av_buffersink_get_frame", c.sinkGet)
                     && resolve(handle, "av_buffersink_set_frame_size", c.sinkSetFrameSize);
    if (!all)
        return; // the handle stays open: harmless, and nothing of it is used
    // The library's own packed version is checked as well; AV_VERSION_MAJOR takes the bits above
    // the low 16, and a mismatch leaves the library unused.
    const unsigned major = AV_VERSION_MAJOR(c.version());
    if (major != LIBAVFILTER_VERSION_MAJOR) {
        LOG_ERROR() << soname << "reports major version" << major << ",built against"
                    << LIBAVFILTER_VERSION_MAJOR;
        return;
    }
    calls = c;
    filtersLoaded = true;
    LOG_DEBUG() << "loaded" << soname;
}

void openDevices()
{
    static const char soname[] = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);
    void *handle = openLibrary(soname);
    if (!handle)
        return;
    // Only registration is needed, so the two pointers stay local and no table is kept.
    decltype(&::avdevice_version) version = nullptr;
    decltype(&::avdevice_register_all) registerAll = nullptr;
    version = reinterpret_cast<decltype(version)>(dlsym(handle, "avdevice_version"));
    registerAll = reinterpret_cast<decltype(registerAll)>(dlsym(handle, "avdevice_register_all"));
    if (!version || !registerAll) {
        LOG_ERROR() << soname << "lacks avdevice_version or avdevice_register_all";
        return;
    }
    if (AV_VERSION_MAJOR(version()) != LIBAVDEVICE_VERSION_MAJOR) {
        LOG_ERROR() << soname << "reports major version" << AV_VERSION_MAJOR(version()) << ",built against"
                    << LIBAVDEVICE_VERSION_MAJOR;
        return;
    }
    // Runs at most once, under devicesOnce, and only after the version matched.
    registerAll();
    devicesLoaded = true;
    LOG_DEBUG() << "loaded" << soname;
}

// True once the library is in; each call below goes through it.
bool ready()
{
    // Loading on first use means a wrapper called before loadFilters() still works when the
    // library is present.
    return loadFilters();
}

} // namespace

bool loadFilters()
{
    // Concurrent first callers wait until openFilters() returns, so filtersLoaded is read only
    // after it is final.
    std::call_once(filtersOnce, openFilters);
    return filtersLoaded;
}

bool loadDevices()
{
    std::call_once(devicesOnce, openDevices);
    return devicesLoaded;
}

const AVFilter *avfilter_get_by_name(const char *name)
{
    // Without the library, pointer-returning wrappers give nullptr and int-returning ones give
    // AVERROR(ENOSYS), a negative FFmpeg error code.
    return ready() ? calls.getByName(name) : nullptr;
}

AVFilterGraph *avfilter_graph_alloc()
{
    return ready() ? calls.graphAlloc() : nullptr;
}

void avfilter_graph_free(AVFilterGraph **graph)
{
    // Nothing made, nothing to load: a recording without filters frees none.
    if (graph && *graph && ready())
        calls.graphFree(graph);
}

AVFilterContext *avfilter_graph_alloc_filter(AVFilterGraph *graph, const AVFilter *filter, const char *name)
{
    return ready() ? calls.graphAllocFilter(graph, filter, name) : nullptr;
}

int avfilter_graph_create_filter(AVFilterContext **context, const AVFilter *filter, const char *name,
    const char *args, void *opaque, AVFilterGraph *graph)
{
    return ready() ? calls.graphCreateFilter(context, filter, name, args, opaque, graph) : AVERROR(ENOSYS);
}

int avfilter_graph_parse_ptr(AVFilterGraph *graph, const char *filters, AVFilterInOut **inputs,
    AVFilterInOut **outputs, void *logContext)
{
    return ready() ? calls.graphParse(graph, filters, inputs, outputs, logContext) : AVERROR(ENOSYS);
}

int avfilter_graph_config(AVFilterGraph *graph, void *logContext)
{
    return ready() ? calls.graphConfig(graph, logContext) : AVERROR(ENOSYS);
}

int avfilter_init_str(AVFilterContext *context, const char *args)
{
    return ready() ? calls.initStr(context, args) : AVERROR(ENOSYS);
}

int avfilter_link(AVFilterContext *src, unsigned srcPad, AVFilterContext *dst, unsigned dstPad)
{
    return ready() ? calls.link(src, srcPad, dst, dstPad) : AVERROR(ENOSYS);
}

AVFilterInOut *avfilter_inout_alloc()
{
    return ready() ? calls.inOutAlloc() : nullptr;
}

void avfilter_inout_free(AVFilterInOut **inOut)
{
    // As with graph freeing, a null list never triggers the load, and *inOut is left as it is when
    // the library is missing.
    if (inOut && *inOut && ready())
        calls.inOutFree(inOut);
}

int av_buffersrc_add_frame_flags(AVFilterContext *source, AVFrame *frame, int flags)
{
    return ready() ? calls.sourceAdd(source, frame, flags) : AVERROR(ENOSYS);
}

int av_buffersink_get_frame(AVFilterContext *sink, AVFrame *frame)
{
    return ready() ? calls.sinkGet(sink, frame) : AVERROR(ENOSYS);
}

void av_buffersink_set_frame_size(AVFilterContext *sink, unsigned frameSize)
{
    // Returns nothing, so without the library the request is dropped silently.
    if (ready())
        calls.sinkSetFrameSize(sink, frameSize);
}

} // namespace filterlib
