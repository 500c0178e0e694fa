#include "engine/audio/AudioEncodeThread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "engine/audio/AudioSampleFifo.h"
#include "engine/audio/MixGraph.h"
#include "engine/audio/SourceTracks.h"
#include "engine/output/OutputFile.h"
#include "logger/Logger.h"

namespace {

bool prepareFrame(AVFrame *frame, AVCodecContext *enc, int samples)
{
    av_frame_unref(frame);
    frame->nb_samples = samples;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    return av_frame_get_buffer(frame, 0) >= 0;
}

} // namespace

AudioEncodeThread::AudioEncodeThread(AudioMixSession session, QObject *parent)
    : QThread(parent), session(std::move(session))
{
    setObjectName(QStringLiteral("vr-audio-enc"));
}

void AudioEncodeThread::run()
{
    LOG_DEBUG() << "AudioEncodeThread run";
    packet = av_packet_alloc();
    micFrame = av_frame_alloc();
    spkFrame = av_frame_alloc();
    mixFrame = av_frame_alloc();
    samplePos = 0;
    lastSecond = 0;
    bool ok = packet && micFrame && spkFrame && mixFrame;
    while (ok && !stopFlag && !writeFailed) {
        bool produced = false;
        ok = step(false, &produced);
        if (ok && !produced)
            msleep(10);  // also without a source, which produces nothing ever
    }
    // The capture threads have ended before us: what they left in the FIFOs
    // in whole frames still belongs to the recording.
    bool produced = true;
    while (ok && produced && !writeFailed)
        ok = step(true, &produced);
    if (ok && samplePos == 0 && !writeFailed)
        writeSilentFrame();
    if (session.encoder) {
        avcodec_send_frame(session.encoder, nullptr);
        writePackets();
    }
    checkWritten(session.tracks->finish());
    av_packet_free(&packet);
    av_frame_free(&micFrame);
    av_frame_free(&spkFrame);
    av_frame_free(&mixFrame);
    LOG_DEBUG() << "AudioEncodeThread exit";
}

bool AudioEncodeThread::step(bool finishing, bool *produced)
{
    *produced = false;
    AVCodecContext *enc = session.encoder;
    const int n = session.frameSamples;
    AudioSampleFifo *mic = session.microphone;
    AudioSampleFifo *spk = session.systemSound;
    switch (session.sources) {
    case SoundSources::Both: {
        if (finishing) {
            // The sources have ended: whatever either holds goes in, the
            // other side and the last partial frame padded with silence.
            if (mic->size() == 0 && spk->size() == 0)
                return true;
            if (!prepareFrame(micFrame, enc, n) || !prepareFrame(spkFrame, enc, n))
                return false;
            mic->readFramePadded(micFrame, n);
            spk->readFramePadded(spkFrame, n);
        } else {
            if (mic->size() < n)
                return true;
            // System sound arrives in half-second bursts too; wait for it.
            while (spk->size() < n && !stopFlag)
                msleep(5);
            if (!prepareFrame(micFrame, enc, n) || !prepareFrame(spkFrame, enc, n))
                return false;
            mic->readFrame(micFrame, n);
            // A wait ended by stop leaves what is missing silent; the rest
            // of the system sound follows in the finishing steps.
            spk->readFramePadded(spkFrame, n);
        }
        micFrame->pts = spkFrame->pts = samplePos;
        if (!session.mix->add(micFrame, spkFrame))
            return false;
        // The same frames the mix took, each into its own track.
        checkWritten(session.tracks->encode(micFrame, spkFrame));
        av_frame_unref(micFrame);
        av_frame_unref(spkFrame);
        for (;;) {
            av_frame_unref(mixFrame);
            const MixGraph::Take took = session.mix->take(mixFrame);
            if (took == MixGraph::Take::NeedMore)
                break;
            if (took == MixGraph::Take::Failed)
                return false;
            encode(mixFrame);
            *produced = true;
        }
        av_frame_unref(mixFrame);
        // amix may hold a frame back; the FIFOs were not empty, so look again.
        if (finishing)
            *produced = true;
        return true;
    }
    case SoundSources::MicrophoneOnly:
    case SoundSources::SystemSoundOnly: {
        AudioSampleFifo *fifo = session.sources == SoundSources::MicrophoneOnly ? mic : spk;
        const int stored = fifo->size();
        if (stored < n && (!finishing || stored == 0))
            return true;
        if (!prepareFrame(micFrame, enc, n))
            return false;
        fifo->readFramePadded(micFrame, n);
        encode(micFrame);
        av_frame_unref(micFrame);
        *produced = true;
        return true;
    }
    case SoundSources::Neither:
        break;
    }
    return true;
}

void AudioEncodeThread::writeSilentFrame()
{
    AVCodecContext *enc = session.encoder;
    if (!enc || !prepareFrame(micFrame, enc, session.frameSamples))
        return;
    av_samples_set_silence(micFrame->extended_data, 0, micFrame->nb_samples, enc->ch_layout.nb_channels,
                           enc->sample_fmt);
    encode(micFrame);
    SourceTracks *tracks = session.tracks;
    if (tracks->isOn() && tracks->position(0) == 0)
        checkWritten(tracks->encode(micFrame, micFrame));
    av_frame_unref(micFrame);
}

bool AudioEncodeThread::encode(AVFrame *frame)
{
    AVCodecContext *enc = session.encoder;
    // Timestamps come from the count of samples written, so paused time is
    // simply absent.
    frame->pts = samplePos;
    samplePos += frame->nb_samples;
    int ret = avcodec_send_frame(enc, frame);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_send_frame,ret=" << ret;
        return false;
    }
    writePackets();
    reportProgress();
    return true;
}

void AudioEncodeThread::writePackets()
{
    AVCodecContext *enc = session.encoder;
    AVStream *st = session.stream;
    for (;;) {
        int ret = avcodec_receive_packet(enc, packet);
        if (ret < 0)
            break;
        packet->stream_index = 0;
        av_packet_rescale_ts(packet, enc->time_base, st->time_base);
        checkWritten(session.output->write(packet));
    }
}

void AudioEncodeThread::checkWritten(bool written)
{
    // The first failed write ends the recording: the file keeps what was
    // written, and the orchestrator's owner stops the session.
    if (!written && !writeFailed) {
        writeFailed = true;
        if (session.outputFailed)
            session.outputFailed(session.output->errorCode());
    }
}

void AudioEncodeThread::reportProgress()
{
    const int64_t seconds = samplePos / session.sampleRate;
    if (seconds > 0 && seconds != lastSecond) {
        lastSecond = seconds;
        if (session.progress)
            session.progress(seconds);
    }
}
