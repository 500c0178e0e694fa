// Window recording from the "更多录制" popup down to the file, under a window
// manager (openbox, through tests/on-screen.sh with VANTOREC_SCREEN_WM=1):
// the window is picked by hovering and clicking (xdotool), Escape gives up;
// the file shows the window's own picture while another window covers half
// of it and after it moved partly off-screen, keeps the picture's shape when
// the window is resized, ends by itself when the window closes, draws the
// cursor where it falls on the window and holds the last picture while the
// window is minimised.
#include "UiTestUtil.h"

#include "../video/RecordingProbe.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "engine/video/Recorder.h"
#include "platform/x11/X11WindowCapture.h"
#include "platform/x11/X11WindowList.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/base/ExMessageBox.h"
#include "ui/mousefollow/MoreOptionsWidget.h"
#include "ui/window/WindowPicker.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs a helper that checks with QVERIFY and leaves the test when it failed.
#define CHECKED(call)                                                                                        \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (0)

namespace {

// Size each pattern window starts with, and the frame size the recordings are expected to keep.
const QSize kPatternSize(400, 300);

bool near(const QColor &c, int r, int g, int b)
{
    // Each channel must lie within 59 of the target; (200, 40, 30) is near (255, 0, 0) with
    // differences 55, 40 and 30.
    return qAbs(c.red() - r) < 60 && qAbs(c.green() - g) < 60 && qAbs(c.blue() - b) < 60;
}

QString colourText(const QColor &c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The four quarters inside `picture` (the part of the frame the window fills).
QString quartersProblem(const QImage &frame, const QRect &picture)
{
    // fx, fy are fractions of the picture's size; r, g, b the colour expected there.
    struct Probe
    {
        double fx, fy;
        int r, g, b;
    };
    // Well inside each quarter, and near the picture's outer corners.
    const Probe probes[] = { { 0.25, 0.25, 255, 0, 0 }, { 0.75, 0.25, 0, 255, 0 }, { 0.25, 0.75, 0, 0, 255 },
        { 0.75, 0.75, 255, 255, 0 }, { 0.03, 0.03, 255, 0, 0 }, { 0.97, 0.03, 0, 255, 0 },
        { 0.03, 0.97, 0, 0, 255 }, { 0.97, 0.97, 255, 255, 0 } };
    for (const Probe &p : probes) {
        // Positions are truncated; in a 400 x 300 picture at 0,0 the probe 0.97, 0.97 lands on
        // (388, 291), in the yellow quarter.
        const QPoint at(
            picture.left() + int(p.fx * picture.width()), picture.top() + int(p.fy * picture.height()));
        const QColor c = frame.pixelColor(at);
        // The first probe off colour is reported with its position and colour; an empty string
        // means all eight matched.
        if (!near(c, p.r, p.g, p.b))
            return QStringLiteral("at %1,%2: %3").arg(at.x()).arg(at.y()).arg(colourText(c));
    }
    return QString();
}

// One pattern or cover window in its own process.
class TestWindow
{
public:
    // Starts the pattern program from the build directory and waits up to 10 s for its "window
    // <id>" line.
    bool start(const QString &kind, const QRect &geometry)
    {
        const QString program
            = qEnvironmentVariable("VANTOREC_BIN_DIR") + "/tests/window/window_test_pattern";
        process.start(program,
            { kind, QString::number(geometry.x()), QString::number(geometry.y()),
                QString::number(geometry.width()), QString::number(geometry.height()) });
        if (!process.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            process.waitForReadyRead(100);
            // Output is accumulated, since the line may arrive over several reads.
            output += QString::fromLatin1(process.readAllStandardOutput());
            const int at = output.indexOf(QLatin1String("window "));
            // Waits for the newline too, so the id is complete before it is parsed.
            if (at >= 0 && output.indexOf('\n', at) > 0) {
                // 7 is the length of "window "; an id that does not parse becomes 0 and start
                // fails.
                id = output.mid(at + 7, output.indexOf('\n', at) - at - 7).trimmed().toULongLong();
                // The window manager places it; put it where the test wants it.
                move(geometry.topLeft());
                // The move's result is not checked; success depends only on a non-zero id.
                return id != 0;
            }
        }
        // No id line within 10 s.
        return false;
    }
    bool move(const QPoint &to)
    {
        // --sync makes xdotool wait for the move; the 200 ms wait then gives the window time to
        // repaint.
        const bool ok = uitest::xdotool({ "windowmove", "--sync", QString::number(id),
            QString::number(to.x()), QString::number(to.y()) });
        QTest::qWait(200);
        return ok;
    }
    bool resize(const QSize &size)
    {
        const bool ok = uitest::xdotool({ "windowsize", "--sync", QString::number(id),
            QString::number(size.width()), QString::number(size.height()) });
        QTest::qWait(200);
        return ok;
    }
    bool raise()
    {
        // No --sync here; the 200 ms wait alone gives the stacking change time to show.
        const bool ok = uitest::xdotool({ "windowraise", QString::number(id) });
        QTest::qWait(200);
        return ok;
    }
    void close()
    {
        // terminate asks the program to quit, closing its window, which closedWindowEndsRecording
        // relies on.
        process.terminate();
        process.waitForFinished(5000);
    }
    ~TestWindow()
    {
        // Kills a program still running, so a test that failed before close leaves no window
        // behind.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess process;
    // All standard output read so far; id stays 0 until start parses it.
    QString output;
    quint64 id = 0;
};

} // namespace

class WindowRecordingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fitKeepsShape_data();
    void fitKeepsShape();
    void pickByHoverClickAndEscape();
    void coveredAndMovedWindow();
    void resizedWindowKeepsShape();
    void closedWindowEndsRecording();
    void cursorDrawnWhereItFalls();
    void minimisedWindowHoldsPicture();
    void cleanup();

private:
    // Opens the popup, clicks "窗口录制" and returns the running picker.
    WindowPicker *openPicker();
    // Picks `target` by hovering its centre and clicking.
    void pick(const TestWindow &target, const QPoint &centre);
    // Starts a recording from the panel and waits until it records.
    void startRecording();
    // Stops the recording and returns its file path, or an empty string when the recorder is not
    // idle right after the stop.
    QString stopAndFile();

    // Holds the config and video directories for the whole run; target is the one picked window of
    // the current test and is reset by cleanup.
    QTemporaryDir root;
    QString saveDir;
    MainWindow *window = nullptr;
    std::unique_ptr<TestWindow> target;
};

void WindowRecordingTest::initTestCase()
{
    // Every test drives the pointer and keys through xdotool, so it is checked first.
    QVERIFY2(uitest::xdotool({ QStringLiteral("getmouselocation") }), "xdotool does not reach the X server");
    QVERIFY(root.isValid());
    // Set before ProjectSettings::instance() is first used below.
    ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
    saveDir = root.filePath(QStringLiteral("videos"));
    QVERIFY(QDir().mkpath(saveDir));
    ProjectSettings *settings = ProjectSettings::instance();
    settings->setSaveDir(saveDir);
    settings->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
    // Cursor drawing is off unless a test turns it on; cleanup sets it off again.
    settings->setIsDrawCursor(false);
    settings->setMicrophoneStatus(false);
    settings->setSpeakerStatus(false);
    settings->setVideoFramerateIndex(5);
    settings->setVideoFramerate(30);
    // Every test runs at a fixed 96 DPI.
    DpiUtil::instance()->setDpi(96);
    window = MainWindow::instance();
    window->move(0, 0);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void WindowRecordingTest::cleanup()
{
    // A picker left by a failed test would hold the pointer.
    for (WindowPicker *picker : window->findChildren<WindowPicker *>())
        delete picker;
    // A recording left by a failed test is stopped so the next one starts idle.
    if (Recorder::instance()->state() != RecordStateIdle)
        window->recordPanel()->onStopRecord();
    if (target)
        target->close();
    target.reset();
    // Closes any visible message box, such as the one about a closed window.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<ExMessageBox *>(top) && top->isVisible())
            top->close();
    window->showNormal();
    window->showModePanel();
    ProjectSettings::instance()->setIsDrawCursor(false);
}

void WindowRecordingTest::fitKeepsShape_data()
{
    // Source window size, frame size and the rectangle the picture should fill in the frame.
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("same size") << QSize(400, 300) << QSize(400, 300) << QRect(0, 0, 400, 300);
    QTest::newRow("odd start size: last row and column cut")
        << QSize(401, 301) << QSize(400, 300) << QRect(0, 0, 401, 301);
    // 600 x 300 into 400 x 300 scales by 2/3 to 400 x 200, centred with (300 - 200) / 2 = 50 rows
    // above.
    QTest::newRow("wider: bars above and below")
        << QSize(600, 300) << QSize(400, 300) << QRect(0, 50, 400, 200);
    // 400 x 600 scales by 1/2 to 200 x 300, with (400 - 200) / 2 = 100 columns to the left.
    QTest::newRow("taller: bars left and right")
        << QSize(400, 600) << QSize(400, 300) << QRect(100, 0, 200, 300);
    // 200 x 100 scales by 2 to 400 x 200, again 50 rows from the top.
    QTest::newRow("smaller: enlarged to fit") << QSize(200, 100) << QSize(400, 300) << QRect(0, 50, 400, 200);
}

void WindowRecordingTest::fitKeepsShape()
{
    QFETCH(QSize, source);
    QFETCH(QSize, frame);
    QFETCH(QRect, expected);
    QCOMPARE(X11WindowCapture::fitRect(source, frame), expected);
}

WindowPicker *WindowRecordingTest::openPicker()
{
    window->showNormal();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    // A popup opened while the window manager is still busy with the main
    // window may close at once: then it is opened again.
    MoreOptionsWidget *popup = nullptr;
    // Up to five tries, each after 300 ms; a popup found visible but not exposed within 2 s is
    // closed and tried again.
    for (int attempt = 0; attempt < 5 && !popup; ++attempt) {
        QTest::qWait(300);
        window->onMoreOptionsRecordBtnClick();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<MoreOptionsWidget *>(top))
                if (found->isVisible())
                    popup = found;
        if (popup && !QTest::qWaitForWindowExposed(popup, 2000)) {
            popup->close();
            popup = nullptr;
        }
    }
    if (!popup) {
        qWarning() << "no popup";
        return nullptr;
    }
    QPushButton *button = popup->windowButton();
    // Checks the expected label and an icon before clicking.
    if (button->text() != QStringLiteral("窗口录制") || button->icon().isNull()) {
        qWarning() << "window button" << button->text();
        return nullptr;
    }
    // Global centre of the button, for a real pointer click through xdotool.
    const QPoint at = button->mapToGlobal(QPoint(button->width() / 2, button->height() / 2));
    if (!uitest::click(at)) {
        qWarning() << "click failed";
        return nullptr;
    }
    WindowPicker *picker = nullptr;
    QElapsedTimer timer;
    timer.start();
    // Polls every 50 ms for up to 5 s until the picker exists and grabs the pointer.
    while (timer.elapsed() < 5000) {
        picker = window->findChild<WindowPicker *>();
        if (picker && picker->isGrabbing())
            return picker;
        QTest::qWait(50);
    }
    qWarning() << "no picker after a click at" << at << "popup" << popup << "picker" << picker;
    return nullptr;
}

void WindowRecordingTest::pick(const TestWindow &picked, const QPoint &centre)
{
    WindowPicker *picker = openPicker();
    QVERIFY(picker);
    QSignalSpy spy(picker, &WindowPicker::picked);
    // Moving off centre first makes the move to the centre a real change even when the pointer
    // already rests there.
    QVERIFY(uitest::movePointer(centre + QPoint(5, 5)));
    QVERIFY(uitest::movePointer(centre));
    // The picker must report the target under the pointer before the click.
    QTRY_COMPARE_WITH_TIMEOUT(picker->hoveredWindow(), quint64(picked.id), 5000);
    QVERIFY(uitest::click(centre));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    // A pick sets window mode, stores the window's id and shows the record panel.
    QCOMPARE(RecordModeHolder::get(), int(RecordModeWindow));
    QCOMPARE(RecordWindow::id(), uint64_t(picked.id));
    QVERIFY(!window->recordPanel()->isHidden());
}

void WindowRecordingTest::startRecording()
{
    window->recordPanel()->onStartRecord();
    // Allows up to 15 s for the recorder to reach the recording state.
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateRecording), 15000);
}

QString WindowRecordingTest::stopAndFile()
{
    window->recordPanel()->onStopRecord();
    if (Recorder::instance()->state() != RecordStateIdle)
        return QString();
    return Recorder::instance()->recordFile().filePath;
}

void WindowRecordingTest::pickByHoverClickAndEscape()
{
    target = std::make_unique<TestWindow>();
    QVERIFY(target->start(QStringLiteral("quad"), QRect(QPoint(1200, 500), kPatternSize)));
    TestWindow other;
    QVERIFY(other.start(QStringLiteral("cover"), QRect(200, 600, 300, 200)));
    // Centre of the 400 x 300 window at 1200,500.
    const QPoint targetCentre(1400, 650);

    // Escape gives up: no mode, the mode panel stays.
    WindowPicker *picker = openPicker();
    QVERIFY(picker);
    QCOMPARE(picker->hint()->text(), QStringLiteral("选择要录制的窗口"));
    QVERIFY(picker->hint()->isVisible());
    QPointer<WindowPicker> alive(picker);
    QSignalSpy cancelled(picker, &WindowPicker::cancelled);
    // (350, 700) lies inside the cover window at 200,600 of size 300 x 200.
    QVERIFY(uitest::movePointer(QPoint(350, 700)));
    QTRY_COMPARE_WITH_TIMEOUT(picker->hoveredWindow(), quint64(other.id), 5000);
    // The outline lies around the hovered window and the hint near the cursor.
    // The window manager put its frame there: the client lies inside it.
    const QRect bounds = picker->hoveredRect();
    QRect actual;
    QVERIFY(X11WindowList::windowRect(other.id, &actual));
    QCOMPARE(bounds, actual);
    QCOMPARE(bounds.size(), QSize(300, 200));
    QList<QWidget *> bars = picker->outline();
    QRect outlined;
    for (QWidget *bar : bars) {
        QVERIFY(bar->isVisible());
        outlined |= bar->geometry();
    }
    // The bars lie 3 pixels outside the window on each side: 300 x 200 gives a 306 x 206 outline.
    QCOMPARE(outlined, bounds.adjusted(-3, -3, 3, 3));
    // The hint must sit within 60 pixels, counted along x plus y, of the pointer.
    QTRY_VERIFY((picker->hint()->geometry().topLeft() - QPoint(350, 700)).manhattanLength() < 60);
    QVERIFY(uitest::movePointer(targetCentre));
    QTRY_COMPARE_WITH_TIMEOUT(picker->hoveredWindow(), quint64(target->id), 5000);
    QVERIFY(X11WindowList::windowRect(target->id, &actual));
    QCOMPARE(picker->hoveredRect(), actual);
    QCOMPARE(actual.size(), kPatternSize);
    // Escape emits cancelled once, deletes the picker (alive turns null), leaves no mode and hides
    // the panel.
    QVERIFY(uitest::key(QStringLiteral("Escape")));
    QTRY_COMPARE(cancelled.count(), 1);
    QTRY_VERIFY(!alive);
    QCOMPARE(RecordModeHolder::get(), int(RecordModeNone));
    QVERIFY(window->recordPanel()->isHidden());

    // Hover and click picks the window under the cursor; the panel follows.
    CHECKED(pick(*target, targetCentre));
    QVERIFY(!window->recordPanel()->isHidden());
    other.close();
}

void WindowRecordingTest::coveredAndMovedWindow()
{
    target = std::make_unique<TestWindow>();
    QVERIFY(target->start(QStringLiteral("quad"), QRect(QPoint(1200, 500), kPatternSize)));
    CHECKED(pick(*target, QPoint(1400, 650)));
    // Another window over the left half of the pattern.
    TestWindow cover;
    // Covers x 1100..1399 and y 450..849, hiding x 1200..1399 of the pattern at 1200..1599:
    // exactly its left half.
    QVERIFY(cover.start(QStringLiteral("cover"), QRect(1100, 450, 300, 400)));
    QVERIFY(cover.raise());
    // The desktop really shows the cover over the pattern's left half.
    QRect onScreen;
    QVERIFY(X11WindowList::windowRect(target->id, &onScreen));
    const QImage desktop = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // Samples x = left + width / 4 = 1300 at mid height, inside the covered half, and expects the
    // cover's grey.
    const QColor seen = desktop.pixelColor(onScreen.left() + onScreen.width() / 4, onScreen.center().y());
    QVERIFY2(near(seen, 128, 128, 128), qPrintable(colourText(seen)));

    CHECKED(startRecording());
    QTest::qWait(2000);
    // Moved, partly off the right edge of the screen.
    QVERIFY(target->move(QPoint(1700, 100)));
    QVERIFY(X11WindowList::windowRect(target->id, &onScreen));
    QVERIFY2(onScreen.left() >= 1700 && onScreen.right() > 1920, "moved partly off-screen");
    QTest::qWait(2000);
    const QString path = stopAndFile();
    QVERIFY(!path.isEmpty());
    cover.close();

    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok);
    QVERIFY(!probe.streams.isEmpty());
    // The frame size stays 400 x 300 through the cover and the move.
    QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), kPatternSize);
    const QRect whole(QPoint(0, 0), kPatternSize);
    // 1.0 s falls in the covered phase; full quarters there show the window's own picture, not the
    // screen.
    const QImage covered = frameAt(path, 1.0);
    QVERIFY(!covered.isNull());
    QString problem = quartersProblem(covered, whole);
    QVERIFY2(problem.isEmpty(), qPrintable("covered: " + problem));
    // 0.3 s before the end falls after the move.
    const QImage moved = frameAt(path, probe.duration - 0.3);
    QVERIFY(!moved.isNull());
    problem = quartersProblem(moved, whole);
    QVERIFY2(problem.isEmpty(), qPrintable("moved: " + problem));
}

void WindowRecordingTest::resizedWindowKeepsShape()
{
    target = std::make_unique<TestWindow>();
    QVERIFY(target->start(QStringLiteral("quad"), QRect(QPoint(600, 300), kPatternSize)));
    CHECKED(pick(*target, QPoint(800, 450)));
    CHECKED(startRecording());
    QTest::qWait(1500);
    // Twice as wide: half the height inside the original size, centred.
    QVERIFY(target->resize(QSize(800, 300)));
    QTest::qWait(2000);
    const QString path = stopAndFile();
    QVERIFY(!path.isEmpty());

    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok);
    QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), kPatternSize);
    const QImage before = frameAt(path, 0.7);
    QVERIFY(!before.isNull());
    QString problem = quartersProblem(before, QRect(QPoint(0, 0), kPatternSize));
    QVERIFY2(problem.isEmpty(), qPrintable("before: " + problem));
    const QImage after = frameAt(path, probe.duration - 0.3);
    QVERIFY(!after.isNull());
    // Bright pixels only, so the black bars fall outside the box.
    const QRect picture = boundingBox(after, [](uchar r, uchar g, uchar b) { return r + g + b > 120; });
    qInfo() << "picture after the resize:" << picture;
    QVERIFY2(qAbs(picture.width() - 400) <= 2 && qAbs(picture.height() - 150) <= 4,
        qPrintable(QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height())));
    QVERIFY2(qAbs(picture.top() - 75) <= 3, qPrintable(QString::number(picture.top())));
    // The quarters are checked inside the 400 x 150 picture, not the whole frame.
    problem = quartersProblem(after, QRect(0, 75, 400, 150));
    QVERIFY2(problem.isEmpty(), qPrintable("after: " + problem));
    // y 20 and y 280 lie in the bars above and below the picture.
    QVERIFY(near(after.pixelColor(200, 20), 0, 0, 0));
    QVERIFY(near(after.pixelColor(200, 280), 0, 0, 0));
}

void WindowRecordingTest::closedWindowEndsRecording()
{
    target = std::make_unique<TestWindow>();
    QVERIFY(target->start(QStringLiteral("quad"), QRect(QPoint(600, 300), kPatternSize)));
    CHECKED(pick(*target, QPoint(800, 450)));
    // The number of listed recordings before this one, to check that exactly one is added.
    const int listed = window->recordings().size();
    CHECKED(startRecording());
    QTest::qWait(2000);
    // The recorder must stop on its own once the window is gone.
    target->close();

    // Ends by itself, says why, and lists a file that plays.
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateIdle), 10000);
    ExMessageBox *box = nullptr;
    QTRY_VERIFY(
        (box = window->findChild<ExMessageBox *>(QStringLiteral("windowClosedBox"))) && box->isVisible());
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("boxContent"))->text(),
        QStringLiteral("录制的窗口已关闭，录制已停止!"));
    box->close();
    QCOMPARE(window->recordings().size(), listed + 1);
    const QString path = Recorder::instance()->recordFile().filePath;
    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok);
    // About 2 s were recorded before the close.
    QVERIFY2(probe.duration > 1.5, qPrintable(QString::number(probe.duration)));
    QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), kPatternSize);
    // The last frame still shows the window's picture.
    const QImage last = frameAt(path, probe.duration - 0.2);
    QVERIFY(!last.isNull());
    const QString problem = quartersProblem(last, QRect(QPoint(0, 0), kPatternSize));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void WindowRecordingTest::cursorDrawnWhereItFalls()
{
    ProjectSettings::instance()->setIsDrawCursor(true);
    target = std::make_unique<TestWindow>();
    QVERIFY(target->start(QStringLiteral("quad"), QRect(QPoint(600, 300), kPatternSize)));
    CHECKED(pick(*target, QPoint(800, 450)));
    QRect onScreen;
    QVERIFY(X11WindowList::windowRect(target->id, &onScreen));
    // Over the green quarter, 300, 60 inside the window.
    const QPoint inside(300, 60);
    CHECKED(startRecording());
    // The pointer moves only after recording has started.
    QVERIFY(uitest::movePointer(onScreen.topLeft() + inside));
    QTest::qWait(1500);
    const QString path = stopAndFile();
    QVERIFY(!path.isEmpty());

    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok);
    const QImage frame = frameAt(path, probe.duration - 0.3);
    QVERIFY(!frame.isNull());
    auto notGreen = [&frame](const QRect &box) {
        // Counts pixels in the box, edges included, that are not near green.
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                count += near(frame.pixelColor(x, y), 0, 255, 0) ? 0 : 1;
        return count;
    };
    // The cursor's shape starts at its hot spot; the rest of the quarter is bare.
    const int atCursor = notGreen(QRect(inside - QPoint(8, 8), QSize(24, 24)));
    // x 340..363, y 100..123: still in the green quarter, away from the cursor.
    const int elsewhere = notGreen(QRect(inside + QPoint(40, 40), QSize(24, 24)));
    qInfo() << "pixels not green at the cursor:" << atCursor << "elsewhere:" << elsewhere;
    // At least 20 pixels must differ where the cursor is drawn.
    QVERIFY2(atCursor >= 20, qPrintable(QString::number(atCursor)));
    QCOMPARE(elsewhere, 0);
}

void WindowRecordingTest::minimisedWindowHoldsPicture()
{
    target = std::make_unique<TestWindow>();
    QVERIFY(target->start(QStringLiteral("quad"), QRect(QPoint(600, 300), kPatternSize)));
    CHECKED(pick(*target, QPoint(800, 450)));
    CHECKED(startRecording());
    QTest::qWait(1000);
    QVERIFY(uitest::xdotool({ "windowminimize", "--sync", QString::number(target->id) }));
    QTest::qWait(1500);
    // Still recording, holding the last picture, until the window returns.
    QCOMPARE(Recorder::instance()->state(), int(RecordStateRecording));
    QVERIFY(uitest::xdotool({ "windowactivate", "--sync", QString::number(target->id) }));
    QTest::qWait(1500);
    const QString path = stopAndFile();
    QVERIFY(!path.isEmpty());
    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok);
    // 1 + 1.5 + 1.5 s were recorded, so more than 3.5 s is expected.
    QVERIFY2(probe.duration > 3.5, qPrintable(QString::number(probe.duration)));
    // 1.8 s falls in the minimised phase, where the held picture is checked; the second time is
    // after the window is back.
    for (double t : { 1.8, probe.duration - 0.3 }) {
        const QImage frame = frameAt(path, t);
        QVERIFY(!frame.isNull());
        const QString problem = quartersProblem(frame, QRect(QPoint(0, 0), kPatternSize));
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("at %1 s: %2").arg(t).arg(problem)));
    }
}

QTEST_MAIN(WindowRecordingTest)
#include "WindowRecordingTest.moc"
