// Output container, video and AAC encoders, audio FIFOs and the mix graph.
#include "engine/video/Recorder.h"
#include "engine/video/VideoColour.h"
#include "engine/video/VideoEncoder.h"

#include "app/ProjectSettings.h"
#include "engine/audio/MixGraph.h"
#include "engine/audio/SourceTracks.h"
#include "logger/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Creates the container first, then opens the video encoder and adds its stream. The container
// must exist before the encoder opens, because its format flags decide whether the encoder writes
// a global header. On a false return, whatever was made so far is released by Init.
bool Recorder::outputInit(const QString &filePath)
{
    // The container follows the record file's format; the extension decides
    // only when the format is not one FFmpeg knows by that name.
    if (!output->create(filePath, file.suffix))
        return false;
    videoEnc = createVideoEncoder();
    if (!videoEnc) {
        LOG_ERROR() << "video encoder allocation error";
        return false;
    }
    VideoEncoder::Settings settings;
    settings.width = file.width;
    settings.height = file.height;
    settings.frameRate = file.frameRate;
    settings.colour = videocolour::outputTags(file.width, file.height);
    const QString fmt = file.suffix.toLower();
    // Out-of-band headers are always used for the four containers named here. Any other container
    // gets them only when its format sets AVFMT_GLOBALHEADER; "flv", for example, gets them only
    // through that flag.
    settings.globalHeader = fmt == "mp4" || fmt == "mov" || fmt == "mkv" || fmt == "f4v"
        || (output->context()->oformat->flags & AVFMT_GLOBALHEADER);
    if (!videoEnc->open(settings))
        return false;
    // The stream is added only after open() has succeeded, so it is made from an encoder context
    // that is already open.
    videoSt = output->addStream(videoEnc->context());
    if (!videoSt)
        return false;
    LOG_DEBUG() << "output init sucess,video encoder:" << videoEnc->name();
    return true;
}

// This needs the container that outputInit created. It allocates the sound FIFOs at the fixed
// sample rate, opens AAC, then adds the audio stream and any per-source tracks. Only after that
// does it open the output, so every stream exists before openOutput runs.
bool Recorder::audioInit()
{
    if (!sound.allocateFifos(AudioSampleFifo::kSampleRate))
        return false;

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        LOG_ERROR() << "avcodec_find_encoder error";
        return false;
    }
    if (!output->context()) {
        LOG_ERROR() << "outputFormatContext error";
        return false;
    }
    audioEncCtx = avcodec_alloc_context3(codec);
    if (!audioEncCtx) {
        LOG_ERROR() << "avcodec_alloc_context3 error";
        return false;
    }
    AVCodecContext *c = audioEncCtx;
    c->bit_rate = 128000;
    c->codec_id = AV_CODEC_ID_AAC;
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->sample_fmt = AudioSampleFifo::kSampleFormat;
    c->sample_rate = AudioSampleFifo::kSampleRate;
    av_channel_layout_default(&c->ch_layout, AudioSampleFifo::kChannels);
    // FLV and MP4 both carry the AAC configuration in the stream header.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // With one tick per sample, pts count samples, so each AAC frame advances them by the number
    // of samples it holds.
    c->time_base = AVRational{1, AudioSampleFifo::kSampleRate};
    c->codec_tag = 0;
    const int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_open2 err" << ret;
        return false;
    }
    audioSt = output->addStream(c);
    if (!audioSt)
        return false;
    // Set before this step: the sources that opened.
    if (sound.recorded() == SoundSources::Both && SourceTracks::wanted(*output)
        && !tracks.add(output.get(), audioSt, c))
        return false;
    // The setting is in MiB and is turned into bytes by shifting left 20 bits: a setting of 500
    // gives 524288000.
    output->setMinFreeBytes(int64_t(ProjectSettings::instance()->getMinFreeSpaceMiB()) << 20);
    if (!openOutput())
        return false;
    LOG_DEBUG() << "audio init sucess";
    return true;
}

bool Recorder::mixFilterInit()
{
    // This uses audioEncCtx as opened by audioInit, so it must run after that step.
    return mix.create(audioEncCtx, AudioSampleFifo::kAacFrameSamples);
}
