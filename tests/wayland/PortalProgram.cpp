/*
 * Runs the real program for the tests, keeping its data folder and save folder inside one
 * temporary directory. prepare must come before start. mainWindow finds the window by its pid and
 * its 1000 px width, and click, settledMainWindow and the test's checks all use it. record learns
 * what the program is doing by counting lines in its log, and finds the new file by diffing the
 * save folder before and after.
 */
#include "PortalProgram.h"

#include "WaylandTestTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QtTest>

using namespace wltest;

// Both paths lie inside the temporary directory; log() reads the program's log from under
// dataPath.
PortalProgram::PortalProgram()
    : dataPath(dir.filePath(QStringLiteral("data"))), savePath(dir.filePath(QStringLiteral("Desktop/Orvanta")))
{
}

PortalProgram::~PortalProgram()
{
    // A test that fails before its own stop still has its program ended here.
    stop();
}

bool PortalProgram::prepare()
{
    // Short-circuits on an invalid temporary directory; mkpath also creates the missing Desktop
    // parent.
    return dir.isValid() && QDir().mkpath(savePath);
}

void PortalProgram::start()
{
    program = launchProgram(nullptr, dir.path(), dataPath);
    QVERIFY(program->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow().isValid(), 20000);
    // The start-up line names the session and the platform Qt runs on.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("session: wayland qt platform: \"xcb\"")), 10000);
    QVERIFY(log().contains(QStringLiteral("use wayland portal capture")));
}

void PortalProgram::stop()
{
    endProgram(program);
}

QRect PortalProgram::mainWindow()
{
    // Returns the first visible window of the pid that is 1000 px wide, or an invalid QRect while
    // none is up. start's QTRY polls for exactly that.
    for (const QString &id : xdotoolIds({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(program->processId()) })) {
        const QRect geometry = windowGeometry(id);
        if (geometry.width() == 1000)
            return geometry;
    }
    return QRect();
}

// The main window's geometry once the compositor has placed it after a
// change of panel (two reads 300 ms apart agree; a loaded machine is slow).
QRect PortalProgram::settledMainWindow()
{
    QRect last = mainWindow();
    QElapsedTimer clock;
    clock.start();
    // Reads come 300 ms apart. If the reads at 300 and 600 ms match and are valid, the second is
    // returned. After 5 s the last read is returned, even an invalid one.
    while (clock.elapsed() < 5000) {
        QTest::qWait(300);
        const QRect now = mainWindow();
        if (now == last && now.isValid())
            return now;
        last = now;
    }
    return last;
}

int PortalProgram::visibleWindows()
{
    // xdotool prints one window id per line, so counting the non-empty lines counts the windows.
    return run(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(program->processId()) })
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .size();
}

void PortalProgram::click(const QPoint &offset)
{
    const QRect window = mainWindow();
    QVERIFY(window.isValid());
    // Offsets are relative to the window. With the top-left at (100, 50), an offset of (219, 141)
    // clicks at (319, 191).
    const QPoint at = window.topLeft() + offset;
    QVERIFY(xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
        QStringLiteral("click"), QStringLiteral("1") }));
    QTest::qWait(500);
}

QString PortalProgram::log() const
{
    QFile file(dataPath + QStringLiteral("/Vantorec/log/vanlog.txt"));
    // With no log yet, this returns an empty string, so every count of a line is 0.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList PortalProgram::recordings() const
{
    return QDir(savePath).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
}

// Ctrl+F8 starts (after the countdown), Ctrl+F12 stops; returns the new file.
QString PortalProgram::recordWithHotkeys(int seconds)
{
    return record(
        [](bool start) {
            return xdotool({ QStringLiteral("key"), QString::fromLatin1(start ? "ctrl+F8" : "ctrl+F12") });
        },
        seconds);
}

// press(true) starts (the recording begins after the countdown), press(false)
// stops; returns the new file.
QString PortalProgram::record(const std::function<bool(bool start)> &press, int seconds)
{
    const QStringList before = recordings();
    // These counts are taken before the press, so lines left in the log by earlier recordings in
    // this run do not count.
    const int startedBefore = log().count(QStringLiteral("onStarted"));
    // The file is ready when it is saved (finished in the background).
    const int stoppedBefore = log().count(QStringLiteral("recording saved,file:"));
    if (!press(true))
        return QString();
    QElapsedTimer clock;
    clock.start();
    while (log().count(QStringLiteral("onStarted")) == startedBefore && clock.elapsed() < 20000)
        QTest::qWait(100);
    if (log().count(QStringLiteral("onStarted")) == startedBefore) {
        qWarning("recording did not start; the program's log ends:\n%s",
            qPrintable(
                log().split(QLatin1Char('\n')).mid(qMax(0, log().count(QLatin1Char('\n')) - 25)).join('\n')));
        return QString();
    }
    QTest::qWait(seconds * 1000);
    if (!press(false))
        return QString();
    clock.restart();
    while (log().count(QStringLiteral("recording saved,file:")) == stoppedBefore && clock.elapsed() < 30000)
        QTest::qWait(100);
    if (log().count(QStringLiteral("recording saved,file:")) == stoppedBefore) {
        qWarning("recording did not stop");
        return QString();
    }
    QTest::qWait(1000);
    QStringList after = recordings();
    // The new file is whatever is in the folder now but was not before; anything but exactly one
    // new file fails.
    for (const QString &name : before)
        after.removeAll(name);
    if (after.size() != 1) {
        qWarning("expected one new recording, found %d", int(after.size()));
        return QString();
    }
    return savePath + QLatin1Char('/') + after.first();
}

QImage PortalProgram::frameAt(const QString &file, double seconds)
{
    // Every call reuses the same frame.png in the temporary directory.
    return wltest::frameAt(file, seconds, dir.filePath(QStringLiteral("frame.png")));
}
