// Runs a video recording through the real Recorder with real audio capture.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <functional>

#include "AudioTestUtil.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"

namespace audiotest {

struct VideoResult {
    bool initOk = false;
    QString path;
    double running = 0;
    double stopping = 0;
    double videoDuration = 0;
    double audioDuration = 0;
    QString audioCodec;
};

// Records seconds of running time into dir/name (mp4, 10 fps, 640x360 from
// the whole 1920x1080 screen); at(t) is called at each whole running second t.
inline VideoResult recordVideo(const QString &dir, const QString &name, int seconds,
                               const std::function<void(int)> &at = {})
{
    VideoResult r;
    RecordModeHolder::set(RecordModeFullScreen);
    RecordFile f;
    f.dirPath = dir;
    f.baseName = QFileInfo(name).completeBaseName();
    f.suffix = QFileInfo(name).suffix();
    f.fileName = name;
    f.filePath = dir + "/" + name;
    f.frameRate = 10;
    f.width = 640;
    f.height = 360;
    r.path = f.filePath;
    Recorder *recorder = Recorder::instance();
    recorder->setExternalAudioFeed(false);
    if (!recorder->Init(f, RecordArea{0, 0, 1920, 1080}))
        return r;
    r.initOk = true;
    recorder->setState(RecordStateReady);
    QElapsedTimer timer;
    timer.start();
    recorder->resume();
    for (int t = 0; t < seconds; ++t) {
        if (at)
            at(t);
        // Each second's deadline comes from the one timer, not from adding sleeps, so time spent
        // in at(t) and any sleep overshoot do not pile up: if at(1) returns at 1310 ms elapsed,
        // left = 2000 - 1310 = 690 ms; a negative left skips the sleep.
        const int left = (t + 1) * 1000 - int(timer.elapsed());
        if (left > 0)
            sleepMs(left);
    }
    // running measures from resume() to the call to stop(), so it includes any time at() ran over
    // its last deadline.
    r.running = timer.elapsed() / 1000.0;
    QElapsedTimer stopTimer;
    stopTimer.start();
    recorder->stop();
    // stopping is only the time stop() takes to return.
    r.stopping = stopTimer.elapsed() / 1000.0;

    // Durations come from the written file's stream headers; a stream without a duration field
    // reads as 0, and a missing audio stream leaves audioDuration 0 and audioCodec empty.
    const QJsonArray streams = probe(r.path).value("streams").toArray();
    for (const QJsonValue &v : streams) {
        const QJsonObject s = v.toObject();
        const double d = s.value("duration").toString().toDouble();
        if (s.value("codec_type").toString() == "video")
            r.videoDuration = d;
        // With several audio streams, the last one listed sets audioDuration and audioCodec.
        if (s.value("codec_type").toString() == "audio") {
            r.audioDuration = d;
            r.audioCodec = s.value("codec_name").toString();
        }
    }
    return r;
}

} // namespace audiotest
