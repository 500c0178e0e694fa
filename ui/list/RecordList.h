// The recordings list of the main window: the table of recordings found in the
// save folder and made in this run, with play, reveal, rename and delete per
// row, newest first. The folder scan runs on its own thread; its records are merged here on
// the GUI thread, so the map is only ever touched there.
#pragma once

#include "engine/video/RecordTypes.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QVector>

class QTableWidget;
class QWidget;
class ScanVideoFileThread;

class RecordList : public QObject
{
    Q_OBJECT
public:
    // The table is created as a child of tableParent; dialogs are owned by
    // dialogOwner.
    RecordList(QWidget *tableParent, QWidget *dialogOwner);

    QTableWidget *table() const { return tableWidget; }
    QMap<int, RecordFile> recordings() const { return files; }
    bool isScanFinished() const { return scanFinished; }

    // Starts the one-shot scan of the save folder; scanMerged() follows.
    void startScan();
    // Stops and deletes the scanner; waits for it.
    void stopScan();

    // A stopped recording: its size and duration are read from disk; one
    // still being finished (FileFinisher) is listed as being saved, with
    // play, rename and delete disabled until it is done.
    void addRecording(RecordFile file);
    bool isSaving(int id) const { return savingIds.contains(id); }
    // A row at the top (selected and scrolled to) or after the last one.
    void addRow(int id, const RecordFile &file, bool atTop);
    // Builds the rows of every record not yet shown, after those shown.
    void listPending();

    // The work of the row actions without their dialogs; false means the
    // action failed ("命名失败!" for a rename, with the reason in `why`,
    // "删除失败!" for a removal, which keeps the row).
    bool renameRecord(int id, const QString &text, QString *why = nullptr);
    bool removeRecord(int id);
    // The new file and base name for a rename text, or false when the text is
    // unusable (only the extension, a path, "." or "..", a name over the
    // file system's 255 bytes), with the reason in `why`.
    static bool renameTarget(const RecordFile &file, const QString &text, QString *newFileName,
        QString *newBaseName, QString *why = nullptr);

signals:
    // The scanned records are in the map and wait to be listed.
    void scanMerged();

public slots:
    void onPlay();
    void onRename();
    void onOpenDir();
    void onRemove();

private slots:
    void onScanned(QVector<RecordFile> scannedFiles);
    void onDurationRead(const QString &path, double seconds);

private:
    void buildTable(QWidget *parent);
    int senderId() const;
    int rowOf(int id) const;
    void showNotice(const QString &text);
    void onFileFinished(const QString &path, bool playable, double duration);
    void setRowActionsEnabled(int id, bool enabled);

    QWidget *owner = nullptr;
    QTableWidget *tableWidget = nullptr;
    int nextId = 0;
    QMap<int, RecordFile> files;
    QSet<int> listedIds;
    // Rows whose file is still being finished.
    QSet<int> savingIds;
    ScanVideoFileThread *scanThread = nullptr;
    bool scanFinished = false;
};
