// Separate tracks through the real recorders and a private sound server:
// 440 Hz bursts into the microphone and a 1000 Hz tone into the system sound.
// An MP4 screen recording and an M4A sound-only recording carry the mix
// first (the only default track), then the microphone alone ("麦克风") and
// the system sound alone ("系统声音"); each source track holds its tone and
// the other one at least 40 dB lower, up to the stop. FLV, MP3, the setting off and a single
// source keep one track. The file in progress (fragmented) already carries
// the tracks and their names, and so does its plain copy. Beeps into the
// system sound meet the on-screen flashes in the mix and in the system sound
// track alike, also when the microphone delivers nothing for the first
// second: its sound then starts where it was captured.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "AudioTestUtil.h"
#include "SyncMarkers.h"
#include "VideoRecordUtil.h"
#include "capture/LogCapture.h"
#include "support/TimedParts.h"
#include "app/ProjectSettings.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/output/OutputFile.h"

using namespace audiotest;

namespace {

constexpr double kMicHz = 440;
constexpr double kSystemHz = 1000;

struct AudioTrack
{
    bool isDefault = false;
    QString name;
    double duration = 0;
};

// The sound tracks in file order. An MP4 track's name reads back as its
// handler name (FFmpeg reads no track title from MP4).
QVector<AudioTrack> audioTracks(const QString &path)
{
    QVector<AudioTrack> tracks;
    for (const QJsonValue &v : probe(path).value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() != "audio")
            continue;
        AudioTrack t;
        t.isDefault = s.value("disposition").toObject().value("default").toInt() == 1;
        const QJsonObject tags = s.value("tags").toObject();
        t.name
            = tags.contains("title") ? tags.value("title").toString() : tags.value("handler_name").toString();
        t.duration = s.value("duration").toString().toDouble();
        tracks.append(t);
    }
    return tracks;
}

// Sound track k of path, the mean of its channels at rate.
std::vector<float> decodeTrack(const QString &path, int k, int rate)
{
    const Run r = run("ffmpeg",
        { "-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(k), "-ac", "1", "-ar",
            QString::number(rate), "-f", "f32le", "-" });
    std::vector<float> s;
    if (r.exitCode != 0)
        return s;
    s.resize(size_t(r.out.size()) / sizeof(float));
    memcpy(s.data(), r.out.constData(), s.size() * sizeof(float));
    return s;
}

enum Pick { Peak, Median };

// The level of freq in windows of a quarter second (half overlapping): the
// loudest or the median window.
double windowDb(const std::vector<float> &s, int rate, double freq, Pick pick)
{
    std::vector<double> levels;
    const size_t win = size_t(rate) / 4;
    for (size_t i = 0; i + win <= s.size(); i += win / 2)
        levels.push_back(toneDb(s, rate, freq, i, win));
    if (levels.empty())
        return -200;
    std::sort(levels.begin(), levels.end());
    return pick == Peak ? levels.back() : levels[levels.size() / 2];
}

} // namespace

class SeparateTracksTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString micTone;
    QString systemTone;

    QString recordSoundOnly(const QString &name, int seconds)
    {
        RecordFile file;
        file.fileName = name;
        file.filePath = dir.filePath(name);
        file.dirPath = dir.path();
        AudioRecorder *recorder = AudioRecorder::instance();
        if (!recorder->Init(file))
            return QString();
        recorder->setState(RecordStateReady);
        recorder->resume();
        sleepMs(seconds * 1000);
        recorder->stop();
        return file.filePath;
    }

    // The names and the choice of the default track.
    static void checkLayout(const QString &path, const QString &what)
    {
        const QVector<AudioTrack> tracks = audioTracks(path);
        QVERIFY2(tracks.size() == 3, qPrintable(what + ": tracks " + QString::number(tracks.size())));
        QVERIFY2(tracks[0].isDefault && !tracks[1].isDefault && !tracks[2].isDefault, qPrintable(what));
        QVERIFY2(tracks[1].name == QStringLiteral("麦克风"), qPrintable(what + ": " + tracks[1].name));
        QVERIFY2(tracks[2].name == QStringLiteral("系统声音"), qPrintable(what + ": " + tracks[2].name));
    }

private slots:
    void initTestCase()
    {
        VANTOREC_REQUIRE_ENV("PULSE_SERVER");
        VANTOREC_REQUIRE_ENV("DISPLAY");
        VANTOREC_REQUIRE_TOOLS("sox", "paplay", "ffmpeg", "ffprobe");
        QVERIFY(dir.isValid());
        if (qEnvironmentVariableIsSet("VANTOREC_KEEP_TEST_FILES")) {
            dir.setAutoRemove(false);
            qInfo() << "recordings kept in" << dir.path();
        }
        ProjectSettings::setConfigDir(dir.filePath("config"));
        ProjectSettings *s = ProjectSettings::instance();
        s->setInputDeviceID("mic");
        s->setOutputDeviceID("spk");
        s->setOutputDeviceName("spk");
        s->setWatermarkType(0);
        s->setIsDrawCursor(false);
        s->setAudioSampleRate(44100);
        s->setAudioBitrate(128000);
        micTone = dir.filePath("mic.wav");
        systemTone = dir.filePath("system.wav");
        // Bursts (the noise suppressor takes a steady tone for noise), faded
        // in and out so that their edges do not click.
        QVERIFY(synth(micTone,
            { "synth", "0.3", "sine", QString::number(kMicHz), "vol", "0.5", "fade", "q", "0.05", "0.3",
                "0.05", "pad", "0", "0.4", "repeat", "40" }));
        QVERIFY(synth(systemTone, { "synth", "30", "sine", QString::number(kSystemHz), "vol", "0.5" }));
    }

    void tracksHoldTheirSources_data()
    {
        trackColumns();
        QTest::newRow("mp4 screen") << "mp4" << true << true << 3;
        QTest::newRow("m4a sound only") << "m4a" << true << true << 3;
    }
    void tracksHoldTheirSources() { recordAndCheckTracks(); }

    // Where separate tracks do not fit (the format, the setting, one source):
    // the one mixed track. No time in it is checked: it runs beside the suite.
    void oneTrackWhereOnlyOneFits_data()
    {
        trackColumns();
        QTest::newRow("flv screen") << "flv" << true << true << 1;
        QTest::newRow("mp3 sound only") << "mp3" << true << true << 1;
        QTest::newRow("mp4, setting off") << "mp4" << false << true << 1;
        QTest::newRow("m4a, microphone only") << "m4a" << true << false << 1;
    }
    void oneTrackWhereOnlyOneFits() { recordAndCheckTracks(); }

private:
    static void trackColumns()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("separate");
        QTest::addColumn<bool>("speaker");
        QTest::addColumn<int>("expected");
    }

    // One recording of the current row's format and sources, its tracks checked.
    void recordAndCheckTracks()
    {
        QFETCH(QString, format);
        QFETCH(bool, separate);
        QFETCH(bool, speaker);
        QFETCH(int, expected);
        ProjectSettings *s = ProjectSettings::instance();
        s->setSeparateTracks(separate);
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(speaker);
        Player micPlayer, systemPlayer;
        micPlayer.play(micTone, "micsrc");
        systemPlayer.play(systemTone, "spk");
        sleepMs(1000);
        static int count = 0;
        const QString name = QStringLiteral("tracks%1.%2").arg(++count).arg(format);
        const QString partial = dir.filePath("partial_" + name);
        QString path;
        if (format == "mp4" || format == "flv") {
            // The file as a crash would leave it, taken a second before the stop.
            const VideoResult r = recordVideo(dir.path(), name, 6, [&](int t) {
                if (t == 5)
                    QFile::copy(dir.filePath(name), partial);
            });
            QVERIFY(r.initOk);
            path = r.path;
        } else {
            s->setAudioFormat(format);
            path = recordSoundOnly(name, 4);
        }
        micPlayer.stop();
        systemPlayer.stop();
        QVERIFY(!path.isEmpty());

        const QVector<AudioTrack> tracks = audioTracks(path);
        QCOMPARE(tracks.size(), expected);
        if (format == "mp4" || format == "m4a")
            QVERIFY(tracks[0].isDefault);
        if (expected == 1)
            return;
        checkLayout(path, "finished file");
        if (format == "mp4") {
            checkLayout(partial, "file in progress");
            // What the next start makes of a file left behind.
            QVERIFY(OutputFile::makePlain(partial));
            checkLayout(partial, "file left behind, made plain");
        }

        const int rate = 16000;
        QStringList figures;
        // Track 1 (the mix): own is the microphone's tone, mixSystem the system's.
        double own[3], other[3], tail[3], mixSystem = -200;
        for (int k = 0; k < 3; ++k) {
            const std::vector<float> samples = decodeTrack(path, k, rate);
            QVERIFY2(samples.size() > size_t(rate) * 3, qPrintable(QString::number(samples.size())));
            // Tone levels in quarter-second windows over the middle of the
            // recording, clear of the start and the end: the loudest window of
            // the track's own tone, and the median window of the other one (a
            // click of the loaded machine's player running dry is no crosstalk).
            const std::vector<float> middle(samples.begin() + rate, samples.end() - rate / 2);
            own[k] = windowDb(middle, rate, k == 2 ? kSystemHz : kMicHz, Peak);
            other[k] = windowDb(middle, rate, k == 2 ? kMicHz : kSystemHz, Median);
            if (k == 0)
                mixSystem = windowDb(middle, rate, kSystemHz, Peak);
            // The steady system tone plays past the stop: the last 0.4 s holds
            // it as loud as the 0.4 s before.
            const size_t last = size_t(rate) * 4 / 10;
            tail[k] = toneDb(samples, rate, kSystemHz, samples.size() - last, last)
                - toneDb(samples, rate, kSystemHz, samples.size() - 2 * last, last);
            QString figure = QStringLiteral("track %1 (%2, %3 s): own tone %4 dB, other tone %5 dB")
                                 .arg(k + 1)
                                 .arg(tracks[k].name)
                                 .arg(tracks[k].duration, 0, 'f', 3)
                                 .arg(own[k], 0, 'f', 1)
                                 .arg(other[k], 0, 'f', 1);
            if (k != 1)
                figure += QStringLiteral(", system tone in the last 0.4 s %1 dB").arg(tail[k], 0, 'f', 2);
            figures << figure;
            QVERIFY2(std::fabs(tracks[k].duration - tracks[0].duration) < 0.1, "tracks of one length");
        }
        const QString text = format + ": " + figures.join("; ");
        qInfo().noquote() << text;
        // The mix holds both tones (each at half its level); each source
        // track its own, and the other source's tone at least 40 dB lower
        // than that tone in its own track.
        QVERIFY2(own[0] > -30 && mixSystem > -30, qPrintable(text));
        QVERIFY2(own[1] > -30 && other[1] - own[2] < -40, qPrintable(text));
        QVERIFY2(own[2] > -30 && other[2] - own[1] < -40, qPrintable(text));
        QVERIFY2(std::fabs(tail[0]) < 3 && std::fabs(tail[2]) < 3, qPrintable(text));
    }

private:
    // Beeps into the system sound, each with a flash on screen, recorded with
    // both sources on; hold() runs at each whole running second. The beeps
    // in the system sound track meet their flashes, the first ones included,
    // and so do those in the mix unless the microphone brings sound of its
    // own (which the beep finder cannot tell from a beep).
    QString recordMarkers(const QString &name, bool micQuiet, const std::function<void(int)> &hold = {})
    {
        using namespace syncmarkers;
        ProjectSettings *s = ProjectSettings::instance();
        s->setSeparateTracks(true);
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        MarkerPlayer markers("spk", Square { 100, 100, 200 }, 1000, 1540);
        sleepMs(300);
        const VideoResult r = recordVideo(dir.path(), name, 8, hold);
        markers.stop();
        if (!r.initOk || markers.failed()) {
            QTest::qFail("recording or markers failed", __FILE__, __LINE__);
            return QString();
        }
        // The whole screen at a third of its size: the square is 33..100.
        const QString crop = "34:34:50:50";
        const SyncFigures mix = measureSync(r.path, 10, crop, 0, 0);
        const SyncFigures microphone = measureSync(r.path, 10, crop, 0, 1);
        const SyncFigures system = measureSync(r.path, 10, crop, 0, 2);
        auto line = [](const char *what, const SyncFigures &f) {
            QStringList each;
            for (size_t i = 0; i < f.offsets.size(); ++i)
                each << QStringLiteral("%1 s: %2").arg(f.times[i], 0, 'f', 2).arg(f.offsets[i] * 1000, 0, 'f', 1);
            return QStringLiteral("%1: beeps found %2, flashes %3, pairs %4, offset mean %5 ms, min %6, max %7 (%8)")
                .arg(QLatin1String(what))
                .arg(f.onsets)
                .arg(f.flashes)
                .arg(f.offsets.size())
                .arg(f.mean * 1000, 0, 'f', 1)
                .arg(f.lo * 1000, 0, 'f', 1)
                .arg(f.hi * 1000, 0, 'f', 1)
                .arg(each.join(", "));
        };
        qInfo().noquote() << name << "beeps played" << markers.beeps() << ";" << line("mix", mix) << ";"
                          << line("system sound track", system) << ";" << line("microphone track", microphone);
        std::vector<const SyncFigures *> checked { &system };
        if (micQuiet)
            checked.push_back(&mix);
        for (const SyncFigures *f : checked) {
            // Beeps played while the recording was being set up or finished
            // are not in the file (a loaded machine takes a while for both):
            // the file's own length says how many it holds.
            const int expected = int(f->audioSeconds / 1.54) - 1;
            if (!(f->onsets >= expected && int(f->offsets.size()) >= f->onsets - 1 && f->offsets.size() >= 3)) {
                QTest::qFail("markers found", __FILE__, __LINE__);
                return QString();
            }
            // The first marker falls about a second in.
            if (f->times.empty() || f->times.front() > 1.6) {
                QTest::qFail("the first marker is measured", __FILE__, __LINE__);
                return QString();
            }
            if (std::fabs(f->mean) > 0.040 || f->spread() > 0.1 + 0.020) {
                QTest::qFail("mean offset within 40 ms, spread within one frame interval + 20 ms", __FILE__,
                    __LINE__);
                return QString();
            }
        }
        // One time line: the source track and the mix carry each beep at the same place.
        if (micQuiet && std::fabs(system.mean - mix.mean) >= 0.005) {
            QTest::qFail("system sound track and mix agree", __FILE__, __LINE__);
            return QString();
        }
        return r.path;
    }

private slots:
    void tracksInStepWithThePicture()
    {
        const QString path = recordMarkers("sync.mp4", true);
        QVERIFY(!path.isEmpty());
        // The beeps went into the system sound only.
        QCOMPARE(syncmarkers::measureSync(path, 10, "34:34:50:50", 0, 1).onsets, 0);
    }

    // The microphone's device held back for the first second of the
    // recording (suspended, so the microphone delivers nothing at all, then
    // picks up): the system sound and its markers keep their places from
    // the start, and the microphone's sound lands where it was captured,
    // after silence for the time it was held, not at the start.
    void microphoneHeldBackAtTheStart()
    {
        struct Suspend {
            bool on = false;
            bool set(bool suspend)
            {
                on = suspend;
                return run("pactl", { "suspend-sink", "micsrc", suspend ? "1" : "0" }).exitCode == 0;
            }
            ~Suspend()
            {
                if (on)
                    set(false);
            }
        } suspend;
        static LogCapture *log = LogCapture::install();
        log->clear();
        Player micPlayer;
        micPlayer.play(micTone, "micsrc");
        QVERIFY(micPlayer.waitPlaying() >= 0);
        QVERIFY(suspend.set(true));
        QElapsedTimer held;
        double heldFor = 0;
        const QString path = recordMarkers("held.mp4", false, [&](int t) {
            if (t == 0)
                held.start();
            if (t == 1) {
                heldFor = held.elapsed() / 1000.0;
                suspend.set(false);
            }
        });
        micPlayer.stop();
        QVERIFY(!path.isEmpty());
        const int rate = 16000;
        const std::vector<float> microphone = decodeTrack(path, 1, rate);
        QVERIFY2(microphone.size() > size_t(rate) * 6, qPrintable(QString::number(microphone.size())));
        // The bursts repeat every 0.7 s: the first rise comes within that
        // after the microphone was let go.
        const double onset = onsetSeconds(microphone, rate, kMicHz, 0);
        const QString text = QStringLiteral("microphone held %1 s, its first burst at %2 s")
                                 .arg(heldFor, 0, 'f', 3)
                                 .arg(onset, 0, 'f', 3);
        qInfo().noquote() << text;
        QVERIFY2(heldFor > 0.9, qPrintable(text));
        // Dated right from its first block, the microphone needs no jump later on.
        const QStringList jumps = log->matching("audio jump");
        QVERIFY2(jumps.isEmpty(), qPrintable(jumps.join("; ")));
        QVERIFY2(onset >= heldFor - 0.05 && onset <= heldFor + 0.8, qPrintable(text));
    }
};

VANTOREC_TEST_MAIN_TIMED(SeparateTracksTest, "tracksHoldTheirSources", "tracksInStepWithThePicture",
    "microphoneHeldBackAtTheStart")
#include "SeparateTracksTest.moc"
