// Region and mouse-follow recordings from start to file on the private X and
// PulseAudio servers. The root window shows a known picture; the finished
// file is probed and decoded to check its size and what it shows.
#include "UiTestUtil.h"

#include "../video/RecordingProbe.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/mousefollow/MouseFollowRecordDialog.h"
#include "ui/region/AreasControlWeidget.h"
#include "ui/region/SelectedAreasWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Screen area that holds the painted quarters. regionRecording drags its frame around it and
// expects exactly this rectangle as the record rectangle.
const QRect kRegionPicture(1100, 500, 600, 400);

// Black screen; the region shows four coloured quarters.
QImage regionPicture()
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter painter(&img);
    const QRect r = kRegionPicture;
    // Each quarter is 300x200: red top-left, green top-right, blue bottom-left, yellow
    // bottom-right.
    const int w = r.width() / 2;
    const int h = r.height() / 2;
    painter.fillRect(r.left(), r.top(), w, h, QColor(255, 0, 0));
    painter.fillRect(r.left() + w, r.top(), w, h, QColor(0, 255, 0));
    painter.fillRect(r.left(), r.top() + h, w, h, QColor(0, 0, 255));
    painter.fillRect(r.left() + w, r.top() + h, w, h, QColor(255, 255, 0));
    return img;
}

// Each pixel's colour tells its position; mid-range values, because the
// darkest colours do not survive the trip through 4:2:0 video accurately.
QImage positionPicture()
{
    // Red is 40 + x/10, from 40 to 231 across x 0..1919. Green is 40 + y/6, from 40 to 219 across
    // y 0..1079. Blue stays at 128.
    QImage img(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = qRgb(40 + x / 10, 40 + y / 6, 128);
    }
    return img;
}

QPoint decodePosition(const QImage &frame, const QPoint &at)
{
    const QColor c = frame.pixelColor(at);
    // The inverse of positionPicture. A red step covers 10 pixels and a green step 6, so +5 and +3
    // land in the middle of the band. For example, red 190 and green 140 give (1505, 603).
    return QPoint((c.red() - 40) * 10 + 5, (c.green() - 40) * 6 + 3);
}

bool near(const QColor &c, int r, int g, int b)
{
    // A tolerance of 60 per channel allows for colour loss in the encoded video while still
    // telling the four quarter colours apart.
    return qAbs(c.red() - r) < 60 && qAbs(c.green() - g) < 60 && qAbs(c.blue() - b) < 60;
}

} // namespace

class RecordingE2ETest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void abandonedSelectionStartsNothing();
    void regionRecording();
    void closeWhileRecordingFinishesFile();
    void mouseFollowRecording();

private:
    // One directory for the whole run, holding both the config and the saved videos.
    QTemporaryDir root;
    QString saveDir;
    // MainWindow singleton, shared by every test function in order, so the mode and frame state
    // left by one test is what the next one starts from.
    MainWindow *window = nullptr;
};

void RecordingE2ETest::initTestCase()
{
    QVERIFY2(uitest::xdotool({QStringLiteral("getmouselocation")}), "xdotool does not reach the X server");
    QVERIFY(root.isValid());
    // Set before ProjectSettings::instance() and MainWindow::instance() are first fetched below.
    ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
    saveDir = root.filePath(QStringLiteral("videos"));
    QVERIFY(QDir().mkpath(saveDir));
    ProjectSettings *settings = ProjectSettings::instance();
    settings->setSaveDir(saveDir);
    settings->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
    // No drawn cursor, so the centre pixels decoded in mouseFollowRecording show only the painted
    // picture. Microphone and speaker are switched off.
    settings->setIsDrawCursor(false);
    settings->setMicrophoneStatus(false);
    settings->setSpeakerStatus(false);
    // The drag coordinates and expected rectangles are in 96-dpi pixels.
    DpiUtil::instance()->setDpi(96);
    window = MainWindow::instance();
    // Without a window manager the main window is never minimised: keep it
    // (with its list opened after a stop) clear of the sampled pixels.
    window->move(0, 500);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void RecordingE2ETest::abandonedSelectionStartsNothing()
{
    RecordWidget *panel = window->recordPanel();
    const int filesBefore = QDir(saveDir).entryList(QDir::Files).size();
    window->onRegionRecordBtnClick();
    SelectedAreasWidget *overlay = nullptr;
    // Picks the selection overlay out of all top-level windows; if more than one is found, the
    // last one wins.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<SelectedAreasWidget *>(top))
            overlay = found;
    QVERIFY(overlay);
    QVERIFY(QTest::qWaitForWindowExposed(overlay));
    QVERIFY(uitest::movePointer(QPoint(1300, 300)));
    // Escape with the pointer over the overlay gives up the selection without a region.
    QVERIFY(uitest::key(QStringLiteral("Escape")));
    // The overlay counts as gone whether it was removed from the top-level list or only hidden.
    QTRY_VERIFY(QApplication::topLevelWidgets().indexOf(overlay) < 0 || !overlay->isVisible());
    QVERIFY(!AreasControlWeidget::instance()->isVisible());
    QVERIFY(panel->isHidden());

    // A start by hotkey or button with no region must not record anything.
    int boxesShown = 0;
    // Polls every 50 ms and closes any modal box, counting it. A box would then fail the count
    // check below instead of blocking the test.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&boxesShown]() {
        if (QWidget *box = QApplication::activeModalWidget()) {
            ++boxesShown;
            box->close();
        }
    });
    answer.start(50);
    // Both start paths are tried, the hotkey and then the panel slot, each given a second to
    // react.
    QVERIFY(uitest::key(QStringLiteral("ctrl+F8")));
    QTest::qWait(1000);
    panel->onStartRecord();
    QTest::qWait(1000);
    answer.stop();
    QCOMPARE(Recorder::instance()->state(), int(RecordStateIdle));
    QCOMPARE(boxesShown, 0);
    // No recording was started: still idle, and no new file in the save directory.
    QCOMPARE(QDir(saveDir).entryList(QDir::Files).size(), filesBefore);
    window->showModePanel();
}

void RecordingE2ETest::regionRecording()
{
    QVERIFY(paintRoot(regionPicture()));
    RecordWidget *panel = window->recordPanel();
    AreasControlWeidget *frame = AreasControlWeidget::instance();

    window->onRegionRecordBtnClick();
    SelectedAreasWidget *overlay = nullptr;
    // Only a visible overlay counts, since one from an earlier test may still be among the
    // top-level widgets.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<SelectedAreasWidget *>(top))
            if (found->isVisible())
                overlay = found;
    QVERIFY(overlay);
    QVERIFY(QTest::qWaitForWindowExposed(overlay));
    // The frame (border included) around the painted region.
    const QRect dragged = kRegionPicture.adjusted(-2, -2, 2, 2);
    QVERIFY(uitest::drag(dragged.topLeft(), dragged.topLeft() + QPoint(dragged.width(), dragged.height()), 6));
    QTRY_VERIFY_WITH_TIMEOUT(frame->isVisible(), 5000);
    QCOMPARE(RecordModeHolder::get(), int(RecordModeRegion));
    QVERIFY(!panel->isHidden());
    const QRect record = frame->getRect();
    QCOMPARE(record, QRect(1100, 500, 600, 400));

    QPushButton *start = frame->startButton();
    QVERIFY(uitest::click(start->mapToGlobal(QPoint(start->width() / 2, start->height() / 2))));
    // The recorder passes through Ready, when the frame is already locked against editing, before
    // reaching Recording.
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateReady), 10000);
    QVERIFY(!frame->isEditable());
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateRecording), 15000);
    QTRY_VERIFY(!frame->stopButton()->isHidden());
    QTest::qWait(3000);
    QPushButton *stop = frame->stopButton();
    QVERIFY(uitest::click(stop->mapToGlobal(QPoint(stop->width() / 2, stop->height() / 2))));
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateIdle), 20000);
    QTRY_VERIFY(frame->isEditable());

    const QString path = Recorder::instance()->recordFile().filePath;
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok);
    const StreamProbe *video = nullptr;
    for (const StreamProbe &stream : probe.streams)
        if (stream.type == QLatin1String("video"))
            video = &stream;
    QVERIFY(video);
    // The encoded frame has exactly the record rectangle's size, 600x400.
    QCOMPARE(QSize(video->width, video->height), record.size());

    const QImage picture = frameAt(path, 1.0);
    QVERIFY(!picture.isNull());
    const int w = picture.width();
    const int h = picture.height();
    QVERIFY(near(picture.pixelColor(w / 4, h / 4), 255, 0, 0));
    QVERIFY(near(picture.pixelColor(3 * w / 4, h / 4), 0, 255, 0));
    QVERIFY(near(picture.pixelColor(w / 4, 3 * h / 4), 0, 0, 255));
    QVERIFY(near(picture.pixelColor(3 * w / 4, 3 * h / 4), 255, 255, 0));
    // Up to the edges: no frame border and nothing from outside the region.
    QVERIFY(near(picture.pixelColor(1, h / 4), 255, 0, 0));
    QVERIFY(near(picture.pixelColor(w / 4, 1), 255, 0, 0));
    QVERIFY(near(picture.pixelColor(w - 2, 3 * h / 4), 255, 255, 0));
    QVERIFY(near(picture.pixelColor(3 * w / 4, h - 2), 255, 255, 0));

    // Closing the frame also resets the mode to None and hides the record panel.
    frame->onClose();
    QVERIFY(!frame->isVisible());
    QCOMPARE(RecordModeHolder::get(), int(RecordModeNone));
    QVERIFY(panel->isHidden());
}

void RecordingE2ETest::closeWhileRecordingFinishesFile()
{
    RecordWidget *panel = window->recordPanel();
    AreasControlWeidget *frame = AreasControlWeidget::instance();
    // A recording stopped by closing the frame must still add one entry to the window's list.
    const int listed = window->recordings().size();
    window->onRegionRecordBtnClick();
    SelectedAreasWidget *overlay = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<SelectedAreasWidget *>(top))
            if (found->isVisible())
                overlay = found;
    QVERIFY(overlay);
    QVERIFY(QTest::qWaitForWindowExposed(overlay));
    // Any region works here: this test checks the file, not the picture.
    QVERIFY(uitest::drag(QPoint(1200, 100), QPoint(1500, 300), 4));
    QTRY_VERIFY_WITH_TIMEOUT(frame->isVisible(), 5000);
    QVERIFY(uitest::key(QStringLiteral("ctrl+F8")));
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateRecording), 15000);
    QTest::qWait(1500);
    // Closing while recording has to end in Idle with a finished, probeable file, not a discarded
    // one.
    QPushButton *close = frame->closeButton();
    QVERIFY(uitest::click(close->mapToGlobal(QPoint(close->width() / 2, close->height() / 2))));
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateIdle), 20000);
    QTRY_VERIFY(!frame->isVisible());
    QCOMPARE(window->recordings().size(), listed + 1);
    const QString path = Recorder::instance()->recordFile().filePath;
    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok);
    // About 1.5 s was recorded, so more than 0.5 s must be in the file.
    QVERIFY(probe.duration > 0.5);
    QCOMPARE(RecordModeHolder::get(), int(RecordModeNone));
    QVERIFY(panel->isHidden());
}

void RecordingE2ETest::mouseFollowRecording()
{
    QVERIFY(paintRoot(positionPicture()));
    RecordWidget *panel = window->recordPanel();
    {
        // Parented and connected like the real dialog. Index 7 is "640*360"; OK leaves the mode
        // MouseFollow and that resolution stored, as the next two checks show.
        MouseFollowRecordDialog dialog(window);
        connect(&dialog, &MouseFollowRecordDialog::setResolution, window, &MainWindow::onSetResolution);
        dialog.resolutionComboBox()->setCurrentIndex(7);
        dialog.onOkBtn();
    }
    QCOMPARE(RecordModeHolder::get(), int(RecordModeMouseFollow));
    QCOMPARE(ProjectSettings::instance()->getMouseFollowResolution(), QStringLiteral("640*360"));

    // The pointer is placed on the first stop before the start, so the first frames already centre
    // on it.
    QVERIFY(uitest::movePointer(QPoint(1500, 700)));
    panel->onStartRecord();
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateRecording), 15000);
    // Positions, and the centre the 640x360 area must have there.
    const QVector<QPair<QPoint, QPoint>> stops = {
        {QPoint(1500, 700), QPoint(1500, 700)}, {QPoint(600, 400), QPoint(600, 400)},
        {QPoint(10, 10), QPoint(320, 180)},     {QPoint(1910, 1070), QPoint(1920 - 320, 1080 - 180)},
    };
    for (const auto &stop : stops) {
        QVERIFY(uitest::movePointer(stop.first));
        // 1.5 s at each stop, so several 0.4-second samples fall on every position.
        QTest::qWait(1500);
    }
    panel->onStopRecord();
    QTRY_COMPARE_WITH_TIMEOUT(Recorder::instance()->state(), int(RecordStateIdle), 20000);

    const QString path = Recorder::instance()->recordFile().filePath;
    const FileProbe probe = probeFile(path);
    QVERIFY(probe.ok);
    const StreamProbe *video = nullptr;
    for (const StreamProbe &stream : probe.streams)
        if (stream.type == QLatin1String("video"))
            video = &stream;
    QVERIFY(video);
    QCOMPARE(QSize(video->width, video->height), QSize(640, 360));

    // Every sampled frame is centred on one of the stops; several are seen.
    QSet<int> seen;
    int sampled = 0;
    int torn = 0;
    // Samples every 0.4 s and skips the first and last 0.2 s.
    for (double t = 0.2; t < probe.duration - 0.2; t += 0.4) {
        const QImage picture = frameAt(path, t);
        if (picture.isNull())
            continue;
        ++sampled;
        // The output frame's centre pixel (320, 180) decodes to the screen point at the centre of
        // the area; pixel (8, 8) decodes to a point near its corner.
        const QPoint centre = decodePosition(picture, QPoint(320, 180));
        const QPoint topLeft = decodePosition(picture, QPoint(8, 8));
        int match = -1;
        for (int i = 0; i < stops.size(); ++i) {
            // The stops' expected centres are all more than 160 apart, so at most one can lie
            // within 80.
            if ((centre - stops[i].second).manhattanLength() < 80)
                match = i;
        }
        qInfo() << "t" << t << "centre" << centre << "topLeft" << topLeft << "stop" << match;
        // Frames taken while the pointer jumps may show a step in between.
        if (match < 0)
            continue;
        seen.insert(match);
        // In an untorn frame, pixel (8, 8) shows the point (320−8, 180−8) = (312, 172) up and left
        // of the centre. A larger difference means the frame mixes two area positions.
        if ((topLeft - (stops[match].second - QPoint(312, 172))).manhattanLength() >= 80)
            ++torn;
    }
    // Four stops of 1.5 s give about 6 s, so roughly 14 samples; at least 10 must decode.
    QVERIFY(sampled >= 10);
    QCOMPARE(torn, 0);
    QVERIFY2(seen.size() >= 3, qPrintable(QStringLiteral("stops seen: %1").arg(seen.size())));
    // Stop 2 is the case where the area has to stop at the screen's top-left corner.
    QVERIFY(seen.contains(2)); // clamped at the top-left corner
}

QTEST_MAIN(RecordingE2ETest)
#include "RecordingE2ETest.moc"
