#include "app/ExitSignals.h"
#include "app/ProjectSettings.h"
#include "app/QtTranslations.h"
#include "app/SafeFile.h"
#include "app/SingleInstance.h"
#include "engine/output/FileFinisher.h"
#include "engine/output/OutputFile.h"
#include "engine/video/LargeBuffers.h"
#include "logger/Logger.h"
#include "platform/wayland/PortalScreenCast.h"
#include "platform/wayland/WaylandSession.h"
#include "ui/MainWindow.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/UiSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QX11Info>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

namespace {

// Brings the main window forward, and the topmost dialog over it when one is open.
void raiseRunningWindow()
{
    MainWindow *window = MainWindow::instance();
    window->bringToFront();
    QWidget *top = QApplication::activeModalWidget();
    if (!top) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget != window && widget->isVisible() && qobject_cast<QDialog *>(widget))
                top = widget;
        }
    }
    if (top) {
        top->raise();
        top->activateWindow();
    }
}

// The X server went away (the session ended or the server died). Xlib ends
// the process after this handler on whichever thread met the loss; the
// recording's file is finished first.
int onXConnectionLost(Display *)
{
    LOG_ERROR() << "X connection lost";
    OutputFile::finishAllForExit();
    _exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any library had a chance to change it.
    SafeFile::rememberUmask();
    largebuffers::keepAllocatorLean();
    // In a Wayland session the windows run on Xwayland: the region frame, the
    // toolbar, the countdown and the floating camera are placed in screen
    // coordinates, which a Wayland client cannot do. A platform the user chose
    // is kept.
    const bool wayland = isWaylandSession();
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (wayland && !platformChosen)
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Every window is painted in software (QPainter; the camera's view
    // too): without a GL integration Qt loads no GL driver, which with
    // Mesa maps some 35 MB of LLVM into a program that never draws with it.
    // A choice made in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);

    SingleInstance singleInstance(QStringLiteral("ZodizodaVoraradIrido"));
    if (!singleInstance.tryRunAsPrimary()) {
        if (singleInstance.askPrimaryToRaise())
            return 0;
        // The log belongs to the running instance (each start replaces it):
        // this start says it on stderr and to the person.
        qWarning("another instance runs but does not answer at %s", qPrintable(singleInstance.socketPath()));
        ExMessageBox box;
        box.setObjectName(QStringLiteral("instanceUnreachableBox"));
        box.setTitle(QStringLiteral("提示"));
        box.setContent(QStringLiteral("Orvanta 已在运行，但无法切换到它的窗口，请从任务栏或托盘打开它。"));
        box.exec();
        return 1;
    }

    const QString appData = ProjectSettings::instance()->getAppDataPath();
    const QString logDir = appData + QStringLiteral("/log");
    LOG_DEBUG() << "appData:" << appData;
    LOG_DEBUG() << "log dir:" << logDir;
    if (!QDir(logDir).exists())
        QDir().mkpath(logDir);
    const QString logFile = logDir + QStringLiteral("/vanlog.txt");
    QFile::remove(logFile);
    auto *appender = new FileAppender(logFile);
    appender->setFormat(QStringLiteral("[%{type:-7}] <%{function}:%{line}> %{message}\n"));
    cuteLoggerInstance()->registerAppender(appender);
    cuteLoggerInstance()->logToGlobalInstance(QStringLiteral("qml"), true);

    ProjectSettings::setConfigDir(appData + QStringLiteral("/config"));
    // The screen cast's restore token lives in the settings, so a monitor
    // shared once is shared again at the next start without the desktop asking.
    PortalScreenCast::setRestoreTokenStore(
        [] { return ProjectSettings::instance()->getScreenCastRestoreToken(); },
        [](const QString &token) { ProjectSettings::instance()->setScreenCastRestoreToken(token); });

    installQtTranslations(&app);
    app.setStyleSheet(uiToolTipRule());
    LOG_DEBUG() << "avcodec_version:" << avcodec_version();
    LOG_INFO() << "session:" << (wayland ? "wayland" : "x11") << "qt platform:" << QGuiApplication::platformName()
               << (wayland && platformChosen ? "(chosen by QT_QPA_PLATFORM)" : "");

    installFfmpegLogBridge();
    avformat_network_init();

    QObject::connect(&singleInstance, &SingleInstance::raiseRequested, &raiseRunningWindow);

    MainWindow *window = MainWindow::instance();
    // Log-out, shutdown and Ctrl+C end the program like its close button: a
    // running recording is stopped and its file finished first.
    ExitSignals exitSignals;
    if (exitSignals.install())
        QObject::connect(&exitSignals, &ExitSignals::received, window, &MainWindow::quit);
    if (QX11Info::isPlatformX11())
        XSetIOErrorHandler(onXConnectionLost);
    window->show();
    window->raise();
    window->activateWindow();

    const int status = app.exec();
    // quit() waits for the files being finished; any other way out of the
    // event loop waits here, so no file is left half finished.
    FileFinisher::instance()->waitAll();
    return status;
}
