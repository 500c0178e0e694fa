// Recordings on desktops other than one 1920x1080 screen at the origin, from
// the main window to the file: two monitors with the primary at the right,
// a 4K monitor at Qt's 2x scaling, a 16:10 monitor. The root window shows a
// picture whose colours give each pixel's position, so a frame of the file
// tells which part of the desktop it holds.
//
// Each test function needs its own X server: tests/CMakeLists.txt runs this
// program through tests/on-screen.sh once per shape, naming the function.
#include "../region/UiTestUtil.h"
#include "../video/RecordingProbe.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "app/RecordWindow.h"
#include "engine/video/Recorder.h"
#include "platform/screen/ScreenGeometry.h"
#include "platform/x11/X11Capture.h"
#include "ui/CountdownWidget.h"
#include "ui/MainWindow.h"
#include "ui/RecordScreens.h"
#include "ui/RecordWidget.h"
#include "ui/region/AreasControlWeidget.h"
#include "ui/region/SelectedAreasWidget.h"
#include "ui/settings/SettingsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Mid-range colours: the darkest do not survive 4:2:0 video accurately.
QImage positionPicture(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = qRgb(30 + x / 20, 30 + y / 12, 128);
    }
    return img;
}

// The desktop position a file's pixel shows (to within about 60 px).
QPoint positionAt(const QImage &frame, const QPoint &at)
{
    const QColor c = frame.pixelColor(at);
    return QPoint((c.red() - 30) * 20 + 10, (c.green() - 30) * 12 + 6);
}

bool close(const QPoint &a, const QPoint &b)
{
    // Five colour levels either way: 4:2:0 video and scaling move a corner's
    // colour a little; a wrong monitor or scale is hundreds of pixels off.
    return qAbs(a.x() - b.x()) <= 100 && qAbs(a.y() - b.y()) <= 60;
}

QString describe(const QPoint &got, const QPoint &want)
{
    return QStringLiteral("shows (%1,%2), expected (%3,%4)")
        .arg(got.x())
        .arg(got.y())
        .arg(want.x())
        .arg(want.y());
}

} // namespace

class ScreensTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void dualMonitors();
    void scaledTwice();
    void wideScreen();

private:
    // Records `mode` for about two seconds from the panel and returns the file.
    QString record(int mode, QRect *countdownAt = nullptr);
    QString recordRegion(const QRect &logical, QRect *recorded);
    // Checks that the file's corners and centre show `desktop` (device pixels).
    void checkShows(const QString &path, const QRect &desktop);

    QTemporaryDir root;
    QString saveDir;
    MainWindow *window = nullptr;
};

void ScreensTest::initTestCase()
{
    QVERIFY2(uitest::xdotool({ QStringLiteral("getmouselocation") }), "xdotool does not reach the X server");
    QVERIFY(root.isValid());
    ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
    saveDir = root.filePath(QStringLiteral("videos"));
    QVERIFY(QDir().mkpath(saveDir));
    ProjectSettings *settings = ProjectSettings::instance();
    settings->setSaveDir(saveDir);
    settings->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
    settings->setIsDrawCursor(false);
    settings->setMicrophoneStatus(false);
    settings->setSpeakerStatus(false);
    const QRect desktop = ScreenGeometry::desktopDevice();
    QVERIFY(!desktop.isEmpty());
    QVERIFY(paintRoot(positionPicture(desktop.size())));
    window = MainWindow::instance();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void ScreensTest::init()
{
    ProjectSettings::instance()->setVideoQuality(2);
    ProjectSettings::instance()->setRecordScreen(QString());
    // Out of the way of the sampled corners and centres (no window manager
    // minimises it during a recording).
    window->move(ScreenGeometry::primary().logical.topLeft() + QPoint(150, 150));
}

QString ScreensTest::record(int mode, QRect *countdownAt)
{
    RecordWidget *panel = window->recordPanel();
    if (mode == RecordModeFullScreen)
        window->onFullscreenRecordBtnClick();
    panel->onStartRecord();
    if (Recorder::instance()->state() != RecordStateReady)
        return QString();
    if (countdownAt) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<CountdownWidget *>(top) && top->isVisible())
                *countdownAt = top->geometry();
        }
    }
    if (!QTest::qWaitFor([] { return Recorder::instance()->state() == RecordStateRecording; }, 15000))
        return QString();
    QTest::qWait(2000);
    panel->onStopRecord();
    if (!QTest::qWaitFor([] { return Recorder::instance()->state() == RecordStateIdle; }, 20000))
        return QString();
    return Recorder::instance()->recordFile().filePath;
}

QString ScreensTest::recordRegion(const QRect &logical, QRect *recorded)
{
    AreasControlWeidget *frame = AreasControlWeidget::instance();
    window->onRegionRecordBtnClick();
    SelectedAreasWidget *overlay = nullptr;
    int overlays = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<SelectedAreasWidget *>(top)) {
            if (found->isVisible()) {
                ++overlays;
                overlay = found;
            }
        }
    }
    if (!overlay || overlays != QGuiApplication::screens().size() || !QTest::qWaitForWindowExposed(overlay))
        return QString();
    // The frame's border lies outside the recorded area: drag around it.
    const QRect dragged = logical.adjusted(-2, -2, 2, 2);
    // xdotool moves in the X server's (device) pixels.
    const QRect device = ScreenGeometry::toDevice(dragged);
    if (!uitest::drag(device.topLeft(), device.topLeft() + QPoint(device.width(), device.height()), 6))
        return QString();
    if (!QTest::qWaitFor([frame] { return frame->isVisible(); }, 5000))
        return QString();
    *recorded = frame->getRect();
    const QString path = record(RecordModeRegion);
    frame->onClose();
    return path;
}

void ScreensTest::checkShows(const QString &path, const QRect &desktop)
{
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const QImage picture = frameAt(path, 1.0);
    QVERIFY(!picture.isNull());
    const qreal sx = qreal(desktop.width()) / picture.width();
    const qreal sy = qreal(desktop.height()) / picture.height();
    const QRect inset = picture.rect().adjusted(8, 8, -8, -8);
    const QRect blocked = ScreenGeometry::toDevice(window->frameGeometry()).adjusted(-20, -20, 20, 20);
    for (const QPoint &at :
        { inset.topLeft(), inset.topRight(), inset.bottomLeft(), inset.bottomRight(), inset.center() }) {
        const QPoint want = desktop.topLeft() + QPoint(qRound(at.x() * sx), qRound(at.y() * sy));
        if (blocked.contains(want))
            continue;
        const QPoint got = positionAt(picture, at);
        QVERIFY2(close(got, want), qPrintable(describe(got, want)));
    }
}

void ScreensTest::dualMonitors()
{
    // DUMMY0 1920x1080 at the origin, DUMMY1 1280x1024 at its right, primary.
    const QList<MonitorInfo> monitors = ScreenGeometry::monitors();
    QCOMPARE(monitors.size(), 2);
    const MonitorInfo primary = ScreenGeometry::primary();
    QCOMPARE(primary.device, QRect(1920, 0, 1280, 1024));
    const MonitorInfo left = ScreenGeometry::byName(QStringLiteral("DUMMY0"));
    QCOMPARE(left.device, QRect(0, 0, 1920, 1080));

    // The settings row lists them, the primary chosen by default.
    {
        SettingsDialog dialog(window->recordPanel(), window);
        auto *box = dialog.findChild<QComboBox *>(QStringLiteral("recordScreenComboBox"));
        QVERIFY(box);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        // In the desktop's order (Qt puts the primary first).
        QCOMPARE(items.size(), 3);
        QCOMPARE(QSet<QString>(items.begin(), items.end()),
            QSet<QString>({ QStringLiteral("DUMMY0 1920×1080"), QStringLiteral("DUMMY1 1280×1024（主屏幕）"),
                QStringLiteral("全部屏幕") }));
        QCOMPARE(items.last(), QStringLiteral("全部屏幕"));
        QCOMPARE(box->currentText(), QStringLiteral("DUMMY1 1280×1024（主屏幕）"));
        box->setCurrentIndex(2);
        emit box->activated(2);
        QCOMPARE(
            ProjectSettings::instance()->getRecordScreen(), QString::fromLatin1(ScreenGeometry::kAllScreens));
        const int leftIndex = items.indexOf(QStringLiteral("DUMMY0 1920×1080"));
        box->setCurrentIndex(leftIndex);
        emit box->activated(leftIndex);
        QCOMPARE(ProjectSettings::instance()->getRecordScreen(), QStringLiteral("DUMMY0"));
    }
    ProjectSettings::instance()->setRecordScreen(QString());

    // Full screen: the primary, whole, at its place; the countdown on it.
    QRect countdownAt;
    QString path = record(RecordModeFullScreen, &countdownAt);
    QVERIFY(!path.isEmpty());
    FileProbe probe = probeFile(path);
    QVERIFY(probe.ok && !probe.streams.isEmpty());
    QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), QSize(1280, 1024));
    checkShows(path, primary.device);
    QVERIFY2(primary.logical.contains(countdownAt),
        qPrintable(QStringLiteral("countdown at %1,%2").arg(countdownAt.x()).arg(countdownAt.y())));

    // The other monitor chosen by name.
    ProjectSettings::instance()->setRecordScreen(QStringLiteral("DUMMY0"));
    window->move(primary.logical.topLeft() + QPoint(100, 100));
    path = record(RecordModeFullScreen, &countdownAt);
    QVERIFY(!path.isEmpty());
    probe = probeFile(path);
    QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), QSize(1920, 1080));
    checkShows(path, left.device);
    QVERIFY(left.logical.contains(countdownAt));

    // The whole desktop.
    ProjectSettings::instance()->setRecordScreen(QString::fromLatin1(ScreenGeometry::kAllScreens));
    path = record(RecordModeFullScreen);
    QVERIFY(!path.isEmpty());
    probe = probeFile(path);
    QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), QSize(3200, 1080));
    checkShows(path, QRect(0, 0, 3200, 1080));

    // A monitor that is gone: the primary, as by default.
    ProjectSettings::instance()->setRecordScreen(QStringLiteral("HDMI-9"));
    QCOMPARE(ScreenGeometry::recordRect(QStringLiteral("HDMI-9")), primary.device);

    // A region on the left monitor, with the frame exactly around it and its
    // toolbar on that monitor.
    ProjectSettings::instance()->setRecordScreen(QString());
    const QRect wanted(400, 300, 640, 360);
    QRect recorded;
    path = recordRegion(wanted, &recorded);
    QVERIFY(!path.isEmpty());
    QCOMPARE(recorded, wanted);
    probe = probeFile(path);
    QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), wanted.size());
    checkShows(path, wanted);

    // Mouse-follow keeps the area inside the monitor under the cursor.
    X11Capture grabber;
    CaptureRequest request;
    request.width = 400;
    request.height = 300;
    request.followMouse = true;
    QVERIFY(grabber.init(request));
    struct Follow
    {
        QPoint pointer;
        QPoint origin;
    };
    for (const Follow &f :
        { Follow { QPoint(3150, 1000), QPoint(2800, 724) }, Follow { QPoint(1950, 20), QPoint(1920, 0) },
            Follow { QPoint(1900, 1070), QPoint(1520, 780) }, Follow { QPoint(100, 100), QPoint(0, 0) } }) {
        QVERIFY(uitest::movePointer(f.pointer));
        QTest::qWait(100);
        grabber.capture();
        QCOMPARE(grabber.origin(), f.origin);
    }
    grabber.release();
    RecordModeHolder::set(RecordModeNone);

    // A window recorded on the left monitor gets its countdown there.
    QWidget picked;
    picked.setGeometry(QRect(left.logical.topLeft() + QPoint(300, 300), QSize(400, 300)));
    picked.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picked));
    RecordWindow::setId(picked.winId());
    QCOMPARE(RecordScreens::countdownScreen(RecordModeWindow, QString(), QRect()), left.logical);
    RecordWindow::setId(0);
}

void ScreensTest::scaledTwice()
{
    // A 3840x2160 monitor that Qt scales by 2: 1920x1080 logical pixels.
    const MonitorInfo primary = ScreenGeometry::primary();
    QCOMPARE(primary.ratio, 2.0);
    QCOMPARE(primary.device, QRect(0, 0, 3840, 2160));

    const QString path = record(RecordModeFullScreen);
    QVERIFY(!path.isEmpty());
    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok && !probe.streams.isEmpty());
    QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), QSize(3840, 2160));
    checkShows(path, primary.device);

    // A region dragged out at 2x holds the device pixels under it: the same
    // pixels as the same region selected at 1x.
    const QRect logical(600, 200, 500, 300);
    QRect recorded;
    const QString regionPath = recordRegion(logical, &recorded);
    QVERIFY(!regionPath.isEmpty());
    QCOMPARE(recorded, logical);
    const FileProbe regionProbe = probeFile(regionPath);
    QCOMPARE(QSize(regionProbe.streams[0].width, regionProbe.streams[0].height), QSize(1000, 600));
    checkShows(regionPath, QRect(1200, 400, 1000, 600));
}

void ScreensTest::wideScreen()
{
    // 16:10 keeps its shape at 720 and 1080 lines.
    struct Case
    {
        int quality;
        QSize size;
    };
    for (const Case &c : { Case { 0, QSize(1152, 720) }, Case { 1, QSize(1728, 1080) } }) {
        ProjectSettings::instance()->setVideoQuality(c.quality);
        const QString path = record(RecordModeFullScreen);
        QVERIFY(!path.isEmpty());
        const FileProbe probe = probeFile(path);
        QVERIFY(probe.ok && !probe.streams.isEmpty());
        QCOMPARE(QSize(probe.streams[0].width, probe.streams[0].height), c.size);
        checkShows(path, QRect(0, 0, 1920, 1200));
    }
}

QTEST_MAIN(ScreensTest)
#include "ScreensTest.moc"
