// Audio/video sync of a screen recording with system sound. The marker thread
// of the sync test plays a 2 kHz beep into the sink every 2.04 s and paints a
// white square on the screen at the instant the beep's first sample reaches
// the sink (the stream latency reported by the server accounted for). After
// the recording, flash frames and beep onsets are found in the file (at the
// frame times stored in it) and compared; gaps between frames are counted.
//
//   audio_sync_bench [--seconds S] [--fps F] [--size WxH] [--sink SINK] [--keep DIR]
// Run with bench/audio_bench.sh BUILD_DIR sync. The engine's own count of
// held and dropped frames is in its log line "video frames written:".
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"
#include "tests/audio/SyncMarkers.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"seconds", "recorded seconds", "S", "600"});
    parser.addOption({"fps", "frame rate", "F", "10"});
    parser.addOption({"size", "size of the file", "WxH", "1920x1080"});
    parser.addOption({"sink", "system sound sink", "SINK", "spk"});
    parser.addOption({"keep", "keep the recording in DIR", "DIR"});
    parser.addHelpOption();
    parser.process(app);
    const int seconds = parser.value("seconds").toInt();
    const int fps = parser.value("fps").toInt();

    QTemporaryDir dir;
    ProjectSettings::setConfigDir(dir.filePath("config"));
    ProjectSettings *s = ProjectSettings::instance();
    s->setMicrophoneStatus(false);
    s->setSpeakerStatus(true);
    s->setOutputDeviceID(parser.value("sink"));
    s->setOutputDeviceName(parser.value("sink"));
    s->setWatermarkType(0);
    s->setIsDrawCursor(false);
    RecordModeHolder::set(RecordModeFullScreen);

    RecordFile file;
    file.dirPath = parser.isSet("keep") ? parser.value("keep") : dir.path();
    file.baseName = "sync";
    file.suffix = "mp4";
    file.fileName = "sync.mp4";
    file.filePath = file.dirPath + "/" + file.fileName;
    file.frameRate = fps;
    const QStringList size = parser.value("size").split('x');
    file.width = size.value(0).toInt();
    file.height = size.value(1).toInt();
    if (file.width < 64 || file.height < 64) {
        fprintf(stderr, "bad --size\n");
        return 2;
    }
    Recorder *recorder = Recorder::instance();
    if (!recorder->Init(file, RecordArea{0, 0, 1920, 1080})) {
        fprintf(stderr, "Init failed\n");
        return 1;
    }
    // The square: 200 px at (100, 100) on the 1920x1080 screen.
    syncmarkers::MarkerPlayer markers(parser.value("sink"), syncmarkers::Square{}, 1000, 2040);
    QThread::msleep(500);
    recorder->setState(RecordStateReady);
    recorder->resume();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000LL) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    const qint64 runningMs = timer.elapsed();
    const bool finished = recorder->stop();
    markers.stop();
    if (!finished || markers.failed()) {
        fprintf(stderr, "recording or markers failed\n");
        return 1;
    }

    // The middle fifth of the square, as scaled into the file.
    const double scale = file.width / 1920.0;
    const int side = qMax(2, int(40 * scale));
    const int at = int(180 * scale);
    const QString crop = QString("%1:%1:%2:%2").arg(side).arg(at);
    const syncmarkers::SyncFigures r = syncmarkers::measureSync(file.filePath, fps, crop);
    // Frames missing from the file: every step between stored frame times
    // longer than one and a half intervals.
    int missing = 0, jumps = 0;
    for (size_t i = 1; i < r.frameTimes.size(); ++i) {
        const double steps = (r.frameTimes[i] - r.frameTimes[i - 1]) * fps;
        if (steps > 1.5) {
            missing += int(std::lround(steps)) - 1;
            ++jumps;
        }
    }
    printf("running %.3f s, video frames %d (%.3f s, %d expected), audio %.3f s\n", runningMs / 1000.0, r.frames,
           r.videoSeconds, int(runningMs * fps / 1000), r.audioSeconds);
    printf("frames missing between stored frames: %d in %d gaps\n", missing, jumps);
    printf("beeps played %d, beeps found %d, flashes found %d, pairs %zu\n", markers.beeps(), r.onsets, r.flashes,
           r.offsets.size());
    if (r.offsets.size() < 3)
        return 1;
    // measureSync adds back the half frame by which a flash shows late on average.
    printf("offset audio - video: mean %.1f ms\n", r.mean * 1000);
    printf("spread: sd %.1f ms, min %.1f ms, max %.1f ms (one frame = %.1f ms)\n", r.sd * 1000, r.lo * 1000,
           r.hi * 1000, 1000.0 / fps);
    printf("drift: %.2f ms per minute over %.0f s\n", r.slopeMsPerMin, r.times.back() - r.times.front());
    return 0;
}
