// The silent playback that keeps a sink's monitor delivering: a suspended or
// idle sink renders nothing, so its monitor would give the capture no data.

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QThread>
#include <memory>

#include "engine/audio/SystemSoundCaptureThread.h"
#include "logger/Logger.h"

void playPcmFunction(QString deviceName, const std::atomic<bool> *stop1, const std::atomic<bool> *stop2,
                     const char *taskName)
{
    LOG_DEBUG() << taskName << "start";
    auto stopping = [&] { return (stop1 && stop1->load()) || (stop2 && stop2->load()); };

    // Signed samples: all-zero bytes must be silence, because what we play
    // here is mixed into the very sink we record.
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setSampleSize(16);
    format.setChannelCount(2);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);

    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    LOG_DEBUG() << "deviceList size: " << devices.size();
    QAudioDeviceInfo picked;
    bool found = false;
    for (const QAudioDeviceInfo &d : devices) {
        if (d.deviceName() == deviceName) {
            picked = d;
            found = true;
            break;
        }
    }
    // No such sink known to Qt: the first sound-server output, not an ALSA
    // entry that bypasses the server.
    for (int i = 0; !found && i < devices.size(); ++i) {
        if (devices[i].realm() == QLatin1String("default")) {
            picked = devices[i];
            found = true;
        }
    }
    if (!found && !devices.isEmpty()) {
        picked = devices.first();
        found = true;
    }
    if (!found) {
        LOG_WARNING() << taskName << "no audio output device, silent playback skipped";
        LOG_DEBUG() << taskName << "exit";
        return;
    }
    LOG_DEBUG() << "QAudioDeviceInfo deviceName:" << picked.deviceName();

    std::unique_ptr<QAudioOutput> output(new QAudioOutput(picked, format));
    QIODevice *io = output->start();
    if (!io) {
        LOG_ERROR() << "QIODevice error";
        LOG_DEBUG() << taskName << "exit";
        return;
    }
    QByteArray zeros(32768, '\0');
    while (!stopping()) {
        if (output->error() == QAudio::FatalError || output->error() == QAudio::OpenError) {
            LOG_WARNING() << taskName << "audio output failed, error=" << int(output->error());
            break;
        }
        const int period = output->periodSize();
        if (period > 0) {
            if (period > zeros.size())
                zeros = QByteArray(period, '\0');
            for (int periods = output->bytesFree() / period; periods > 0; --periods)
                io->write(zeros.constData(), period);
        }
        QThread::msleep(10);
    }
    output->stop();
    output.reset();
    LOG_DEBUG() << taskName << "exit";
}
