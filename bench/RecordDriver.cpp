// Drives one recording through the real engine without the user interface:
// Init -> resume -> [pause -> resume] -> stop, then prints what happened.
// Also serves as the moving test picture for the benchmark (--animate).
//
//   vantorec_record_driver --out FILE [--seconds S] [--fps F] [--size WxH]
//                          [--pause-at S --pause-for S] [--watermark-text T] [--sound]
//                          [--replay S [--saves N] [--save-seconds S]]
//   vantorec_record_driver --animate
// With --replay, an instant replay keeping S seconds runs instead of a
// recording, and N saves (of --save-seconds, default all it keeps) are spread
// evenly over the running time, each written beside FILE as FILE-1.mp4, ...;
// it prints each save's time from the call to the finished file, and the
// resident memory once a second.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/output/FileFinisher.h"
#include "engine/video/LargeBuffers.h"
#include "engine/video/Recorder.h"
#include "logger/Logger.h"

namespace {

// Full-screen moving bars and a counter: every frame differs from the last.
class Animation : public QWidget
{
public:
    Animation()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QApplication::primaryScreen()->geometry());
        connect(&timer, &QTimer::timeout, this, [this] {
            ++tick;
            update();
        });
        timer.start(33);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int w = width(), h = height();
        for (int i = 0; i < 8; ++i) {
            const int x = (i * w / 8 + tick * 12) % w;
            p.fillRect(x, 0, w / 16, h, QColor::fromHsv((i * 45 + tick) % 360, 200, 230));
            p.fillRect(0, (i * h / 8 + tick * 7) % h, w, h / 32, QColor::fromHsv((i * 45) % 360, 90, 120));
        }
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(120);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QString::number(tick));
    }

private:
    QTimer timer;
    int tick = 0;
};

// VmRSS of this process, kB.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// Runs the event loop for ms, as the program's own loop would run while
// recording (a poll every few ms would add CPU the program does not spend).
void waitMs(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Stops as the program does: the workers stop here, and the file is finished
// on FileFinisher's thread while the session's buffers are let go. The time
// is taken when the finished file is reported (at most two minutes).
qint64 stopAndWaitForFile(Recorder *recorder)
{
    QElapsedTimer clock;
    clock.start();
    qint64 reportedAt = -1;
    QEventLoop loop;
    const QMetaObject::Connection reported = QObject::connect(FileFinisher::instance(), &FileFinisher::finished,
        &loop, [&] {
            reportedAt = clock.elapsed();
            loop.quit();
        });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // The report is queued to this thread, so it cannot come before exec().
    if (recorder->stopAndFinishLater())
        loop.exec();
    QObject::disconnect(reported);
    return reportedAt >= 0 ? reportedAt : clock.elapsed();
}

}  // namespace

int main(int argc, char **argv)
{
    // As the program does.
    largebuffers::keepAllocatorLean();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        { "out", "Output file (.mp4 or .flv).", "file" },
        { "seconds", "Running time in seconds.", "s", "10" },
        { "fps", "Frame rate.", "n", "30" },
        { "size", "Output size WxH (default: the screen).", "WxH" },
        { "pause-at", "Pause after this many running seconds.", "s" },
        { "pause-for", "Length of the pause in seconds.", "s", "2" },
        { "watermark-text", "Burn in this text.", "text" },
        { "sound", "Record the microphone and the system sound (default devices) instead of silence." },
        { "replay", "Run an instant replay keeping this many seconds instead of recording.", "s" },
        { "saves", "With --replay: saves spread over the running time.", "n", "0" },
        { "save-seconds", "With --replay: the length of each save (0: all it keeps).", "s", "0" },
        { "animate", "Show the moving test picture until killed." },
    });
    parser.process(app);

    if (parser.isSet("animate")) {
        Animation animation;
        animation.show();
        return app.exec();
    }
    if (!parser.isSet("out")) {
        std::fprintf(stderr, "--out is required\n");
        return 2;
    }

    QTemporaryDir configDir;
    ProjectSettings::setConfigDir(configDir.path());
    ProjectSettings *settings = ProjectSettings::instance();
    settings->setMicrophoneStatus(parser.isSet("sound"));
    settings->setSpeakerStatus(parser.isSet("sound"));
    if (parser.isSet("watermark-text")) {
        settings->setWatermarkType(1);
        settings->setWatermarkText(parser.value("watermark-text"));
    }
    RecordModeHolder::set(RecordModeFullScreen);

    const QRect screen = QApplication::primaryScreen()->geometry();
    const QFileInfo out(parser.value("out"));
    RecordFile file;
    file.dirPath = out.absolutePath();
    file.fileName = out.fileName();
    file.baseName = out.completeBaseName();
    file.suffix = out.suffix().toLower();
    file.filePath = out.absoluteFilePath();
    file.frameRate = parser.value("fps").toInt();
    file.width = screen.width();
    file.height = screen.height();
    if (parser.isSet("size")) {
        const QStringList wh = parser.value("size").split('x');
        if (wh.size() == 2) {
            file.width = wh[0].toInt();
            file.height = wh[1].toInt();
        }
    }
    const RecordArea area{screen.x(), screen.y(), screen.width(), screen.height()};
    if (parser.isSet("replay"))
        file.replaySeconds = parser.value("replay").toInt();

    Recorder *recorder = Recorder::instance();
    int64_t lastProgress = 0;
    QObject::connect(recorder, &Recorder::progress, [&](int64_t s) { lastProgress = s; });
    if (!recorder->Init(file, area)) {
        std::fprintf(stderr, "Recorder init error\n");
        return 1;
    }
    recorder->setState(RecordStateReady);
    // The program's countdown: the grabber prepares its buffers meanwhile.
    waitMs(1000);

    const double seconds = parser.value("seconds").toDouble();
    const double pauseAt = parser.isSet("pause-at") ? parser.value("pause-at").toDouble() : -1;
    const double pauseFor = parser.value("pause-for").toDouble();
    QElapsedTimer running;
    qint64 stopMs = 0;
    recorder->resume();
    running.start();
    if (pauseAt >= 0 && pauseAt < seconds) {
        waitMs(int(pauseAt * 1000));
        qint64 ran = running.elapsed();
        recorder->pause();
        waitMs(int(pauseFor * 1000));
        recorder->resume();
        running.restart();
        waitMs(int((seconds - pauseAt) * 1000));
        ran += running.elapsed();
        stopMs = stopAndWaitForFile(recorder);
        std::printf("running_s=%.3f\n", ran / 1000.0);
    } else if (file.replaySeconds > 0) {
        // Saves at (k + 1) / (N + 1) of the running time; the memory sampled each second.
        const int saves = parser.value("saves").toInt();
        const double saveSeconds = parser.value("save-seconds").toDouble();
        QHash<QString, qint64> asked;
        QElapsedTimer saveClock;
        saveClock.start();
        QObject::connect(recorder, &Recorder::replaySaved, [&](const QString &path, bool ok, double held) {
            std::printf("save path=%s ok=%d held_s=%.2f save_ms=%lld\n", qPrintable(path), int(ok), held,
                static_cast<long long>(saveClock.elapsed() - asked.value(path)));
            std::fflush(stdout);
        });
        int nextSave = 0;
        for (int second = 1; second <= int(seconds); ++second) {
            waitMs(second * 1000 - int(running.elapsed()));
            std::printf("rss second=%d kb=%ld held_s=%.1f held_mb=%.1f\n", second, residentKb(),
                recorder->replaySeconds(), recorder->replayBytes() / 1048576.0);
            if (nextSave < saves && second >= seconds * (nextSave + 1) / (saves + 1)) {
                ++nextSave;
                const QString path = QStringLiteral("%1/%2-%3.mp4").arg(file.dirPath, file.baseName).arg(nextSave);
                asked.insert(path, saveClock.elapsed());
                if (!recorder->saveReplay(saveSeconds, path))
                    std::printf("save path=%s refused\n", qPrintable(path));
            }
        }
        const qint64 ran = running.elapsed();
        while (recorder->replaySavesRunning() > 0)
            waitMs(50);
        QCoreApplication::processEvents();
        QElapsedTimer stopClock;
        stopClock.start();
        recorder->stop();
        stopMs = stopClock.elapsed();
        std::printf("running_s=%.3f\n", ran / 1000.0);
    } else {
        waitMs(int(seconds * 1000));
        const qint64 ran = running.elapsed();
        stopMs = stopAndWaitForFile(recorder);
        std::printf("running_s=%.3f\n", ran / 1000.0);
    }
    // From the stop to the complete file.
    std::printf("stop_ms=%lld\n", static_cast<long long>(stopMs));
    QCoreApplication::processEvents();
    std::printf("produced_frames=%lld\nlast_progress_s=%lld\nfile=%s\n",
                static_cast<long long>(recorder->producedFrames()),
                static_cast<long long>(lastProgress), qPrintable(file.filePath));
    return 0;
}
