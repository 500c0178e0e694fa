#include "ui/MainWindow.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/Utils.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/video/Recorder.h"
#include "logger/Logger.h"
#include "platform/desktop/DesktopServices.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "platform/wayland/WaylandSession.h"
#include "ui/RecordWidget.h"
#include "ui/ScanVideoFileThread.h"
#include "ui/base/ConfirmBox.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/InputBox.h"
#include "ui/base/UiSupport.h"
#include "ui/camera/CameraConfigWidget.h"
#include "ui/mousefollow/MoreOptionsWidget.h"
#include "ui/mousefollow/MouseFollowRecordDialog.h"
#include "ui/region/AreasControlWeidget.h"
#include "ui/region/RegionSelector.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/upgrade/UpgradeBox.h"
#include "update/UpgradeThread.h"

#include <QAction>
#include <QCameraInfo>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

MainWindow *MainWindow::self = nullptr;

MainWindow *MainWindow::instance()
{
    // The constructor publishes itself first, so the panel it builds may
    // already reach the window through here.
    if (!self)
        new MainWindow;
    return self;
}

MainWindow::MainWindow() : baseWindow(nullptr)
{
    self = this;
    registerRecordMetaTypes();
    setWindowTitle(QStringLiteral("Orvanta"));
    setWindowIcon(QIcon(uiImage(QStringLiteral("record-logo"))));
    content->setObjectName(QStringLiteral("mainContent"));
    content->setStyleSheet(
        QStringLiteral("QWidget#mainContent{background-color:rgb(24,26,40);border-radius:%1px;}")
            .arg(uiScale(10)));

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildTitleBar();
    layout->addWidget(toolWidget);

    buildModePanel();
    layout->addWidget(wrapWidget, 1);

    recordWidget = new RecordWidget(content);
    recordWidget->setObjectName(QStringLiteral("recordWidget"));
    recordWidget->hide();
    layout->addWidget(recordWidget, 1);

    auto *line = new QWidget(content);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background-color:rgb(3,3,4);"));
    layout->addWidget(line);

    buildList();
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, uiScale(5), 0, uiScale(5));
    header->addSpacing(uiScale(10));
    header->addWidget(listToggle);
    header->addStretch();
    layout->addLayout(header);
    layout->addWidget(table);

    setFixedSize(uiScale(1000), uiScale(280));

    connect(listToggle, &QPushButton::clicked, this, &MainWindow::onIsVisibleWidget);
    connect(recordWidget->backButton(), &QPushButton::clicked, this, &MainWindow::onBackBtnClick);
    connect(recordWidget, &RecordWidget::showMainWidget, this, &MainWindow::onShowMainWidget);
    connect(recordWidget, &RecordWidget::hideMainWidget, this, &MainWindow::onHideMainWidget);
    connect(recordWidget, &RecordWidget::addToFileList, this, &MainWindow::onAddToFileList);
    connect(this, &MainWindow::showUpgradeInfo, this, &MainWindow::onShowUpgradeInfo, Qt::QueuedConnection);
    connect(this, &MainWindow::loadFileList, this, &MainWindow::onLoadFileList, Qt::QueuedConnection);

    setupTray();
    // After the event loop has started, so the window is on screen first.
    QTimer::singleShot(0, this, &MainWindow::reportRefusedHotkeys);

    scanThread = new ScanVideoFileThread;
    connect(scanThread, &ScanVideoFileThread::scanned, this, &MainWindow::onScanned, Qt::QueuedConnection);
    scanThread->start();

    upgradeThread = new UpgradeThread(ProjectSettings::instance()->getUpgradeUrl(), this);
    connect(upgradeThread, &UpgradeThread::showUpgradeInfo, this, &MainWindow::showUpgradeInfo);
    upgradeThread->start();
}

void MainWindow::buildTitleBar()
{
    toolWidget = new QWidget(content);
    toolWidget->setObjectName(QStringLiteral("toolWidget"));
    toolWidget->setAttribute(Qt::WA_StyledBackground);
    toolWidget->setFixedHeight(uiScale(50));
    toolWidget->setStyleSheet(
        QStringLiteral("QWidget#toolWidget{background-color:#212332;border-top-left-radius:%1px;"
                       "border-top-right-radius:%1px;}"
                       "QLabel#appName{color:white;font-family:\"微软雅黑\";font-size:%2px;}"
                       "QPushButton#settingsBtn{color:#C4C3C3;background:transparent;border:none;"
                       "font-family:\"微软雅黑\";font-size:%3px;}"
                       "QPushButton#settingsBtn:hover{color:#39FFC7;}")
            .arg(uiScale(10))
            .arg(uiScale(16))
            .arg(uiScale(13)));

    auto *logo = new QLabel(toolWidget);
    logo->setFixedSize(uiScale(24), uiScale(24));
    logo->setPixmap(QPixmap(uiImage(QStringLiteral("record-logo"))));
    logo->setScaledContents(true);
    auto *name = new QLabel(QStringLiteral("Orvanta"), toolWidget);
    name->setObjectName(QStringLiteral("appName"));
    name->setFixedSize(uiScale(96), uiScale(50));
    name->setAlignment(Qt::AlignCenter);

    auto *settingsBtn = new QPushButton(QStringLiteral("设置"), toolWidget);
    settingsBtn->setObjectName(QStringLiteral("settingsBtn"));
    settingsBtn->setFixedSize(uiScale(50), uiScale(40));
    settingsBtn->setCursor(Qt::PointingHandCursor);
    auto *minBtn = new QPushButton(toolWidget);
    minBtn->setObjectName(QStringLiteral("minBtn"));
    minBtn->setFixedSize(uiScale(22), uiScale(22));
    minBtn->setToolTip(QStringLiteral("最小化"));
    minBtn->setCursor(Qt::PointingHandCursor);
    minBtn->setStyleSheet(uiButtonImageStyle(QStringLiteral("QPushButton#minBtn"), QStringLiteral("min-normal"),
                                             QStringLiteral("min-hover")));
    auto *closeBtn = new QPushButton(toolWidget);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(uiScale(22), uiScale(22));
    closeBtn->setToolTip(QStringLiteral("关闭"));
    closeBtn->setCursor(Qt::PointingHandCursor);
    closeBtn->setStyleSheet(uiButtonImageStyle(QStringLiteral("QPushButton#closeBtn"),
                                               QStringLiteral("close-normal"), QStringLiteral("close-hover")));

    auto *bar = new QHBoxLayout(toolWidget);
    bar->setContentsMargins(uiScale(16), 0, uiScale(16), 0);
    bar->setSpacing(uiScale(6));
    bar->addWidget(logo);
    bar->addWidget(name);
    bar->addStretch();
    bar->addWidget(settingsBtn);
    bar->addSpacing(uiScale(10));
    bar->addWidget(minBtn);
    bar->addSpacing(uiScale(10));
    bar->addWidget(closeBtn);

    connect(settingsBtn, &QPushButton::clicked, this, &MainWindow::onSettingsBtnClick);
    connect(minBtn, &QPushButton::clicked, this, &MainWindow::onMinBtnClick);
    connect(closeBtn, &QPushButton::clicked, this, &MainWindow::quit);
}

void MainWindow::buildModePanel()
{
    wrapWidget = new QWidget(content);
    wrapWidget->setObjectName(QStringLiteral("wrapWidget"));
    wrapWidget->setAttribute(Qt::WA_StyledBackground);
    wrapWidget->setStyleSheet(QStringLiteral("QWidget#wrapWidget{background-color:rgb(24,26,40);}"
                                             "QToolButton{color:#C4C3C3;background:transparent;border:none;"
                                             "border-radius:%1px;font-family:\"微软雅黑\";font-size:%2px;}"
                                             "QToolButton:hover{color:#39FFC7;background-color:#212332;}")
                                  .arg(uiScale(8))
                                  .arg(uiScale(13)));
    auto *row = new QHBoxLayout(wrapWidget);
    row->setSpacing(uiScale(40));
    row->addStretch();
    struct Mode {
        const char *object;
        QString text;
        QString image;
        void (MainWindow::*slot)();
    };
    const Mode modes[] = {
        {"fullscreenBtn", QStringLiteral("全屏录制"), QStringLiteral("mode-fullscreen"),
         &MainWindow::onFullscreenRecordBtnClick},
        {"regionBtn", QStringLiteral("区域录制"), QStringLiteral("mode-region"), &MainWindow::onRegionRecordBtnClick},
        {"gameBtn", QStringLiteral("游戏录制"), QStringLiteral("mode-game"), &MainWindow::onGameRecordBtnClick},
        {"soundBtn", QStringLiteral("仅录声音"), QStringLiteral("mode-sound"), &MainWindow::onSoundRecordBtnClick},
        {"moreBtn", QStringLiteral("更多录制"), QStringLiteral("mode-more"), &MainWindow::onMoreOptionsRecordBtnClick},
    };
    for (const Mode &m : modes) {
        auto *button = new QToolButton(wrapWidget);
        button->setObjectName(QLatin1String(m.object));
        button->setText(m.text);
        QIcon icon;
        icon.addFile(uiImage(m.image), QSize(), QIcon::Normal);
        icon.addFile(uiImage(m.image + QStringLiteral("-hover")), QSize(), QIcon::Active);
        button->setIcon(icon);
        button->setIconSize(QSize(uiScale(40), uiScale(40)));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setFixedSize(uiScale(100), uiScale(84));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, m.slot);
        row->addWidget(button);
        if (QLatin1String(m.object) == QLatin1String("moreBtn"))
            moreBtn = button;
    }
    row->addStretch();
}

void MainWindow::buildList()
{
    listToggle = new QPushButton(QStringLiteral("视频列表"), content);
    listToggle->setObjectName(QStringLiteral("listToggle"));
    listToggle->setCheckable(true);
    listToggle->setFixedSize(uiScale(100), uiScale(30));
    listToggle->setCursor(Qt::PointingHandCursor);
    listToggle->setStyleSheet(QStringLiteral("QPushButton{color:#C4C3C3;background:transparent;border:none;"
                                             "font-family:\"微软雅黑\";font-size:%1px;text-align:left;}"
                                             "QPushButton:hover{color:#39FFC7;}"
                                             "QPushButton:checked{color:#14E2AA;}")
                                  .arg(uiScale(14)));

    table = new QTableWidget(0, 4, content);
    table->setObjectName(QStringLiteral("fileTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("文件名称"), QStringLiteral("时长"), QStringLiteral("大小"),
                                      QStringLiteral("操作")});
    const int widths[] = {340, 150, 150, 350};
    for (int i = 0; i < 4; ++i)
        table->setColumnWidth(i, uiScale(widths[i]));
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(uiScale(40));
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setFixedHeight(uiScale(300));
    table->setStyleSheet(QStringLiteral(
        "QTableWidget{background-color:#212332;alternate-background-color:#262836;color:#C4C3C3;"
        "selection-background-color:#2F313F;border:none;font-family:\"微软雅黑\";}"
        "QLabel{color:#C4C3C3;background:transparent;font-family:\"微软雅黑\";font-size:%1px;}"
        "QScrollBar:vertical{background:#212332;width:%2px;}"
        "QScrollBar::handle:vertical{background:#45474D;border-radius:%3px;}")
                             .arg(uiScale(12))
                             .arg(uiScale(8))
                             .arg(uiScale(4)));
    table->horizontalHeader()->setFixedHeight(uiScale(32));
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView{background-color:#212332;border:none;}"
                       "QHeaderView::section{background-color:#212332;color:#C4C3C3;border:none;"
                       "font-family:\"微软雅黑\";font-size:%1px;padding-left:%2px;}")
            .arg(uiScale(12))
            .arg(uiScale(20)));
    table->hide();
}

void MainWindow::setupTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        LOG_INFO() << "no system tray";
        return;
    }
    trayIcon = new QSystemTrayIcon(QIcon(uiImage(QStringLiteral("record-logo"))), this);
    trayIcon->setToolTip(QStringLiteral("Orvanta"));
    auto *menu = new QMenu(this);
    QAction *open = menu->addAction(QStringLiteral("打开主界面"));
    menu->addSeparator();
    QAction *exit = menu->addAction(QStringLiteral("退出程序"));
    connect(open, &QAction::triggered, this, &QWidget::showNormal);
    connect(exit, &QAction::triggered, this, &MainWindow::quit);
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayIconActivated);
    trayIcon->show();
}

void MainWindow::reportRefusedHotkeys()
{
    const QStringList refused = recordWidget->refusedHotkeys();
    if (refused.isEmpty() || quitting)
        return;
    const QString keys = refused.join(QStringLiteral(", "));
    LOG_WARNING() << "hotkeys not registered:" << keys;
    if (trayIcon && trayIcon->isVisible() && QSystemTrayIcon::supportsMessages()) {
        trayIcon->showMessage(QStringLiteral("快捷键冲突!"), keys, QSystemTrayIcon::Warning, 10000);
        return;
    }
    // Not modal: the program is usable at once, the box only informs.
    auto *box = new ExMessageBox(this);
    box->setObjectName(QStringLiteral("hotkeyConflictBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTitle(QStringLiteral("提示"));
    box->setContent(QStringLiteral("快捷键冲突!\n") + keys);
    box->show();
}

void MainWindow::setRecordMode(int value)
{
    mode = value;
    RecordModeHolder::set(value);
}

void MainWindow::showRecordPanel()
{
    wrapWidget->hide();
    recordWidget->show();
}

void MainWindow::showModePanel()
{
    setRecordMode(RecordModeNone);
    wrapWidget->show();
    recordWidget->hide();
}

void MainWindow::expandList()
{
    listToggle->setChecked(true);
    table->setFixedHeight(uiScale(300));
    table->show();
    setFixedSize(uiScale(1000), uiScale(580));
}

void MainWindow::showNotice(const QString &text)
{
    ExMessageBox box(this);
    box.setTitle(QStringLiteral("提示"));
    box.setContent(text);
    box.exec();
}

void MainWindow::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        showNormal();
}

void MainWindow::onMinBtnClick()
{
    showMinimized();
}

void MainWindow::quit()
{
    if (quitting)
        return;
    quitting = true;
    LOG_DEBUG() << "quit";
    // A running or paused session is stopped so its file gets its trailer.
    recordWidget->stopForExit();
    for (GlobalHotkey *hotkey : {recordWidget->startAndPauseHotkey(), recordWidget->stopHotkey()}) {
        if (!hotkey)
            continue;
        hotkey->resetShortcut();
        hotkey->disconnect();
    }
    if (scanThread) {
        scanThread->requestStop();
        if (!scanThread->wait(3000)) {
            scanThread->terminate();
            scanThread->wait();
        }
        delete scanThread;
        scanThread = nullptr;
    }
    if (upgradeThread) {
        // Never terminated: that could leave libcurl's locks held. The stop
        // flag ends a transfer from libcurl's progress callback within about
        // a second, and the waits between attempts at once.
        upgradeThread->requestStop();
        upgradeThread->wait();
        delete upgradeThread;
        upgradeThread = nullptr;
    }
    if (trayIcon)
        trayIcon->hide();
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    quit();
    event->accept();
}

void MainWindow::onIsVisibleWidget(bool checked)
{
    if (checked) {
        expandList();
    } else {
        table->hide();
        setFixedSize(uiScale(1000), uiScale(280));
    }
}

void MainWindow::onShowMainWidget()
{
    showNormal();
}

void MainWindow::onHideMainWidget()
{
    showMinimized();
}

void MainWindow::onBackBtnClick()
{
    // Leaving the panel during the countdown would strand the session too.
    if (recordWidget->recordState() != RecordStateIdle) {
        showNotice(QStringLiteral("正在录制中，请先停止录制!"));
        return;
    }
    // The region frame and its toolbar belong to region mode: leaving it
    // closes them as their own close button does (which also clears the
    // panel's region and shows the mode panel).
    if (mode == RecordModeRegion) {
        AreasControlWeidget *frame = AreasControlWeidget::instance();
        if (frame->isVisible() || frame->toolbarWidget()->isVisible()) {
            frame->onClose();
            return;
        }
        recordWidget->setRegionRect(QRect());
    }
    showModePanel();
}

void MainWindow::onShowUpgradeInfo(QString response)
{
    if (quitting)
        return;
    if (showUpgradePrompt(response, this) == UpgradeOutcome::MustQuit)
        quit();
}

void MainWindow::onFullscreenRecordBtnClick()
{
    setRecordMode(RecordModeFullScreen);
    showRecordPanel();
}

void MainWindow::onRegionRecordBtnClick()
{
    setRecordMode(RecordModeRegion);
    // The overlay hands its rectangle to onSelected; the panels change there.
    auto *selector = new RegionSelector(this);
    connect(selector, &RegionSelector::selected, this, &MainWindow::onSelected);
    selector->start();
}

void MainWindow::onGameRecordBtnClick()
{
    setRecordMode(RecordModeGame);
    showRecordPanel();
}

void MainWindow::onSoundRecordBtnClick()
{
    setRecordMode(RecordModeSoundOnly);
    showRecordPanel();
}

void MainWindow::onMoreOptionsRecordBtnClick()
{
    auto *popup = new MoreOptionsWidget;
    connect(popup, &MoreOptionsWidget::mouseFollowRecord, this, &MainWindow::onMouseFollowRecordBtnClick);
    connect(popup, &MoreOptionsWidget::cameraRecord, this, &MainWindow::onCameraRecordBtnClick);
    connect(popup, &MoreOptionsWidget::windowRecord, this, &MainWindow::onWindowRecordBtnClick);
    popup->move(MoreOptionsWidget::popupPosition(moreBtn->mapToGlobal(QPoint(0, 0)), moreBtn->size()));
    popup->show();
}

void MainWindow::onMouseFollowRecordBtnClick()
{
    // The follow rectangle needs the pointer's position on the whole desktop,
    // which a Wayland desktop does not give to a program.
    if (isWaylandSession()) {
        LOG_INFO() << "mouse follow not available in a Wayland session";
        showNotice(QStringLiteral("Wayland 桌面不提供鼠标位置，无法使用鼠标跟随录制!"));
        return;
    }
    MouseFollowRecordDialog dialog(this);
    connect(&dialog, &MouseFollowRecordDialog::setResolution, this, &MainWindow::onSetResolution);
    dialog.exec();
}

void MainWindow::onSetResolution()
{
    setRecordMode(RecordModeMouseFollow);
    showRecordPanel();
}

void MainWindow::onCameraRecordBtnClick()
{
    if (QCameraInfo::availableCameras().isEmpty()) {
        showNotice(QStringLiteral("没有检测到摄像头!"));
        return;
    }
    auto *chooser = new CameraConfigWidget;
    connect(chooser, &CameraConfigWidget::setCamera, this, &MainWindow::onSetCamera);
    chooser->show();
}

void MainWindow::onSetCamera()
{
    setRecordMode(RecordModeCamera);
    showRecordPanel();
}

void MainWindow::onSelected(QRect rect)
{
    if (rect.width() < uiScale(260))
        rect.setWidth(uiScale(260));
    if (rect.height() < uiScale(150))
        rect.setHeight(uiScale(150));
    setRecordMode(RecordModeRegion);
    AreasControlWeidget::instance()->showSelection(rect, recordWidget);
    showRecordPanel();
}

void MainWindow::onSettingsBtnClick()
{
    SettingsDialog dialog(recordWidget, this);
    dialog.exec();
}

void MainWindow::onAddToFileList(RecordFile file)
{
    const QFileInfo info(file.filePath);
    file.fileSize = info.exists() ? info.size() : 0;
    file.duration = getMediaDuration(file.filePath);
    const int id = nextId++;
    files.insert(id, file);
    onAddFileToWidget(id, file);
}

void MainWindow::onScanned(QVector<RecordFile> scannedFiles)
{
    // A recording finished during the scan is already listed; list it once.
    QSet<QString> known;
    for (const RecordFile &file : qAsConst(files))
        known.insert(file.filePath);
    for (const RecordFile &file : scannedFiles) {
        if (known.contains(file.filePath))
            continue;
        files.insert(nextId++, file);
    }
    emit loadFileList();
}

void MainWindow::onLoadFileList()
{
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (!listedIds.contains(it.key()))
            onAddFileToWidget(it.key(), it.value());
    }
    scanFinished = true;
}

void MainWindow::onAddFileToWidget(int index, RecordFile file)
{
    LOG_DEBUG() << "listed:" << file.fileName;
    listedIds.insert(index);
    const int row = table->rowCount();
    table->insertRow(row);

    auto *nameLabel = new QLabel;
    nameLabel->setObjectName(QStringLiteral("fileNameLabel-%1").arg(index));
    nameLabel->setProperty("uniqueID", index);
    nameLabel->setStyleSheet(QStringLiteral("color:#C4C3C3;font-size:12px;padding-left:20px;"));
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    nameLabel->setText(nameLabel->fontMetrics().elidedText(file.fileName, Qt::ElideRight, 240));
    nameLabel->setToolTip(file.fileName);
    table->setCellWidget(row, 0, nameLabel);

    auto *durationLabel = new QLabel(formatDuration(file.duration));
    durationLabel->setProperty("uniqueID", index);
    durationLabel->setAlignment(Qt::AlignCenter);
    table->setCellWidget(row, 1, durationLabel);

    auto *sizeBox = new QWidget;
    sizeBox->setProperty("uniqueID", index);
    sizeBox->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *sizeLayout = new QHBoxLayout(sizeBox);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    auto *sizeLabel = new QLabel(formatSize(file.fileSize), sizeBox);
    sizeLabel->setObjectName(QStringLiteral("filesizeLabel-%1").arg(index));
    sizeLabel->setProperty("uniqueID", index);
    sizeLabel->setAlignment(Qt::AlignCenter);
    sizeLayout->addWidget(sizeLabel);
    table->setCellWidget(row, 2, sizeBox);

    auto *actions = new QWidget;
    actions->setProperty("uniqueID", index);
    actions->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(0);
    actionLayout->addStretch();
    struct Action {
        const char *object;
        QString image;
        QString tip;
        int size;
        void (MainWindow::*slot)();
    };
    const Action list[] = {
        {"playBtn", QStringLiteral("operate-play"), QStringLiteral("播放"), 20, &MainWindow::onPlay},
        {"renameBtn", QStringLiteral("operate-edit"), QStringLiteral("重命名"), 18, &MainWindow::onRename},
        {"openDirBtn", QStringLiteral("operate-dir"), QStringLiteral("打开目录"), 20, &MainWindow::onOpenDir},
        {"removeBtn", QStringLiteral("operate-remove"), QStringLiteral("删除文件"), 20, &MainWindow::onRemove},
    };
    bool first = true;
    for (const Action &a : list) {
        if (!first)
            actionLayout->addSpacing(uiScale(10));
        first = false;
        auto *button = new QPushButton(actions);
        button->setObjectName(QLatin1String(a.object));
        button->setProperty("uniqueID", index);
        button->setFixedSize(uiScale(a.size), uiScale(a.size));
        button->setToolTip(a.tip);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(uiButtonImageStyle(QStringLiteral("QPushButton"), a.image,
                                                 a.image + QStringLiteral("-hover")));
        connect(button, &QPushButton::clicked, this, a.slot);
        actionLayout->addWidget(button);
    }
    actionLayout->addStretch();
    table->setCellWidget(row, 3, actions);
    table->selectRow(row);
}

int MainWindow::senderId() const
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return -1;
    bool ok = false;
    const int id = button->property("uniqueID").toInt(&ok);
    return ok && files.contains(id) ? id : -1;
}

int MainWindow::rowOf(int id) const
{
    for (int row = 0; row < table->rowCount(); ++row) {
        QWidget *cell = table->cellWidget(row, 3);
        if (cell && cell->property("uniqueID").toInt() == id)
            return row;
    }
    return -1;
}

void MainWindow::onPlay()
{
    const int id = senderId();
    if (id < 0)
        return;
    const RecordFile file = files.value(id);
    if (!DesktopServices::openPath(file.filePath))
        showNotice(QStringLiteral("无法打开文件:\n%1").arg(file.filePath));
}

void MainWindow::onOpenDir()
{
    const int id = senderId();
    if (id < 0)
        return;
    const RecordFile file = files.value(id);
    if (DesktopServices::revealFile(file.filePath) == DesktopServices::RevealResult::Failed)
        showNotice(QStringLiteral("文件位于:\n%1").arg(file.filePath));
}

bool MainWindow::renameTarget(const RecordFile &file, const QString &text, QString *newFileName,
                              QString *newBaseName)
{
    // The new name must stay a plain name inside the same folder.
    if (text.isEmpty() || text.contains(QLatin1Char('/')) || text.contains(QChar(0)) ||
        text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    const QString ext = QStringLiteral(".") + file.suffix;
    if (text.compare(ext, Qt::CaseInsensitive) == 0)
        return false;
    if (text.endsWith(ext, Qt::CaseInsensitive)) {
        *newFileName = text;
        *newBaseName = text.left(text.size() - ext.size());
    } else {
        *newFileName = text + ext;
        *newBaseName = text;
    }
    return true;
}

bool MainWindow::renameRecord(int id, const QString &text)
{
    if (!files.contains(id))
        return false;
    RecordFile &file = files[id];
    LOG_DEBUG() << "file.baseName:" << file.baseName << "file.absolutePath:" << file.dirPath
                << "file.fileName:" << file.fileName << "file.format:" << file.suffix;
    QString newFileName;
    QString newBaseName;
    if (!renameTarget(file, text, &newFileName, &newBaseName))
        return false;
    const QString current = file.dirPath + QStringLiteral("/") + file.fileName;
    if (!QFile::exists(current))
        return false;
    LOG_DEBUG() << "filePath:" << current;
    const QString target = file.dirPath + QStringLiteral("/") + newFileName;
    if (!QFile::rename(current, target))
        return false;
    if (auto *label = table->findChild<QLabel *>(QStringLiteral("fileNameLabel-%1").arg(id))) {
        label->setText(label->fontMetrics().elidedText(newFileName, Qt::ElideRight, 240));
        label->setToolTip(newFileName);
    }
    file.fileName = newFileName;
    file.baseName = newBaseName;
    file.filePath = target;
    return true;
}

void MainWindow::onRename()
{
    const int id = senderId();
    if (id < 0)
        return;
    InputBox box(this);
    box.setTitle(QStringLiteral("提示"));
    box.setContent(QStringLiteral("请输入新的文件名!"));
    if (box.exec() != QDialog::Accepted || box.text().isEmpty())
        return;
    LOG_DEBUG() << "fileName:" << box.text();
    if (!renameRecord(id, box.text()))
        showNotice(QStringLiteral("命名失败!"));
}

bool MainWindow::removeRecord(int id)
{
    if (!files.contains(id))
        return false;
    const QString path = files.value(id).filePath;
    // A file already gone elsewhere only loses its row.
    if (QFile::exists(path) && !QFile::remove(path)) {
        LOG_WARNING() << "remove file failed:" << path;
        return false;
    }
    const int row = rowOf(id);
    if (row >= 0)
        table->removeRow(row);
    files.remove(id);
    listedIds.remove(id);
    return true;
}

void MainWindow::onRemove()
{
    const int id = senderId();
    if (id < 0)
        return;
    ConfirmBox box(this);
    box.setTitle(QStringLiteral("提示"));
    box.setContent(QStringLiteral("确定要删除文件吗?"));
    if (box.exec() != QDialog::Accepted)
        return;
    if (!removeRecord(id))
        showNotice(QStringLiteral("删除失败!"));
}
