/*
 * Wraps an FFmpeg audio FIFO behind a mutex so capture threads can write while the encode thread
 * reads. Capacity is fixed by allocate(). Writes and reads are all-or-nothing, so the buffer never
 * grows, and a writer that finds no room gets 0. readFramePadded is the one read that returns
 * fewer real samples than asked, topping the frame up with silence.
 */
#include "engine/audio/AudioSampleFifo.h"

#include <algorithm>

AudioSampleFifo::~AudioSampleFifo()
{
    release();
}

bool AudioSampleFifo::allocate(int capacitySamples, AVSampleFormat format, int channels)
{
    std::lock_guard<std::mutex> locker(mutex);
    // Reallocating drops any buffered samples; on failure cap stays 0 and no FIFO is held.
    if (fifo) {
        av_audio_fifo_free(fifo);
        fifo = nullptr;
    }
    cap = 0;
    if (capacitySamples <= 0)
        return false;
    fifo = av_audio_fifo_alloc(format, channels, capacitySamples);
    if (!fifo)
        return false;
    cap = capacitySamples;
    return true;
}

void AudioSampleFifo::release()
{
    std::lock_guard<std::mutex> locker(mutex);
    if (fifo) {
        av_audio_fifo_reset(fifo);
        av_audio_fifo_free(fifo);
        fifo = nullptr;
    }
    cap = 0;
}

bool AudioSampleFifo::isAllocated() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return fifo != nullptr;
}

int AudioSampleFifo::size() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return fifo ? av_audio_fifo_size(fifo) : 0;
}

int AudioSampleFifo::space() const
{
    std::lock_guard<std::mutex> locker(mutex);
    // av_audio_fifo_space reports the allocation's room, which equals cap because
    // write() never lets the FIFO grow.
    return fifo ? cap - av_audio_fifo_size(fifo) : 0;
}

int AudioSampleFifo::capacity() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return cap;
}

int AudioSampleFifo::write(void *const *planes, int nbSamples)
{
    if (nbSamples <= 0)
        return 0;
    std::lock_guard<std::mutex> locker(mutex);
    // A write that does not fit whole writes nothing and returns 0: the samples are dropped rather
    // than the FIFO enlarged.
    if (!fifo || cap - av_audio_fifo_size(fifo) < nbSamples)
        return 0;
    return av_audio_fifo_write(fifo, const_cast<void **>(planes), nbSamples);
}

int AudioSampleFifo::read(void *const *planes, int nbSamples)
{
    if (nbSamples <= 0)
        return 0;
    std::lock_guard<std::mutex> locker(mutex);
    // With fewer samples buffered than asked, nothing is read, so callers get only whole codec
    // frames.
    if (!fifo || av_audio_fifo_size(fifo) < nbSamples)
        return 0;
    return av_audio_fifo_read(fifo, const_cast<void **>(planes), nbSamples);
}

int AudioSampleFifo::readFrame(AVFrame *frame, int nbSamples)
{
    int n = read(reinterpret_cast<void *const *>(frame->extended_data), nbSamples);
    // On 0 the frame's nb_samples is left as it was.
    if (n > 0)
        frame->nb_samples = n;
    return n;
}

int AudioSampleFifo::readFramePadded(AVFrame *frame, int nbSamples)
{
    int n = 0;
    {
        std::lock_guard<std::mutex> locker(mutex);
        if (fifo && nbSamples > 0) {
            // Takes what is there, up to nbSamples: 1152 asked with 400 buffered reads 400,
            // silences the other 752 and returns 400, with nb_samples set to 1152.
            n = av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->extended_data),
                std::min(nbSamples, av_audio_fifo_size(fifo)));
            n = std::max(n, 0);
        }
    }
    if (n < nbSamples)
        av_samples_set_silence(frame->extended_data, n, nbSamples - n, frame->ch_layout.nb_channels,
            AVSampleFormat(frame->format));
    frame->nb_samples = nbSamples;
    return n;
}

void AudioSampleFifo::drain()
{
    std::lock_guard<std::mutex> locker(mutex);
    if (fifo)
        av_audio_fifo_reset(fifo);
}
