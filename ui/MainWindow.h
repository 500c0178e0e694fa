// The program's one top-level window: title bar, recording modes, the record
// control panel, and the list of recordings in the save folder with play,
// reveal, rename and delete. A process-wide singleton that owns the record
// mode (mirrored into RecordModeHolder for the engine), the tray icon and the
// orderly exit. GUI thread only; the list itself lives in RecordList.
#pragma once

#include "engine/video/RecordTypes.h"
#include "ui/base/BaseWindow.h"
#include "ui/session/ModeHost.h"
#include "update/UpgradeCheck.h"

#include <QMap>
#include <QSystemTrayIcon>

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class RecordList;
class RecordWidget;
class UpgradeThread;

class MainWindow : public baseWindow, public ModeHost
{
    Q_OBJECT
public:
    static MainWindow *instance();

    int recordMode() const { return mode; }
    RecordWidget *recordPanel() const override { return recordWidget; }
    RecordList *recordList() const { return list; }
    QTableWidget *fileTable() const;
    QMap<int, RecordFile> recordings() const;
    bool isScanFinished() const;

    // quit() has begun (files being finished are waited for).
    bool isQuitting() const { return quitting; }
    // The notice shown while quit() waits for files being finished; null otherwise.
    QWidget *savingNoticeBox() const { return savingNotice; }

    // Shows the list at full height (after a stop, and the list toggle).
    void expandList();
    // Moves the window (and, on a screen lower than it, shortens the list)
    // so that all of it lies in the available area of its screen.
    void keepInsideScreen();
    // Shows, raises and activates the window (tray, a second start).
    void bringToFront();
    // Back to the mode choice with no record mode (region toolbar's close).
    void showModePanel();
    // Chooses a record mode as its button does (its row in RecordModeRow.h).
    void chooseMode(int mode);

    // The row actions without their dialogs (see RecordList).
    bool renameRecord(int id, const QString &text);
    bool removeRecord(int id);

signals:
    void loadFileList();
    void showUpgradeInfo(const UpgradeManifest &manifest);

public slots:
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void onMinBtnClick();
    void quit();
    void onIsVisibleWidget(bool checked);
    void onShowMainWidget();
    void onHideMainWidget();
    void onBackBtnClick();
    void onShowUpgradeInfo(const UpgradeManifest &manifest);
    void onFullscreenRecordBtnClick();
    void onRegionRecordBtnClick();
    void onGameRecordBtnClick();
    void onSoundRecordBtnClick();
    void onMoreOptionsRecordBtnClick();
    void onMouseFollowRecordBtnClick();
    void onSetResolution();
    void onCameraRecordBtnClick();
    void onSetCamera();
    void onWindowRecordBtnClick();
    void onRecordedWindowLost();
    void onSettingsBtnClick();
    void onAddToFileList(RecordFile file);
    void onAddFileToWidget(int index, RecordFile file);
    void onLoadFileList();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    MainWindow();
    void buildTitleBar();
    void buildModePanel();
    void buildList();
    void setupTray();
    // Says once, after start-up, which global hotkeys could not be registered.
    void reportRefusedHotkeys();
    QWidget *hostWindow() override { return this; }
    void setRecordMode(int value) override;
    void showRecordPanel() override;
    void showNotice(const QString &text) override;
    // The end of quit(), once no file is being finished.
    void exitNow();

    static MainWindow *self;

    QWidget *toolWidget = nullptr;
    QWidget *wrapWidget = nullptr;
    RecordWidget *recordWidget = nullptr;
    QPushButton *listToggle = nullptr;
    RecordList *list = nullptr;
    QToolButton *moreBtn = nullptr;
    QLabel *replayMark = nullptr;
    QString reportedHotkeys;
    QSystemTrayIcon *trayIcon = nullptr;

    int mode = -1;
    UpgradeThread *upgradeThread = nullptr;
    bool quitting = false;
    QWidget *savingNotice = nullptr;
};
