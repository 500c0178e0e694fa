#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QByteArray kRaiseMessage = QByteArrayLiteral("raise\n");

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent),
      // The user id keeps two users' sessions on one machine apart.
      serverName(QStringLiteral("%1-%2").arg(key).arg(getuid())),
      lockFile(runtimeFolder() + QLatin1Char('/') + serverName + QStringLiteral(".lock"))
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
    server->listen(serverName);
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
