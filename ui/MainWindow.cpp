/*
 * Builds and runs the program's single main window: a title bar, a row of mode buttons that swaps
 * with the record panel, and a collapsible list of past recordings, plus the tray icon and the
 * update check. instance() creates it lazily, and the constructor stores itself before building,
 * so children may reach it while it is still being built. Signals from the recording session, the
 * list scan and the update thread arrive here and mostly forward to the list or resize the window.
 * quit() is the common way out: it stops recording, hotkeys, the scan and the update thread, then
 * exits at once or waits for FileFinisher before exitNow().
 */
#include "ui/MainWindow.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "app/Utils.h"
#include "engine/audio/AudioRecorder.h"
#include "engine/output/FileFinisher.h"
#include "engine/video/Recorder.h"
#include "logger/Logger.h"
#include "platform/hotkey/GlobalHotkey.h"
#include "ui/RecordWidget.h"
#include "ui/ReplayIndicators.h"
#include "ui/session/RecordModeRow.h"
#include "ui/session/RecordingSession.h"
#include "ui/control/RecordingControl.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/UiSupport.h"
#include "ui/list/RecordList.h"
#include "ui/region/AreasControlWeidget.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/upgrade/UpgradeBox.h"
#include "update/UpgradeThread.h"

#include <QAction>
#include <QThreadPool>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QX11Info>

// Set by the constructor itself rather than by instance(), so any construction of a MainWindow
// publishes it.
MainWindow *MainWindow::self = nullptr;

MainWindow *MainWindow::instance()
{
    // The constructor publishes itself first, so the panel it builds may
    // already reach the window through here.
    if (!self)
        new MainWindow;
    return self;
}

// Building order matters: buildTitleBar creates replayMark, which setupTray later hands to
// ReplayIndicators, and buildList must run before listToggle and the table go into the layout. The
// scaled height of 280 is the collapsed size; expandList grows it to 580.
MainWindow::MainWindow()
    : baseWindow(nullptr)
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
    layout->addWidget(list->table());

    setFixedSize(uiScale(1000), uiScale(280));

    connect(listToggle, &QPushButton::clicked, this, &MainWindow::onIsVisibleWidget);
    connect(recordWidget->backButton(), &QPushButton::clicked, this, &MainWindow::onBackBtnClick);
    // The session's dialogs get this window as their parent, and its show, hide, add-file and
    // expand requests land on the slots below.
    RecordingSession *session = RecordingSession::instance();
    session->setDialogParent(this);
    connect(session, &RecordingSession::showMainWidget, this, &MainWindow::onShowMainWidget);
    connect(session, &RecordingSession::hideMainWidget, this, &MainWindow::onHideMainWidget);
    connect(session, &RecordingSession::addToFileList, this, &MainWindow::onAddToFileList);
    connect(session, &RecordingSession::expandList, this, &MainWindow::expandList);
    connect(RecordWindow::instance(), &RecordWindow::windowLost, this, &MainWindow::onRecordedWindowLost);
    // Shows itself while recording where nothing else can reach the program.
    auto *control = new RecordingControl(recordWidget);
    // The control is tied to recordWidget's lifetime by an explicit delete when that widget is
    // destroyed.
    connect(recordWidget, &QObject::destroyed, control, [control] { delete control; });
    // Both connections are queued, so onShowUpgradeInfo and onLoadFileList run later, from the
    // event loop on this window's thread, whichever thread emitted.
    connect(this, &MainWindow::showUpgradeInfo, this, &MainWindow::onShowUpgradeInfo, Qt::QueuedConnection);
    connect(this, &MainWindow::loadFileList, this, &MainWindow::onLoadFileList, Qt::QueuedConnection);

    setupTray();
    // After the event loop has started, so the window is on screen first.
    QTimer::singleShot(0, this, &MainWindow::reportRefusedHotkeys);
    // Again once the desktop's shortcuts portal has answered.
    connect(recordWidget, &RecordWidget::hotkeysSettled, this, &MainWindow::reportRefusedHotkeys);

    // The scan's result reaches onLoadFileList through the queued loadFileList signal, so the list
    // fills only once the event loop runs.
    connect(list, &RecordList::scanMerged, this, &MainWindow::loadFileList);
    list->startScan();

    // The thread is parented to this window, yet quit() still stops it, waits for it and deletes
    // it itself before exit.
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

    // Shown while an instant replay keeps the screen in memory.
    replayMark = new QLabel(QStringLiteral("回放中"), toolWidget);
    replayMark->setObjectName(QStringLiteral("replayMark"));
    replayMark->setAlignment(Qt::AlignCenter);
    replayMark->setFixedHeight(uiScale(22));
    replayMark->setStyleSheet(QStringLiteral("QLabel#replayMark{color:#212332;background-color:#39FF4C;"
                                             "border-radius:%1px;padding:0 %2px;font-size:%3px;}")
                                  .arg(uiScale(4))
                                  .arg(uiScale(6))
                                  .arg(uiScale(12)));
    // Hidden at start; setupTray passes it to ReplayIndicators in both the tray and the no-tray
    // case.
    replayMark->hide();

    auto *settingsBtn = new QPushButton(QStringLiteral("设置"), toolWidget);
    settingsBtn->setObjectName(QStringLiteral("settingsBtn"));
    settingsBtn->setFixedSize(uiScale(50), uiScale(40));
    settingsBtn->setCursor(Qt::PointingHandCursor);
    auto *minBtn = new QPushButton(toolWidget);
    minBtn->setObjectName(QStringLiteral("minBtn"));
    minBtn->setFixedSize(uiScale(22), uiScale(22));
    minBtn->setToolTip(QStringLiteral("最小化"));
    minBtn->setCursor(Qt::PointingHandCursor);
    minBtn->setStyleSheet(uiButtonImageStyle(
        QStringLiteral("QPushButton#minBtn"), QStringLiteral("min-normal"), QStringLiteral("min-hover")));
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
    bar->addWidget(replayMark);
    bar->addStretch();
    bar->addWidget(settingsBtn);
    bar->addSpacing(uiScale(10));
    bar->addWidget(minBtn);
    bar->addSpacing(uiScale(10));
    bar->addWidget(closeBtn);

    connect(settingsBtn, &QPushButton::clicked, this, &MainWindow::onSettingsBtnClick);
    connect(minBtn, &QPushButton::clicked, this, &MainWindow::onMinBtnClick);
    // The close button goes through quit rather than close, so the same shutdown runs; closeEvent
    // leads to quit as well.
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
    // One button per mode of the main row, in the table's order, then "更多录制"
    // for the modes listed under it.
    struct Mode
    {
        const char *object;
        QString text;
        QString image;
        int mode;
    };
    QVector<Mode> modes;
    // Modes flagged underMore get no button in this row.
    for (const RecordModeRow *entry : RecordModes::all()) {
        if (!entry->underMore)
            modes.append({ entry->buttonName, entry->panelText, entry->buttonImage, entry->mode });
    }
    // RecordModeNone marks this entry, so the loop below connects it to the more-options slot
    // instead of chooseMode.
    modes.append({ "moreBtn", QStringLiteral("更多录制"), QStringLiteral("mode-more"), RecordModeNone });
    for (const Mode &m : modes) {
        auto *button = new QToolButton(wrapWidget);
        button->setObjectName(QLatin1String(m.object));
        button->setText(m.text);
        QIcon icon;
        // Each image name gives two files. For example, mode-more is used for the normal state and
        // mode-more-hover for the Active state.
        icon.addFile(uiImage(m.image), QSize(), QIcon::Normal);
        icon.addFile(uiImage(m.image + QStringLiteral("-hover")), QSize(), QIcon::Active);
        button->setIcon(icon);
        button->setIconSize(QSize(uiScale(40), uiScale(40)));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setFixedSize(uiScale(100), uiScale(84));
        button->setCursor(Qt::PointingHandCursor);
        // The lambda copies the mode, so each button keeps its own value after the loop variable
        // is gone.
        if (m.mode == RecordModeNone)
            connect(button, &QToolButton::clicked, this, &MainWindow::onMoreOptionsRecordBtnClick);
        else
            connect(button, &QToolButton::clicked, this, [this, mode = m.mode]() { chooseMode(mode); });
        row->addWidget(button);
        // The more button is recognised by its object name, so the moreBtn member points at that
        // button.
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

    list = new RecordList(content, this);
}

void MainWindow::setupTray()
{
    // Without a tray, trayIcon stays null, which reportRefusedHotkeys and exitNow check.
    // ReplayIndicators then gets a null tray and menu, and only the title-bar mark.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        LOG_INFO() << "no system tray";
        new ReplayIndicators(this, nullptr, nullptr, replayMark);
        return;
    }
    trayIcon = new QSystemTrayIcon(QIcon(uiImage(QStringLiteral("record-logo"))), this);
    trayIcon->setToolTip(QStringLiteral("Orvanta"));
    auto *menu = new QMenu(this);
    QAction *open = menu->addAction(QStringLiteral("打开主界面"));
    menu->addSeparator();
    QAction *exit = menu->addAction(QStringLiteral("退出程序"));
    connect(open, &QAction::triggered, this, &MainWindow::bringToFront);
    connect(exit, &QAction::triggered, this, &MainWindow::quit);
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayIconActivated);
    // Created after the menu, so it receives both the tray icon and its menu.
    new ReplayIndicators(this, trayIcon, menu, replayMark);
    trayIcon->show();
}

void MainWindow::reportRefusedHotkeys()
{
    // Runs twice: once from the zero timer and again on hotkeysSettled. Nothing is reported while
    // quitting or when no key was refused.
    const QStringList refused = recordWidget->refusedHotkeys();
    if (refused.isEmpty() || quitting)
        return;
    // Keys are compared as one joined string. Refused Ctrl+F1 and Ctrl+F2 give "Ctrl+F1, Ctrl+F2",
    // and a later call with the same list in the same order stops at the check below.
    const QString keys = refused.join(QStringLiteral(", "));
    // Said once for the same keys.
    if (keys == reportedHotkeys)
        return;
    reportedHotkeys = keys;
    LOG_WARNING() << "hotkeys not registered:" << keys;
    // A tray balloon, shown for 10 seconds, replaces the box when the tray is visible and can show
    // messages.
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
    // RecordModeHolder is set on every call; an unchanged value only skips the log line.
    if (mode != value)
        LOG_INFO() << "record mode:" << value;
    mode = value;
    RecordModeHolder::set(value);
}

void MainWindow::showRecordPanel()
{
    // The panel is fitted to the current mode before it becomes visible.
    recordWidget->fitToMode(mode);
    wrapWidget->hide();
    recordWidget->show();
}

void MainWindow::showModePanel()
{
    // Going back to the choice row clears the mode to RecordModeNone.
    setRecordMode(RecordModeNone);
    wrapWidget->show();
    recordWidget->hide();
}

void MainWindow::expandList()
{
    listToggle->setChecked(true);
    // 580 is the collapsed 280 plus the table's 300, all scaled; keepInsideScreen may then shrink
    // the table again.
    list->table()->setFixedHeight(uiScale(300));
    list->table()->show();
    setFixedSize(uiScale(1000), uiScale(580));
    keepInsideScreen();
}

void MainWindow::keepInsideScreen()
{
    // Uses the screen under the window's centre, else the window's own screen; with neither,
    // nothing is resized or moved.
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // A screen lower than the window: the list gives up what is missing.
    const int over = height() - room.height();
    if (over > 0 && list->table()->isVisible()) {
        // With a window of 580 and an available height of 500, over is 80, so a 300 table becomes
        // max(80, 220) = 220 and the window 580 - 80 = 500. The table never drops below the scaled
        // 80, so a very low screen can still leave the window taller than it.
        const int table = qMax(uiScale(80), list->table()->height() - over);
        setFixedHeight(height() - (list->table()->height() - table));
        list->table()->setFixedHeight(table);
    }
    QPoint at = pos();
    // QRect's bottom() and right() are the last pixel inside the rectangle, so +1 gives the outer
    // edge that the window's far side is compared with.
    if (at.y() + height() > room.bottom() + 1)
        at.setY(room.bottom() + 1 - height());
    if (at.x() + width() > room.right() + 1)
        at.setX(room.right() + 1 - width());
    // Left and top are clamped last, so a window bigger than the screen keeps its top-left corner
    // on screen.
    at.setX(qMax(at.x(), room.left()));
    at.setY(qMax(at.y(), room.top()));
    if (at != pos())
        move(at);
}

void MainWindow::showNotice(const QString &text)
{
    // The box lives on the stack, and exec() blocks until it is closed.
    ExMessageBox box(this);
    box.setTitle(QStringLiteral("提示"));
    box.setContent(text);
    box.exec();
}

void MainWindow::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        bringToFront();
}

void MainWindow::bringToFront()
{
    // A window manager refuses a focus request stamped with a time older
    // than its last focus change; the request is the user's own click in the
    // tray, so it takes the server's current time.
    if (QX11Info::isPlatformX11()) {
        const unsigned long now = QX11Info::getTimestamp();
        QX11Info::setAppTime(now);
        QX11Info::setAppUserTime(now);
    }
    // Restored from minimized first, then shown, raised and activated.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::onMinBtnClick()
{
    showMinimized();
}

void MainWindow::quit()
{
    // Re-entry guard: the close button, the tray menu, closeEvent and a forced upgrade all call
    // quit, and only the first call does the work.
    if (quitting)
        return;
    quitting = true;
    RecordingSession::instance()->setQuitting(true);
    LOG_DEBUG() << "quit";
    // A running or paused session is stopped so its file gets its trailer.
    recordWidget->stopForExit();
    // Each existing global hotkey is reset and loses its connections, so none can trigger anything
    // during shutdown; null ones are skipped.
    for (GlobalHotkey *hotkey :
        { recordWidget->startAndPauseHotkey(), recordWidget->stopHotkey(), recordWidget->saveReplayHotkey() }) {
        if (!hotkey)
            continue;
        hotkey->resetShortcut();
        hotkey->disconnect();
    }
    // The list's scan is stopped before the update thread is waited for.
    list->stopScan();
    if (upgradeThread) {
        // Never terminated: that could leave libcurl's locks held. The stop
        // flag ends a transfer from libcurl's progress callback within about
        // a second, and the waits between attempts at once.
        upgradeThread->requestStop();
        upgradeThread->wait();
        delete upgradeThread;
        upgradeThread = nullptr;
    }
    FileFinisher *finisher = FileFinisher::instance();
    // With nothing left to finish, the program exits at once; otherwise it waits below for
    // allFinished.
    if (!finisher->isBusy()) {
        exitNow();
        return;
    }
    // The files still being finished are waited for; the window stays (and
    // closing the notice does not end the program early).
    qApp->setQuitOnLastWindowClosed(false);
    // Queued, so exitNow runs from the event loop rather than inside the finisher's emission.
    connect(finisher, &FileFinisher::allFinished, this, &MainWindow::exitNow, Qt::QueuedConnection);
    const QString text = QStringLiteral("正在保存录制文件，请稍候…");
    LOG_INFO() << "notice:" << text;
    auto *box = new ExMessageBox(this);
    box->setTitle(QStringLiteral("提示"));
    box->setContent(text);
    // The notice shows no OK button and is application-modal, so it blocks the other windows until
    // exitNow removes it.
    if (auto *ok = box->findChild<QPushButton *>(QStringLiteral("boxOk")))
        ok->hide();
    box->setWindowModality(Qt::ApplicationModal);
    // closeEvent reads this pointer to decide whether the window must stay open.
    savingNotice = box;
    savingNotice->show();
}

void MainWindow::exitNow()
{
    // Set only on the waiting path of quit; when quit exits at once, this pointer is null.
    if (savingNotice) {
        savingNotice->hide();
        savingNotice->deleteLater();
        savingNotice = nullptr;
    }
    LOG_DEBUG() << "exit";
    // A replay save under way (a second or so) ends before the program does.
    QThreadPool::globalInstance()->waitForDone();
    if (trayIcon)
        trayIcon->hide();
    // Ends the application's event loop with status 0.
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Later close attempts find quit already done and savingNotice still set until exitNow, so
    // they are ignored too. When nothing was busy, the notice is null and the close is accepted.
    quit();
    // While files are being finished the window stays under the notice.
    if (savingNotice)
        event->ignore();
    else
        event->accept();
}

void MainWindow::onIsVisibleWidget(bool checked)
{
    // Unchecking shrinks the window back to the 280 height without moving it.
    if (checked) {
        expandList();
    } else {
        list->table()->hide();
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
        // The notice is modal, and the record panel stays as it was.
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
        // With the frame and its toolbar already hidden, the panel's region is cleared here before
        // the mode panel returns.
        recordWidget->setRegionRect(QRect());
    }
    showModePanel();
}

void MainWindow::onShowUpgradeInfo(const UpgradeManifest &manifest)
{
    // Dropped during shutdown. A manifest that requires quitting goes through the normal quit,
    // including the wait for files being finished.
    if (quitting)
        return;
    // Already parsed and bounded on the update thread.
    if (showUpgradePrompt(manifest, this) == UpgradeOutcome::MustQuit)
        quit();
}

void MainWindow::onSettingsBtnClick()
{
    // Modal and on the stack: it works on recordWidget and is destroyed when exec() returns.
    SettingsDialog dialog(recordWidget, this);
    dialog.exec();
}

void MainWindow::onAddToFileList(RecordFile file)
{
    list->addRecording(file);
}

void MainWindow::onAddFileToWidget(int index, RecordFile file)
{
    list->addRow(index, file, true);
}

void MainWindow::onLoadFileList()
{
    // Pending entries are listed first, so the row count checked next includes them. expandList
    // checks the toggle, so an already-open list is not expanded again.
    list->listPending();
    // Past recordings are what a person comes back for: a list that has
    // some opens with the window.
    if (list->table()->rowCount() > 0 && !listToggle->isChecked())
        expandList();
}

// These accessors and edits forward to the RecordList, which holds the table and the recordings,
// and return what it returns.
QTableWidget *MainWindow::fileTable() const
{
    return list->table();
}

QMap<int, RecordFile> MainWindow::recordings() const
{
    return list->recordings();
}

bool MainWindow::isScanFinished() const
{
    return list->isScanFinished();
}

bool MainWindow::renameRecord(int id, const QString &text)
{
    return list->renameRecord(id, text);
}

bool MainWindow::removeRecord(int id)
{
    return list->removeRecord(id);
}
