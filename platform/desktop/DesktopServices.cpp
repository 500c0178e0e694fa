#include "platform/desktop/DesktopServices.h"

#include "logger/Logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace DesktopServices {

namespace {

// A file manager that answers takes well under a second; a missing one must
// not freeze the window for D-Bus's default 25 seconds.
constexpr int kDbusTimeoutMs = 3000;
// xdg-open either fails at once (no handler) or hands over to a program that
// may keep running; waiting this long separates the two cases.
constexpr int kLauncherWaitMs = 2000;

bool showItems(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        LOG_DEBUG() << "no session bus for ShowItems";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDbusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        LOG_DEBUG() << "ShowItems error," << reply.errorName() << reply.errorMessage();
        return false;
    }
    return true;
}

bool launch(const QString &target)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        LOG_WARNING() << "xdg-open not found";
        return false;
    }
    // Owned by the application so a launcher that keeps running outlives this
    // call; it deletes itself when it ends.
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     process, &QObject::deleteLater);
    process->setProgram(opener);
    process->setArguments({target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(kLauncherWaitMs)) {
        LOG_WARNING() << "xdg-open did not start";
        process->deleteLater();
        return false;
    }
    if (process->waitForFinished(kLauncherWaitMs)) {
        const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        if (!ok)
            LOG_WARNING() << "xdg-open failed,code=" << process->exitCode() << target;
        return ok;
    }
    return true;
}

} // namespace

RevealResult revealFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return launch(info.absoluteFilePath()) ? RevealResult::FolderOpened : RevealResult::Failed;
    if (showItems(info.absoluteFilePath()))
        return RevealResult::Revealed;
    return launch(info.absolutePath()) ? RevealResult::FolderOpened : RevealResult::Failed;
}

bool openPath(const QString &path)
{
    return launch(QFileInfo(path).absoluteFilePath());
}

void openPathLater(const QString &path, QObject *context, std::function<void()> failed)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        LOG_WARNING() << "xdg-open not found";
        QMetaObject::invokeMethod(context, failed, Qt::QueuedConnection);
        return;
    }
    // Owned by the application so a launcher that keeps running outlives the
    // caller; it deletes itself when it ends.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({ target });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), context,
        [process, target, failed](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (status == QProcess::NormalExit && code == 0)
                return;
            LOG_WARNING() << "xdg-open failed,code=" << code << target;
            failed();
        });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        LOG_WARNING() << "xdg-open did not start";
        process->deleteLater();
        failed();
    });
    process->start();
}

} // namespace DesktopServices
