/*
 * Sets up and tears down a sound-only recording. Init creates the output file and opens an MP3 or
 * AAC encoder at a rate and bit rate the encoder accepts. It then opens the sound sources, builds
 * the mix graph only when both run, and opens the file with its tracks. Last it starts the capture
 * threads and the encode thread, which stay idle until resume() sets running. The running and
 * stopping flags and the session clock go to the sources by pointer, and pause and resume toggle
 * them. Stopping ends the sources before the encode thread, hands the file over to be finished now
 * or in the background, and frees the encoder, FIFOs, graph and tracks so the next Init starts
 * clean.
 */
#include "engine/audio/AudioRecorder.h"

#include <QDir>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "app/ProjectSettings.h"
#include "engine/audio/AudioEncodeThread.h"
#include "engine/output/FileFinisher.h"
#include "logger/Logger.h"

// Created on the first call under a function-local lock, so concurrent first calls share one
// object; the shown code never deletes it.
AudioRecorder *AudioRecorder::instance()
{
    static std::mutex lock;
    static AudioRecorder *recorder = nullptr;
    std::lock_guard<std::mutex> locker(lock);
    if (!recorder)
        recorder = new AudioRecorder();
    return recorder;
}

AudioRecorder::AudioRecorder(QObject *parent)
    : QObject(parent)
{
    registerRecordMetaTypes();
}

AudioRecorder::~AudioRecorder()
{
    stop();
}

// Uses the MPEG-1 table at 32000 Hz and above and the lower table below that, capped at its eighth
// entry under 16000 Hz. The nearest entry wins and a tie keeps the lower one: 44100 Hz with 130000
// gives 128000, 11025 Hz with 96000 gives 64000, and 44100 Hz with 36000 ties 32 and 40 and gives
// 32000.
int AudioRecorder::nearestMp3BitRate(int sampleRate, int bitRate)
{
    // The bit rates an MPEG audio layer III frame header can state, by version.
    static const int mpeg1[] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int mpeg2[] = { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    const int *table = sampleRate >= 32000 ? mpeg1 : mpeg2;
    const int count = 14;
    // MPEG-2.5 (8000 to 12000 Hz) stops at 64 kbit/s in LAME.
    const int last = sampleRate < 16000 ? 7 : count - 1;
    int best = table[0];
    for (int i = 0; i <= last; ++i) {
        if (std::abs(table[i] * 1000 - bitRate) < std::abs(best * 1000 - bitRate))
            best = table[i];
    }
    return best * 1000;
}

bool AudioRecorder::Init(RecordFile recordFile)
{
    // A session still running, or a leftover encode thread, is stopped first, which also finishes
    // that session's file.
    if (stateValue != RecordStateIdle || encodeThread)
        stop();
    file = recordFile;
    stateValue = RecordStateIdle;
    stopping = false;
    running = false;
    // Reset before any source is opened, since the sources get pointers to these flags and to the
    // clock.
    clock.reset();
    lastOutputError = 0;

    QDir dir(file.dirPath);
    if (!file.dirPath.isEmpty() && !dir.exists())
        dir.mkpath(QStringLiteral("."));

    // A failed step leaves nothing behind: no worker, no file.
    auto failed = [this](const char *step) {
        LOG_ERROR() << step << "error";
        // Workers end before the file is discarded and the encoder freed, since they hold pointers
        // to both.
        stopWorkers();
        output->discard();
        releaseAll();
        return false;
    };
    if (!outputInit(file.filePath))
        return failed("outputInit");
    if (!audioInit())
        return failed("audioInit");
    // Reports no failure; sound.recorded() then says which sources opened (both, one or none), and
    // that decides the mix graph and the tracks.
    chooseSources();
    if (sound.recorded() == SoundSources::Both && !mixFilterInit())
        return failed("mixFilterInit");
    // Opened once the sources are: whether both run decides the file's tracks.
    if (!openOutput())
        return failed("openOutput");

    // The session holds raw pointers into this object; they stay valid because stopWorkers ends
    // the thread before releaseAll frees them.
    AudioMixSession session;
    session.sources = sound.recorded();
    session.microphone = sound.microphoneFifo();
    session.systemSound = sound.systemSoundFifo();
    session.mix = &mix;
    session.tracks = &tracks;
    session.encoder = encCtx;
    session.stream = audioSt;
    session.output = output.get();
    session.frameSamples = encodeSamplesValue;
    session.sampleRate = sampleRateValue;
    // These are called on the encode thread, so both signals are emitted from it.
    session.progress = [this](int64_t seconds) { emit progress(seconds); };
    session.outputFailed = [this](int errorCode) { emit outputFailed(errorCode); };
    if (!encodeThread.create(std::move(session)))
        return failed("audioEncodeThread");
    // Sources start before the encoder, and nothing is captured until resume() sets running.
    sound.start();
    encodeThread->start();
    LOG_DEBUG() << "Init success";
    return true;
}

bool AudioRecorder::outputInit(const QString &fileName)
{
    if (!output->create(fileName))
        return false;
    LOG_DEBUG() << "output init sucess";
    return true;
}

bool AudioRecorder::audioInit()
{
    ProjectSettings *settings = ProjectSettings::instance();
    const QString format = settings->getAudioFormat();
    const AVCodec *codec = nullptr;
    // Any other format leaves no codec id, so the encoder lookup is skipped and audioInit fails.
    if (format == QLatin1String("mp3")) {
        codecId = AV_CODEC_ID_MP3;
        encodeSamplesValue = 1152;
    } else if (format == QLatin1String("m4a")) {
        codecId = AV_CODEC_ID_AAC;
        encodeSamplesValue = 1024;
    } else {
        codecId = AV_CODEC_ID_NONE;
    }
    // Clamped to 8000..48000 first, then moved to the encoder's nearest listed rate below; 50000
    // becomes 48000 here.
    sampleRateValue = qBound(8000, settings->getAudioSampleRate(), 48000);
    bitRateValue = settings->getAudioBitrate();
    LOG_DEBUG() << "format:" << format;
    LOG_DEBUG() << "encode_samples:" << encodeSamplesValue;

    if (codecId != AV_CODEC_ID_NONE)
        codec = avcodec_find_encoder(AVCodecID(codecId));
    if (!codec) {
        LOG_ERROR() << "avcodec_find_encoder error";
        return false;
    }
    // Stay on a rate the encoder can write; the nearest one otherwise.
    if (codec->supported_samplerates) {
        // A tie keeps the rate listed first; the list ends with a zero entry, which stops the
        // loop.
        int best = 0;
        for (const int *r = codec->supported_samplerates; *r; ++r) {
            if (!best || std::abs(*r - sampleRateValue) < std::abs(best - sampleRateValue))
                best = *r;
        }
        if (best != sampleRateValue)
            LOG_WARNING() << "sample rate" << sampleRateValue << "not supported, using" << best;
        sampleRateValue = best;
    }
    // The MP3 bit rate is snapped after the sample rate because its table depends on the final
    // rate; AAC keeps the requested bit rate.
    if (codecId == AV_CODEC_ID_MP3) {
        const int accepted = nearestMp3BitRate(sampleRateValue, bitRateValue);
        if (accepted != bitRateValue)
            LOG_WARNING() << "mp3 bit rate" << bitRateValue << "not valid, using" << accepted;
        bitRateValue = accepted;
    }
    LOG_DEBUG() << "dst_sample_rate:" << sampleRateValue;
    LOG_DEBUG() << "dst_bit_rate:" << bitRateValue;

    // Stereo planar float, as the encoder takes it.
    if (!sound.allocateFifos(sampleRateValue))
        return false;
    if (!output->context()) {
        LOG_ERROR() << "outputFormatContext error";
        return false;
    }

    encCtx = avcodec_alloc_context3(codec);
    if (!encCtx) {
        LOG_ERROR() << "avcodec_alloc_context3 error";
        return false;
    }
    encCtx->bit_rate = bitRateValue;
    encCtx->codec_id = AVCodecID(codecId);
    encCtx->codec_type = AVMEDIA_TYPE_AUDIO;
    encCtx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encCtx->sample_rate = sampleRateValue;
    av_channel_layout_default(&encCtx->ch_layout, audioChannels);
    // Formats that want global headers need the encoder's setup in extradata instead of in each
    // packet.
    if (output->context()->oformat->flags & AVFMT_GLOBALHEADER)
        encCtx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One tick per sample, so a frame's timestamp is its sample position.
    encCtx->time_base = AVRational { 1, sampleRateValue };
    encCtx->codec_tag = 0;
    int ret = avcodec_open2(encCtx, codec, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_open2 err" << ret;
        return false;
    }
    // Once the encoder is open, its own frame size replaces the 1152 or 1024 set above; the mix
    // graph and the session's frameSamples use this value.
    if (encCtx->frame_size > 0)
        encodeSamplesValue = encCtx->frame_size;
    // The track is added here, and the header is written later in openOutput.
    audioSt = output->addStream(encCtx);
    if (!audioSt)
        return false;
    LOG_DEBUG() << "audio init sucess";
    return true;
}

bool AudioRecorder::openOutput()
{
    // Separate source tracks are added only when both sources run and the output wants them; a
    // failed add fails Init.
    if (sound.recorded() == SoundSources::Both && SourceTracks::wanted(*output)
        && !tracks.add(output.get(), audioSt, encCtx))
        return false;
    // The MiB setting shifted by 20 bits gives bytes, so 100 becomes 104857600.
    output->setMinFreeBytes(int64_t(ProjectSettings::instance()->getMinFreeSpaceMiB()) << 20);
    return output->open();
}

void AudioRecorder::chooseSources()
{
    SoundCapture::Setup setup;
    setup.sampleRate = sampleRateValue;
    setup.running = &running;
    setup.stopping = &stopping;
    setup.clock = &clock;
    LOG_DEBUG() << "Audio Mode: " << soundSourcesName(sound.open(setup));
}

bool AudioRecorder::mixFilterInit()
{
    // Built on the opened encoder, so the mix output has the encoder's format and frame size.
    return mix.create(encCtx, encodeSamplesValue);
}

void AudioRecorder::resume()
{
    // The clock runs before a source sees the flag, so none dates its first
    // frames on a clock that still stands.
    clock.resume();
    running = true;
    stateValue = RecordStateRecording;
}

void AudioRecorder::pause()
{
    // Mirrors resume(): the flag drops first, then the clock stops.
    running = false;
    clock.pause();
    stateValue = RecordStatePaused;
}

void AudioRecorder::stopWorkers()
{
    running = false;
    stopping = true;
    // Sources first, so the encoder takes everything they captured.
    sound.stop();
    encodeThread.reset();
    LOG_DEBUG() << "audioEncodeThread exit";
}

std::unique_ptr<OutputFile> AudioRecorder::stopSession()
{
    stopWorkers();
    // Kept before the file is handed over, so outputError() still reports it afterwards.
    lastOutputError = output->errorCode();
    std::unique_ptr<OutputFile> done;
    // Without a context (outputInit failed or never ran), no file is handed over and stop()
    // returns false.
    if (output->context()) {
        done = std::move(output);
        // A fresh OutputFile keeps output non-null for outputError() and the next Init, while the
        // old one may still be finishing elsewhere.
        output.reset(new OutputFile);
    }
    releaseAll();
    stateValue = RecordStateIdle;
    return done;
}

bool AudioRecorder::stop()
{
    std::unique_ptr<OutputFile> done = stopSession();
    // False both when there was no file and when finishing it fails.
    return done && done->finish();
}

bool AudioRecorder::stopAndFinishLater()
{
    std::unique_ptr<OutputFile> done = stopSession();
    if (!done)
        return false;
    FileFinisher::instance()->finishLater(std::move(done));
    return true;
}

void AudioRecorder::releaseAll()
{
    audioSt = nullptr;
    // avcodec_free_context also nulls encCtx, so a second releaseAll does not free the encoder
    // again.
    avcodec_free_context(&encCtx);
    sound.release();
    mix.release();
    tracks.release();
}
