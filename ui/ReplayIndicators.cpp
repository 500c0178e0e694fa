/*
 * Shows the instant replay's state in three places (the tray menu, the tray icon with its tooltip,
 * and a mark label on the main window) and lets the tray menu start, stop and save the replay. The
 * constructor inserts the menu actions and connects the session's stateChanged, replayChanged and
 * replaySaved signals. update() recomputes every indicator from the session each time, so the
 * object keeps no replay flag of its own. Tray, menu and mark may each be null, and the work tied
 * to a null one is skipped.
 */
#include "ui/ReplayIndicators.h"

#include "app/RecordMode.h"
#include "engine/video/RecordTypes.h"
#include "logger/Logger.h"
#include "ui/MainWindow.h"
#include "ui/session/RecordingSession.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

ReplayIndicators::ReplayIndicators(MainWindow *window, QSystemTrayIcon *tray, QMenu *menu, QLabel *mark)
    : QObject(window)
    , window(window)
    , tray(tray)
    , mark(mark)
{
    // The tray's icon at construction is kept as the plain logo, so update can switch back from
    // the running icon.
    if (tray)
        logo = tray->icon();
    if (menu) {
        // Above the separator before "退出程序".
        QAction *before = nullptr;
        // The loop keeps the last separator, so the new actions go above the menu's final
        // separator; with none, before stays null and Qt appends them at the end.
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                before = action;
        }
        toggleAction = new QAction(QStringLiteral("开启即时回放"), menu);
        toggleAction->setObjectName(QStringLiteral("replayToggleAction"));
        saveAction = new QAction(QStringLiteral("保存回放"), menu);
        saveAction->setObjectName(QStringLiteral("replaySaveAction"));
        saveRecentAction = new QAction(QStringLiteral("保存最近30秒"), menu);
        saveRecentAction->setObjectName(QStringLiteral("replaySaveRecentAction"));
        menu->insertSeparator(before);
        menu->insertActions(before, { toggleAction, saveAction, saveRecentAction });
        connect(toggleAction, &QAction::triggered, this, &ReplayIndicators::toggle);
        // Save writes the whole buffer; save-recent passes 30 to saveReplay.
        connect(saveAction, &QAction::triggered, this, [] { RecordingSession::instance()->saveReplay(); });
        connect(saveRecentAction, &QAction::triggered, this,
            [] { RecordingSession::instance()->saveReplay(30); });
    }
    RecordingSession *session = RecordingSession::instance();
    connect(session, &RecordingSession::stateChanged, this, &ReplayIndicators::update);
    connect(session, &RecordingSession::replayChanged, this, &ReplayIndicators::update);
    connect(session, &RecordingSession::replaySaved, this, &ReplayIndicators::onSaved);
    // No signal has fired yet, so this call draws the indicators for the session's state at the
    // moment the object is built.
    update();
}

QIcon ReplayIndicators::runningIcon(const QIcon &logo)
{
    QIcon icon;
    // A pixmap is drawn at each of six common tray sizes so the tray can pick a sharp one; where
    // the logo gives no pixmap at a size, an unfilled one of that size is drawn on instead.
    for (int side : { 16, 22, 24, 32, 48, 64 }) {
        QPixmap pixmap = logo.pixmap(side, side);
        if (pixmap.isNull())
            pixmap = QPixmap(side, side);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The dot is 42% of the side, set in the bottom-right corner: at 32 pixels it is 13.44
        // across, starts at 18.06, and has a pen of 2 (32/16).
        const qreal dot = side * 0.42;
        painter.setPen(QPen(QColor(0x21, 0x23, 0x32), qMax(1.0, side / 16.0)));
        painter.setBrush(QColor(0x39, 0xFF, 0x4C));
        painter.drawEllipse(QRectF(side - dot - 0.5, side - dot - 0.5, dot, dot));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void ReplayIndicators::toggle()
{
    RecordingSession *session = RecordingSession::instance();
    // One action both starts and stops: a running replay ends through the ordinary session stop.
    // Otherwise it starts only from idle, after the window enters replay mode and before start()
    // is called.
    if (session->isReplaying()) {
        session->stop();
        return;
    }
    if (session->state() != RecordStateIdle) {
        LOG_INFO() << "instant replay not started: a recording runs";
        return;
    }
    window->enterMode(RecordModeReplay);
    session->start();
}

void ReplayIndicators::update()
{
    RecordingSession *session = RecordingSession::instance();
    const bool on = session->isReplaying();
    if (toggleAction) {
        toggleAction->setText(on ? QStringLiteral("关闭即时回放") : QStringLiteral("开启即时回放"));
        // Another recording owns the grab and the encoder meanwhile.
        toggleAction->setEnabled(on || session->state() == RecordStateIdle);
        saveAction->setEnabled(on);
        saveRecentAction->setEnabled(on);
    }
    if (tray) {
        tray->setIcon(on ? runningIcon(logo) : logo);
        tray->setToolTip(on ? QStringLiteral("Orvanta - 回放中") : QStringLiteral("Orvanta"));
    }
    if (mark)
        mark->setVisible(on);
}

void ReplayIndicators::onSaved(const QString &fileName, bool ok, double seconds)
{
    const QString title = ok ? QStringLiteral("回放已保存") : QStringLiteral("回放保存失败");
    // On success the text is the file name with the seconds rounded; on failure fileName alone is
    // the message.
    const QString text = ok ? QStringLiteral("%1（%2秒）").arg(fileName).arg(qRound(seconds)) : fileName;
    LOG_INFO() << "tray message:" << title << text;
    // The message is always logged but shown only when the tray icon is visible and the platform
    // supports tray messages, for 5000 ms.
    if (tray && tray->isVisible() && QSystemTrayIcon::supportsMessages())
        tray->showMessage(title, text, ok ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning, 5000);
}
