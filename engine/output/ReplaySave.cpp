/*
 * Writes a replay snapshot to a new MP4 file. openFile() adds one output stream per ReplayStream,
 * in order, so a packet's stream_index picks both its source time base and its output stream.
 * write() feeds each packet through writeFrom(), which moves it onto a file clock starting at the
 * snapshot's first key frame. Even when writing fails, write() finishes the file so that what was
 * written still plays.
 */
#include "engine/output/ReplaySave.h"

#include "engine/output/OutputFile.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ReplaySave {

std::shared_ptr<const AVCodecParameters> copyParameters(const AVCodecParameters *parameters)
{
    AVCodecParameters *copy = avcodec_parameters_alloc();
    if (!copy)
        return nullptr;
    if (avcodec_parameters_copy(copy, parameters) < 0) {
        avcodec_parameters_free(&copy);
        return nullptr;
    }
    // The deleter frees the copy when the last owner lets go; the const_cast is needed because
    // avcodec_parameters_free takes a non-const pointer.
    return std::shared_ptr<const AVCodecParameters>(copy, [](const AVCodecParameters *p) {
        AVCodecParameters *owned = const_cast<AVCodecParameters *>(p);
        avcodec_parameters_free(&owned);
    });
}

bool openFile(OutputFile &out, const QString &path, const QString &format, const ReplayStreams &streams)
{
    if (streams.empty() || !out.create(path, format))
        return false;
    for (const ReplayStream &stream : streams) {
        AVStream *added = stream.parameters
            ? out.addStream(stream.parameters.get(), AVRational { stream.timeBaseNum, stream.timeBaseDen })
            : nullptr;
        // A stream without parameters, or one that cannot be added, discards the half-made file.
        if (!added) {
            out.discard();
            return false;
        }
        added->disposition = stream.disposition;
        for (const auto &entry : stream.metadata)
            av_dict_set(&added->metadata, entry.first.constData(), entry.second.constData(), 0);
    }
    if (!out.open()) {
        out.discard();
        return false;
    }
    return true;
}

bool writeFrom(OutputFile &out, AVPacket *packet, AVRational from, int64_t startUs)
{
    AVFormatContext *ctx = out.context();
    const int index = packet->stream_index;
    if (!ctx || index < 0 || index >= int(ctx->nb_streams)) {
        av_packet_unref(packet);
        return false;
    }
    // With startUs 2,000,000 and a 1/90000 time base the shift is 180000, so a packet at pts
    // 180000 lands at 0 before it is rescaled to the output stream's time base.
    const int64_t shift = av_rescale_q(startUs, AVRational { 1, 1000000 }, from);
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= shift;
    av_packet_rescale_ts(packet, from, ctx->streams[index]->time_base);
    // A byte position of -1 marks it as unknown, since the source position means nothing in the
    // new file.
    packet->pos = -1;
    // write() takes the packet's reference, written or not.
    return out.write(packet);
}

bool write(const QString &path, const ReplayStreams &streams, ReplayBuffer::Snapshot snapshot)
{
    if (snapshot.packets.empty() || streams.empty()) {
        LOG_WARNING() << "replay save: the buffer holds nothing yet," << path;
        return false;
    }
    OutputFile out;
    if (!openFile(out, path, QStringLiteral("mp4"), streams))
        return false;
    // Packets are taken by reference, so the emptied packets and any skipped ones stay in the
    // snapshot, and its destructor frees them.
    for (AVPacket *&packet : snapshot.packets) {
        const int index = packet->stream_index;
        if (index < 0 || index >= int(streams.size()))
            continue;
        // From the session's clock to the file's, which starts at the first key frame.
        const AVRational from { streams[size_t(index)].timeBaseNum, streams[size_t(index)].timeBaseDen };
        if (!writeFrom(out, packet, from, snapshot.startUs))
            break;
    }
    if (out.errorCode() != 0) {
        // What was written plays: finished like a recording cut short.
        LOG_ERROR() << "replay save: writing failed,errno=" << out.errorCode() << path;
        out.finish();
        return false;
    }
    // The result is whether finishing made the file playable; the logged length is the snapshot's
    // span, not what was written.
    const bool playable = out.finish();
    LOG_INFO() << "replay saved:" << path << "seconds=" << (snapshot.endUs - snapshot.startUs) / 1e6
               << (snapshot.short_ ? "(the buffer held less than asked)" : "") << "playable=" << playable;
    return playable;
}

} // namespace ReplaySave
