// The program's one top-level window: title bar, recording modes, the record
// control panel, and the list of recordings in the save folder with play,
// reveal, rename and delete. A process-wide singleton that owns the record
// mode (mirrored into RecordModeHolder for the engine), the tray icon and the
// orderly exit. GUI thread only; the folder scan runs on its own thread and
// delivers its records here through a queued signal.
#pragma once

#include "engine/video/RecordTypes.h"
#include "ui/base/BaseWindow.h"

#include <QMap>
#include <QSet>
#include <QSystemTrayIcon>
#include <QVector>

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class RecordWidget;
class ScanVideoFileThread;
class UpgradeThread;

class MainWindow : public baseWindow
{
    Q_OBJECT
public:
    static MainWindow *instance();

    int recordMode() const { return mode; }
    RecordWidget *recordPanel() const { return recordWidget; }
    QTableWidget *fileTable() const { return table; }
    QMap<int, RecordFile> recordings() const { return files; }
    bool isScanFinished() const { return scanFinished; }

    // Shows the list at full height (after a stop, and the list toggle).
    void expandList();
    // Back to the mode choice with no record mode (region toolbar's close).
    void showModePanel();

    // The work of the row actions without their dialogs; false means the
    // action failed ("命名失败!" for a rename, "删除失败!" for a removal,
    // which keeps the row).
    bool renameRecord(int id, const QString &text);
    bool removeRecord(int id);
    // The new file and base name for a rename text, or false when the text is
    // unusable (only the extension, a path, "." or "..").
    static bool renameTarget(const RecordFile &file, const QString &text, QString *newFileName,
                             QString *newBaseName);

signals:
    void loadFileList();
    void showUpgradeInfo(QString response);

public slots:
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void onMinBtnClick();
    void quit();
    void onIsVisibleWidget(bool checked);
    void onShowMainWidget();
    void onHideMainWidget();
    void onBackBtnClick();
    void onShowUpgradeInfo(QString response);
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
    void onPlay();
    void onRename();
    void onOpenDir();
    void onRemove();
    void onLoadFileList();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onScanned(QVector<RecordFile> scannedFiles);

private:
    MainWindow();
    void buildTitleBar();
    void buildModePanel();
    void buildList();
    void setupTray();
    // Says once, after start-up, which global hotkeys could not be registered.
    void reportRefusedHotkeys();
    void setRecordMode(int value);
    void showRecordPanel();
    int senderId() const;
    int rowOf(int id) const;
    void showNotice(const QString &text);

    static MainWindow *self;

    QWidget *toolWidget = nullptr;
    QWidget *wrapWidget = nullptr;
    RecordWidget *recordWidget = nullptr;
    QPushButton *listToggle = nullptr;
    QTableWidget *table = nullptr;
    QToolButton *moreBtn = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;

    int mode = -1;
    int nextId = 0;
    QMap<int, RecordFile> files;
    QSet<int> listedIds;
    ScanVideoFileThread *scanThread = nullptr;
    UpgradeThread *upgradeThread = nullptr;
    bool scanFinished = false;
    bool quitting = false;
};
