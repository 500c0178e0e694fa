// The test sound server for a test that needs one of its own (to take
// devices away, stop or kill it): tests/support/default.pa, as
// tests/support/servers.sh starts it for tests/with-test-env.sh, and the
// silent streams that keep its sinks rendering in short blocks.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

namespace testsupport {

inline QByteArray pactl(const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

// Per sink of the server at PULSE_SERVER: its latency (the time left in the
// block it renders) and its configured latency (the lowest its streams ask
// for; 2 s with none), in microseconds.
struct SinkLatency {
    qint64 now = -1;
    qint64 configured = -1;
};

inline QHash<QString, SinkLatency> sinkLatencies()
{
    QHash<QString, SinkLatency> sinks;
    QString name;
    const QList<QByteArray> lines = pactl({QStringLiteral("list"), QStringLiteral("sinks")}).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("Name: "))) {
            name = line.mid(6);
        } else if (line.startsWith(QLatin1String("Latency: ")) && !name.isEmpty()) {
            // "Latency: 1877243 usec, configured 2000000 usec"
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() >= 5)
                sinks.insert(name, SinkLatency{f[1].toLongLong(), f[4].toLongLong()});
        }
    }
    return sinks;
}

// Starts a silent low-latency stream into each sink; the caller owns them.
inline QList<QProcess *> keepAwake(const QStringList &sinks, QObject *parent)
{
    QList<QProcess *> streams;
    for (const QString &sink : sinks) {
        auto *p = new QProcess(parent);
        p->setStandardInputFile(QStringLiteral("/dev/zero"));
        p->start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--raw"),
                                           QStringLiteral("--latency-msec=10"), QStringLiteral("-d"), sink});
        streams << p;
    }
    return streams;
}

// Waits until every sink renders in short blocks, its monitor delivering
// data at once. An idle null sink renders in 2-second blocks and a stream
// joining it takes effect when the running block ends; a sink suspended and
// resumed starts its next block at once, at the latency its streams ask for.
inline bool waitAwake(const QStringList &sinks, int timeoutMs = 10000)
{
    constexpr qint64 kShort = 100000;
    QElapsedTimer clock;
    clock.start();
    QStringList restarted;
    while (clock.elapsed() < timeoutMs) {
        const QHash<QString, SinkLatency> now = sinkLatencies();
        bool awake = true;
        for (const QString &sink : sinks) {
            const SinkLatency l = now.value(sink);
            if (l.configured < 0 || l.configured > kShort) {
                awake = false; // its stream is not connected yet
            } else if (l.now > kShort) {
                awake = false;
                if (!restarted.contains(sink)) {
                    pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("1")});
                    pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("0")});
                    restarted << sink;
                }
            }
        }
        if (awake)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The server itself, with its socket and runtime folder in dir; start()
// points PULSE_SERVER at it.
class PulseServer
{
public:
    ~PulseServer() { stop(); }

    bool start(const QString &dir)
    {
        const QString run = dir + QStringLiteral("/run");
        QDir().mkpath(run + QStringLiteral("/pulse"));
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString socket = dir + QStringLiteral("/pulse.sock");
        // The source tree comes from the test's environment (vantorec_test,
        // tests/CMakeLists.txt), not from the build: objects built in another
        // clone stay alike for the compiler cache.
        const QString sourceDir = qEnvironmentVariable("VANTOREC_SOURCE_DIR");
        if (sourceDir.isEmpty()) {
            qWarning("VANTOREC_SOURCE_DIR is not set: run the test through ctest");
            return false;
        }
        QFile in(sourceDir + QStringLiteral("/tests/support/default.pa"));
        QFile out(dir + QStringLiteral("/default.pa"));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        out.write(in.readAll().replace("@SOCKET@", socket.toUtf8()));
        out.close();
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), run + QStringLiteral("/pulse"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--use-pid-file=no"), QStringLiteral("-F"), out.fileName()});
        if (!server.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && server.state() == QProcess::Running; ++i) {
            int code = -1;
            pactl({QStringLiteral("info")}, &code);
            if (code == 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void stop()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    QProcess &process() { return server; }

private:
    QProcess server;
};

}  // namespace testsupport
