// The main window's part in window recording: the end of a recording whose
// window was closed (the picking is the window mode's own, ui/session/modes).
#include "ui/MainWindow.h"

#include "app/RecordMode.h"
#include "logger/Logger.h"
#include "ui/RecordWidget.h"
#include "ui/base/ExMessageBox.h"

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
