// The camera of camera-mode recordings, opened through an FFmpeg input device
// (v4l2 on Linux) together with the decoder of its video stream.
//
// The stored camera name is the description Qt Multimedia shows for the
// camera; it is mapped to the device node through QCameraInfo. That mapping is
// the one seam of this class: setSourceResolver() replaces it process-wide, so
// the whole camera path can run on an FFmpeg test source (lavfi) where no
// camera exists.
//
// Threads: open/close and the accessors run on the thread that starts and
// stops the recording; readPacket() is called by the camera reader thread
// alone while the input is open. The orchestrator joins the reader before it
// calls close().
#pragma once

#include <QString>
#include <functional>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;

// What the input device opens: FFmpeg input format name and its URL.
struct CameraSource {
    QString format;  // "v4l2"
    QString url;     // "/dev/video0"
};

class CameraInput
{
public:
    // Fills *source for a stored camera name; false (after logging) when no
    // camera is known at all, which aborts the start.
    using SourceResolver = std::function<bool(const QString &deviceName, CameraSource *source)>;

    // Replaces the QCameraInfo/v4l2 mapping for every later open; an empty
    // function restores it. Call before a recording starts.
    static void setSourceResolver(SourceResolver resolver);
    // The mapping in force (the replacement when one is set).
    static bool resolveSource(const QString &deviceName, CameraSource *source);
    // The mapping of the program: the listed camera whose description is
    // deviceName, opened by its device node through v4l2.
    static bool resolveQtCamera(const QString &deviceName, CameraSource *source);

    CameraInput() = default;
    ~CameraInput();
    CameraInput(const CameraInput &) = delete;
    CameraInput &operator=(const CameraInput &) = delete;

    // Opens the camera named by the settings cameraDeviceName, cameraResolution
    // and cameraFramerate, finds its video stream and opens the stream's
    // decoder. Logs the failed step ("avformat_open_input error", ...) and
    // returns false, leaving nothing open.
    bool openFromSettings();
    // The same with explicit values. videoSize "W*H" (any one separator
    // character); a camera that refuses it is opened at its default size.
    bool open(const CameraSource &source, const QString &videoSize, int frameRate);
    // Closes the input and frees the decoder unless it was taken. Never fails.
    void close();
    bool isOpen() const { return inputCtx != nullptr; }

    // Picture size of the stream.
    int width() const { return pictureWidth; }
    int height() const { return pictureHeight; }
    // Whole frames per second reported by the stream; when it reports none,
    // the rate that was asked for (never 0 after a successful open).
    int frameRate() const { return fps; }
    bool streamReportsFrameRate() const { return fpsFromStream; }

    // The opened decoder of the stream's codec; stays owned by this object.
    AVCodecContext *decoder() const { return decoderCtx; }
    // Hands the decoder over (the caller frees it with avcodec_free_context).
    AVCodecContext *takeDecoder();

    // Time base of the packets' pts/dts (the device's time stamps); 0/1 when closed.
    AVRational packetTimeBase() const;

    // Reads the next packet of the video stream into packet, skipping other
    // streams; blocks until the camera delivers. Returns av_read_frame's code
    // (0 on success). Reader thread only.
    int readPacket(AVPacket *packet);

private:
    bool openInput(const CameraSource &source, const QString &videoSize, int frameRate);
    bool openStream();

    AVFormatContext *inputCtx = nullptr;
    AVCodecContext *decoderCtx = nullptr;
    int streamIndex = -1;
    int pictureWidth = 0;
    int pictureHeight = 0;
    int fps = 0;
    int requestedFps = 0;
    bool fpsFromStream = false;
};
