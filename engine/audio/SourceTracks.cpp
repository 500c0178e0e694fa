/*
 * Encodes the microphone and the system sound each into an audio stream of its own, beside the
 * mixed stream. add() copies the mix encoder's settings into two new encoders and adds a stream
 * for each to the output. It also allocates one packet and one scratch frame that both tracks
 * share; a non-null packet is what isOn() reports. encode() and finish() pass a frame, or null to
 * drain, to send(). send() stamps a reference to the frame with the track's own sample count and
 * writes every packet the encoder hands back. release() frees everything, and add() and the
 * destructor both call it first.
 */
#include "engine/audio/SourceTracks.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include "app/ProjectSettings.h"
#include "engine/output/OutputFile.h"
#include "logger/Logger.h"

const char *const SourceTracks::kMicrophoneTitle = "麦克风";
const char *const SourceTracks::kSystemSoundTitle = "系统声音";

SourceTracks::~SourceTracks()
{
    release();
}

bool SourceTracks::formatAllows(const char *muxerName)
{
    // "ipod" is the M4A muxer. FLV has one audio tag stream; MP3 one stream.
    return muxerName
        && (!std::strcmp(muxerName, "mp4") || !std::strcmp(muxerName, "ipod")
            || !std::strcmp(muxerName, "mov"));
}

// Two gates in order: the setting, then the container. When the setting is on but the context is
// missing or the muxer is not one formatAllows() accepts, the reason is logged and the result is
// false.
bool SourceTracks::wanted(const OutputFile &output)
{
    if (!ProjectSettings::instance()->getSeparateTracks())
        return false;
    const AVFormatContext *ctx = output.context();
    if (ctx && formatAllows(ctx->oformat->name))
        return true;
    LOG_INFO() << "separate tracks asked for, but the format carries one sound track:"
               << (ctx ? ctx->oformat->name : "none");
    return false;
}

bool SourceTracks::add(OutputFile *file, AVStream *mixed, const AVCodecContext *mixEncoder)
{
    // Drops the tracks of any earlier add(), so each call starts from empty members and a failure
    // part way leaves only what this call made.
    release();
    output = file;
    const AVCodec *codec = avcodec_find_encoder(mixEncoder->codec_id);
    if (!codec) {
        LOG_ERROR() << "source track encoder not found";
        return false;
    }
    // Players play the default track: the mix, and only the mix.
    mixed->disposition = AV_DISPOSITION_DEFAULT;
    const char *const titles[2] = { kMicrophoneTitle, kSystemSoundTitle };
    for (int i = 0; i < 2; ++i) {
        Track &t = tracks[i];
        t.encoder = avcodec_alloc_context3(codec);
        if (!t.encoder) {
            LOG_ERROR() << "source track avcodec_alloc_context3 error";
            return false;
        }
        t.encoder->bit_rate = mixEncoder->bit_rate;
        t.encoder->codec_id = mixEncoder->codec_id;
        t.encoder->codec_type = AVMEDIA_TYPE_AUDIO;
        t.encoder->sample_fmt = mixEncoder->sample_fmt;
        t.encoder->sample_rate = mixEncoder->sample_rate;
        av_channel_layout_copy(&t.encoder->ch_layout, &mixEncoder->ch_layout);
        t.encoder->flags = mixEncoder->flags;
        t.encoder->time_base = mixEncoder->time_base;
        // A zero tag leaves the choice of codec tag to the muxer for its container.
        t.encoder->codec_tag = 0;
        const int ret = avcodec_open2(t.encoder, codec, nullptr);
        if (ret < 0) {
            LOG_ERROR() << "source track avcodec_open2 err" << ret;
            return false;
        }
        t.stream = output->addStream(t.encoder);
        if (!t.stream)
            return false;
        // Zero clears the default flag, so the mixed stream stays the only default track.
        t.stream->disposition = 0;
        av_dict_set(&t.stream->metadata, "title", titles[i], 0);
        av_dict_set(&t.stream->metadata, "handler_name", titles[i], 0);
        t.position = 0;
    }
    // Allocated only after both tracks exist. A failure in the loop returns with packet still
    // null, so isOn() stays false and encode() and finish() return true without touching the
    // encoders.
    packet = av_packet_alloc();
    scratch = av_frame_alloc();
    if (!packet || !scratch) {
        LOG_ERROR() << "source track av_packet_alloc error";
        return false;
    }
    LOG_INFO() << "separate tracks: mix" << mixed->index << "microphone" << tracks[0].stream->index
               << "system sound" << tracks[1].stream->index;
    return true;
}

bool SourceTracks::encode(AVFrame *microphone, AVFrame *systemSound)
{
    if (!isOn())
        return true;
    // Both sends run even when the first fails, so one track never falls behind the other.
    // Short-circuiting with && here would skip the system sound.
    const bool micOk = send(tracks[0], microphone);
    const bool spkOk = send(tracks[1], systemSound);
    return micOk && spkOk;
}

bool SourceTracks::finish()
{
    if (!isOn())
        return true;
    // A null frame puts each encoder into draining; send() then writes whatever packets are still
    // buffered.
    const bool micOk = send(tracks[0], nullptr);
    const bool spkOk = send(tracks[1], nullptr);
    return micOk && spkOk;
}

bool SourceTracks::send(Track &track, AVFrame *frame)
{
    // A reference of its own: the caller's frame keeps its time stamp (the
    // mix graph reads those).
    AVFrame *stamped = nullptr;
    if (frame) {
        if (av_frame_ref(scratch, frame) < 0) {
            LOG_ERROR() << "source track av_frame_ref error";
            return true;
        }
        // The pts counts samples, not the caller's time. Example: three 1024-sample frames get pts
        // 0, 1024 and 2048, while the caller's frames keep their own stamps.
        scratch->pts = track.position;
        track.position += frame->nb_samples;
        stamped = scratch;
    }
    const int ret = avcodec_send_frame(track.encoder, stamped);
    // scratch is unreferenced after the send so it can take the next frame; the encoder holds its
    // own reference if it needs one.
    if (stamped)
        av_frame_unref(stamped);
    // AVERROR_EOF appears when the encoder has already been drained and is not logged. Any other
    // error is logged, and the receive loop below still runs.
    if (ret < 0 && ret != AVERROR_EOF)
        LOG_ERROR() << "source track avcodec_send_frame,ret=" << ret;
    bool written = true;
    // Takes every packet ready now. The loop ends when the encoder wants more input, when it is
    // fully drained, or on an error.
    while (avcodec_receive_packet(track.encoder, packet) == 0) {
        // Packets come out in the encoder's time base and are moved into the stream's time base
        // before they are written.
        av_packet_rescale_ts(packet, track.encoder->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        // A failed write makes the result false, but the loop goes on so that the remaining
        // packets are still taken from the encoder.
        if (!output->write(packet))
            written = false;
    }
    return written;
}

// The FFmpeg free calls each null the pointer they are given, so release() may run again. The
// destructor relies on this after an explicit call.
void SourceTracks::release()
{
    for (Track &t : tracks) {
        avcodec_free_context(&t.encoder);
        t.stream = nullptr;
        t.position = 0;
    }
    av_packet_free(&packet);
    av_frame_free(&scratch);
    output = nullptr;
}
