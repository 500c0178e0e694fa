#include "engine/audio/AudioEncodeThread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "engine/audio/AudioRecorder.h"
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

AudioEncodeThread::AudioEncodeThread(AudioRecorder *recorder, QObject *parent)
    : QThread(parent), recorder(recorder)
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
            msleep(10);  // also in mode 0, which produces nothing ever
    }
    // The capture threads have ended before us: what they left in the FIFOs
    // in whole frames still belongs to the recording.
    bool produced = true;
    while (ok && produced && !writeFailed)
        ok = step(true, &produced);
    if (ok && samplePos == 0 && !writeFailed)
        writeSilentFrame();
    if (recorder->encoder()) {
        avcodec_send_frame(recorder->encoder(), nullptr);
        writePackets();
    }
    checkWritten(recorder->sourceTracks()->finish());
    av_packet_free(&packet);
    av_frame_free(&micFrame);
    av_frame_free(&spkFrame);
    av_frame_free(&mixFrame);
    LOG_DEBUG() << "AudioEncodeThread exit";
}

bool AudioEncodeThread::step(bool finishing, bool *produced)
{
    *produced = false;
    AVCodecContext *enc = recorder->encoder();
    const int n = recorder->encodeSamples();
    AudioSampleFifo *mic = recorder->micophoneFifo();
    AudioSampleFifo *spk = recorder->systemSoundFifo();
    switch (recorder->audioMode()) {
    case 3: {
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
        int ret = av_buffersrc_add_frame_flags(recorder->mixMicrophoneSource(), micFrame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (ret < 0) {
            LOG_ERROR() << "audio mic frame add  filtergraph error, ret=" << ret;
            return false;
        }
        ret = av_buffersrc_add_frame_flags(recorder->mixSystemSoundSource(), spkFrame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (ret < 0) {
            LOG_ERROR() << "audio spk frame add  filtergraph error, ret=" << ret;
            return false;
        }
        // The same frames the mix took, each into its own track.
        checkWritten(recorder->sourceTracks()->encode(micFrame, spkFrame));
        av_frame_unref(micFrame);
        av_frame_unref(spkFrame);
        for (;;) {
            av_frame_unref(mixFrame);
            ret = av_buffersink_get_frame(recorder->mixSink(), mixFrame);
            if (ret == AVERROR(EAGAIN))
                break;
            if (ret < 0) {
                LOG_ERROR() << "get audio frame from filtergraph error, ret=" << ret;
                return false;
            }
            encode(mixFrame);
            *produced = true;
        }
        av_frame_unref(mixFrame);
        // amix may hold a frame back; the FIFOs were not empty, so look again.
        if (finishing)
            *produced = true;
        return true;
    }
    case 1:
    case 2: {
        AudioSampleFifo *fifo = recorder->audioMode() == 1 ? mic : spk;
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
    default:
        return true;
    }
}

void AudioEncodeThread::writeSilentFrame()
{
    AVCodecContext *enc = recorder->encoder();
    if (!enc || !prepareFrame(micFrame, enc, recorder->encodeSamples()))
        return;
    av_samples_set_silence(micFrame->extended_data, 0, micFrame->nb_samples, enc->ch_layout.nb_channels,
                           enc->sample_fmt);
    encode(micFrame);
    SourceTracks *tracks = recorder->sourceTracks();
    if (tracks->isOn() && tracks->position(0) == 0)
        checkWritten(tracks->encode(micFrame, micFrame));
    av_frame_unref(micFrame);
}

bool AudioEncodeThread::encode(AVFrame *frame)
{
    AVCodecContext *enc = recorder->encoder();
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
    AVCodecContext *enc = recorder->encoder();
    AVStream *st = recorder->stream();
    for (;;) {
        int ret = avcodec_receive_packet(enc, packet);
        if (ret < 0)
            break;
        packet->stream_index = 0;
        av_packet_rescale_ts(packet, enc->time_base, st->time_base);
        checkWritten(recorder->outputFile()->write(packet));
    }
}

void AudioEncodeThread::checkWritten(bool written)
{
    // The first failed write ends the recording: the file keeps what was
    // written, and the orchestrator's owner stops the session.
    if (!written && !writeFailed) {
        writeFailed = true;
        emit recorder->outputFailed(recorder->outputFile()->errorCode());
    }
}

void AudioEncodeThread::reportProgress()
{
    const int64_t seconds = samplePos / recorder->sampleRate();
    if (seconds > 0 && seconds != lastSecond) {
        lastSecond = seconds;
        emit recorder->progress(seconds);
    }
}
