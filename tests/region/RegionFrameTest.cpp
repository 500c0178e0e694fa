// The region frame and its toolbar on a real X server: the recording
// rectangle, toolbar placement, resizing by the border down to the minimum,
// moving by the toolbar within the screen, the lock during a recording, clicks
// passing through to the windows below, and closing.
#include "UiTestUtil.h"

#include "app/DpiUtil.h"
#include "engine/video/Recorder.h"
#include "ui/region/AreasControlWeidget.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A plain window that counts the presses it receives.
class PressCounter : public QWidget
{
public:
    // Counts the presses that actually reach this window.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

class RegionFrameTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordRect_data();
    void recordRect();
    void toolbarPlacement_data();
    void toolbarPlacement();
    void resizeStopsAtMinimum_data();
    void resizeStopsAtMinimum();
    void moveStaysOnScreen_data();
    void moveStaysOnScreen();
    void lockedWhileRecording();
    void clicksInsideReachWindowsBelow();
    void closeDuringCountdownIsRefused();
    void closeHides();

private:
    void showFrame(const QRect &rect);
    QPoint toolbarGrabPoint() const;

    std::shared_ptr<QTemporaryDir> settingsDir;
    AreasControlWeidget *frame = nullptr;
    QSize screen;
};

void RegionFrameTest::initTestCase()
{
    // One settings directory for the whole test case.
    settingsDir = uitest::freshSettings();
    QVERIFY2(uitest::xdotool({QStringLiteral("getmouselocation")}), "xdotool does not reach the X server");
    // The tables are written in 96-dpi pixels; the frame reads the DPI class once.
    DpiUtil::instance()->setDpi(96);
    // The frame is a singleton shared by every test function; cleanup returns it to idle, unlocked
    // and hidden.
    frame = AreasControlWeidget::instance();
    screen = QGuiApplication::primaryScreen()->geometry().size();
}

void RegionFrameTest::init()
{
    // Parks the pointer in the screen corner, clear of the frames the tests show.
    uitest::movePointer(QPoint(5, 5));
}

void RegionFrameTest::cleanup()
{
    // Resets the Ready state that closeDuringCountdownIsRefused sets, then unlocks the frame and
    // hides it.
    Recorder::instance()->setState(RecordStateIdle);
    frame->onStopRecord();
    frame->hide();
}

void RegionFrameTest::showFrame(const QRect &rect)
{
    // The toolbar is updated after the rectangle, and the frame is made editable so that border
    // and toolbar drags can act on it.
    frame->setRect(rect);
    frame->updateToolbar();
    frame->setEditable(true);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QVERIFY(QTest::qWaitForWindowExposed(frame->toolbarWidget()));
    QTest::qWait(100);
}

QPoint RegionFrameTest::toolbarGrabPoint() const
{
    // The size label: part of the toolbar that is not a button.
    QLabel *label = frame->sizeLabel();
    return label->mapToGlobal(QPoint(label->width() / 2, label->height() / 2));
}

void RegionFrameTest::recordRect_data()
{
    QTest::addColumn<QRect>("frameRect");
    QTest::addColumn<QRect>("expected");
    // recordRectOf takes 2 pixels off each side, then rounds width and height down to even. So
    // 301x201 gives 297x197, then 296x196; 302x203 gives 298x199, then 298x198.
    QTest::newRow("300x200") << QRect(100, 100, 300, 200) << QRect(102, 102, 296, 196);
    QTest::newRow("301x201") << QRect(100, 100, 301, 201) << QRect(102, 102, 296, 196);
    QTest::newRow("302x203") << QRect(0, 0, 302, 203) << QRect(2, 2, 298, 198);
    QTest::newRow("minimum") << QRect(10, 10, 260, 150) << QRect(12, 12, 256, 146);
}

void RegionFrameTest::recordRect()
{
    QFETCH(QRect, frameRect);
    QFETCH(QRect, expected);
    QCOMPARE(AreasControlWeidget::recordRectOf(frameRect, 2), expected);
    frame->setRect(frameRect);
    frame->updateToolbar();
    QCOMPARE(frame->getRect(), expected);
    QCOMPARE(frame->sizeLabel()->text(), QStringLiteral("%1x%2").arg(expected.width()).arg(expected.height()));
    // The toolbar is 4 wider than the frame: it starts at left − 2, matching the placement table.
    QCOMPARE(frame->toolbarWidget()->width(), frameRect.width() + 4);
}

void RegionFrameTest::toolbarPlacement_data()
{
    QTest::addColumn<QRect>("frameRect");
    QTest::addColumn<QPoint>("expected");
    // The 40-high toolbar goes 2 above the frame at x = left − 2. With top 40 that is −2, kept at
    // 0. With top 20 it moves below instead, to 20 + 200 + 2.
    QTest::newRow("above") << QRect(100, 100, 300, 200) << QPoint(98, 100 - 2 - 40);
    // Above the frame, kept on the screen.
    QTest::newRow("top exactly 40") << QRect(100, 40, 300, 200) << QPoint(98, 0);
    QTest::newRow("below") << QRect(100, 20, 300, 200) << QPoint(98, 20 + 200 + 2);
    QTest::newRow("at the top") << QRect(300, 0, 400, 300) << QPoint(298, 302);
}

void RegionFrameTest::toolbarPlacement()
{
    QFETCH(QRect, frameRect);
    QFETCH(QPoint, expected);
    showFrame(frameRect);
    QCOMPARE(frame->toolbarWidget()->pos(), expected);
    QVERIFY(frame->toolbarWidget()->isVisible());
}

void RegionFrameTest::resizeStopsAtMinimum_data()
{
    QTest::addColumn<QPoint>("grab");    // relative to the frame's top-left
    QTest::addColumn<QPoint>("target");  // absolute
    QTest::addColumn<QRect>("expected");
    const QRect start(400, 300, 400, 300);
    // The start is (400, 300, 400, 300). Dragging the left edge to 1000 keeps the right edge at
    // 800 and stops at the 260 minimum width, so left becomes 540. The top edge likewise stops at
    // the 150 minimum height, so top becomes 600 − 150 = 450.
    QTest::newRow("left edge far right") << QPoint(0, 150) << QPoint(1000, 450) << QRect(540, 300, 260, 300);
    QTest::newRow("left edge out") << QPoint(0, 150) << QPoint(300, 450) << QRect(300, 300, 500, 300);
    // x 399 is the last column inside the frame, that is, its right edge.
    QTest::newRow("right edge far left") << QPoint(399, 150) << QPoint(100, 450) << QRect(400, 300, 260, 300);
    QTest::newRow("top edge far down") << QPoint(200, 0) << QPoint(600, 900) << QRect(400, 450, 400, 150);
    QTest::newRow("bottom edge out") << QPoint(200, 299) << QPoint(600, 700) << QRect(400, 300, 400, 400);
    QTest::newRow("top-left corner in") << QPoint(0, 0) << QPoint(1000, 1000) << QRect(540, 450, 260, 150);
    QTest::newRow("bottom-right corner out") << QPoint(399, 299) << QPoint(900, 650) << QRect(400, 300, 500, 350);
}

void RegionFrameTest::resizeStopsAtMinimum()
{
    QFETCH(QPoint, grab);
    QFETCH(QPoint, target);
    QFETCH(QRect, expected);
    const QRect start(400, 300, 400, 300);
    showFrame(start);
    QVERIFY(uitest::drag(start.topLeft() + grab, target, 8));
    // frameRect is the outer rectangle including the border; the label shows getRect, the inner
    // record size.
    QCOMPARE(frame->frameRect(), expected);
    QCOMPARE(frame->toolbarWidget()->width(), expected.width() + 4);
    const QRect record = frame->getRect();
    QCOMPARE(frame->sizeLabel()->text(), QStringLiteral("%1x%2").arg(record.width()).arg(record.height()));
}

void RegionFrameTest::moveStaysOnScreen_data()
{
    QTest::addColumn<QRect>("start");
    QTest::addColumn<QPoint>("target"); // where the pointer drops the toolbar
    QTest::addColumn<QRect>("expected");
    QTest::newRow("inside") << QRect(400, 300, 400, 300) << QPoint(100, 50) << QRect(500, 350, 400, 300);
    // The pointer cannot leave the screen; offsets are relative to the press.
    QTest::newRow("past bottom-right") << QRect(400, 300, 400, 300) << QPoint(-1, -1)
                                       << QRect(1920 - 400, 1080 - 300, 400, 300);
    QTest::newRow("past left") << QRect(400, 300, 400, 300) << QPoint(-10000, 20) << QRect(0, 320, 400, 300);
    // With the toolbar below the frame the pointer can drag the frame up to 0.
    QTest::newRow("past top-left") << QRect(400, 20, 400, 300) << QPoint(-10000, -10000) << QRect(0, 0, 400, 300);
}

void RegionFrameTest::moveStaysOnScreen()
{
    QFETCH(QRect, start);
    QFETCH(QPoint, target);
    QFETCH(QRect, expected);
    if (screen != QSize(1920, 1080))
        QSKIP("the table assumes a 1920x1080 screen");
    showFrame(start);
    const QPoint from = toolbarGrabPoint();
    // Small offsets are relative; -1 means the far edge, -10000 the near one.
    auto resolve = [](int offset, int origin, int size) {
        if (offset == -1)
            return size - 1;
        if (offset == -10000)
            return 0;
        return origin + offset;
    };
    const QPoint to(resolve(target.x(), from.x(), screen.width()), resolve(target.y(), from.y(), screen.height()));
    QVERIFY(uitest::drag(from, to, 8));
    QCOMPARE(frame->frameRect(), expected);
    // The toolbar keeps to its frame.
    const QPoint bar = frame->toolbarWidget()->pos();
    // The toolbar's x is left − 2, kept so that its full width (frame width + 4) stays on screen.
    // A frame at left 0 gives −2, which becomes 0.
    QCOMPARE(bar.x(), qBound(0, expected.left() - 2, screen.width() - (expected.width() + 4)));
    // The toolbar is either above the frame, below it, or pinned 40 up from the bottom of the
    // screen.
    QVERIFY(bar.y() == expected.top() - 2 - 40 || bar.y() == expected.top() + expected.height() + 2
            || bar.y() == screen.height() - 40);
}

void RegionFrameTest::lockedWhileRecording()
{
    const QRect start(400, 300, 400, 300);
    showFrame(start);
    // Ready locks editing and disables start; start swaps the start button for pause and stop.
    frame->onReadyRecord();
    QVERIFY(!frame->isEditable());
    QVERIFY(!frame->startButton()->isEnabled());
    QCOMPARE(frame->timeLabel()->text(), QStringLiteral("00:00:00"));
    frame->onStartRecord();
    QVERIFY(frame->startButton()->isHidden());
    QVERIFY(!frame->pauseButton()->isHidden());
    QVERIFY(!frame->stopButton()->isHidden());
    QVERIFY(frame->resumeButton()->isHidden());

    // While locked, neither a drag on the left border nor a drag on the toolbar moves the frame.
    QVERIFY(uitest::drag(QPoint(400, 450), QPoint(700, 450), 6));
    QCOMPARE(frame->frameRect(), start);
    const QPoint from = toolbarGrabPoint();
    QVERIFY(uitest::drag(from, from + QPoint(200, 100), 6));
    QCOMPARE(frame->frameRect(), start);

    frame->onPuaseRecord();
    QVERIFY(!frame->resumeButton()->isHidden());
    QVERIFY(frame->pauseButton()->isHidden());
    // 3725 s is 1 h 2 min 5 s.
    frame->onProgress(3725);
    QCOMPARE(frame->timeLabel()->text(), QStringLiteral("01:02:05"));
    frame->onPuaseStartRecord();
    QVERIFY(frame->resumeButton()->isHidden());
    QVERIFY(!frame->pauseButton()->isHidden());

    frame->onStopRecord();
    QVERIFY(frame->isEditable());
    QVERIFY(frame->startButton()->isEnabled());
    QVERIFY(!frame->startButton()->isHidden());
    QVERIFY(frame->stopButton()->isHidden());
    QCOMPARE(frame->timeLabel()->text(), QStringLiteral("00:00:00"));
    // After stopping, the left edge moves again: from 400 to 350 the frame widens to 450.
    QVERIFY(uitest::drag(QPoint(400, 450), QPoint(350, 450), 4));
    QCOMPARE(frame->frameRect(), QRect(350, 300, 450, 300));
}

void RegionFrameTest::clicksInsideReachWindowsBelow()
{
    // A frameless window under the whole test area, to count the clicks that pass through the
    // frame.
    PressCounter below;
    below.setWindowFlags(Qt::FramelessWindowHint);
    below.setGeometry(0, 0, 1000, 800);
    below.show();
    QVERIFY(QTest::qWaitForWindowExposed(&below));
    showFrame(QRect(200, 200, 400, 300));
    frame->raise();
    QTest::qWait(100);

    // Clicks inside the region and outside the frame both reach the window below.
    QVERIFY(uitest::click(QPoint(400, 350)));   // inside the region
    QVERIFY(uitest::click(QPoint(900, 700)));   // outside the frame
    QTRY_COMPARE_WITH_TIMEOUT(below.presses, 2, 3000);
    // The border itself belongs to the frame.
    QVERIFY(uitest::click(QPoint(201, 350)));
    QTest::qWait(200);
    QCOMPARE(below.presses, 2);
    QCOMPARE(frame->resizeEdge(), 3);
}

void RegionFrameTest::closeDuringCountdownIsRefused()
{
    showFrame(QRect(200, 200, 400, 300));
    // In the Ready state, onClose must refuse: a modal box with "提示" and "录制准备中!" appears. The
    // callback joins its label texts with '|' and closes it, and the frame and toolbar stay
    // visible.
    Recorder::instance()->setState(RecordStateReady);
    QString shown;
    uitest::answerNextModal([&shown](QWidget *box) {
        for (QLabel *label : box->findChildren<QLabel *>())
            shown += label->text() + QLatin1Char('|');
        box->close();
    });
    frame->onClose();
    QVERIFY2(shown.contains(QStringLiteral("录制准备中!")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("提示")));
    QVERIFY(frame->isVisible());
    QVERIFY(frame->toolbarWidget()->isVisible());
}

void RegionFrameTest::closeHides()
{
    showFrame(QRect(200, 200, 400, 300));
    // Clicking the close button hides both the frame and its toolbar.
    QVERIFY(uitest::click(frame->closeButton()->mapToGlobal(QPoint(5, 5))));
    QTRY_VERIFY_WITH_TIMEOUT(!frame->isVisible(), 3000);
    QVERIFY(!frame->toolbarWidget()->isVisible());
}

QTEST_MAIN(RegionFrameTest)
#include "RegionFrameTest.moc"
