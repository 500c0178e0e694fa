/*
 * Opens a camera through an FFmpeg input format and prepares the decoder of its first video
 * stream. A stored camera name is first turned into a format and URL by resolveSource(), which
 * uses the process-wide replacement when one is set and the Qt camera listing otherwise. open()
 * then tries the input with the stored size and, if that is refused, without it. It reads the
 * stream info, settles the frame rate and opens the decoder. Every failed step ends in close(), so
 * callers see either a fully open input or nothing, and readPacket() hands back only packets of
 * the chosen stream.
 */
#include "engine/video/CameraInput.h"

#include <QCameraInfo>
#include <mutex>

#include "app/ProjectSettings.h"
#include "engine/video/FilterLibrary.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

// Guards every read and write of the resolver slot, so a replacement and a lookup never touch the
// same std::function at once.
std::mutex resolverLock;
// A function-local static is built on first use, so the slot exists before any caller reaches it,
// whatever the order of static initialisation.
CameraInput::SourceResolver &resolverSlot()
{
    static CameraInput::SourceResolver resolver;
    return resolver;
}

// "1280*720" (or "1280x720"): FFmpeg's video_size wants "WxH".
QString toVideoSize(const QString &stored)
{
    const QString text = stored.trimmed();
    // The first non-digit from index 1 on is taken as the separator: the digits before it are the
    // width and the rest is the height. For "1280*720", i=4 finds '*', giving w=1280, h=720 and
    // "1280x720". Text with no separator or a non-numeric part, such as "abc" or "1280*", returns
    // an empty string, and openInput() then sets no video_size.
    for (int i = 1; i + 1 < text.size(); ++i) {
        if (!text.at(i).isDigit()) {
            bool okW = false, okH = false;
            const int w = text.left(i).toInt(&okW);
            const int h = text.mid(i + 1).toInt(&okH);
            if (okW && okH && w > 0 && h > 0)
                return QStringLiteral("%1x%2").arg(w).arg(h);
            break;
        }
    }
    return QString();
}

}  // namespace

void CameraInput::setSourceResolver(SourceResolver resolver)
{
    std::lock_guard<std::mutex> lock(resolverLock);
    resolverSlot() = std::move(resolver);
}

bool CameraInput::resolveSource(const QString &deviceName, CameraSource *source)
{
    SourceResolver resolver;
    {
        std::lock_guard<std::mutex> lock(resolverLock);
        // The function is copied under the lock and called outside it, so a slow resolver never
        // holds the lock and a later replacement cannot destroy the one in use.
        resolver = resolverSlot();
    }
    return resolver ? resolver(deviceName, source) : resolveQtCamera(deviceName, source);
}

bool CameraInput::resolveQtCamera(const QString &deviceName, CameraSource *source)
{
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    if (cameras.isEmpty()) {
        LOG_DEBUG() << "cameraList empty";
        return false;
    }
    // The format is set before the search, so the unlisted-name fallback below also goes through
    // v4l2.
    source->format = QStringLiteral("v4l2");
    source->url.clear();
    for (const QCameraInfo &camera : cameras) {
        if (camera.description() == deviceName) {
            source->url = camera.deviceName();
            return true;
        }
    }
    // An unknown name opens nothing: the input fails on it as on any
    // missing device, and the user is told through the failed start.
    LOG_DEBUG() << "camera not listed:" << deviceName;
    source->url = deviceName;
    return true;
}

CameraInput::~CameraInput()
{
    close();
}

bool CameraInput::openFromSettings()
{
    CameraSource source;
    ProjectSettings *settings = ProjectSettings::instance();
    const QString deviceName = settings->getCameraDeviceName();
    if (!resolveSource(deviceName, &source))
        return false;
    return open(source, settings->getCameraResolution(), settings->getCameraFramerate());
}

bool CameraInput::open(const CameraSource &source, const QString &videoSize, int frameRate)
{
    // Closing first lets open() be called on an already open object without leaking the previous
    // input and decoder.
    close();
    // The v4l2 input is libavdevice's, loaded on the first camera opened.
    if (!filterlib::loadDevices())
        return false;
    // A rate of 0 or below falls back to 10; openStream() also uses this value as fps when the
    // stream reports no rate.
    requestedFps = frameRate > 0 ? frameRate : 10;
    // Either step may fail after something was allocated (an open input, a half-set-up decoder);
    // close() releases whatever got that far.
    if (!openInput(source, videoSize, requestedFps) || !openStream()) {
        close();
        return false;
    }
    LOG_DEBUG() << "camera init sucess";
    return true;
}

bool CameraInput::openInput(const CameraSource &source, const QString &videoSize, int frameRate)
{
    const AVInputFormat *format = av_find_input_format(source.format.toUtf8().constData());
    if (!format) {
        LOG_DEBUG() << "av_find_input_format error" << source.format;
        return false;
    }
    const QString size = toVideoSize(videoSize);
    LOG_DEBUG() << "videoSize:" << videoSize;
    LOG_DEBUG() << "framerate:" << frameRate;
    LOG_DEBUG() << "deviceName:" << source.url;

    // A camera that does not offer the stored size (the default "600*480" is
    // rare) is opened at the size it offers by itself rather than not at all.
    const bool sizes[] = {true, false};
    int ret = 0;
    // There are at most two attempts: first with video_size, then with none. The second is skipped
    // when there was no valid size, since it would only repeat the first.
    for (bool withSize : sizes) {
        if (!withSize && size.isEmpty())
            break;
        AVDictionary *options = nullptr;
        if (withSize && !size.isEmpty())
            av_dict_set(&options, "video_size", size.toUtf8().constData(), 0);
        av_dict_set(&options, "framerate", QByteArray::number(frameRate).constData(), 0);
        av_dict_set(&options, "fflags", "nobuffer", 0);
        // A fresh context is needed for each attempt, because a failed avformat_open_input has
        // already freed the previous one.
        inputCtx = avformat_alloc_context();
        if (!inputCtx) {
            av_dict_free(&options);
            LOG_DEBUG() << "avformat_alloc_context error";
            return false;
        }
        // avformat_open_input frees the context when it fails.
        ret = avformat_open_input(&inputCtx, source.url.toUtf8().constData(), format, &options);
        av_dict_free(&options);
        if (ret == 0)
            return true;
        // Kept null after a failure, so a last failed attempt returns false with no context for
        // close() to touch.
        inputCtx = nullptr;
        if (withSize && !size.isEmpty())
            LOG_DEBUG() << "camera refused video_size" << size << ",ret=" << ret
                        << ", trying its default size";
    }
    // ret holds the code of the last attempt made.
    LOG_DEBUG() << "avformat_open_input error,ret=" << ret;
    return false;
}

bool CameraInput::openStream()
{
    int ret = avformat_find_stream_info(inputCtx, nullptr);
    if (ret < 0) {
        LOG_DEBUG() << "avformat_find_stream_info error,ret=" << ret;
        return false;
    }
    streamIndex = -1;
    // The first video stream wins; packets of any other stream stay in the input and readPacket()
    // drops them.
    for (unsigned i = 0; i < inputCtx->nb_streams; ++i) {
        if (inputCtx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            streamIndex = int(i);
            break;
        }
    }
    if (streamIndex < 0) {
        LOG_DEBUG() << "not find a video stream";
        return false;
    }
    AVStream *stream = inputCtx->streams[streamIndex];
    pictureWidth = stream->codecpar->width;
    pictureHeight = stream->codecpar->height;
    LOG_DEBUG() << "camera width" << pictureWidth;
    LOG_DEBUG() << "camera height" << pictureHeight;
    // A stream of unknown size fails the open rather than reporting 0x0 through width() and
    // height().
    if (pictureWidth <= 0 || pictureHeight <= 0) {
        LOG_DEBUG() << "camera picture size unknown";
        return false;
    }

    // Devices fill the average rate; some (and lavfi) only the base rate.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    // The division is an integer one. 30000/1001 gives fps 29 with fpsFromStream true, while 1/2
    // gives 0 and counts as no rate, so requestedFps is used.
    fpsFromStream = rate.num > 0 && rate.den > 0 && rate.num / rate.den > 0;
    if (fpsFromStream) {
        fps = rate.num / rate.den;
        LOG_DEBUG() << "camera fps" << fps;
    } else {
        // A rate of 0 would leave the encoder without a time base.
        fps = requestedFps;
        LOG_DEBUG() << "camera reports no fps, using" << fps;
    }

    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        LOG_DEBUG() << "not found video decoder";
        return false;
    }
    // If the allocation or the parameter copy fails, decoderCtx may already hold a context; the
    // close() in open() frees it.
    decoderCtx = avcodec_alloc_context3(codec);
    if (!decoderCtx || avcodec_parameters_to_context(decoderCtx, stream->codecpar) < 0) {
        LOG_DEBUG() << "not open video decoder";
        return false;
    }
    // The decoder works on the stream's own time base, so packets from readPacket() can be sent to
    // it with their stamps as read.
    decoderCtx->time_base = stream->time_base;
    decoderCtx->framerate = AVRational{fps, 1};
    ret = avcodec_open2(decoderCtx, codec, nullptr);
    if (ret < 0) {
        LOG_DEBUG() << "not open video decoder,ret=" << ret;
        return false;
    }
    return true;
}

void CameraInput::close()
{
    // avcodec_free_context accepts a null context, so a decoder already handed out by
    // takeDecoder() is simply skipped.
    avcodec_free_context(&decoderCtx);
    if (inputCtx)
        avformat_close_input(&inputCtx);
    // Resetting the derived fields makes the accessors read 0 after a close or a failed open, as
    // before any open.
    streamIndex = -1;
    pictureWidth = pictureHeight = 0;
    fps = 0;
    fpsFromStream = false;
}

AVCodecContext *CameraInput::takeDecoder()
{
    // After this, close() no longer frees the decoder; the caller owns it.
    AVCodecContext *taken = decoderCtx;
    decoderCtx = nullptr;
    return taken;
}

AVRational CameraInput::packetTimeBase() const
{
    // A 0/1 base signals "closed"; the camera reader checks num > 0 before rescaling device stamps
    // with it.
    if (!inputCtx || streamIndex < 0)
        return AVRational{0, 1};
    return inputCtx->streams[streamIndex]->time_base;
}

int CameraInput::readPacket(AVPacket *packet)
{
    // Without an open input, an FFmpeg error code is returned instead of reading.
    if (!inputCtx)
        return AVERROR(EINVAL);
    // Loops until a packet of the chosen stream arrives or the read fails. Packets of other
    // streams are unreferenced, so the caller's packet is empty before the next read.
    while (true) {
        const int ret = av_read_frame(inputCtx, packet);
        if (ret < 0 || packet->stream_index == streamIndex)
            return ret;
        av_packet_unref(packet);
    }
}
