// The main window's part in window recording: the picker, the mode, and the
// end of a recording whose window was closed.
#include "ui/MainWindow.h"

#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "logger/Logger.h"
#include "platform/wayland/PortalWindowSources.h"
#include "platform/wayland/WaylandSession.h"
#include "ui/RecordWidget.h"
#include "ui/base/ExMessageBox.h"
#include "ui/window/WindowPicker.h"

void MainWindow::onWindowRecordBtnClick()
{
    if (isWaylandSession()) {
        // A Wayland desktop hands out single windows only through its
        // ScreenCast portal, and not every portal backend offers them.
        const bool offered = portalOffersWindowSources();
        LOG_INFO() << "window recording in a Wayland session,portal window sources:" << offered;
        showNotice(offered ? QStringLiteral("Wayland 桌面暂不支持窗口录制，请使用全屏或区域录制!")
                           : QStringLiteral("此 Wayland 桌面的录屏接口不提供窗口来源，无法使用窗口录制!"));
        return;
    }
    // Out of the way of the windows to pick; back when the picking ends.
    showMinimized();
    auto *picker = new WindowPicker(this);
    connect(picker, &WindowPicker::picked, this, &MainWindow::onWindowPicked);
    connect(picker, &WindowPicker::cancelled, this, [this]() { showNormal(); });
    picker->start();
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
