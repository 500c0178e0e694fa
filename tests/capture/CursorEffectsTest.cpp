// The click-circle animation and the mouse-follow origin, case by case.
#include <QtTest>

#include "engine/video/CursorEffects.h"

// Each slot calls the free functions from CursorEffects.h directly: no screen, no grabber and no
// recording are involved.
class CursorEffectsTest : public QObject
{
    Q_OBJECT
private slots:
    void clickAnimation_data();
    void clickAnimation();
    void finishedCirclesAreRemovedNextFrame();
    void leftAndRightInOneFrame();
    void followOrigin_data();
    void followOrigin();
};

using IntList = QVector<int>;

// Each row lists, frame by frame, the circle's expected diameter and alpha; the length of a list
// is the number of frames the circle is drawn before it goes away.
void CursorEffectsTest::clickAnimation_data()
{
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<IntList>("diameters");
    QTest::addColumn<IntList>("opacities");

    // At 10 fps the diameter grows 12 px a frame, and alpha peaks at 254 on the second frame
    // before falling back to 0.
    QTest::newRow("10 fps") << 10 << IntList { 0, 12, 24, 36, 48 } << IntList { 127, 254, 127, 0, 0 };
    // At 30 fps alpha climbs 36 a frame to 252 on the seventh frame, then falls by the same step.
    QTest::newRow("30 fps") << 30 << IntList { 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56 }
                            << IntList { 36, 72, 108, 144, 180, 216, 252, 216, 180, 144, 108, 72, 36, 0, 0 };
    QTest::newRow("15 fps") << 15 << IntList { 0, 8, 16, 24, 32, 40, 48 }
                            << IntList { 85, 170, 255, 170, 85, 0, 0 };
    QTest::newRow("20 fps") << 20 << IntList { 0, 4, 8, 12, 16, 20, 24, 28, 32, 36 }
                            << IntList { 51, 102, 153, 204, 255, 204, 153, 102, 51, 0 };
    // No growth at 6 fps: the circle stays a point.
    QTest::newRow("6 fps") << 6 << IntList { 0, 0, 0 } << IntList { 255, 0, 0 };
    // Below the rates offered the quarter would be 0; it is held at 1.
    QTest::newRow("2 fps") << 2 << IntList { 0 } << IntList { 255 };
}

void CursorEffectsTest::clickAnimation()
{
    QFETCH(int, frameRate);
    QFETCH(IntList, diameters);
    QFETCH(IntList, opacities);

    std::vector<ClickEffect> effects;
    const QPoint center(200, 100);
    // Button 0 clicked at (200, 100).
    startClickEffect(effects, 0, center);
    for (int frame = 0; frame < diameters.size(); ++frame) {
        const std::vector<ClickCircle> circles = stepClickEffects(effects, frameRate);
        QCOMPARE(int(circles.size()), 1);
        const ClickCircle &c = circles.front();
        QCOMPARE(c.button, 0);
        QCOMPARE(c.box.width(), diameters[frame]);
        QCOMPARE(c.box.height(), diameters[frame]);
        QCOMPARE(c.alpha, opacities[frame]);
        // Stays centred on the click.
        QCOMPARE(c.box.x() + diameters[frame] / 2, center.x());
        QCOMPARE(c.box.y() + diameters[frame] / 2, center.y());
    }
    // Drawn exactly that many times.
    QVERIFY(stepClickEffects(effects, frameRate).empty());
    // That empty step also removes the spent effect from the vector.
    QVERIFY(effects.empty());
}

void CursorEffectsTest::finishedCirclesAreRemovedNextFrame()
{
    std::vector<ClickEffect> effects;
    startClickEffect(effects, 0, QPoint(10, 10));
    // Five steps at 10 fps run the whole animation, matching the five-entry 10 fps row.
    for (int i = 0; i < 5; ++i)
        stepClickEffects(effects, 10);
    QCOMPARE(int(effects.size()), 1);
    // After its last frame the effect is kept, only flagged as finished.
    QVERIFY(effects.front().finished);
    startClickEffect(effects, 1, QPoint(20, 20));
    // This step drops the finished effect and draws only the new click, so the vector still holds
    // one entry.
    const auto circles = stepClickEffects(effects, 10);
    QCOMPARE(int(circles.size()), 1);
    QCOMPARE(circles.front().button, 1);
    QCOMPARE(int(effects.size()), 1);
}

void CursorEffectsTest::leftAndRightInOneFrame()
{
    std::vector<ClickEffect> effects;
    startClickEffect(effects, 0, QPoint(5, 5));
    startClickEffect(effects, 1, QPoint(5, 5));
    const auto circles = stepClickEffects(effects, 30);
    // Both clicks started before the step are drawn in that step, in the order they were started.
    QCOMPARE(int(circles.size()), 2);
    QCOMPARE(circles[0].button, 0);
    QCOMPARE(circles[1].button, 1);
}

void CursorEffectsTest::followOrigin_data()
{
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QRect>("bounds");

    // Each expected origin is the area centred on the cursor, pushed back inside the bounds.
    const QSize area(400, 300);
    const QRect desktop(0, 0, 1920, 1080);
    QTest::newRow("top-left corner") << QPoint(0, 0) << area << QPoint(0, 0) << desktop;
    // 1920 - 200 = 1720 would overhang, so x is held at 1920 - 400 = 1520.
    QTest::newRow("bottom-right corner") << QPoint(1920, 1080) << area << QPoint(1520, 780) << desktop;
    QTest::newRow("last pixel") << QPoint(1919, 1079) << area << QPoint(1520, 780) << desktop;
    // 960 - 200 = 760 and 540 - 150 = 390: both fit, so nothing is moved.
    QTest::newRow("centre") << QPoint(960, 540) << area << QPoint(760, 390) << desktop;
    QTest::newRow("left edge, low") << QPoint(100, 900) << area << QPoint(0, 750) << desktop;
    QTest::newRow("right edge, top") << QPoint(1800, 100) << area << QPoint(1520, 0) << desktop;
    QTest::newRow("just inside") << QPoint(200, 150) << area << QPoint(0, 0) << desktop;
    // 1920 - 601 = 1319 and 1080 - 481 = 599: odd sizes are not rounded.
    QTest::newRow("odd size") << QPoint(1920, 1080) << QSize(601, 481) << QPoint(1319, 599) << desktop;
    QTest::newRow("whole screen") << QPoint(37, 999) << QSize(1920, 1080) << QPoint(0, 0) << desktop;
    // A panel along the top: the area stays below it.
    const QRect belowPanel(0, 40, 1920, 1040);
    QTest::newRow("panel, top") << QPoint(960, 10) << area << QPoint(760, 40) << belowPanel;
    // 1079 - 150 = 929 is pulled up to the bounds' bottom, 40 + 1040 - 300 = 780.
    QTest::newRow("panel, bottom") << QPoint(960, 1079) << area << QPoint(760, 780) << belowPanel;
    // Desktop extending left of the primary screen.
    const QRect wide(-1280, 0, 3200, 1080);
    QTest::newRow("left monitor edge") << QPoint(-1280, 500) << area << QPoint(-1280, 350) << wide;
    // The area is wider than the bounds, and the expected x is 700 - 800 = -100: the area is
    // aligned to the right edge and overhangs on the left.
    QTest::newRow("larger than bounds")
        << QPoint(650, 100) << QSize(800, 600) << QPoint(-100, 0) << QRect(0, 0, 700, 600);
}

void CursorEffectsTest::followOrigin()
{
    QFETCH(QPoint, cursor);
    QFETCH(QSize, size);
    QFETCH(QPoint, origin);
    QFETCH(QRect, bounds);
    // The leading :: calls the free function rather than this slot, which has the same name.
    QCOMPARE(::followOrigin(cursor.x(), cursor.y(), size.width(), size.height(), bounds), origin);
}

// No application object is created, since no slot here needs one.
QTEST_APPLESS_MAIN(CursorEffectsTest)
#include "CursorEffectsTest.moc"
