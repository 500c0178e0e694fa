// A bounded sample FIFO shared by exactly one producer (a capture thread) and
// one consumer (an encoder thread). The FFmpeg FIFO is reachable only through
// this class, and every call takes the FIFO's own mutex, so no call site can
// forget the lock. All methods are thread-safe.
//
// Full FIFO: write() never grows the buffer and never stores part of a block;
// a block that does not fit is refused whole (the caller drops it and logs).
#pragma once

#include <mutex>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

class AudioSampleFifo
{
public:
    // The audio format of video recordings.
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr AVSampleFormat kSampleFormat = AV_SAMPLE_FMT_FLTP;
    // Six seconds absorb the capture threads' half-second blocks and encoder stalls.
    static constexpr int kDefaultCapacity = 6 * kSampleRate;
    // Samples per AAC frame: the unit in which the encoder takes samples out.
    static constexpr int kAacFrameSamples = 1024;

    AudioSampleFifo() = default;
    ~AudioSampleFifo();
    AudioSampleFifo(const AudioSampleFifo &) = delete;
    AudioSampleFifo &operator=(const AudioSampleFifo &) = delete;

    // (Re)creates the FIFO empty; false when the allocation failed.
    bool allocate(int capacitySamples = kDefaultCapacity, AVSampleFormat format = kSampleFormat,
                  int channels = kChannels);
    // Empties and frees the FIFO; later calls see an absent FIFO (size 0, writes refused).
    void release();
    bool isAllocated() const;

    int size() const;      // samples stored
    int space() const;     // samples that still fit
    int capacity() const;

    // Stores all nbSamples or nothing; returns nbSamples, 0 when refused (full or absent),
    // negative on an FFmpeg error. planes: one pointer per channel (planar) or one (packed).
    int write(void *const *planes, int nbSamples);
    // Reads exactly nbSamples when that many are stored; returns the count read,
    // 0 when fewer are stored (nothing is taken).
    int read(void *const *planes, int nbSamples);
    // read() into frame->data; frame->nb_samples is set to the count read.
    int readFrame(AVFrame *frame, int nbSamples);
    // Takes up to nbSamples (what is stored, when fewer) into frame->data and
    // fills the rest of the nbSamples with silence: the last, partial frame
    // of a recording. frame must hold nbSamples of this FIFO's format.
    // Returns the count taken.
    int readFramePadded(AVFrame *frame, int nbSamples);
    // Throws away everything stored.
    void drain();

private:
    mutable std::mutex mutex;
    AVAudioFifo *fifo = nullptr;
    int cap = 0;
};
