/*
 * Keeps a map of recordings keyed by a running id and mirrors it in a four-column table whose
 * cells are widgets tagged with that id in a "uniqueID" property. Records arrive in two ways.
 * addRecording puts a just-stopped file at the top. The scan thread's results are merged into the
 * map by onScanned and turned into rows by listPending once the owner reacts to scanMerged. A file
 * that FileFinisher is still finishing stays in savingIds, with its play, rename and delete
 * buttons disabled, until onFileFinished fills in its size and length or drops it. Row buttons
 * find their record through senderId, and rowOf finds a record's row by scanning the actions
 * column.
 */
#include "ui/list/RecordList.h"

#include "app/Utils.h"
#include "engine/output/FileFinisher.h"
#include "logger/Logger.h"
#include "platform/desktop/DesktopServices.h"
#include "ui/ScanVideoFileThread.h"
#include "ui/base/ConfirmBox.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/InputBox.h"
#include "ui/base/UiSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>

RecordList::RecordList(QWidget *tableParent, QWidget *dialogOwner)
    : QObject(tableParent)
    , owner(dialogOwner)
{
    buildTable(tableParent);
    // The finished signal also carries an int, which is dropped here; only the path, whether the
    // file plays, and its duration are passed on.
    connect(FileFinisher::instance(), &FileFinisher::finished, this,
        [this](const QString &path, bool playable, int, double duration) {
            onFileFinished(path, playable, duration);
        });
}

void RecordList::buildTable(QWidget *parent)
{
    // Columns are name, duration, size and actions. Every cell holds a widget rather than an item,
    // so later updates find the labels by object names that end in the record's id.
    tableWidget = new QTableWidget(0, 4, parent);
    tableWidget->setObjectName(QStringLiteral("fileTable"));
    tableWidget->setHorizontalHeaderLabels({ QStringLiteral("文件名称"), QStringLiteral("时长"),
        QStringLiteral("大小"), QStringLiteral("操作") });
    // Widths are unscaled pixels, passed through uiScale; the last one is only a starting width
    // because that section stretches.
    const int widths[] = { 340, 150, 150, 350 };
    for (int i = 0; i < 4; ++i)
        tableWidget->setColumnWidth(i, uiScale(widths[i]));
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    tableWidget->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tableWidget->horizontalHeader()->setHighlightSections(false);
    tableWidget->verticalHeader()->hide();
    tableWidget->verticalHeader()->setDefaultSectionSize(uiScale(40));
    tableWidget->setShowGrid(false);
    tableWidget->setFrameShape(QFrame::NoFrame);
    tableWidget->setFocusPolicy(Qt::NoFocus);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setAlternatingRowColors(true);
    tableWidget->setFixedHeight(uiScale(300));
    // The columns fit the window; the last one stretches.
    tableWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableWidget->setStyleSheet(QStringLiteral(
        "QTableWidget{background-color:#212332;alternate-background-color:#262836;color:#C4C3C3;"
        "selection-background-color:#2F313F;border:none;font-family:\"微软雅黑\";}"
        ".QLabel{color:#C4C3C3;background:transparent;font-family:\"微软雅黑\";font-size:%1px;}")
                                   .arg(uiScale(12)));
    // On the scroll bar itself: rules for it in the table's sheet are not
    // applied once the window around the table has a sheet of its own.
    tableWidget->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:#212332;width:%1px;margin:0px;border:none;}"
        "QScrollBar::handle:vertical{background:#45474D;border-radius:%2px;min-height:%1px;}"
        "QScrollBar::handle:vertical:hover{background:#5A5C63;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;border:none;background:none;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}")
                                                        .arg(uiScale(8))
                                                        .arg(uiScale(4)));
    tableWidget->horizontalHeader()->setFixedHeight(uiScale(32));
    tableWidget->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView{background-color:#212332;border:none;}"
                       "QHeaderView::section{background-color:#212332;color:#C4C3C3;border:none;"
                       "font-family:\"微软雅黑\";font-size:%1px;padding-left:%2px;}")
            .arg(uiScale(12))
            .arg(uiScale(20)));
    // The table starts hidden; nothing here shows it.
    tableWidget->hide();
}

void RecordList::startScan()
{
    // The thread object has no parent and is deleted only by stopScan. The queued connections
    // deliver its results on this object's thread, where the map lives.
    scanThread = new ScanVideoFileThread;
    connect(scanThread, &ScanVideoFileThread::scanned, this, &RecordList::onScanned, Qt::QueuedConnection);
    connect(scanThread, &ScanVideoFileThread::durationRead, this, &RecordList::onDurationRead,
        Qt::QueuedConnection);
    scanThread->start();
}

void RecordList::stopScan()
{
    if (!scanThread)
        return;
    scanThread->requestStop();
    // A cooperative stop gets three seconds. After that the thread is terminated, and the
    // unbounded wait makes sure it has ended before the delete below.
    if (!scanThread->wait(3000)) {
        scanThread->terminate();
        scanThread->wait();
    }
    delete scanThread;
    scanThread = nullptr;
}

void RecordList::showNotice(const QString &text)
{
    // exec runs the box modally on a local event loop, so this returns only after the box is
    // closed.
    ExMessageBox box(owner);
    box.setTitle(QStringLiteral("提示"));
    box.setContent(text);
    box.exec();
}

void RecordList::addRecording(RecordFile file)
{
    const QFileInfo info(file.filePath);
    // A missing file is listed with size 0 rather than refused.
    file.fileSize = info.exists() ? info.size() : 0;
    // nextId only ever grows (here and in onScanned), so an id is not reused after its record is
    // removed, and map order is arrival order.
    const int id = nextId++;
    // A file still being finished is listed at once, as being saved; its
    // length is read when it is done (reading it now could meet the rename).
    if (FileFinisher::instance()->isFinishing(file.filePath))
        savingIds.insert(id);
    else
        file.duration = getMediaDuration(file.filePath);
    files.insert(id, file);
    // The newest recording heads the list.
    addRow(id, file, true);
}

void RecordList::onFileFinished(const QString &path, bool playable, double duration)
{
    // This is a linear search by path, and only an entry marked as saving matches. A scanned
    // record with the same path is left alone.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.value().filePath != path || !savingIds.contains(it.key()))
            continue;
        const int id = it.key();
        savingIds.remove(id);
        // An unplayable file loses its row, its listed mark and its map entry. The iterator is
        // erased last and the loop returns at once, since it is invalid afterwards.
        if (!playable) {
            // Only a file that plays is listed.
            const int row = rowOf(id);
            if (row >= 0)
                tableWidget->removeRow(row);
            listedIds.remove(id);
            files.erase(it);
            return;
        }
        RecordFile &file = it.value();
        const QFileInfo info(path);
        file.fileSize = info.exists() ? info.size() : 0;
        file.duration = duration;
        // findChild searches all of the table's descendants for the label named after the id; a
        // missing label is skipped.
        if (auto *label = tableWidget->findChild<QLabel *>(QStringLiteral("durationLabel-%1").arg(id)))
            label->setText(formatDuration(file.duration));
        if (auto *label = tableWidget->findChild<QLabel *>(QStringLiteral("filesizeLabel-%1").arg(id)))
            label->setText(formatSize(file.fileSize));
        // This re-enables play, rename and delete, which addRow disabled while the row showed the
        // file as being saved.
        setRowActionsEnabled(id, true);
        LOG_DEBUG() << "saved:" << file.fileName;
        return;
    }
}

void RecordList::setRowActionsEnabled(int id, bool enabled)
{
    const int row = rowOf(id);
    // Column 3 holds the actions box. A missing row or an empty cell means there is nothing to
    // change.
    QWidget *actions = row >= 0 ? tableWidget->cellWidget(row, 3) : nullptr;
    if (!actions)
        return;
    // Revealing the file in its folder is harmless while it is being saved.
    for (const char *name : { "playBtn", "renameBtn", "removeBtn" }) {
        if (auto *button = actions->findChild<QPushButton *>(QLatin1String(name)))
            button->setEnabled(enabled);
    }
}

void RecordList::onScanned(QVector<RecordFile> scannedFiles)
{
    // A recording finished during the scan is already listed; list it once.
    QSet<QString> known;
    // The set of known paths is built once, so each scanned record is checked against it without
    // walking the map again.
    for (const RecordFile &file : qAsConst(files))
        known.insert(file.filePath);
    for (const RecordFile &file : scannedFiles) {
        if (known.contains(file.filePath))
            continue;
        // Scanned records get ids above every record added so far, so listPending, walking ids in
        // ascending order, appends them after those rows.
        files.insert(nextId++, file);
    }
    // No rows are built here; listPending does that when the owner answers this signal.
    emit scanMerged();
}

void RecordList::onDurationRead(const QString &path, double seconds)
{
    // Only records whose duration is still negative are filled. If a path matches more than one
    // such record, each one gets the value.
    for (auto it = files.begin(); it != files.end(); ++it) {
        // A recording saved during the scan already knows its length.
        if (it->filePath != path || it->duration >= 0)
            continue;
        it->duration = seconds;
        if (auto *label = tableWidget->findChild<QLabel *>(QStringLiteral("durationLabel-%1").arg(it.key()))) {
            // The length is stored even for a row still shown as being saved, but its label keeps
            // the saving text until onFileFinished. A record not yet listed has no label, and
            // addRow shows the stored value later.
            if (!savingIds.contains(it.key()))
                label->setText(formatDuration(seconds));
        }
    }
}

void RecordList::listPending()
{
    // The scanned records come newest first, below the recordings made
    // while the scan ran (newer still).
    const bool hadRows = tableWidget->rowCount() > 0;
    // QMap iterates in ascending id order, so records are appended oldest id first. Ids already in
    // listedIds are skipped, so calling this again adds only new ones.
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (!listedIds.contains(it.key()))
            addRow(it.key(), it.value(), false);
    }
    // The first row is selected only when the table was empty before, so an existing selection is
    // not moved.
    if (!hadRows && tableWidget->rowCount() > 0) {
        tableWidget->selectRow(0);
        tableWidget->scrollToTop();
    }
    // This is set even when no row was added.
    scanFinished = true;
}

void RecordList::addRow(int index, const RecordFile &file, bool atTop)
{
    LOG_DEBUG() << "listed:" << file.fileName;
    // The id is marked as listed before the row exists, so listPending will not build a second row
    // for it.
    listedIds.insert(index);
    // Inserting at row 0 shifts every other row down. Rows are found by rowOf through their
    // widgets, not by a stored row number, so the shift is harmless.
    const int row = atTop ? 0 : tableWidget->rowCount();
    tableWidget->insertRow(row);

    auto *nameLabel = new QLabel;
    nameLabel->setObjectName(QStringLiteral("fileNameLabel-%1").arg(index));
    nameLabel->setProperty("uniqueID", index);
    // ".QLabel": this label alone, not the tooltip (a QLabel too) shown for it.
    nameLabel->setStyleSheet(QStringLiteral(".QLabel{color:#C4C3C3;font-size:12px;padding-left:20px;}"));
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A file name is outside text: "<b>x.mp4" must not turn bold.
    nameLabel->setTextFormat(Qt::PlainText);
    // The shown name is cut to 240 px with an ellipsis; the tooltip keeps the full name.
    nameLabel->setText(nameLabel->fontMetrics().elidedText(file.fileName, Qt::ElideRight, 240));
    nameLabel->setToolTip(uiPlainToolTip(file.fileName));
    tableWidget->setCellWidget(row, 0, nameLabel);

    const bool saving = savingIds.contains(index);
    // A record still being saved shows the saving text instead of a duration; onFileFinished
    // replaces it.
    auto *durationLabel = new QLabel(saving ? QStringLiteral("保存中…") : formatDuration(file.duration));
    durationLabel->setObjectName(QStringLiteral("durationLabel-%1").arg(index));
    durationLabel->setProperty("uniqueID", index);
    durationLabel->setAlignment(Qt::AlignCenter);
    tableWidget->setCellWidget(row, 1, durationLabel);

    // The size label sits in a transparent box. The label, not the box, carries the id-based
    // object name that onFileFinished looks up.
    auto *sizeBox = new QWidget;
    sizeBox->setProperty("uniqueID", index);
    // ".QWidget": the box alone, never the tooltips of what it holds.
    sizeBox->setStyleSheet(QStringLiteral(".QWidget{background:transparent;}"));
    auto *sizeLayout = new QHBoxLayout(sizeBox);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    auto *sizeLabel = new QLabel(formatSize(file.fileSize), sizeBox);
    sizeLabel->setObjectName(QStringLiteral("filesizeLabel-%1").arg(index));
    sizeLabel->setProperty("uniqueID", index);
    sizeLabel->setAlignment(Qt::AlignCenter);
    sizeLayout->addWidget(sizeLabel);
    tableWidget->setCellWidget(row, 2, sizeBox);

    auto *actions = new QWidget;
    actions->setProperty("uniqueID", index);
    actions->setStyleSheet(QStringLiteral(".QWidget{background:transparent;}"));
    auto *actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(0);
    actionLayout->addStretch();
    // Each entry gives a button's object name, its image base name, tooltip, unscaled edge length
    // and the slot its click calls.
    struct Action
    {
        const char *object;
        QString image;
        QString tip;
        int size;
        void (RecordList::*slot)();
    };
    const Action list[] = {
        { "playBtn", QStringLiteral("operate-play"), QStringLiteral("播放"), 20, &RecordList::onPlay },
        { "renameBtn", QStringLiteral("operate-edit"), QStringLiteral("重命名"), 18, &RecordList::onRename },
        { "openDirBtn", QStringLiteral("operate-dir"), QStringLiteral("打开目录"), 20,
            &RecordList::onOpenDir },
        { "removeBtn", QStringLiteral("operate-remove"), QStringLiteral("删除文件"), 20,
            &RecordList::onRemove },
    };
    // Spacing goes only between buttons, not before the first one.
    bool first = true;
    for (const Action &a : list) {
        if (!first)
            actionLayout->addSpacing(uiScale(10));
        first = false;
        auto *button = new QPushButton(actions);
        button->setObjectName(QLatin1String(a.object));
        // senderId reads this property to learn which record a clicked button belongs to.
        button->setProperty("uniqueID", index);
        button->setFixedSize(uiScale(a.size), uiScale(a.size));
        button->setToolTip(a.tip);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            uiButtonImageStyle(QStringLiteral("QPushButton"), a.image, a.image + QStringLiteral("-hover")));
        connect(button, &QPushButton::clicked, this, a.slot);
        actionLayout->addWidget(button);
    }
    actionLayout->addStretch();
    tableWidget->setCellWidget(row, 3, actions);
    // This must come after setCellWidget, because setRowActionsEnabled finds the buttons through
    // rowOf, which reads the actions cell.
    if (saving)
        setRowActionsEnabled(index, false);
    if (atTop) {
        tableWidget->selectRow(row);
        tableWidget->scrollToTop();
    }
}

int RecordList::senderId() const
{
    // Called directly rather than from a signal, sender() is null and the result is -1.
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return -1;
    bool ok = false;
    const int id = button->property("uniqueID").toInt(&ok);
    // Play, rename and delete wait for a file being saved (their buttons are
    // disabled; a click queued before that is ignored here).
    if (savingIds.contains(id) && button->objectName() != QLatin1String("openDirBtn"))
        return -1;
    // A property that is not an integer, or an id removed since the click was queued, also gives
    // -1.
    return ok && files.contains(id) ? id : -1;
}

int RecordList::rowOf(int id) const
{
    // This is a linear scan comparing each actions cell's uniqueID with the id, so its cost grows
    // with the number of rows; -1 means no row.
    for (int row = 0; row < tableWidget->rowCount(); ++row) {
        QWidget *cell = tableWidget->cellWidget(row, 3);
        if (cell && cell->property("uniqueID").toInt() == id)
            return row;
    }
    return -1;
}

void RecordList::onPlay()
{
    const int id = senderId();
    if (id < 0)
        return;
    const RecordFile file = files.value(id);
    // The window never waits for the player; a launcher that fails, however
    // slowly, is reported when it does.
    DesktopServices::openPathLater(file.filePath, this,
        [this, path = file.filePath] { showNotice(QStringLiteral("无法打开文件:\n%1").arg(path)); });
}

void RecordList::onOpenDir()
{
    const int id = senderId();
    if (id < 0)
        return;
    const RecordFile file = files.value(id);
    // When the file cannot be revealed, its full path is shown so the user can find it by hand.
    if (DesktopServices::revealFile(file.filePath) == DesktopServices::RevealResult::Failed)
        showNotice(QStringLiteral("文件位于:\n%1").arg(file.filePath));
}

// For example, with suffix "mp4", "clip" becomes "clip.mp4" with base "clip". "clip.MP4" is kept
// as it is with base "clip", because the suffix test ignores case. ".mp4" alone is refused.
bool RecordList::renameTarget(
    const RecordFile &file, const QString &text, QString *newFileName, QString *newBaseName, QString *why)
{
    QString reason;
    // The extension is the record's suffix with a leading dot; every check below compares against
    // it.
    const QString ext = QStringLiteral(".") + file.suffix;
    // The new name must stay a plain name inside the same folder.
    if (text.contains(QLatin1Char('/')))
        reason = QStringLiteral("文件名不能包含“/”。");
    else if (text.isEmpty() || text.contains(QChar(0)) || text == QLatin1String(".") || text == QLatin1String("..")
        || text.compare(ext, Qt::CaseInsensitive) == 0)
        reason = QStringLiteral("文件名无效。");
    if (reason.isEmpty()) {
        if (text.endsWith(ext, Qt::CaseInsensitive)) {
            *newFileName = text;
            *newBaseName = text.left(text.size() - ext.size());
        } else {
            *newFileName = text + ext;
            *newBaseName = text;
        }
        // The limit counts UTF-8 bytes, not characters. For example, 84 Chinese characters (252
        // bytes) plus ".mp4" (4 bytes) make 256 bytes and are refused.
        if (newFileName->toUtf8().size() > 255)
            reason = QStringLiteral("文件名太长（最多 255 字节，一个汉字占 3 字节）。");
    }
    // why may be null; when it is given, it is set even on success, to an empty text.
    if (why)
        *why = reason;
    return reason.isEmpty();
}

bool RecordList::renameRecord(int id, const QString &text, QString *why)
{
    // Unknown and saving ids are refused without a reason, so the caller shows only the generic
    // failure.
    if (!files.contains(id) || savingIds.contains(id))
        return false;
    RecordFile &file = files[id];
    LOG_DEBUG() << "file.baseName:" << file.baseName << "file.absolutePath:" << file.dirPath
                << "file.fileName:" << file.fileName << "file.format:" << file.suffix;
    QString newFileName;
    QString newBaseName;
    if (!renameTarget(file, text, &newFileName, &newBaseName, why))
        return false;
    // The current path is rebuilt from dirPath and fileName.
    const QString current = file.dirPath + QStringLiteral("/") + file.fileName;
    if (!QFile::exists(current)) {
        if (why)
            *why = QStringLiteral("文件已不存在。");
        return false;
    }
    LOG_DEBUG() << "filePath:" << current;
    const QString target = file.dirPath + QStringLiteral("/") + newFileName;
    // A different existing file counts as a name clash. The unchanged name is passed on to
    // QFile::rename.
    if (QFile::exists(target) && target != current) {
        if (why)
            *why = QStringLiteral("已有同名文件。");
        return false;
    }
    // A failed rename leaves why untouched, so the caller shows the generic failure.
    if (!QFile::rename(current, target))
        return false;
    // The label is updated first, then the record's name, base name and path, which all have to
    // agree for later renames, plays and removals.
    if (auto *label = tableWidget->findChild<QLabel *>(QStringLiteral("fileNameLabel-%1").arg(id))) {
        label->setText(label->fontMetrics().elidedText(newFileName, Qt::ElideRight, 240));
        label->setToolTip(uiPlainToolTip(newFileName));
    }
    file.fileName = newFileName;
    file.baseName = newBaseName;
    file.filePath = target;
    return true;
}

void RecordList::onRename()
{
    const int id = senderId();
    if (id < 0)
        return;
    // The line edit starts with the full name and selects only the base name. For example, "a.mp4"
    // selects "a", so typing keeps the extension.
    const QString current = files.value(id).fileName;
    InputBox box(owner);
    box.setTitle(QStringLiteral("提示"));
    box.setContent(QStringLiteral("请输入新的文件名!\n") + current);
    box.lineEdit()->setText(current);
    box.lineEdit()->setSelection(0, files.value(id).baseName.size());
    // Cancelling or accepting an empty text changes nothing.
    if (box.exec() != QDialog::Accepted || box.text().isEmpty())
        return;
    LOG_DEBUG() << "fileName:" << box.text();
    QString why;
    if (!renameRecord(id, box.text(), &why))
        showNotice(why.isEmpty() ? QStringLiteral("命名失败!") : QStringLiteral("命名失败!\n") + why);
}

bool RecordList::removeRecord(int id)
{
    // A file being saved cannot be removed; the caller shows the generic failure.
    if (!files.contains(id) || savingIds.contains(id))
        return false;
    const QString path = files.value(id).filePath;
    // A file already gone elsewhere only loses its row.
    if (QFile::exists(path) && !QFile::remove(path)) {
        LOG_WARNING() << "remove file failed:" << path;
        // A failed delete keeps both the row and the map entry.
        return false;
    }
    const int row = rowOf(id);
    if (row >= 0)
        tableWidget->removeRow(row);
    // The map entry and the listed mark go together, so a later listPending does not rebuild the
    // row.
    files.remove(id);
    listedIds.remove(id);
    return true;
}

void RecordList::onRemove()
{
    const int id = senderId();
    if (id < 0)
        return;
    // The dialog names the file so the user can check it before confirming.
    ConfirmBox box(owner);
    box.setTitle(QStringLiteral("提示"));
    box.setContent(QStringLiteral("确定要删除文件吗?\n") + files.value(id).fileName);
    if (box.exec() != QDialog::Accepted)
        return;
    if (!removeRecord(id))
        showNotice(QStringLiteral("删除失败!"));
}
