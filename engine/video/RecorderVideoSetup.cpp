// Decoder, video FIFO and watermark graph of a screen recording.
#include "engine/video/Recorder.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <mutex>

#include "app/ProjectSettings.h"
#include "engine/video/WatermarkImage.h"
#include "engine/video/FilterLibrary.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

// The family registered for a font file, loaded once per file.
QString fontFamilyFor(const QString &fontPath)
{
    static std::mutex lock;
    static QString loadedPath;
    static QString family;
    std::lock_guard<std::mutex> locker(lock);
    if (loadedPath != fontPath) {
        loadedPath = fontPath;
        family.clear();
        int id = QFontDatabase::addApplicationFont(fontPath);
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                family = families.first();
        }
    }
    return family;
}

// Size of the rendered text in pixels, measured with the file drawtext renders
// with, at the same pixel size.
QSize measureText(const QString &fontPath, int pixelSize, const QString &text)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString family = fontFamilyFor(fontPath);
        if (!family.isEmpty()) {
            QFont font(family);
            font.setPixelSize(pixelSize);
            QFontMetrics metrics(font);
            return QSize(metrics.horizontalAdvance(text), metrics.height());
        }
    }
    // Without a GUI font database: a CJK face is about one em per character.
    return QSize(pixelSize * text.size(), pixelSize * 5 / 4);
}

// Corner placement: pos 0..3 = left top, right top, left bottom, right bottom.
QPoint cornerPosition(int posType, int areaW, int areaH, QSize item, const int margins[8])
{
    switch (posType) {
    case 0:
        return QPoint(margins[0], margins[1]);
    case 1:
        return QPoint(areaW - item.width() - margins[2], margins[3]);
    case 2:
        return QPoint(margins[4], areaH - item.height() - margins[5]);
    case 3:
        return QPoint(areaW - item.width() - margins[6], areaH - item.height() - margins[7]);
    default:
        return QPoint(50, 50);
    }
}

bool setOpt(AVFilterContext *ctx, const char *key, const QString &value)
{
    int ret = av_opt_set(ctx, key, value.toUtf8().constData(), AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
        LOG_ERROR() << "av_opt_set error" << key << ",ret=" << ret;
        return false;
    }
    return true;
}

AVFilterContext *allocFilter(AVFilterGraph *graph, const char *filterName, const char *name)
{
    const AVFilter *filter = filterlib::avfilter_get_by_name(filterName);
    AVFilterContext *ctx = filter ? filterlib::avfilter_graph_alloc_filter(graph, filter, name) : nullptr;
    if (!ctx)
        LOG_ERROR() << "avfilter_graph_alloc_filter error" << filterName;
    return ctx;
}

bool initFilter(AVFilterContext *ctx)
{
    int ret = filterlib::avfilter_init_str(ctx, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avfilter_init_str error" << ctx->name << ",ret=" << ret;
        return false;
    }
    return true;
}

bool link(AVFilterContext *src, unsigned srcPad, AVFilterContext *dst, unsigned dstPad)
{
    int ret = filterlib::avfilter_link(src, srcPad, dst, dstPad);
    if (ret < 0) {
        LOG_ERROR() << "avfilter_link error" << src->name << "->" << dst->name << ",ret=" << ret;
        return false;
    }
    return true;
}

bool configure(AVFilterGraph *graph)
{
    int ret = filterlib::avfilter_graph_config(graph, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avfilter_graph_config error,ret=" << ret;
        return false;
    }
    return true;
}

}  // namespace

bool Recorder::videoInit()
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_BMP);
    if (!codec) {
        LOG_ERROR() << "avcodec_find_decoder error";
        return false;
    }
    decoderCtx = avcodec_alloc_context3(codec);
    if (!decoderCtx) {
        LOG_ERROR() << "avcodec_alloc_context3 error";
        return false;
    }
    decoderCtx->width = area.width;
    decoderCtx->height = area.height;
    decoderCtx->codec_id = AV_CODEC_ID_BMP;
    decoderCtx->pix_fmt = AV_PIX_FMT_BGRA;
    decoderCtx->codec_type = AVMEDIA_TYPE_VIDEO;
    decoderCtx->time_base = AVRational{1, file.frameRate};
    decoderCtx->thread_count = 0;
    int ret = avcodec_open2(decoderCtx, codec, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_open2 error" << ret;
        avcodec_free_context(&decoderCtx);
        return false;
    }

    if (!videoFifoInit())
        return false;
    LOG_DEBUG() << "video init sucess";
    return true;
}

bool Recorder::videoFifoInit()
{
    // As many frames as the FIFO's byte limit holds at this size; when memory
    // is short, fewer, but at least one.
    int capacity = VideoFrameFifo::framesWithin(inFlightLimit > 0 ? inFlightLimit * 3 / 8 : VideoFrameFifo::kDefaultByteLimit,
                                                file.width, file.height);
    while (!videoFrames.init(file.width, file.height, capacity)) {
        LOG_DEBUG() << "av_fifo_alloc_array error" << capacity;
        if (capacity <= 1) {
            LOG_ERROR() << "video FIFO has no room for one frame";
            return false;
        }
        capacity = qMax(1, capacity - 4);
    }
    LOG_INFO() << "av_fifo_alloc_array success" << capacity;
    return true;
}

bool Recorder::videoFilterInit()
{
    ProjectSettings *settings = ProjectSettings::instance();
    wmGraph = filterlib::avfilter_graph_alloc();
    if (!wmGraph) {
        LOG_ERROR() << "avfilter_graph_alloc error";
        return false;
    }

    // The graph's input: the decoder's frames (BGRA at capture size).
    const QString srcArgs =
        QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
            .arg(decoderCtx->width)
            .arg(decoderCtx->height)
            .arg(int(decoderCtx->pix_fmt))
            .arg(decoderCtx->time_base.num)
            .arg(decoderCtx->time_base.den)
            .arg(decoderCtx->sample_aspect_ratio.num)
            .arg(qMax(1, decoderCtx->sample_aspect_ratio.den));
    int ret = filterlib::avfilter_graph_create_filter(&wmSrc, filterlib::avfilter_get_by_name("buffer"), "in",
                                           srcArgs.toUtf8().constData(), nullptr, wmGraph);
    if (ret < 0) {
        LOG_ERROR() << "avfilter_graph_create_filter error,ret=" << ret;
        return false;
    }
    // The sink is pinned to one format so the scaler of the decode thread is
    // built for exactly the frames it will receive.
    wmSink = allocFilter(wmGraph, "buffersink", "out");
    if (!wmSink)
        return false;
    const AVPixelFormat sinkFormats[] = {
        watermarkTypeValue == 2 ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE};
    ret = av_opt_set_int_list(wmSink, "pix_fmts", sinkFormats, AV_PIX_FMT_NONE,
                              AV_OPT_SEARCH_CHILDREN);
    if (ret < 0 || filterlib::avfilter_init_str(wmSink, nullptr) < 0) {
        LOG_ERROR() << "avfilter_graph_create_filter error,ret=" << ret;
        return false;
    }

    // Each option is set on its filter directly instead of through a graph
    // description, so the user's text and paths are never parsed as filter
    // syntax: they cannot add a filter, an option or an expression.
    if (watermarkTypeValue == 1) {
        const QString fontPath = watermarkFontPath();
        if (!QFileInfo::exists(fontPath))
            LOG_ERROR() << "watermark font missing:" << fontPath;
        bool ok = false;
        int fontSize = settings->getTextFontSize().trimmed().toInt(&ok);
        if (!ok || fontSize <= 0)
            fontSize = 32;
        const QString text = settings->getWatermarkText();
        const QSize textSize = measureText(fontPath, fontSize, text);
        const int margins[8] = {settings->getLeftTopTextX(),     settings->getLeftTopTextY(),
                                settings->getRightTopTextX(),    settings->getRightTopTextY(),
                                settings->getLeftBottomTextX(),  settings->getLeftBottomTextY(),
                                settings->getRightBottomTextX(), settings->getRightBottomTextY()};
        const QPoint pos = cornerPosition(settings->getWatermarkTextPosType(), area.width,
                                          area.height, textSize, margins);
        LOG_DEBUG() << "watermark text size:" << textSize << "pos:" << pos;

        if (text.isEmpty()) {
            // Nothing to draw: the frames pass through unchanged.
            LOG_INFO() << "watermark text is empty";
            if (!link(wmSrc, 0, wmSink, 0))
                return false;
            return configure(wmGraph);
        }
        AVFilterContext *drawtext = allocFilter(wmGraph, "drawtext", "drawtext");
        if (!drawtext)
            return false;
        // expansion=none: the text is drawn as it stands, "%{...}" included.
        if (!setOpt(drawtext, "fontfile", fontPath) || !setOpt(drawtext, "text", text) ||
            !setOpt(drawtext, "expansion", QStringLiteral("none")) ||
            !setOpt(drawtext, "x", QString::number(pos.x())) ||
            !setOpt(drawtext, "y", QString::number(pos.y())) ||
            !setOpt(drawtext, "fontsize", QString::number(fontSize)) ||
            !setOpt(drawtext, "fontcolor", settings->getTextFontColor()) ||
            !setOpt(drawtext, "shadowy", QStringLiteral("1")) || !initFilter(drawtext))
            return false;
        if (!link(wmSrc, 0, drawtext, 0) || !link(drawtext, 0, wmSink, 0))
            return false;
    } else {
        const QString imagePath = settings->getWatermarkImage();
        if (imagePath.isEmpty()) {
            LOG_ERROR() << "watermark image not set";
            return false;
        }
        // The movie filter below opens the name again: the file is checked
        // first (never waiting on a FIFO), and its size read from it.
        QSize imageSize;
        if (!readWatermarkImage(imagePath, &imageSize)) {
            LOG_ERROR() << "watermark image not a readable regular file:" << imagePath;
            return false;
        }
        if (!imageSize.isValid())
            imageSize = QSize(0, 0);
        const int margins[8] = {settings->getLeftTopImageX(),     settings->getLeftTopImageY(),
                                settings->getRightTopImageX(),    settings->getRightTopImageY(),
                                settings->getLeftBottomImageX(),  settings->getLeftBottomImageY(),
                                settings->getRightBottomImageX(), settings->getRightBottomImageY()};
        const QPoint pos = cornerPosition(settings->getWatermarkImagePosType(), area.width,
                                          area.height, imageSize, margins);
        LOG_DEBUG() << "watermark image size:" << imageSize << "pos:" << pos;

        AVFilterContext *movie = allocFilter(wmGraph, "movie", "wm");
        if (!movie)
            return false;
        // An absolute path behind "file:" is never taken for another protocol.
        const QString url = QStringLiteral("file:") + QFileInfo(imagePath).absoluteFilePath();
        // One still image: its decoder needs no threads of its own.
        if (!setOpt(movie, "filename", url) || !setOpt(movie, "threads", QStringLiteral("1"))
            || !initFilter(movie))
            return false;
        AVFilterContext *overlay = allocFilter(wmGraph, "overlay", "overlay");
        if (!overlay)
            return false;
        if (!setOpt(overlay, "x", QString::number(pos.x())) ||
            !setOpt(overlay, "y", QString::number(pos.y())) || !initFilter(overlay))
            return false;
        if (!link(wmSrc, 0, overlay, 0) || !link(movie, 0, overlay, 1) ||
            !link(overlay, 0, wmSink, 0))
            return false;
    }

    return configure(wmGraph);
}

bool Recorder::cameraInit()
{
    if (!camera.openFromSettings())
        return false;
    // Both the decode stage's input and the file take the camera's size;
    // YUV 4:2:0 needs it even.
    area = RecordArea{0, 0, camera.width(), camera.height()};
    file.width = qMax(2, camera.width() & ~1);
    file.height = qMax(2, camera.height() & ~1);
    // A stream without a rate of its own keeps the session's, when it has one.
    if (camera.streamReportsFrameRate() || file.frameRate <= 0)
        file.frameRate = camera.frameRate();
    decoderCtx = camera.takeDecoder();
    return videoFifoInit();
}
