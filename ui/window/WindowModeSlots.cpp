// The main window's part in window recording: the picker, the mode, and the
// end of a recording whose window was closed.
#include "ui/MainWindow.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "logger/Logger.h"
#include "platform/desktop/Desktop.h"
#include "ui/RecordWidget.h"
#include "ui/base/ExMessageBox.h"
#include "ui/window/WindowPicker.h"

void MainWindow::onWindowRecordBtnClick()
{
    if (Desktop::capabilities().portalScreenCast) {
        pickPortalWindow();
        return;
    }
    // Out of the way of the windows to pick; back when the picking ends.
    showMinimized();
    auto *picker = new WindowPicker(this);
    connect(picker, &WindowPicker::picked, this, &MainWindow::onWindowPicked);
    connect(picker, &WindowPicker::cancelled, this, [this]() { showNormal(); });
    picker->start();
}

// A Wayland desktop hands out single windows only through its ScreenCast
// portal, where the desktop's own dialog picks the window; not every portal
// backend offers them. The cast opens now, so that the window's size is known
// for the panel and the file; it stays open, paused, until the recording.
void MainWindow::pickPortalWindow()
{
    const bool offered = Desktop::offersWindowSources();
    LOG_INFO() << "window recording in a Wayland session,portal window sources:" << offered;
    if (!offered) {
        showNotice(QStringLiteral("此 Wayland 桌面的录屏接口不提供窗口来源，无法使用窗口录制!"));
        return;
    }
    QString why;
    const QSize picked = Desktop::pickPortalWindow(ProjectSettings::instance()->getIsDrawCursor(), &why);
    if (picked.isEmpty()) {
        showNotice(why);
        return;
    }
    LOG_DEBUG() << "record window through the portal" << picked;
    // No X11 window behind it; the id only marks a window as chosen.
    RecordWindow::setId(1);
    connect(RecordWindow::instance(), &RecordWindow::windowLost, this, &MainWindow::onRecordedWindowLost,
        Qt::UniqueConnection);
    setRecordMode(RecordModeWindow);
    showRecordPanel();
}

void MainWindow::onWindowPicked(quint64 window, QRect deviceRect)
{
    LOG_DEBUG() << "record window" << Qt::hex << window << Qt::dec << deviceRect;
    RecordWindow::setId(window);
    connect(RecordWindow::instance(), &RecordWindow::windowLost, this, &MainWindow::onRecordedWindowLost,
        Qt::UniqueConnection);
    setRecordMode(RecordModeWindow);
    showNormal();
    showRecordPanel();
}

void MainWindow::onRecordedWindowLost()
{
    if (mode != RecordModeWindow || recordWidget->recordState() == RecordStateIdle)
        return;
    LOG_INFO() << "recorded window closed,stopping";
    recordWidget->onStopRecord();
    showNormal();
    // Not modal: the file is already finished and listed.
    auto *box = new ExMessageBox(this);
    box->setObjectName(QStringLiteral("windowClosedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTitle(QStringLiteral("提示"));
    box->setContent(QStringLiteral("录制的窗口已关闭，录制已停止!"));
    box->show();
}
