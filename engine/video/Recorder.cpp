/*
 * Runs one recording session. Init resets the per-session state, and initSteps then opens the
 * source (camera, or a screen or window grabber), video, optional watermark, output file, sound
 * sources, audio encoder and mixer. After that it starts the source, decode and encode threads,
 * which share running, stopping, clock and the packet queue. When a step fails, the workers are
 * stopped, the unfinished file is discarded and everything is released. Stopping joins the workers
 * in pipeline order and detaches the OutputFile. The file is then finished here, handed to
 * FileFinisher, or passed to finishReplayRecording and discarded for an instant replay. releaseAll
 * frees the session's allocations so the next Init starts empty.
 */
#include "engine/video/Recorder.h"

#include "app/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <new>

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "engine/video/BaseCapture.h"
#include "engine/video/CameraCaptureThread.h"
#include "engine/video/CaptureSession.h"
#include "engine/output/FileFinisher.h"
#include "engine/video/FramePacingThread.h"
#include "engine/video/PacketQueue.h"
#include "engine/video/VideoDecodeThread.h"
#include "engine/video/VideoEncodeThread.h"
#include "engine/video/VideoEncoder.h"
#include "engine/video/WatermarkFont.h"
#include "engine/video/FilterLibrary.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The grab pool's defaults are the packet queue's, which holds its frames.
static_assert(CaptureRequest::kDefaultPoolByteLimit == PacketQueue::kDefaultByteLimit, "grab pool bytes");
// These asserts tie the grab pool's default bounds to the packet queue's, so the two limits cannot
// drift apart.
static_assert(CaptureRequest::kDefaultPoolMinFrames == PacketQueue::kMinFrames, "grab pool frames");

// The function-local static is created once, on the first call; C++ makes that initialisation
// thread-safe.
Recorder *Recorder::instance()
{
    // Never deleted: workers may still reference it while the process exits.
    static Recorder *const recorder = new Recorder(nullptr);
    return recorder;
}

// The grabber starts as a screen capture; initSteps replaces it only when the mode or a capture
// factory calls for another kind.
Recorder::Recorder(QObject *parent)
    : QObject(parent)
    , packets(new PacketQueue())
{
    registerRecordMetaTypes();
    grabber.reset(createScreenCapture());
    LOG_INFO() << "use" << screenCaptureName() << "capture";
}

Recorder::~Recorder()
{
    stop();
}

QString Recorder::watermarkFontPath()
{
    return watermarkFontFile(QCoreApplication::applicationDirPath());
}

void Recorder::setState(int value)
{
    stateValue.store(value);
}

int Recorder::state() const
{
    return stateValue.load();
}

void Recorder::resume()
{
    // The clock runs before any worker sees the flag, so nothing is stamped
    // on a clock that still stands.
    clock.resume();
    running.store(true, std::memory_order_release);
    stateValue.store(RecordStateRecording);
}

// The mirror of resume(): workers see the flag drop before the clock stops.
void Recorder::pause()
{
    running.store(false, std::memory_order_release);
    clock.pause();
    stateValue.store(RecordStatePaused);
}

RecordFile Recorder::recordFile() const
{
    return file;
}

RecordArea Recorder::recordArea() const
{
    return area;
}

// Set by stopWorkers from the source thread before that thread is deleted; it reads 0 from Init
// until the next stop.
int64_t Recorder::producedFrames() const
{
    return lastProducedFrames;
}

bool Recorder::Init(RecordFile recordFile, RecordArea recordArea)
{
    // A session left running (no stop() after the last Init) is finished first,
    // so its threads and file never outlive the new one.
    if (pacingThread || cameraThread || decodeThread || encodeThread || output->context())
        stop();

    file = recordFile;
    area = recordArea;
    stateValue.store(RecordStateIdle);
    stopping.store(false, std::memory_order_release);
    lastOutputError = 0;
    clock.reset();
    lastProducedFrames = 0;
    // watermarkOffOnce turns the watermark off for this one session only, then clears itself.
    watermarkTypeValue = watermarkOffOnce ? 0 : ProjectSettings::instance()->getWatermarkType();
    watermarkOffOnce = false;
    failCause.clear();

    if (initSteps()) {
        LOG_DEBUG() << "Init success";
        return true;
    }
    // Some failing steps, such as thread creation, set no cause, so a generic one is used.
    if (failCause.isEmpty())
        failCause = QStringLiteral("录制线程无法启动");
    // Undo the steps that succeeded so the panel stays idle and the next Init
    // starts from nothing; a file we created but never finished is removed.
    stopWorkers();
    output->discard();
    releaseAll();
    // stopWorkers left stopping set to true; both flags are reset so the next Init begins from
    // neutral.
    running.store(false);
    stopping.store(false);
    stateValue.store(RecordStateIdle);
    return false;
}

bool Recorder::initSteps()
{
    ProjectSettings *settings = ProjectSettings::instance();
    const int mode = RecordModeHolder::get();

    cameraMode = mode == RecordModeCamera;
    if (cameraMode) {
        if (!cameraInit()) {
            LOG_ERROR() << "cameraInit error";
            failCause = QStringLiteral("摄像头无法打开，可能正被其他程序占用");
            return false;
        }
    } else {
        if (file.frameRate <= 0 || area.width <= 0 || area.height <= 0) {
            LOG_ERROR() << "invalid recording,frameRate=" << file.frameRate << "area=" << area.width << "x"
                        << area.height;
            LOG_ERROR() << "videoInit error";
            failCause = QStringLiteral("录制区域无效");
            return false;
        }
        // YUV 4:2:0 needs even sizes; an odd request loses its last row or column.
        if (file.width <= 0 || file.height <= 0) {
            file.width = area.width;
            file.height = area.height;
        }
        // Masking clears the low bit and qMax keeps at least 2. Example: 1921x1081 becomes
        // 1920x1080, and a width of 1 becomes 2.
        const int evenWidth = qMax(2, file.width & ~1);
        const int evenHeight = qMax(2, file.height & ~1);
        if (evenWidth != file.width || evenHeight != file.height) {
            LOG_DEBUG() << "output size made even:" << file.width << "x" << file.height << "->" << evenWidth
                        << "x" << evenHeight;
            file.width = evenWidth;
            file.height = evenHeight;
        }

        RecordMouseEffect effect;
        effect.isDrawCursor = settings->getIsDrawCursor();
        effect.isMouseEffect = settings->getIsMouseEffect();
        effect.isMouseHighlight = settings->getIsMouseHighlight();
        effect.mouseLeftButtonColor = settings->getMouseLeftButtonColor();
        effect.mouseRightButtonColor = settings->getMouseRightButtonColor();
        effect.mouseHotspotSize = settings->getMouseHotspotSize();
        effect.mouseHotspotColor = settings->getMouseHotspotColor();
        effect.frameRate = file.frameRate;
        // A window recording reads the window's own picture instead of the screen.
        const bool windowMode = mode == RecordModeWindow;
        // A factory grabber is rebuilt for every non-window session. Otherwise the grabber is
        // recreated only when the kind changes or a factory grabber is in place, so back-to-back
        // sessions of the same kind reuse it.
        if (captureFactory && !windowMode) {
            grabber.reset(captureFactory());
            windowGrabber = false;
            factoryGrabber = true;
        } else if (windowMode != windowGrabber || factoryGrabber) {
            grabber.reset(windowMode ? createWindowCapture() : createScreenCapture());
            windowGrabber = windowMode;
            factoryGrabber = false;
        }
        CaptureRequest request;
        request.x = area.x;
        request.y = area.y;
        request.width = area.width;
        request.height = area.height;
        request.followMouse = mode == RecordModeMouseFollow;
        request.windowId = windowMode ? RecordWindow::id() : 0;
        request.effect = effect;
        // The grabber's buffers are bounded like the packet queue that holds
        // its frames (set below).
        request.poolByteLimit = inFlightLimit > 0 ? inFlightLimit * 5 / 8 : PacketQueue::kDefaultByteLimit;
        request.poolMinFrames = PacketQueue::kMinFrames;
        // From the frame pacing thread: RecordWindow hands it to the GUI queued.
        request.onSourceLost = [] { RecordWindow::instance()->reportLost(); };
        if (!grabber || !grabber->init(request)) {
            LOG_ERROR() << "gdi init error";
            failCause = QStringLiteral("无法读取屏幕画面");
            return false;
        }
        if (!videoInit()) {
            LOG_ERROR() << "videoInit error";
            failCause = QStringLiteral("视频处理无法初始化");
            return false;
        }
    }
    if (watermarkTypeValue != 0 && !videoFilterInit()) {
        LOG_ERROR() << "videoFilterInit error";
        failCause = QStringLiteral("水印无法添加");
        return false;
    }
    SafeFile::makePath(file.dirPath);
    if (!outputInit(file.filePath)) {
        LOG_ERROR() << "outputInit error";
        failCause = QStringLiteral("视频编码器无法打开");
        return false;
    }
    // The sources are opened before the file: whether both run decides the
    // file's sound tracks.
    SoundCapture::Setup soundSetup;
    soundSetup.running = &running;
    soundSetup.stopping = &stopping;
    soundSetup.clock = &clock;
    soundSetup.external = externalAudioFeed;
    sound.open(soundSetup);
    sound.start();

    // A non-null audioSt means the stream was added and the failure came when the file was opened.
    if (!audioInit()) {
        LOG_ERROR() << "audioInit error";
        // The audio stream is added just before the file is opened.
        failCause
            = audioSt ? QStringLiteral("无法在保存目录中创建文件") : QStringLiteral("音频编码器无法打开");
        return false;
    }
    // A mixing graph is needed only when microphone and system sound are both recorded.
    if (sound.recorded() == SoundSources::Both && !mixFilterInit()) {
        LOG_ERROR() << "mixFilterInit error";
        failCause = QStringLiteral("声音混合无法初始化");
        return false;
    }
    LOG_INFO() << "Audio Mode:" << soundSourcesName(sound.recorded());

    // The queue is emptied and its drop count zeroed, so both are per session.
    packets->clear();
    packets->resetDropped();
    const int64_t rawFrameBytes = int64_t(area.width) * area.height * 4;
    // Without a budget, the limit rises to hold eight raw frames. Example: 3840x2160x4 =
    // 33,177,600 bytes a frame, times 8 is 265,420,800, which is above 160 MiB (167,772,160), so
    // the larger figure is used.
    packets->setByteLimit(inFlightLimit > 0
            ? inFlightLimit * 5 / 8
            : qMax(PacketQueue::kDefaultByteLimit, PacketQueue::kMinFrames * rawFrameBytes));
    if (cameraMode) {
        CameraCaptureSession session;
        session.camera = &camera;
        session.queue = packets.get();
        session.running = &running;
        session.stopping = &stopping;
        session.clock = &clock;
        // No failCause is set here, so Init reports its generic cause.
        if (!cameraThread.create(session)) {
            LOG_ERROR() << "cameraCaptureThread error";
            return false;
        }
        cameraThread->start();
    } else {
        VideoCaptureSession session;
        session.capture = grabber.get();
        session.queue = packets.get();
        session.frameRate = file.frameRate;
        session.running = &running;
        session.stopping = &stopping;
        session.clock = &clock;
        if (!pacingThread.create(session)) {
            LOG_ERROR() << "videoCaptureThread error";
            return false;
        }
        pacingThread->start();
    }

    // Decode and encode start after the source thread. Their sessions point at members they do not
    // own, so stopWorkers joins them before releaseAll frees those members.
    if (!decodeThread.create(decodeSession())) {
        LOG_ERROR() << "videoDecodeThread error";
        return false;
    }
    decodeThread->start();
    if (!encodeThread.create(encodeSession())) {
        LOG_ERROR() << "videoEncodeThread error";
        return false;
    }
    encodeThread->start();
    return true;
}

VideoDecodeSession Recorder::decodeSession()
{
    VideoDecodeSession session;
    session.queue = packets.get();
    session.fifo = &videoFrames;
    session.decoder = decoderCtx;
    session.watermarkSource = wmSrc;
    session.watermarkSink = wmSink;
    session.watermarkType = watermarkTypeValue;
    session.captureWidth = area.width;
    session.captureHeight = area.height;
    session.running = &running;
    return session;
}

VideoEncodeSession Recorder::encodeSession()
{
    VideoEncodeSession session;
    session.fifo = &videoFrames;
    session.queue = packets.get();
    session.videoEncoder = videoEnc.get();
    session.videoStream = videoSt;
    session.audioEncoder = audioEncCtx;
    session.audioStream = audioSt;
    session.output = output.get();
    session.frameRate = file.frameRate;
    session.running = &running;
    session.sources = sound.recorded();
    session.microphone = sound.microphoneFifo();
    session.systemSound = sound.systemSoundFifo();
    session.mix = &mix;
    session.tracks = &tracks;
    // Emitted from the encoder thread, queued to GUI receivers.
    session.progress = [this](int64_t seconds) { emit progress(seconds); };
    session.outputFailed = [this](int errorCode) { emit outputFailed(errorCode); };
    return session;
}

void Recorder::stopWorkers()
{
    // Workers see running drop first, then stopping, which tells the sources to end rather than
    // pause.
    running.store(false, std::memory_order_release);
    stopping.store(true, std::memory_order_release);

    // Pipeline order: sources first, so the encoder drains everything they produced.
    QElapsedTimer clock;
    clock.start();
    sound.stop();
    const qint64 soundMs = clock.restart();
    if (pacingThread) {
        pacingThread.stop();
        // The count is read between stop() and reset(), because reset() deletes the thread object.
        lastProducedFrames = pacingThread->producedFrames();
        pacingThread.reset();
    }
    if (cameraThread) {
        cameraThread.stop();
        lastProducedFrames = cameraThread->queuedPackets();
        cameraThread.reset();
    }
    const qint64 sourceMs = clock.restart();
    // Decode is joined before encode, so the encoder is last and drains everything the decoder
    // passed on.
    decodeThread.reset();
    const qint64 decodeMs = clock.restart();
    encodeThread.reset();
    LOG_DEBUG() << "video and encoder threads exit,ms: sound" << soundMs << "video source" << sourceMs
                << "decode" << decodeMs << "encode" << clock.elapsed();
}

std::unique_ptr<OutputFile> Recorder::stopSession()
{
    stopWorkers();
    // The error code is read before output is replaced, since the fresh OutputFile starts with
    // none.
    lastOutputError = output->errorCode();
    std::unique_ptr<OutputFile> done;
    if (output->context()) {
        done = std::move(output);
        // The Recorder always keeps an OutputFile, as Init calls output->context()
        // unconditionally. When no file was created, the result is null.
        output.reset(new OutputFile);
    }
    return done;
}

void Recorder::endSession()
{
    releaseAll();
    stateValue.store(RecordStateIdle);
}

bool Recorder::stop()
{
    std::unique_ptr<OutputFile> done = stopSession();
    // An instant replay returns true here whether or not finishReplayRecording succeeded.
    if (done && done->isReplay()) {
        endSession();
        finishReplayRecording(*done);
        done->discard();
        return true;
    }
    // The file first: letting the session's buffers go does not hold it up.
    QElapsedTimer clock;
    clock.start();
    // False when no file was created or the finished file does not play.
    const bool finished = done && done->finish();
    LOG_DEBUG() << "exit,finished=" << finished << "ms=" << clock.elapsed();
    endSession();
    return finished;
}

bool Recorder::stopAndFinishLater()
{
    std::unique_ptr<OutputFile> done = stopSession();
    LOG_DEBUG() << "exit,file handed over=" << bool(done);
    if (done && done->isReplay()) {
        endSession();
        finishReplayRecording(*done);
        done->discard();
        return true;
    }
    // The return value says only that a file was handed over, not that it later finishes.
    const bool handed = bool(done);
    // Finished on a thread of its own while the session's buffers are let go here.
    if (done)
        FileFinisher::instance()->finishLater(std::move(done));
    endSession();
    return handed;
}

void Recorder::releaseAll()
{
    videoSt = nullptr;
    audioSt = nullptr;
    videoEnc.reset();
    avcodec_free_context(&decoderCtx);
    avcodec_free_context(&audioEncCtx);

    videoFrames.release();
    sound.release();

    mix.release();
    // Filter contexts belong to their graph.
    wmSrc = wmSink = nullptr;
    filterlib::avfilter_graph_free(&wmGraph);

    packets->clear();
    // cameraMode is still the session's value here, which decides whether the camera or the
    // grabber gets released; it is cleared only afterwards.
    if (cameraMode)
        camera.close();
    else if (grabber)
        grabber->release();
    cameraMode = false;
    tracks.release();
    if (replayBuffer)
        LOG_INFO() << "instant replay ended,held bytes=" << replayBuffer->bytes();
    // Dropping the replay buffer lets go of everything held in memory for instant replay.
    replayBuffer.reset();
    replayStreams.clear();
}
