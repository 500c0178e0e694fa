// The encode loop of sound-only recordings: takes one codec frame at a time
// from the FIFOs (mixing both sources in mode 3, and also encoding each
// source into its own track when the recording keeps them apart), encodes it
// and writes the packets; emits the recorder's progress once per new whole
// second. In mode 0 (no source) it only sleeps. At stop it encodes the whole
// frames still buffered and drains the encoders, so the file ends with what
// was captured.
//
// Threads: run() on its own thread; requestStop() from the GUI thread.
#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>

class AudioRecorder;
struct AVFrame;
struct AVPacket;

class AudioEncodeThread : public QThread
{
public:
    explicit AudioEncodeThread(AudioRecorder *recorder, QObject *parent = nullptr);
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

    AudioRecorder *recorder;
    std::atomic<bool> stopFlag{false};
    AVPacket *packet = nullptr;
    AVFrame *micFrame = nullptr;
    AVFrame *spkFrame = nullptr;
    AVFrame *mixFrame = nullptr;
    int64_t samplePos = 0;
    int64_t lastSecond = 0;
    bool writeFailed = false;
};
