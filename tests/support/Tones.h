// The tone helpers of the sound tests: test sounds made with sox, played
// into a sink with paplay, and found again in decoded samples (the level of
// a frequency, of a window, the time a tone starts).
#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

#include "TestTools.h"

namespace testsupport {

using testtools::Run;
using testtools::run;

// Amplitude (dBFS of a full-scale sine) of freq in s[start, start + len) by
// Goertzel over a Hann window, whose low side lobes keep a loud tone elsewhere
// from leaking into the measured frequency.
inline double toneDb(const std::vector<float> &s, int rate, double freq, size_t start, size_t len)
{
    if (start >= s.size())
        return -200;
    len = std::min(len, s.size() - start);
    if (len == 0)
        return -200;
    const double w = 2 * M_PI * freq / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < len; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(len - 1));
        double s0 = s[start + i] * hann + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    double amplitude = 4 * std::sqrt(std::max(power, 0.0)) / double(len);
    return 20 * std::log10(amplitude + 1e-12);
}

inline double rmsDb(const std::vector<float> &s, size_t start, size_t len)
{
    if (start >= s.size())
        return -200;
    len = std::min(len, s.size() - start);
    double sum = 0;
    for (size_t i = 0; i < len; ++i)
        sum += double(s[start + i]) * s[start + i];
    return 10 * std::log10(sum / std::max<size_t>(len, 1) + 1e-20);
}

// Level of freq over s[start, start + len), as the mean power of its 100 ms
// windows. Unlike one long window, it does not fall when the tone's phase
// jumps in between (a few samples of silence filled, a stream moved to
// another device), while a gap still lowers it by its share of the time.
// The quietest window goes to *lowest when given.
inline double meanToneDb(const std::vector<float> &s, int rate, double freq, size_t start, size_t len,
                         double *lowest = nullptr)
{
    const size_t win = size_t(rate / 10);
    double sum = 0;
    int windows = 0;
    double low = 0;
    for (size_t i = start; i + win <= std::min(start + len, s.size()); i += win) {
        const double db = toneDb(s, rate, freq, i, win);
        low = windows == 0 ? db : std::min(low, db);
        sum += std::pow(10.0, db / 10);
        ++windows;
    }
    if (lowest)
        *lowest = windows ? low : -200;
    return windows ? 10 * std::log10(sum / windows + 1e-24) : -200;
}

// Highest tone level over windows of 100 ms.
inline double peakToneDb(const std::vector<float> &s, int rate, double freq)
{
    double best = -200;
    const size_t win = size_t(rate / 10);
    for (size_t i = 0; i + win <= s.size(); i += win / 2)
        best = std::max(best, toneDb(s, rate, freq, i, win));
    return best;
}

// Time of the first rise of freq from `from` seconds on: a 50 ms window
// louder than -20 dB whose predecessor 150 ms earlier was quieter than
// -30 dB; -1 when none.
inline double onsetSeconds(const std::vector<float> &s, int rate, double freq, double from)
{
    const size_t win = size_t(rate / 20), step = size_t(rate / 40), back = size_t(rate * 3 / 20);
    for (size_t i = size_t(from * rate) + back; i + win <= s.size(); i += step) {
        if (toneDb(s, rate, freq, i, win) > -20 && toneDb(s, rate, freq, i - back, win) < -30)
            return double(i) / rate;
    }
    return -1;
}

// Plays a file into a sink until stopped or finished. The generous latency
// keeps paplay from underrunning (and so stretching the played bursts) while
// a video recording loads the machine.
class Player
{
public:
    void play(const QString &file, const QString &sink)
    {
        proc.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=250"), QStringLiteral("-d"), sink, file});
        proc.waitForStarted(5000);
    }
    void stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    bool waitDone(int ms) { return proc.waitForFinished(ms); }
    // Waits until the server plays the stream (paplay connected and not
    // corked), then for its latency, so that a recording started next hears
    // the file from the first moment. Milliseconds waited; -1 on timeout.
    int waitPlaying(int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        const QString pid = QString::number(proc.processId());
        while (clock.elapsed() < timeoutMs && proc.state() == QProcess::Running) {
            const Run list = run(QStringLiteral("pactl"),
                {QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"), QStringLiteral("sink-inputs")});
            for (const QJsonValue &input : QJsonDocument::fromJson(list.out).array()) {
                const QJsonObject o = input.toObject();
                if (o.value(QStringLiteral("properties")).toObject().value(QStringLiteral("application.process.id"))
                            .toString() == pid
                    && !o.value(QStringLiteral("corked")).toBool()) {
                    const int waited = int(clock.elapsed());
                    QTest::qWait(300);
                    return waited;
                }
            }
            QTest::qWait(50);
        }
        return -1;
    }
    ~Player() { stop(); }

private:
    QProcess proc;
};

// sox synth into a wav file; args after "synth".
inline bool synth(const QString &file, const QStringList &effect, int rate = 48000)
{
    QStringList args{QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                     QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), file};
    args << effect;
    return run(QStringLiteral("sox"), args).exitCode == 0;
}

inline void sleepMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QTest::qWait(qMin<int>(50, ms - int(t.elapsed()) + 1));
}

}  // namespace testsupport
