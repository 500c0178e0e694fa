/*
 * Drives the X server through the xdotool command and gives tests a throwaway settings store. Each
 * pointer, button or key helper runs one xdotool process and then pauses with QTest::qWait, which
 * also runs the event loop so widgets receive the resulting X events before the next step. drag
 * and chooseFromTray are built from movePointer and click; storedSettings reads back the file the
 * settings singleton writes; answerNextModal polls from a timer for a modal that opens after it
 * returns.
 */
#include "UiTestUtil.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/ProjectSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace uitest {

bool xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    // A tool that cannot start or still runs after ten seconds counts as a failure.
    if (!process.waitForFinished(10000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool movePointer(const QPoint &global)
{
    const bool ok = xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    QTest::qWait(60);
    return ok;
}

bool drag(const QPoint &from, const QPoint &to, int steps)
{
    if (!movePointer(from))
        return false;
    if (!xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    QTest::qWait(60);
    bool moved = true;
    // Integer steps toward to: from (300,200) to (700,500) in 6 steps, step 1 is
    // (300,200)+(400,300)/6, rounded to (367,250); the last step lands exactly on to. The loop
    // stops at the first failed move.
    for (int i = 1; i <= steps && moved; ++i)
        moved = movePointer(from + (to - from) * i / steps);
    // Always released, so a failed step does not leave the button held.
    const bool ok = xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(100);
    return ok && moved;
}

bool click(const QPoint &global, int button)
{
    if (!movePointer(global))
        return false;
    const bool ok = xdotool({QStringLiteral("click"), QString::number(button)});
    QTest::qWait(100);
    return ok;
}

bool chooseFromTray(QSystemTrayIcon *tray, const QString &entry)
{
    if (!click(tray->geometry().center(), 3))
        return false;
    QMenu *menu = tray->contextMenu();
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000))
        return false;
    QTest::qWait(200);
    for (QAction *action : menu->actions()) {
        // The first entry whose text or object name matches decides: if it is disabled, false
        // comes back without a click. actionGeometry is in menu coordinates, hence mapToGlobal.
        if (action->text() == entry || action->objectName() == entry)
            return action->isEnabled() && click(menu->mapToGlobal(menu->actionGeometry(action).center()));
    }
    return false;
}

bool key(const QString &combination)
{
    const bool ok = xdotool({QStringLiteral("key"), combination});
    QTest::qWait(100);
    return ok;
}

std::shared_ptr<QTemporaryDir> freshSettings()
{
    auto dir = std::make_shared<QTemporaryDir>();
    ProjectSettings::setConfigDir(dir->path());
    return dir;
}

QMap<QString, QVariant> storedSettings()
{
    ProjectSettings *settings = ProjectSettings::instance();
    // Flushes pending writes so the file read next holds every value set so far.
    settings->sync();
    QSettings file(settings->getAppDataPath() + QStringLiteral("/config.ini"), QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString &key : file.allKeys())
        values.insert(key, file.value(key));
    return values;
}

void answerNextModal(std::function<void(QWidget *)> answer, int timeoutMs)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    // The timer and clock live on the heap and are freed here, either when a modal is found or
    // once the timeout passes, in which case answer is never called.
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, timeoutMs]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            answer(modal);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    // Polling every 50 ms lets a caller register before a blocking exec(): the timer then fires
    // inside the modal's own event loop.
    timer->start(50);
}

} // namespace uitest
