// CPU cost of recording microphone + system sound: our sound-only engine
// (capture, noise suppression, resampling, amix, AAC) against
// `ffmpeg -f pulse` recording the same two sources mixed with amix into AAC.
// Both run for the same time while tone bursts play into both sources.
//
//   audio_cpu_bench [--seconds S] [--mic SOURCE] [--sink SINK]
// Run with bench/audio_bench.sh BUILD_DIR cpu; needs sox and paplay.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <sys/resource.h>

#include "app/ProjectSettings.h"
#include "engine/audio/AudioRecorder.h"

namespace {

double cpuSeconds(int who)
{
    rusage u;
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

QProcess *play(const QString &file, const QString &sink)
{
    auto *p = new QProcess;
    p->start("paplay", {"-d", sink, file});
    p->waitForStarted();
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"seconds", "recorded seconds per run", "S", "30"});
    parser.addOption({"mic", "microphone source", "SOURCE", "mic"});
    parser.addOption({"mic-sink", "sink feeding the microphone", "SINK", "micsrc"});
    parser.addOption({"sink", "system sound sink", "SINK", "spk"});
    parser.addHelpOption();
    parser.process(app);
    const int seconds = parser.value("seconds").toInt();

    QTemporaryDir dir;
    ProjectSettings::setConfigDir(dir.filePath("config"));
    ProjectSettings *s = ProjectSettings::instance();
    s->setAudioFormat("m4a");
    s->setAudioSampleRate(44100);
    s->setAudioBitrate(128000);
    s->setMicrophoneStatus(true);
    s->setSpeakerStatus(true);
    s->setInputDeviceID(parser.value("mic"));
    s->setOutputDeviceID(parser.value("sink"));
    s->setOutputDeviceName(parser.value("sink"));

    const QString bursts = dir.filePath("bursts.wav");
    QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", bursts, "synth", "0.3", "sine", "440", "vol", "0.4",
                              "pad", "0", "0.4", "repeat", QString::number(seconds * 2 + 20)});

    // Ours.
    RecordFile file;
    file.fileName = "ours.m4a";
    file.filePath = dir.filePath(file.fileName);
    file.dirPath = dir.path();
    QProcess *p1 = play(bursts, parser.value("mic-sink"));
    QProcess *p2 = play(bursts, parser.value("sink"));
    const double before = cpuSeconds(RUSAGE_SELF);
    if (!AudioRecorder::instance()->Init(file)) {
        fprintf(stderr, "Init failed\n");
        return 1;
    }
    AudioRecorder::instance()->resume();
    wait(seconds * 1000);
    AudioRecorder::instance()->stop();
    const double ours = cpuSeconds(RUSAGE_SELF) - before;
    p1->kill();
    p2->kill();
    p1->waitForFinished();
    p2->waitForFinished();

    // ffmpeg, same sources, same mix and codec.
    p1 = play(bursts, parser.value("mic-sink"));
    p2 = play(bursts, parser.value("sink"));
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-y", "-f", "pulse", "-i", parser.value("mic"), "-f", "pulse", "-i",
                        parser.value("sink") + ".monitor", "-filter_complex", "amix=inputs=2", "-c:a", "aac",
                        "-b:a", "128k", "-ar", "44100", "-t", QString::number(seconds), dir.filePath("ffmpeg.m4a")});
    ff.waitForFinished(-1);
    // paplay children are still running: only ffmpeg has been reaped so far.
    const double theirs = cpuSeconds(RUSAGE_CHILDREN) - childBefore;
    p1->kill();
    p2->kill();

    printf("recorded %d s each\n", seconds);
    printf("vantorec (capture + noise suppression + amix + AAC): %.3f CPU s, %.2f ms per recorded second\n", ours,
           ours * 1000 / seconds);
    printf("ffmpeg -f pulse x2 + amix + AAC:                    %.3f CPU s, %.2f ms per recorded second\n", theirs,
           theirs * 1000 / seconds);
    printf("ratio: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
    return 0;
}
