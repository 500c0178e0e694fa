#include "engine/video/VideoEncodeThread.h"

#include "engine/video/ThreadPriority.h"

#include "engine/audio/AudioSampleFifo.h"
#include "engine/audio/MixGraph.h"
#include "engine/audio/SourceTracks.h"
#include "engine/output/OutputFile.h"
#include "engine/video/PacketQueue.h"
#include "engine/video/VideoFrameFifo.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
}

namespace {
constexpr int kFrameSamples = AudioSampleFifo::kAacFrameSamples;

AVFrame *makeAudioFrame()
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = AudioSampleFifo::kSampleFormat;
    frame->sample_rate = AudioSampleFifo::kSampleRate;
    av_channel_layout_default(&frame->ch_layout, AudioSampleFifo::kChannels);
    frame->nb_samples = kFrameSamples;
    if (av_frame_get_buffer(frame, 0) < 0)
        av_frame_free(&frame);
    return frame;
}

void makeSilent(AVFrame *frame)
{
    av_samples_set_silence(frame->extended_data, 0, frame->nb_samples,
                           frame->ch_layout.nb_channels, AVSampleFormat(frame->format));
}
}  // namespace

std::atomic<int> VideoEncodeThread::extraFrameDelayMs{0};

VideoEncodeThread::VideoEncodeThread(VideoEncodeSession session) : session(std::move(session))
{
    setObjectName(QStringLiteral("vr-video-enc"));
}

void VideoEncodeThread::requestStop()
{
    stopFlag.store(true, std::memory_order_release);
    if (session.fifo)
        session.fifo->wakeConsumer();
}

VideoEncodeThread::~VideoEncodeThread()
{
    av_packet_free(&packet);
    av_frame_free(&micFrame);
    av_frame_free(&spkFrame);
    av_frame_free(&mixedFrame);
    av_frame_free(&silentFrame);
}

bool VideoEncodeThread::allocateFrames()
{
    packet = av_packet_alloc();
    mixedFrame = av_frame_alloc();
    micFrame = makeAudioFrame();
    spkFrame = makeAudioFrame();
    silentFrame = makeAudioFrame();
    if (!packet || !mixedFrame || !micFrame || !spkFrame || !silentFrame)
        return false;
    makeSilent(silentFrame);
    return true;
}

void VideoEncodeThread::run()
{
    LOG_DEBUG() << "VideoEncodeThread run";
    threadpriority::lowerCurrentThread(threadpriority::kHeavyStage);
    threadpriority::markCurrentThreadBatch();
    if (!allocateFrames()) {
        LOG_ERROR() << "VideoEncodeThread frame allocation error";
        return;
    }
    if (!session.running->load(std::memory_order_acquire))
        warmVideoEncoder();
    bool failed = false;
    while (!stopFlag.load(std::memory_order_acquire) && !writeFailed) {
        // Each stream is encoded as its data comes, and the muxer puts the
        // packets in time order. Video never waits for sound: the capture
        // threads hand over sound in blocks of about half a second, and a
        // second of raw 4K frames would not fit in the FIFO's memory.
        const Step video = videoStep();
        bool worked = video == Step::Done;
        failed = video == Step::Failed;
        for (int i = 0; !failed && i < kAudioFramesPerTurn; ++i) {
            const Step audio = audioStep(false);
            failed = audio == Step::Failed;
            if (audio != Step::Done)
                break;
            worked = true;
        }
        if (failed)
            break;
        // Nothing to do: wait for the next frame, or at most 10 ms, after
        // which the sound is looked at again (a poll every 5 ms woke this
        // thread 200 times a second).
        if (!worked)
            session.fifo->waitForFrame(kIdleWaitMs);
    }
    if (!failed && !writeFailed) {
        // Everything the decode stage finished goes in; audio follows up to
        // the video's end so both tracks have the same length.
        bool videoDone = false;
        while (true) {
            if (!videoDone && videoDue()) {
                if (videoStep() != Step::Done)
                    videoDone = true;
                continue;
            }
            if (videoDone && av_compare_ts(audioPosition, AVRational{1, AudioSampleFifo::kSampleRate},
                                           nextVideoPts, AVRational{1, kVideoClock}) >= 0)
                break;
            if (audioStep(true) == Step::Failed)
                break;
        }
    }
    encodeVideo(nullptr);
    encodeAudio(nullptr);
    checkWritten(session.tracks->finish());
    // Every frame lost on the way (late grab, full queue or FIFO, slow
    // encoder) shows up here as a slot that repeats the picture before it.
    LOG_INFO() << "video frames written:" << videoFrameIndex << "intervals holding the previous picture:" << heldSlots
               << "frames out of order left out:" << lateFrames << "frames dropped in the packet queue:"
               << session.queue->droppedPackets() << "in the video FIFO:"
               << session.fifo->droppedFrames();
    LOG_DEBUG() << "VideoEncodeThread end,frames=" << videoFrameIndex
                << "samples=" << audioPosition << "mean video ms="
                << (videoFrameIndex ? videoBusyUs / 1000.0 / videoFrameIndex : 0.0)
                << "deepest video FIFO=" << deepestFifo;
}

void VideoEncodeThread::warmVideoEncoder()
{
    // The encoder allocates its own pictures (the copy of the input, the
    // reconstruction, the reference) on the first frames it sees. At 4K that
    // is a hundred megabytes paged in during the recording's first second,
    // which held the whole pipeline back. A few frames with detail in them
    // go through it during the countdown instead; their packets are thrown
    // away, and the recording's first frame is forced to be a key frame, so
    // nothing in the file refers to them.
    const AVCodecContext *encoder = session.videoEncoder->context();
    if (!encoder || encoder->max_b_frames > 0)
        return;
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return;
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    if (frame->format != AV_PIX_FMT_YUV420P || av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return;
    }
    const int64_t interval = kVideoClock / session.frameRate;
    int sent = 0;
    for (int i = 0; i < kWarmUpFrames && !stopFlag.load(std::memory_order_acquire); ++i) {
        if (session.running->load(std::memory_order_acquire))
            break;
        if (av_frame_make_writable(frame) < 0)
            break;
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? frame->width / 2 : frame->width;
            const int h = plane ? frame->height / 2 : frame->height;
            for (int y = 0; y < h; ++y) {
                uint8_t *row = frame->data[plane] + int64_t(y) * frame->linesize[plane];
                for (int x = 0; x < w; ++x)
                    row[x] = uint8_t((x * 7 + y * 13 + i * 29) ^ ((x >> 3) * (y >> 3)));
            }
        }
        frame->pts = (i - kWarmUpFrames) * interval;
        if (session.videoEncoder->encode(frame) < 0)
            break;
        ++sent;
        while (session.videoEncoder->receive(packet))
            av_packet_unref(packet);
    }
    av_frame_free(&frame);
    warmedUp = sent > 0;
    LOG_DEBUG() << "video encoder warmed up,frames=" << sent;
}

bool VideoEncodeThread::videoDue() const
{
    return av_compare_ts(nextVideoPts, AVRational{1, kVideoClock}, audioPosition,
                         AVRational{1, AudioSampleFifo::kSampleRate}) <= 0;
}

VideoEncodeThread::Step VideoEncodeThread::videoStep()
{
    deepestFifo = qMax(deepestFifo, session.fifo->size());
    AVFrame *frame = session.fifo->pop();
    if (!frame)
        return Step::Starved;
    if (const int delayMs = extraFrameDelayMs.load(std::memory_order_relaxed))
        QThread::msleep(delayMs);
    // Frames carry the running time of their grab in microseconds, and keep
    // it in the file: a frame lost upstream leaves a gap (the previous picture
    // stays on screen longer) instead of moving every later frame earlier.
    const int64_t interval = kVideoClock / session.frameRate;
    int64_t pts = frame->pts == AV_NOPTS_VALUE
        ? nextVideoPts
        : av_rescale_q_rnd(frame->pts, AVRational{1, 1000000}, AVRational{1, kVideoClock},
                           AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (pts <= lastVideoPts) {
        // Not newer than the frame before it: it has no place of its own.
        ++lateFrames;
        av_frame_free(&frame);
        return Step::Done;
    }
    if (lastVideoPts >= 0 && pts - lastVideoPts > interval * 3 / 2)
        heldSlots += (pts - lastVideoPts + interval / 2) / interval - 1;
    lastVideoPts = pts;
    nextVideoPts = pts + interval;
    frame->pts = pts;
    if (videoFrameIndex == 0 && warmedUp)
        frame->pict_type = AV_PICTURE_TYPE_I;
    frame->pkt_duration = interval;
    ++videoFrameIndex;
    const int64_t begin = av_gettime_relative();
    encodeVideo(frame);
    videoBusyUs += av_gettime_relative() - begin;
    av_frame_free(&frame);
    return Step::Done;
}

void VideoEncodeThread::encodeVideo(AVFrame *frame)
{
    const int ret = session.videoEncoder->encode(frame);
    if (ret < 0 && ret != AVERROR_EOF)
        LOG_DEBUG() << "avcodec_send_frame error, ret=" << ret;
    writeVideoPackets();
}

void VideoEncodeThread::encodeAudio(AVFrame *frame)
{
    AVCodecContext *encoder = session.audioEncoder;
    if (frame) {
        frame->pts = audioPosition;
        audioPosition += frame->nb_samples;
    }
    int ret = avcodec_send_frame(encoder, frame);
    if (ret < 0 && ret != AVERROR_EOF) {
        if (session.sources == SoundSources::Both)
            LOG_DEBUG() << "avcodec_send_frame,ret=" << ret;
        else
            LOG_ERROR() << "avcodec_send_frame,ret=" << ret;
    }
    writeAudioPackets();
}

void VideoEncodeThread::writeVideoPackets()
{
    VideoEncoder *encoder = session.videoEncoder;
    AVStream *stream = session.videoStream;
    // Only real packets reach the muxer: the encoder's start-up delay yields
    // nothing to write, not empty packets.
    while (encoder->receive(packet)) {
        // An encoder that holds frames back would hand out the warm-up's
        // packets late: they are stamped before the recording and left out.
        if (warmedUp && packet->pts != AV_NOPTS_VALUE && packet->pts < 0) {
            av_packet_unref(packet);
            continue;
        }
        // Every frame lasts one frame interval; without it MP4 gives the last
        // frame no time and players drop it.
        if (packet->duration <= 0)
            packet->duration = kVideoClock / session.frameRate;
        av_packet_rescale_ts(packet, encoder->context()->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int64_t pts = packet->pts;
        if (checkWritten(session.output->write(packet)) && pts != AV_NOPTS_VALUE)
            reportProgress(pts, stream);
    }
}

void VideoEncodeThread::writeAudioPackets()
{
    AVCodecContext *encoder = session.audioEncoder;
    AVStream *stream = session.audioStream;
    while (avcodec_receive_packet(encoder, packet) == 0) {
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        checkWritten(session.output->write(packet));
    }
}

bool VideoEncodeThread::checkWritten(bool written)
{
    // The first failed write ends the recording: the file keeps what was
    // written, and the orchestrator's owner stops the session.
    if (!written && !writeFailed) {
        writeFailed = true;
        if (session.outputFailed)
            session.outputFailed(session.output->errorCode());
    }
    return written;
}

void VideoEncodeThread::reportProgress(int64_t pts, AVStream *stream)
{
    const int64_t seconds = int64_t(pts * av_q2d(stream->time_base));
    if (seconds != lastSecond && seconds > 0) {
        lastSecond = seconds;
        if (session.progress)
            session.progress(seconds);
    }
}

bool VideoEncodeThread::fillFromFifo(AudioSampleFifo *fifo, AVFrame *frame, bool finishing)
{
    if (av_frame_make_writable(frame) < 0)
        return false;
    frame->nb_samples = kFrameSamples;
    if (fifo->readFrame(frame, kFrameSamples) == kFrameSamples)
        return true;
    if (!finishing)
        return false;
    makeSilent(frame);
    return true;
}

VideoEncodeThread::Step VideoEncodeThread::audioStep(bool finishing)
{
    switch (session.sources) {
    case SoundSources::MicrophoneOnly:
    case SoundSources::SystemSoundOnly: {
        const bool microphone = session.sources == SoundSources::MicrophoneOnly;
        AudioSampleFifo *fifo = microphone ? session.microphone : session.systemSound;
        AVFrame *frame = microphone ? micFrame : spkFrame;
        if (!fillFromFifo(fifo, frame, finishing))
            return Step::Starved;
        encodeAudio(frame);
        return Step::Done;
    }
    case SoundSources::Both: {
        // The two blocks arrive at their own moments, and whichever comes
        // first stays in its FIFO until the other is there (at the end, the
        // missing one is silence).
        if (!finishing
            && (session.microphone->size() < kFrameSamples || session.systemSound->size() < kFrameSamples))
            return Step::Starved;
        if (!fillFromFifo(session.microphone, micFrame, finishing)
            || !fillFromFifo(session.systemSound, spkFrame, finishing))
            return Step::Failed;
        AVFrame *mixed = nullptr;
        Step step = mix(&mixed);
        if (step == Step::Done && mixed) {
            encodeAudio(mixed);
            av_frame_unref(mixed);
        }
        // The same frames the mix took, each into its own track.
        if (step != Step::Failed)
            checkWritten(session.tracks->encode(micFrame, spkFrame));
        return step == Step::Starved ? Step::Done : step;
    }
    case SoundSources::Neither:
        break;
    }
    // Silence has no pace of its own: it follows the video.
    if (!finishing && videoDue())
        return Step::Starved;
    silentFrame->nb_samples = kFrameSamples;
    encodeAudio(silentFrame);
    return Step::Done;
}

VideoEncodeThread::Step VideoEncodeThread::mix(AVFrame **result)
{
    if (!session.mix->add(micFrame, spkFrame))
        return Step::Failed;
    switch (session.mix->take(mixedFrame)) {
    case MixGraph::Take::NeedMore:
        // amix wants more input first; the samples stay queued in the graph.
        return Step::Starved;
    case MixGraph::Take::Failed:
        return Step::Failed;
    case MixGraph::Take::Frame:
        break;
    }
    *result = mixedFrame;
    return Step::Done;
}
