// An X server of a test's own (Xvfb), for a test that needs one besides its
// display: of another depth, or one to take away. The server picks the first
// free display itself (-displayfd) and names it once it accepts connections,
// so servers started at once by tests running side by side never race for a
// number. tests/support/servers.sh starts the displays the tests run on.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

class XServer
{
public:
    ~XServer() { stop(); }

    // screen: "WxHxD", e.g. "1280x720x24"; extra: more Xvfb arguments
    // (e.g. "-extension", "MIT-SHM" to leave one out). True once it accepts
    // connections.
    bool start(const QString &screen, const QStringList &extra = {}, int timeoutMs = 10000)
    {
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("Xvfb"),
                     QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), screen, QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")} + extra);
        if (!server.waitForStarted(timeoutMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (!out.contains('\n') && clock.elapsed() < timeoutMs && server.state() == QProcess::Running) {
            server.waitForReadyRead(100);
            out += server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.left(out.indexOf('\n')).trimmed().toInt(&ok);
        if (!ok)
            return false;
        name = QStringLiteral(":%1").arg(number);
        return true;
    }

    // ":N"; empty before start() succeeded.
    QString display() const { return name; }

    void kill() { server.kill(); }
    void terminate() { server.terminate(); }
    bool waitForFinished(int ms) { return server.waitForFinished(ms); }

    void stop()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

private:
    QProcess server;
    QString name;
};

}  // namespace testsupport
