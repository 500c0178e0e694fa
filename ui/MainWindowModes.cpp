// The main window's mode buttons: each chooses its mode through the mode's
// row (ui/session/modes), which runs the mode's own set-up and shows the
// record panel.
#include "ui/MainWindow.h"

#include "app/RecordMode.h"
#include "ui/session/RecordModeRow.h"
#include "ui/mousefollow/MoreOptionsWidget.h"

#include <QToolButton>

// chooseMode is also the target of the popup's chosen() signal, so a mode picked from the popup
// takes the same path through its row in RecordModes as one picked by its own button.
void MainWindow::chooseMode(int value)
{
    RecordModes::choose(value, *this);
}

void MainWindow::onFullscreenRecordBtnClick()
{
    chooseMode(RecordModeFullScreen);
}

void MainWindow::onRegionRecordBtnClick()
{
    chooseMode(RecordModeRegion);
}

void MainWindow::onGameRecordBtnClick()
{
    chooseMode(RecordModeGame);
}

void MainWindow::onSoundRecordBtnClick()
{
    chooseMode(RecordModeSoundOnly);
}

void MainWindow::onMoreOptionsRecordBtnClick()
{
    // A new popup is built on each click with no parent, and its place is worked out from the more
    // button's global top-left and size, so it opens beside the button wherever the window stands.
    auto *popup = new MoreOptionsWidget;
    connect(popup, &MoreOptionsWidget::chosen, this, &MainWindow::chooseMode);
    popup->move(MoreOptionsWidget::popupPosition(moreBtn->mapToGlobal(QPoint(0, 0)), moreBtn->size()));
    popup->show();
}

void MainWindow::onMouseFollowRecordBtnClick()
{
    chooseMode(RecordModeMouseFollow);
}

void MainWindow::onSetResolution()
{
    // Unlike the buttons, onSetResolution and onSetCamera call ModeHost's enterMode for their mode
    // directly, not the row's choose.
    enterMode(RecordModeMouseFollow);
}

void MainWindow::onCameraRecordBtnClick()
{
    chooseMode(RecordModeCamera);
}

void MainWindow::onSetCamera()
{
    enterMode(RecordModeCamera);
}

void MainWindow::onWindowRecordBtnClick()
{
    chooseMode(RecordModeWindow);
}
