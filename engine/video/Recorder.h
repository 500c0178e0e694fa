// The video recording orchestrator: sets up one recording (grabber, decode and
// watermark stage, video encoder (VideoEncoder.h) + AAC output, the sound
// sources (SoundCapture) and the mix graph), owns the worker threads and the
// buffers between them, and tears everything down at stop. One process-wide
// instance, reused for every recording.
//
// Threads: Init, stop, setState, resume and pause run on the GUI thread; stop
// blocks until every worker has ended (and stop() until the file is finished;
// stopAndFinishLater() leaves that to FileFinisher). Each worker gets what it
// uses in a session struct of its own, filled here (VideoCaptureSession,
// CameraCaptureSession, VideoDecodeSession, VideoEncodeSession), and never
// sees this class: the running and stop flags are atomic; the FIFOs and the
// packet queue lock themselves. progress() and outputFailed() are emitted
// from the encoder thread (queued to GUI receivers).
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/audio/AudioSampleFifo.h"
#include "engine/audio/MixGraph.h"
#include "engine/audio/SoundCapture.h"
#include "engine/audio/SoundSources.h"
#include "engine/audio/SourceTracks.h"
#include "engine/video/CameraInput.h"
#include "engine/output/OutputFile.h"
#include "engine/output/ReplayBuffer.h"
#include "engine/output/ReplaySave.h"
#include "engine/video/OwnedThread.h"
#include "engine/video/RecordTypes.h"
#include "engine/video/SessionClock.h"
#include "engine/video/VideoFrameFifo.h"

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVStream;

class BaseCapture;
class CameraCaptureThread;
class PacketQueue;
class VideoCaptureThread;
class VideoDecodeThread;
class VideoEncoder;
class VideoEncodeThread;
struct VideoDecodeSession;
struct VideoEncodeSession;

class Recorder : public QObject
{
    Q_OBJECT
public:
    static Recorder *instance();

    // Sets up a recording; true when every step succeeded and every worker runs
    // (idle until resume()). On failure everything created so far is released,
    // so the caller stays idle and the next Init works.
    bool Init(RecordFile file, RecordArea area);
    // Stops the workers in pipeline order, drains the encoders, finishes the
    // file and frees everything. Always completes; afterwards state() is 0.
    // True when the recording's file is a playable recording.
    bool stop();
    // As stop(), but the file is finished by FileFinisher in the background
    // (its finished() tells the outcome). False when there was no file.
    bool stopAndFinishLater();
    // Why the last Init failed, one short line for the person starting it
    // (the log has the details); empty after a successful Init.
    QString initFailure() const { return failCause; }
    // The next Init records without the watermark whatever the settings say
    // (its image has gone and the user chose to go on without it).
    void setWatermarkOffForNextInit(bool off) { watermarkOffOnce = off; }
    // errno of the first failed write of the current or last recording, 0 when none.
    int outputError() const { return output->errorCode() != 0 ? output->errorCode() : lastOutputError; }

    void setState(int value);
    int state() const;
    void resume();
    void pause();
    RecordFile recordFile() const;
    RecordArea recordArea() const;

    // The sound sources the current recording takes: those asked for whose
    // devices opened (Neither when idle).
    SoundSources audioMode() const { return sound.recorded(); }
    // The FIFOs the sound sources fill; a caller that feeds the sound itself
    // (setExternalAudioFeed) writes into them, in the format of
    // AudioSampleFifo's constants.
    AudioSampleFifo *micophoneAudioFifo() { return sound.microphoneFifo(); }
    AudioSampleFifo *systemSoundAudioFifo() { return sound.systemSoundFifo(); }

    // Font file for the text watermark: microsoftYaHei.ttf in the program's
    // folder when present, else the system's CJK font (WatermarkFont.h).
    static QString watermarkFontPath();

    // Headless drivers and tests: when true, no capture thread is created and
    // the audio mode follows the requested sources alone (microphone/speaker
    // settings), so the caller fills the FIFOs itself. Takes effect at Init.
    void setExternalAudioFeed(bool external) { externalAudioFeed = external; }
    // Bytes the packet queue and the video FIFO together may hold (the
    // grabber's buffers follow the queue); 0: the defaults, 256 MiB in all.
    // Lets a test overload a small recording. Takes effect at Init.
    void setInFlightLimit(int64_t bytes) { inFlightLimit = bytes; }
    // Tests: screen grabbers are made by `make` instead of the platform's
    // (an empty function: the platform's again). Takes effect at Init.
    void setCaptureFactory(std::function<BaseCapture *()> make) { captureFactory = std::move(make); }
    // Frames the pacing thread produced in the current recording (0 when none).
    int64_t producedFrames() const;

    // ---- instant replay (a session Init with RecordFile::replaySeconds > 0) ----
    bool isReplaying() const { return replayBuffer != nullptr; }
    // Writes the last `seconds` (all that is held for 0 or less) to `path`
    // as an MP4 on a thread of the global pool; replaySaved() tells the
    // outcome. The packets are taken under the buffer's short lock, so the
    // recording goes on undisturbed. False when no replay runs or it holds
    // nothing yet.
    bool saveReplay(double seconds, const QString &path);
    // A recording made while the replay runs, from the same grab and encoder:
    // `file` (MP4) gets the replay's packets from the next key frame on.
    // False when no replay runs, one such recording runs already, or the
    // file cannot be made. GUI thread.
    bool startRecordingInReplay(const RecordFile &file);
    // Ends it and hands the file to FileFinisher (finished() reports it);
    // false when none ran or it ended before its first key frame (the file
    // is then removed).
    bool stopRecordingInReplay();
    bool isRecordingInReplay() const;
    // Saves still being written.
    int replaySavesRunning() const { return savesRunning.load(); }
    // What the buffer holds now (0 when no replay runs).
    int64_t replayBytes() const;
    double replaySeconds() const;
    // Set while recording, clear while paused (what the sound feeders follow).
    const std::atomic<bool> *runningFlag() const { return &running; }

    // ---- set-up steps, each logged "<step> error" by Init on failure ----
    bool cameraInit();
    bool videoInit();
    // The video FIFO for the session's output size and frame rate.
    bool videoFifoInit();
    bool videoFilterInit();
    bool outputInit(const QString &filePath);
    bool audioInit();
    bool mixFilterInit();

signals:
    void progress(int64_t curTime);
    // A write failed (errno, ENOSPC for a full disk): the encoder has stopped
    // and the recording should be stopped.
    void outputFailed(int errorCode);
    // A save of the replay ended (emitted from the saving thread): the file
    // and whether it plays; seconds is the length it holds.
    void replaySaved(const QString &path, bool ok, double seconds);

private:
    explicit Recorder(QObject *parent = nullptr);
    ~Recorder() override;

    bool initSteps();
    void stopWorkers();
    // Stops the session's workers and hands its file over (null when there
    // was none); endSession() then lets the session's buffers go.
    std::unique_ptr<OutputFile> stopSession();
    void endSession();
    void releaseAll();
    bool openOutput();
    // The replay's byte bound: 1 GiB, or a quarter of the memory when less.
    static int64_t replayByteLimit();
    // Hands a recording made during the replay `replayOutput` to FileFinisher.
    static bool finishReplayRecording(OutputFile &replayOutput);
    // What the decode and the encode stage use, once every step before has succeeded.
    VideoDecodeSession decodeSession();
    VideoEncodeSession encodeSession();

    std::atomic<bool> running { false };
    std::atomic<bool> stopping { false };
    std::atomic<int> stateValue { RecordStateIdle };
    SessionClock clock;

    RecordFile file;
    RecordArea area;
    int watermarkTypeValue = 0;
    bool watermarkOffOnce = false;
    QString failCause;
    bool externalAudioFeed = false;
    int64_t lastProducedFrames = 0;
    int64_t inFlightLimit = 0;
    std::function<BaseCapture *()> captureFactory;
    bool factoryGrabber = false; // grabber made by captureFactory

    std::unique_ptr<BaseCapture> grabber;
    bool windowGrabber = false; // grabber reads one window, not the screen
    CameraInput camera;
    bool cameraMode = false;
    std::unique_ptr<PacketQueue> packets;
    VideoFrameFifo videoFrames;
    SoundCapture sound;

    AVCodecContext *decoderCtx = nullptr;
    AVFilterGraph *wmGraph = nullptr;
    AVFilterContext *wmSrc = nullptr;
    AVFilterContext *wmSink = nullptr;
    // Replaced by a new one at each stop: the last one may still be finishing.
    std::unique_ptr<OutputFile> output { new OutputFile };
    int lastOutputError = 0;
    std::unique_ptr<VideoEncoder> videoEnc;
    AVStream *videoSt = nullptr;
    AVCodecContext *audioEncCtx = nullptr;
    AVStream *audioSt = nullptr;
    MixGraph mix;
    SourceTracks tracks;
    std::shared_ptr<ReplayBuffer> replayBuffer;
    ReplayStreams replayStreams;
    std::atomic<int> savesRunning { 0 };

    // Workers, empty when not running (the sound sources' threads are in sound).
    OwnedThread<VideoCaptureThread> pacingThread;
    OwnedThread<CameraCaptureThread> cameraThread;
    OwnedThread<VideoDecodeThread> decodeThread;
    OwnedThread<VideoEncodeThread> encodeThread;
};
