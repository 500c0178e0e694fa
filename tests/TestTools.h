// Shared by the test programs: running a tool as a child process, the rule
// for servers and tools that may be missing, and the sound track of a file
// as mono samples.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstring>
#include <vector>

namespace testtools {

// Under the thread sanitizer everything runs several times slower (and
// libraries such as Qt Multimedia's device list far more so): bounds on
// wall-clock time are checked in the normal build only, where they mean
// something; the sanitizer pass is there for the races.
#ifdef __SANITIZE_THREAD__
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// A wall-clock bound that holds in the normal build.
inline bool withinTime(double seconds, double limit)
{
    return kThreadSanitizer || seconds < limit;
}

struct Run {
    int exitCode = -1;  // -1: did not start, crashed or timed out
    QByteArray out;
    QByteArray err;
};

// Runs program to its end and collects both outputs.
inline Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        r.err = p.readAllStandardError();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline bool haveTool(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Set by tests/with-test-env.sh (and so by scripts/test.sh), which provides
// every server and tool: there a missing one is a failure, not a skip.
inline bool requireAll()
{
    return qEnvironmentVariableIntValue("VANTOREC_REQUIRE_ALL") == 1;
}

// The sound track of path at rate, as the mean of its two channels (a mono
// track counts twice); empty when ffmpeg failed. The mean keeps the level of a
// tone that is the same in both channels.
inline std::vector<float> decodeMono(const QString &path, int rate, QByteArray *errors = nullptr)
{
    const Run r = run(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                       QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("2"),
                       QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-f"), QStringLiteral("f32le"),
                       QStringLiteral("-")});
    if (errors)
        *errors = r.err;
    std::vector<float> mono;
    if (r.exitCode != 0)
        return mono;
    const size_t frames = size_t(r.out.size()) / (2 * sizeof(float));
    std::vector<float> stereo(frames * 2);
    memcpy(stereo.data(), r.out.constData(), stereo.size() * sizeof(float));
    mono.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

}  // namespace testtools

// Skips the test when something it needs is missing; fails instead under the
// test command (testtools::requireAll()).
#define VANTOREC_SKIP_UNLESS(condition, reason)                                                    \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (testtools::requireAll())                                                           \
                QFAIL(qPrintable(QStringLiteral("missing under the test command: ") + (reason))); \
            QSKIP(qPrintable(reason));                                                             \
        }                                                                                          \
    } while (false)

// VANTOREC_REQUIRE_TOOLS("sox", "ffmpeg"): the rule above for programs on PATH.
#define VANTOREC_REQUIRE_TOOLS(...)                                                                \
    do {                                                                                           \
        for (const char *tool_ : {__VA_ARGS__})                                                    \
            VANTOREC_SKIP_UNLESS(testtools::haveTool(QString::fromLatin1(tool_)),                  \
                                 QStringLiteral("%1 is not installed").arg(QLatin1String(tool_))); \
    } while (false)

// VANTOREC_REQUIRE_ENV("PULSE_SERVER"): the rule above for the servers of
// tests/with-test-env.sh, found through their environment variables.
#define VANTOREC_REQUIRE_ENV(name)                                                                 \
    VANTOREC_SKIP_UNLESS(!qEnvironmentVariableIsEmpty(name),                                       \
                         QStringLiteral("%1 is not set; run under tests/with-test-env.sh").arg(QLatin1String(name)))
