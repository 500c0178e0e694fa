#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QByteArray kRaiseMessage = QByteArrayLiteral("raise\n");

QString runtimeFolder()
{
    // Qt makes sure it is the user's own (mode 0700), or makes one that is.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

// The display this process shows on, fit for a file name (":0" gives "0").
QString displayName()
{
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    QString name;
    for (char c : display) {
        if (QChar::isLetterOrNumber(uchar(c)) || c == '-' || c == '_' || c == '.')
            name += QLatin1Char(c);
        else if (c != ':')
            name += QLatin1Char('_');
    }
    return name.isEmpty() ? QStringLiteral("none") : name.left(64);
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent),
      // The user id keeps two users' sessions on one machine apart, the
      // display two logins of one user.
      serverName(
          runtimeFolder() + QStringLiteral("/%1-%2-%3.socket").arg(key).arg(getuid()).arg(displayName())),
      lockFile(runtimeFolder() + QStringLiteral("/%1-%2-%3.lock").arg(key).arg(getuid()).arg(displayName()))
{
    // Never treat a live holder's lock as stale by age; a dead holder's lock is
    // recognised by its process id and taken over at once.
    lockFile.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryRunAsPrimary()
{
    if (!lockFile.tryLock(0))
        return false;
    // A crashed run may have left its socket behind.
    QLocalServer::removeServer(serverName);
    server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!server->listen(serverName))
        qWarning("single instance: cannot listen on %s: %s", qPrintable(serverName),
            qPrintable(server->errorString()));
    return true;
}

bool SingleInstance::askPrimaryToRaise(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRaiseMessage);
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            const QByteArray data = socket->readAll();
            if (data.contains("raise"))
                emit raiseRequested();
        });
    }
}
