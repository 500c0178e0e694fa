// WebRTC noise suppression at its most aggressive level over 32 kHz mono
// 16-bit audio, fed in any lengths and processed in 10 ms chunks. The gain
// control is configured (fixed digital, target 3 dBFS, 4 dB compression,
// limiter) but left disabled, so the output is noise-suppressed only.
//
// Not thread-safe: one capture thread owns it.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

class NoiseSuppressor
{
public:
    static constexpr int kSampleRate = 32000;
    static constexpr int kChunkSamples = 320;  // 10 ms

    NoiseSuppressor();
    ~NoiseSuppressor();

    // False with error naming the failing call.
    bool init(QString *error);

    // Appends n samples to what is waiting, suppresses every whole chunk into
    // out and keeps the rest (fewer than one chunk) for the next call. out
    // must hold n + kChunkSamples samples. Returns the samples written.
    int process(const int16_t *in, int n, int16_t *out);
    int pendingSamples() const { return int(pending.size()); }

private:
    std::unique_ptr<webrtc::AudioProcessing> apm;
    std::vector<int16_t> pending;
};
