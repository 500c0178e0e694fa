#include "engine/audio/AudioRecorder.h"

#include <QDir>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "app/ProjectSettings.h"
#include "engine/audio/AudioEncodeThread.h"
#include "engine/audio/MicrophoneCaptureThread.h"
#include "engine/audio/SystemSoundCaptureThread.h"
#include "logger/Logger.h"

AudioRecorder *AudioRecorder::instance()
{
    static std::mutex lock;
    static AudioRecorder *recorder = nullptr;
    std::lock_guard<std::mutex> locker(lock);
    if (!recorder)
        recorder = new AudioRecorder();
    return recorder;
}

AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent)
{
    registerRecordMetaTypes();
}

AudioRecorder::~AudioRecorder()
{
    stop();
}

int AudioRecorder::nearestMp3BitRate(int sampleRate, int bitRate)
{
    // The bit rates an MPEG audio layer III frame header can state, by version.
    static const int mpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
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
    if (stateValue != RecordStateIdle || encodeThread)
        stop();
    file = recordFile;
    stateValue = RecordStateIdle;
    stopping = false;
    running = false;

    QDir dir(file.dirPath);
    if (!file.dirPath.isEmpty() && !dir.exists())
        dir.mkpath(QStringLiteral("."));

    if (!outputInit(file.filePath)) {
        LOG_ERROR() << "outputInit error";
        releaseAll();
        return false;
    }
    if (!audioInit()) {
        LOG_ERROR() << "audioInit error";
        releaseAll();
        return false;
    }
    chooseSources();
    if (sourceValue == 0 && audioModeValue == 3 && !mixFilterInit()) {
        LOG_ERROR() << "mixFilterInit error";
        stopWorkers();
        releaseAll();
        return false;
    }
    if (micThread)
        micThread->start();
    if (spkThread)
        spkThread->start();
    encodeThread = new AudioEncodeThread(this);
    encodeThread->start();
    LOG_DEBUG() << "Init success";
    return true;
}

bool AudioRecorder::outputInit(const QString &fileName)
{
    QByteArray path = fileName.toUtf8();
    int ret = avformat_alloc_output_context2(&outputCtx, nullptr, nullptr, path.constData());
    if (ret < 0 || !outputCtx) {
        LOG_ERROR() << "avformat_alloc_output_context2 error " << ret;
        return false;
    }
    LOG_DEBUG() << "output init sucess";
    return true;
}

bool AudioRecorder::audioInit()
{
    ProjectSettings *settings = ProjectSettings::instance();
    const QString format = settings->getAudioFormat();
    const AVCodec *codec = nullptr;
    if (format == QLatin1String("mp3")) {
        codecId = AV_CODEC_ID_MP3;
        encodeSamplesValue = 1152;
    } else if (format == QLatin1String("m4a")) {
        codecId = AV_CODEC_ID_AAC;
        encodeSamplesValue = 1024;
    } else {
        codecId = AV_CODEC_ID_NONE;
    }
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
        int best = 0;
        for (const int *r = codec->supported_samplerates; *r; ++r) {
            if (!best || std::abs(*r - sampleRateValue) < std::abs(best - sampleRateValue))
                best = *r;
        }
        if (best != sampleRateValue)
            LOG_WARNING() << "sample rate" << sampleRateValue << "not supported, using" << best;
        sampleRateValue = best;
    }
    if (codecId == AV_CODEC_ID_MP3) {
        const int accepted = nearestMp3BitRate(sampleRateValue, bitRateValue);
        if (accepted != bitRateValue)
            LOG_WARNING() << "mp3 bit rate" << bitRateValue << "not valid, using" << accepted;
        bitRateValue = accepted;
    }
    LOG_DEBUG() << "dst_sample_rate:" << sampleRateValue;
    LOG_DEBUG() << "dst_bit_rate:" << bitRateValue;

    const int capacity = 6 * sampleRateValue;
    if (!micFifo.allocate(capacity, AV_SAMPLE_FMT_FLTP, audioChannels) ||
        !spkFifo.allocate(capacity, AV_SAMPLE_FMT_FLTP, audioChannels)) {
        LOG_ERROR() << "av_audio_fifo_alloc error";
        return false;
    }
    LOG_DEBUG() << "micophoneAudioFifo size: " << micFifo.space();
    LOG_DEBUG() << "systemSoundAudioFifo size: " << spkFifo.space();
    if (!outputCtx) {
        LOG_ERROR() << "outputFormatContext error";
        return false;
    }

    audioSt = avformat_new_stream(outputCtx, nullptr);
    encCtx = avcodec_alloc_context3(codec);
    if (!audioSt || !encCtx) {
        LOG_ERROR() << "avcodec_alloc_context3 error";
        return false;
    }
    encCtx->bit_rate = bitRateValue;
    encCtx->codec_id = AVCodecID(codecId);
    encCtx->codec_type = AVMEDIA_TYPE_AUDIO;
    encCtx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encCtx->sample_rate = sampleRateValue;
    av_channel_layout_default(&encCtx->ch_layout, audioChannels);
    if (outputCtx->oformat->flags & AVFMT_GLOBALHEADER)
        encCtx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    encCtx->time_base = AVRational{1, sampleRateValue};
    encCtx->codec_tag = 0;
    int ret = avcodec_open2(encCtx, codec, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avcodec_open2 err" << ret;
        return false;
    }
    if (encCtx->frame_size > 0)
        encodeSamplesValue = encCtx->frame_size;
    audioSt->time_base = encCtx->time_base;
    avcodec_parameters_from_context(audioSt->codecpar, encCtx);

    QByteArray path = file.filePath.toUtf8();
    av_dump_format(outputCtx, 0, path.constData(), 1);
    if (!(outputCtx->oformat->flags & AVFMT_NOFILE)) {
        ret = avio_open(&outputCtx->pb, path.constData(), AVIO_FLAG_WRITE);
        if (ret < 0) {
            LOG_ERROR() << "avio_open fileName:" << file.filePath;
            LOG_ERROR() << "avio_open error,ret=" << ret;
            return false;
        }
    }
    ret = avformat_write_header(outputCtx, nullptr);
    if (ret < 0) {
        LOG_ERROR() << "avformat_write_header error,ret=" << ret;
        return false;
    }
    headerWritten = true;
    LOG_DEBUG() << "audio init sucess";
    return true;
}

void AudioRecorder::chooseSources()
{
    inputDeviceList = DeviceUtil::GetDeviceInfoList(eCapture);
    if (inputDeviceList.isEmpty())
        LOG_DEBUG() << "inputDeviceList isEmpty";
    for (const DeviceInfo &d : inputDeviceList) {
        LOG_DEBUG() << "input deviceID: " << DeviceUtil::FieldToString(d.id);
        LOG_DEBUG() << "input deviceName: " << DeviceUtil::FieldToString(d.name);
    }
    outputDeviceList = DeviceUtil::GetDeviceInfoList(eRender);
    if (outputDeviceList.isEmpty())
        LOG_DEBUG() << "outputDeviceList isEmpty";
    for (const DeviceInfo &d : outputDeviceList) {
        LOG_DEBUG() << "out deviceID: " << DeviceUtil::FieldToString(d.id);
        LOG_DEBUG() << "out deviceName: " << DeviceUtil::FieldToString(d.name);
    }
    const bool mic = ProjectSettings::instance()->getMicrophoneStatus();
    const bool spk = ProjectSettings::instance()->getSpeakerStatus();
    sourceValue = mic && spk ? 0 : mic ? 1 : spk ? 2 : 3;
    LOG_DEBUG() << "speakerStatus:" << spk;
    LOG_DEBUG() << "microphoneStatus:" << mic;
    LOG_DEBUG() << "source:" << sourceValue;

    if ((sourceValue == 0 || sourceValue == 1) && !inputDeviceList.isEmpty()) {
        micThread = new AudioMicophoneCaptureThread(this);
        // A microphone that could not be opened is left out; the recording
        // goes on with what remains.
        if (!micThread->isReady()) {
            LOG_ERROR() << "micophoneCaptureThread error, microphone left out";
            delete micThread;
            micThread = nullptr;
        }
    }
    if ((sourceValue == 0 || sourceValue == 2) && !outputDeviceList.isEmpty()) {
        spkThread = new AudioSystemSoundCaptureThread(this);
        if (!spkThread->isReady()) {
            LOG_ERROR() << "systemSoundCaptureThread error, system sound left out";
            spkThread->futureExit();
            delete spkThread;
            spkThread = nullptr;
        }
    }
    audioModeValue = micThread && spkThread ? 3 : micThread ? 1 : spkThread ? 2 : 0;
    LOG_DEBUG() << "Audio Mode: " << audioModeValue;
}

bool AudioRecorder::mixFilterInit()
{
    const AVFilter *abuffer = avfilter_get_by_name("abuffer");
    const AVFilter *abuffersink = avfilter_get_by_name("abuffersink");
    mixGraph = avfilter_graph_alloc();
    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *outputs2 = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    auto fail = [&](const char *what, int ret) {
        LOG_ERROR() << what << ret;
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&outputs2);
        avfilter_inout_free(&inputs);
        return false;
    };
    if (!abuffer || !abuffersink || !mixGraph || !outputs || !outputs2 || !inputs)
        return fail("Filter: failed to allocate the mix graph,ret=", AVERROR(ENOMEM));

    char args[512];
    snprintf(args, sizeof(args), "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%d",
             encCtx->time_base.num, encCtx->time_base.den, encCtx->sample_rate,
             av_get_sample_fmt_name(encCtx->sample_fmt), 3);
    int ret = avfilter_graph_create_filter(&mixSpkSrc, abuffer, "in0", args, nullptr, mixGraph);
    if (ret < 0)
        return fail("Filter: failed to call avfilter_graph_create_filter -- src spk,ret=", ret);
    ret = avfilter_graph_create_filter(&mixMicSrc, abuffer, "in1", args, nullptr, mixGraph);
    if (ret < 0)
        return fail("Filter: failed to call avfilter_graph_create_filter -- src mic,ret=", ret);
    ret = avfilter_graph_create_filter(&mixSinkCtx, abuffersink, "out", nullptr, nullptr, mixGraph);
    if (ret < 0)
        return fail("Filter: failed to call avfilter_graph_create_filter -- sink,ret=", ret);
    const AVSampleFormat fmts[] = {encCtx->sample_fmt, AV_SAMPLE_FMT_NONE};
    ret = av_opt_set_int_list(mixSinkCtx, "sample_fmts", fmts, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        return fail("Filter: failed to call av_opt_set_bin -- sample_fmts,ret=", ret);
    ret = av_opt_set(mixSinkCtx, "ch_layouts", "stereo", AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        return fail("Filter: failed to call av_opt_set_bin -- channel_layouts,ret=", ret);
    const int rates[] = {encCtx->sample_rate, -1};
    ret = av_opt_set_int_list(mixSinkCtx, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        return fail("Filter: failed to call av_opt_set_bin -- sample_rates,ret=", ret);

    outputs->name = av_strdup("in0");
    outputs->filter_ctx = mixSpkSrc;
    outputs->pad_idx = 0;
    outputs->next = outputs2;
    outputs2->name = av_strdup("in1");
    outputs2->filter_ctx = mixMicSrc;
    outputs2->pad_idx = 0;
    outputs2->next = nullptr;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = mixSinkCtx;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    AVFilterInOut *outHead = outputs;
    outputs2 = nullptr;
    ret = avfilter_graph_parse_ptr(mixGraph, "[in0][in1]amix=inputs=2[out]", &inputs, &outHead, nullptr);
    outputs = outHead;
    if (ret < 0)
        return fail("Filter: failed to call avfilter_graph_parse_ptr,ret=", ret);
    ret = avfilter_graph_config(mixGraph, nullptr);
    if (ret < 0)
        return fail("Filter: failed to call avfilter_graph_config,ret=", ret);
    // The encoder takes exactly one codec frame per submission.
    av_buffersink_set_frame_size(mixSinkCtx, unsigned(encodeSamplesValue));
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    return true;
}

void AudioRecorder::resume()
{
    running = true;
    stateValue = RecordStateRecording;
}

void AudioRecorder::pause()
{
    running = false;
    stateValue = RecordStatePaused;
}

void AudioRecorder::stopWorkers()
{
    running = false;
    stopping = true;
    if (micThread) {
        micThread->requestStop();
        micThread->wait();
        delete micThread;
        micThread = nullptr;
        LOG_DEBUG() << "micophoneCaptureThread exit";
    }
    if (spkThread) {
        spkThread->futureExit();
        spkThread->requestStop();
        spkThread->wait();
        delete spkThread;
        spkThread = nullptr;
        LOG_DEBUG() << "systemSoundCaptureThread exit";
    }
    if (encodeThread) {
        encodeThread->requestStop();
        encodeThread->wait();
        delete encodeThread;
        encodeThread = nullptr;
        LOG_DEBUG() << "audioEncodeThread exit";
    }
}

void AudioRecorder::stop()
{
    stopWorkers();
    releaseAll();
    stateValue = RecordStateIdle;
}

void AudioRecorder::releaseAll()
{
    if (outputCtx) {
        if (headerWritten) {
            int ret = av_write_trailer(outputCtx);
            if (ret < 0)
                LOG_ERROR() << "av_write_trailer error" << ret;
        }
        if (!(outputCtx->oformat->flags & AVFMT_NOFILE))
            avio_closep(&outputCtx->pb);
        avformat_free_context(outputCtx);
        outputCtx = nullptr;
    }
    headerWritten = false;
    audioSt = nullptr;
    avcodec_free_context(&encCtx);
    micFifo.release();
    spkFifo.release();
    avfilter_graph_free(&mixGraph);
    mixSpkSrc = mixMicSrc = mixSinkCtx = nullptr;
    audioModeValue = 0;
}
