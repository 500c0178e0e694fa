// Shows the main window with its recordings list open and saves what the
// screen shows in the window's place (as the window manager placed and
// stacked it) into a PNG: screenshot <save folder> <output.png>.
// Run through take-screenshot.sh.
#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s <save folder> <output.png>\n", argv[0]);
        return 2;
    }
    QTemporaryDir config;
    ProjectSettings::setConfigDir(config.path());
    ProjectSettings::instance()->setSaveDir(QString::fromLocal8Bit(argv[1]));
    DpiUtil::instance()->setDpi(96);
    ProjectSettings::instance()->setUpgradeUrl(QString());
    MainWindow *window = MainWindow::instance();
    window->move(0, 0);
    window->show();
    window->expandList();
    QElapsedTimer clock;
    clock.start();
    while (!window->isScanFinished() && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    // The screen's pixels, not the widget's own rendering.
    const QRect area = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool saved = !shot.isNull() && shot.save(QString::fromLocal8Bit(argv[2]));
    return saved && window->isScanFinished() ? 0 : 1;
}
