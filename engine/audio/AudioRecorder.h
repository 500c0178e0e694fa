// The sound-only recording orchestrator: one MP3 or M4A file from the
// microphone, the system sound or both (mixed with amix; in M4A, when the
// setting asks, each source in a track of its own besides). Owns the output
// file, the encoder, the mix graph, the sound sources (SoundCapture: the
// two sample FIFOs and the capture threads) and the mix and encode stage
// (AudioEncodeThread, which gets what it uses in an AudioMixSession).
//
// Threads: Init, stop, setState, resume and pause run on the GUI thread; stop
// blocks until every worker has ended and never fails. The workers poll the
// atomic flags and use the FIFOs (which lock themselves); the encoder, the
// output file and the graph are used only by the encode thread between
// Init and stop. progress() and outputFailed() are emitted from the encode
// thread.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/audio/MixGraph.h"
#include "engine/audio/SoundCapture.h"
#include "engine/audio/SourceTracks.h"
#include "engine/output/OutputFile.h"
#include "engine/video/OwnedThread.h"
#include "engine/video/RecordTypes.h"
#include "engine/video/SessionClock.h"

struct AVCodecContext;
struct AVStream;

class AudioEncodeThread;

class AudioRecorder : public QObject
{
    Q_OBJECT
public:
    static AudioRecorder *instance();

    // Sets up the recording; true when every step succeeded and every worker
    // runs (idle until resume()). On failure everything created is released
    // and no file is left behind, so the recorder stays idle and the next Init works.
    bool Init(RecordFile file);
    bool outputInit(const QString &fileName);
    bool audioInit();
    bool mixFilterInit();
    // Adds the source tracks when wanted, opens the file and writes its header.
    bool openOutput();

    void setState(int value) { stateValue = value; }
    int state() const { return stateValue; }
    void resume();
    void pause();
    // Stops the workers, finishes and closes the file, frees everything.
    // True when the recording's file is a playable recording.
    bool stop();
    // As stop(), but the file is finished by FileFinisher in the background
    // (its finished() tells the outcome). False when there was no file.
    bool stopAndFinishLater();
    // errno of the first failed write of the current or last recording, 0 when none.
    int outputError() const { return output->errorCode() != 0 ? output->errorCode() : lastOutputError; }
    RecordFile recordFile() const { return file; }

    // The bit rate the encoder accepts nearest to the requested one (MP3 has a
    // fixed table per sample rate; AAC takes any).
    static int nearestMp3BitRate(int sampleRate, int bitRate);

signals:
    void progress(int64_t curTime);
    // A write failed (errno, ENOSPC for a full disk): the encoder has stopped
    // and the recording should be stopped.
    void outputFailed(int errorCode);

private:
    explicit AudioRecorder(QObject *parent = nullptr);
    ~AudioRecorder() override;

    void chooseSources();
    void stopWorkers();
    // Stops the session and hands its file over (null when there was none).
    std::unique_ptr<OutputFile> stopSession();
    void releaseAll();

    std::atomic<bool> running { false };
    std::atomic<bool> stopping { false };
    SessionClock clock;
    std::atomic<int> stateValue { RecordStateIdle };

    RecordFile file;

    SoundCapture sound;
    OwnedThread<AudioEncodeThread> encodeThread;

    // Replaced by a new one at each stop: the last one may still be finishing.
    std::unique_ptr<OutputFile> output { new OutputFile };
    int lastOutputError = 0;
    AVCodecContext *encCtx = nullptr;
    AVStream *audioSt = nullptr;
    MixGraph mix;
    SourceTracks tracks;

    const int audioChannels = 2;
    int sampleRateValue = 44100;
    int bitRateValue = 128000;
    int codecId = 0;
    int encodeSamplesValue = 1152;
};
