// The mix and encode stage of sound-only recordings: takes one codec frame
// at a time from the FIFOs (mixing them when both sources run, and also
// encoding each source into its own track when the recording keeps them
// apart), encodes it and writes the packets; reports the progress once per
// new whole second. With no source it only sleeps. At stop it encodes the
// whole frames still buffered and drains the encoders, so the file ends with
// what was captured.
//
// Threads: constructed and deleted by the orchestrator (GUI thread), which
// calls requestStop() after the capture threads have ended, and then waits.
// run() is the only reader of the FIFOs and the only user of the encoder, the
// mix graph and the output file while it runs; progress and outputFailed are
// called from it.
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/audio/SoundSources.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
class AudioSampleFifo;
class MixGraph;
class OutputFile;
class SourceTracks;

// What the stage needs from the orchestrator, passed by value to its
// constructor so the thread does not depend on the orchestrator's class.
// Every pointer must stay valid until the thread has ended (the orchestrator
// joins the thread before it frees any of them).
struct AudioMixSession
{
    // The sources that run: both are mixed, one is encoded as it comes, none
    // gives nothing (the thread only writes a frame of silence at the end).
    SoundSources sources = SoundSources::Neither;
    AudioSampleFifo *microphone = nullptr;  // filled by the microphone's capture thread
    AudioSampleFifo *systemSound = nullptr; // filled by the system sound's capture thread
    MixGraph *mix = nullptr;                // set up when both sources run
    SourceTracks *tracks = nullptr;         // each source in a track of its own, when on
    AVCodecContext *encoder = nullptr;      // opened MP3 or AAC encoder of the file's track
    AVStream *stream = nullptr;             // that track's stream
    OutputFile *output = nullptr;           // opened file (header written)
    int frameSamples = 0;                   // samples per codec frame
    int sampleRate = 0;                     // of the encoder and the FIFOs
    // Each new whole second of sound written (seconds).
    std::function<void(int64_t)> progress;
    // The first failed write (errno): the stage has stopped writing.
    std::function<void(int)> outputFailed;
};

class AudioEncodeThread : public QThread
{
public:
    explicit AudioEncodeThread(AudioMixSession session, QObject *parent = nullptr);
    void requestStop() { stopFlag = true; }

protected:
    void run() override;

private:
    // One step; false ends the loop (a graph error).
    bool step(bool finishing, bool *produced);
    bool encode(AVFrame *frame);
    void writePackets();
    // A file without a single frame is no valid MP3 (and an M4A without its
    // track): a recording that captured nothing ends with one frame of silence.
    void writeSilentFrame();
    void reportProgress();
    // Latches the first failed write and tells the orchestrator.
    void checkWritten(bool written);

    const AudioMixSession session;
    std::atomic<bool> stopFlag{false};
    AVPacket *packet = nullptr;
    AVFrame *micFrame = nullptr;
    AVFrame *spkFrame = nullptr;
    AVFrame *mixFrame = nullptr;
    int64_t samplePos = 0;
    int64_t lastSecond = 0;
    bool writeFailed = false;
};
