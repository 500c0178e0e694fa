// The program's one top-level window: title bar, recording modes, the record
// control panel, and the list of recordings in the save folder with play,
// reveal, rename and delete. A process-wide singleton that owns the record
// mode (mirrored into RecordModeHolder for the engine), the tray icon and the
// orderly exit. GUI thread only; the list itself lives in RecordList.
#pragma once

#include "engine/video/RecordTypes.h"
#include "ui/base/BaseWindow.h"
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

class MainWindow : public baseWindow
{
    Q_OBJECT
public:
    static MainWindow *instance();

    int recordMode() const { return mode; }
    RecordWidget *recordPanel() const { return recordWidget; }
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
    void onWindowPicked(quint64 window, QRect deviceRect);
    void onRecordedWindowLost();
    void onSelected(QRect rect);
    void onSettingsBtnClick();
    void onAddToFileList(RecordFile file);
    void onAddFileToWidget(int index, RecordFile file);
    void onLoadFileList();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Window recording on Wayland: the desktop's dialog picks the window.
    void pickPortalWindow();
    MainWindow();
    void buildTitleBar();
    void buildModePanel();
    void buildList();
    void setupTray();
    // Says once, after start-up, which global hotkeys could not be registered.
    void reportRefusedHotkeys();
    void setRecordMode(int value);
    void showRecordPanel();
    void showNotice(const QString &text);
    // The end of quit(), once no file is being finished.
    void exitNow();

    static MainWindow *self;

    QWidget *toolWidget = nullptr;
    QWidget *wrapWidget = nullptr;
    RecordWidget *recordWidget = nullptr;
    QPushButton *listToggle = nullptr;
    RecordList *list = nullptr;
    QToolButton *moreBtn = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;

    int mode = -1;
    UpgradeThread *upgradeThread = nullptr;
    bool quitting = false;
    QWidget *savingNotice = nullptr;
};
