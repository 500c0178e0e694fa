// The selection overlay on a real X server: drags in both directions, a
// plain click, abandoning with the keyboard, and the minimum size the chosen
// rectangle is grown to at each DPI class.
#include "UiTestUtil.h"

#include "app/DpiUtil.h"
#include "ui/region/AreasControlWeidget.h"
#include "ui/region/SelectedAreasWidget.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs each private slot as a test function; a slot named x_data supplies the rows for
// slot x, which reads them with QFETCH.
class RegionSelectionTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rectFromPoints_data();
    void rectFromPoints();
    void dragSelects_data();
    void dragSelects();
    void keysAbandon_data();
    void keysAbandon();
    void minimumSize_data();
    void minimumSize();

private:
    // Keeps the temporary settings folder alive for the whole run; QTemporaryDir removes the
    // folder when its last owner lets go.
    std::shared_ptr<QTemporaryDir> settingsDir;
};

void RegionSelectionTest::initTestCase()
{
    // Settings are redirected before any widget that reads them is built.
    settingsDir = uitest::freshSettings();
    // getmouselocation changes nothing; it only proves that xdotool runs and reaches the display,
    // so later failures are not about the tool.
    QVERIFY2(uitest::xdotool({QStringLiteral("getmouselocation")}), "xdotool does not reach the X server");
}

void RegionSelectionTest::rectFromPoints_data()
{
    QTest::addColumn<QPoint>("a");
    QTest::addColumn<QPoint>("b");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("down-right") << QPoint(100, 120) << QPoint(400, 300) << QRect(100, 120, 300, 180);
    // Drag direction does not matter: both corners reduce to the top-left point and the absolute
    // differences, here 300 and 180.
    QTest::newRow("up-left") << QPoint(400, 300) << QPoint(100, 120) << QRect(100, 120, 300, 180);
    QTest::newRow("up-right") << QPoint(100, 300) << QPoint(400, 120) << QRect(100, 120, 300, 180);
    // A zero extent becomes 2: a click gives 2x2, and the flat drag keeps its width of 40 but gets
    // height 2.
    QTest::newRow("click") << QPoint(50, 60) << QPoint(50, 60) << QRect(50, 60, 2, 2);
    QTest::newRow("flat") << QPoint(50, 60) << QPoint(90, 60) << QRect(50, 60, 40, 2);
}

void RegionSelectionTest::rectFromPoints()
{
    QFETCH(QPoint, a);
    QFETCH(QPoint, b);
    QFETCH(QRect, expected);
    QCOMPARE(SelectedAreasWidget::rectFromPoints(a, b), expected);
}

void RegionSelectionTest::dragSelects_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("top-left to bottom-right") << QPoint(300, 200) << QPoint(700, 500) << QRect(300, 200, 400, 300);
    QTest::newRow("bottom-right to top-left") << QPoint(700, 500) << QPoint(300, 200) << QRect(300, 200, 400, 300);
    QTest::newRow("click") << QPoint(640, 360) << QPoint(640, 360) << QRect(640, 360, 2, 2);
}

void RegionSelectionTest::dragSelects()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, expected);

    // QPointer turns null when the overlay deletes itself, which the last check waits for.
    QPointer<SelectedAreasWidget> overlay = new SelectedAreasWidget;
    QSignalSpy spy(overlay.data(), &SelectedAreasWidget::selected);
    overlay->show();
    QVERIFY(QTest::qWaitForWindowExposed(overlay.data()));
    // The overlay sits at the origin, so the global points given to xdotool equal the overlay's
    // own coordinates and the emitted rectangle.
    QCOMPARE(overlay->geometry().topLeft(), QPoint(0, 0));

    // When both points are equal one move is enough; six steps would only repeat the same point.
    QVERIFY(uitest::drag(from, to, from == to ? 1 : 6));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    // The first argument of the first emission, converted to QRect.
    QCOMPARE(spy.at(0).at(0).toRect(), expected);
    // One selection per overlay: it closes and deletes itself.
    QTRY_VERIFY_WITH_TIMEOUT(overlay.isNull(), 5000);
}

void RegionSelectionTest::keysAbandon_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Escape") << QStringLiteral("Escape");
    QTest::newRow("Return") << QStringLiteral("Return");
    QTest::newRow("Enter") << QStringLiteral("KP_Enter");
}

void RegionSelectionTest::keysAbandon()
{
    QFETCH(QString, key);
    QPointer<SelectedAreasWidget> overlay = new SelectedAreasWidget;
    QSignalSpy spy(overlay.data(), &SelectedAreasWidget::selected);
    overlay->show();
    QVERIFY(QTest::qWaitForWindowExposed(overlay.data()));
    QVERIFY(uitest::movePointer(QPoint(500, 400)));
    QVERIFY(uitest::key(key));
    QTRY_VERIFY_WITH_TIMEOUT(overlay.isNull(), 5000);
    // None of the three keys may emit selected, and the region frame singleton must stay hidden.
    QCOMPARE(spy.count(), 0);
    QVERIFY(!AreasControlWeidget::instance()->isVisible());
}

void RegionSelectionTest::minimumSize_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRect>("selected");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("96 click") << 96 << QRect(640, 360, 2, 2) << QRect(640, 360, 260, 150);
    QTest::newRow("96 small") << 96 << QRect(10, 20, 100, 50) << QRect(10, 20, 260, 150);
    // Each side is grown on its own: the wide row keeps its width of 500 and only its height rises
    // to 150; the top-left never moves.
    QTest::newRow("96 wide") << 96 << QRect(10, 20, 500, 50) << QRect(10, 20, 500, 150);
    QTest::newRow("96 large") << 96 << QRect(10, 20, 500, 400) << QRect(10, 20, 500, 400);
    // The minimum scales with DPI: 260x150 at 96, times 1.25 at 120 (312x180) and times 1.5 at 144
    // (390x225).
    QTest::newRow("120 small") << 120 << QRect(10, 20, 100, 50) << QRect(10, 20, 312, 180);
    QTest::newRow("144 small") << 144 << QRect(10, 20, 100, 50) << QRect(10, 20, 390, 225);
    QTest::newRow("144 click") << 144 << QRect(640, 360, 2, 2) << QRect(640, 360, 390, 225);
}

void RegionSelectionTest::minimumSize()
{
    QFETCH(int, dpi);
    QFETCH(QRect, selected);
    QFETCH(QRect, expected);
    const int saved = DpiUtil::instance()->getDpi();
    DpiUtil::instance()->setDpi(dpi);
    const QRect grown = AreasControlWeidget::withMinimumSize(selected);
    // The old DPI is put back before comparing, since a failing QCOMPARE returns at once and would
    // leave the shared DpiUtil at this row's value for later rows.
    DpiUtil::instance()->setDpi(saved);
    QCOMPARE(grown, expected);
}

QTEST_MAIN(RegionSelectionTest)
#include "RegionSelectionTest.moc"
