/*
 * Wraps the WebRTC audio processor. init creates it, sets noise suppression to the highest level
 * and enables it, configures the gain control and turns the high-pass filter off. init must
 * succeed before process is used. process appends its input to pending and runs every whole
 * 320-sample chunk through ProcessStream, keeping any remainder for the next call.
 */
#include "engine/audio/NoiseSuppressor.h"

#include <cstring>

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

NoiseSuppressor::NoiseSuppressor() = default;
NoiseSuppressor::~NoiseSuppressor() = default;

bool NoiseSuppressor::init(QString *error)
{
    // Create hands over a raw pointer; apm owns it from here.
    apm.reset(webrtc::AudioProcessing::Create());
    if (!apm) {
        *error = QStringLiteral("AudioProcessing Create error");
        return false;
    }
    int ret = apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kVeryHigh);
    if (ret != webrtc::AudioProcessing::kNoError) {
        *error = QStringLiteral("NoiseSuppression set_level error,ret=%1").arg(ret);
        return false;
    }
    ret = apm->noise_suppression()->Enable(true);
    if (ret != webrtc::AudioProcessing::kNoError) {
        *error = QStringLiteral("NoiseSuppression Enable error,ret=%1").arg(ret);
        return false;
    }
    // Nothing here calls Enable on the gain control; of these settings only enable_limiter's
    // return is checked.
    webrtc::GainControl *agc = apm->gain_control();
    agc->set_analog_level_limits(0, 255);
    agc->set_mode(webrtc::GainControl::kFixedDigital);
    agc->set_target_level_dbfs(3);
    agc->set_compression_gain_db(4);
    ret = agc->enable_limiter(true);
    if (ret != webrtc::AudioProcessing::kNoError) {
        *error = QStringLiteral("GainControl set_config error,ret=%1").arg(ret);
        return false;
    }
    // The library would otherwise also run its high-pass filter and level
    // estimation; only suppression is wanted.
    apm->high_pass_filter()->Enable(false);
    // Room for a few chunks, so the first calls do not reallocate.
    pending.reserve(4 * kChunkSamples);
    return true;
}

int NoiseSuppressor::process(const int16_t *in, int n, int16_t *out)
{
    pending.insert(pending.end(), in, in + n);
    webrtc::AudioFrame frame;
    int written = 0;
    size_t pos = 0;
    // With 100 samples left over and 700 new, 800 are pending: two chunks (640) are written and
    // 160 are kept.
    while (pending.size() - pos >= size_t(kChunkSamples)) {
        frame.sample_rate_hz_ = kSampleRate;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = kChunkSamples;
        std::memcpy(frame.data_, pending.data() + pos, kChunkSamples * sizeof(int16_t));
        // A failed chunk becomes 320 zeros, so the output length still follows the input time.
        if (apm->ProcessStream(&frame) == webrtc::AudioProcessing::kNoError)
            std::memcpy(out + written, frame.data_, kChunkSamples * sizeof(int16_t));
        else
            std::memset(out + written, 0, kChunkSamples * sizeof(int16_t));  // keep time, drop the chunk
        written += kChunkSamples;
        pos += kChunkSamples;
    }
    // The consumed prefix is erased once per call, not once per chunk.
    pending.erase(pending.begin(), pending.begin() + long(pos));
    return written;
}
