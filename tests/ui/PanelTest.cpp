// The record panel's pure parts: the output file name from the start time,
// output size and grabbed area per mode and videoQuality, and the elapsed
// time text.
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "ui/session/RecordModeRow.h"
#include "ui/session/RecordingSession.h"

#include <QTemporaryDir>
#include <QtTest>

// Calls the static helpers of RecordingSession and RecordModes directly, without starting a
// recording or showing a window.
class PanelTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The temporary folder is a member, so it lives until the test object goes, and the
        // formats set below are written there instead of into the user's configuration.
        QVERIFY(configDir.isValid());
        ProjectSettings::setConfigDir(configDir.path());
    }

    void fileName_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("videoFormat");
        QTest::addColumn<QString>("audioFormat");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("frameRate");
        // Picture modes take the suffix from the video format and a frame rate of 10; sound only
        // takes it from the audio format and a frame rate of 0, so the video format of the last
        // two rows is ignored.
        QTest::newRow("full screen, defaults") << int(RecordModeFullScreen) << "mp4" << "mp3" << "20240131154507.mp4" << 10;
        QTest::newRow("game, flv") << int(RecordModeGame) << "flv" << "mp3" << "20240131154507.flv" << 10;
        QTest::newRow("sound only, defaults") << int(RecordModeSoundOnly) << "mp4" << "mp3" << "20240131154507.mp3" << 0;
        QTest::newRow("sound only, m4a") << int(RecordModeSoundOnly) << "mp4" << "m4a" << "20240131154507.m4a" << 0;
    }

    void fileName()
    {
        QFETCH(int, mode);
        QFETCH(QString, videoFormat);
        QFETCH(QString, audioFormat);
        QFETCH(QString, expected);
        QFETCH(int, frameRate);
        ProjectSettings::instance()->setVideoFormat(videoFormat);
        ProjectSettings::instance()->setAudioFormat(audioFormat);
        // Start 2024-01-31 15:45:07 gives the base name 20240131154507: year, month, day, hour,
        // minute and second, each zero-padded.
        const QDateTime start(QDate(2024, 1, 31), QTime(15, 45, 7));
        const RecordFile file = RecordingSession::makeRecordFile(mode, start, QStringLiteral("/data/rec"));
        QCOMPARE(file.fileName, expected);
        QCOMPARE(file.baseName, QStringLiteral("20240131154507"));
        QCOMPARE(file.dirPath, QStringLiteral("/data/rec"));
        QCOMPARE(file.filePath, QStringLiteral("/data/rec/") + expected);
        // section from the first dot on: "20240131154507.m4a" gives "m4a".
        QCOMPARE(file.suffix, expected.section(QLatin1Char('.'), 1));
        QCOMPARE(file.frameRate, frameRate);
    }

    void modeGeometry_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QString>("follow");
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QRect>("area");
        // The mouse-follow size is text in the form width*height; the rows other than mouse follow
        // pass it but do not use it.
        const QString f = QStringLiteral("600*480");
        const QRect qhd(0, 0, 2560, 1440);
        const int full = RecordModeFullScreen;
        // Quality 0 gives 720 lines, 1 gives 1080, 2 and any other value such as 7 the screen's
        // own size; full screen and game always grab the whole screen.
        QTest::newRow("full, 720p") << full << 0 << qhd << f << QSize(1280, 720) << qhd;
        QTest::newRow("full, 1080p") << full << 1 << qhd << f << QSize(1920, 1080) << qhd;
        QTest::newRow("full, native") << full << 2 << qhd << f << QSize(2560, 1440) << qhd;
        QTest::newRow("full, other") << full << 7 << qhd << f << QSize(2560, 1440) << qhd;
        QTest::newRow("game, 720p") << int(RecordModeGame) << 0 << qhd << f << QSize(1280, 720) << qhd;
        QTest::newRow("game, native") << int(RecordModeGame) << 2 << qhd << f << QSize(2560, 1440) << qhd;
        // Other shapes keep their aspect ratio at 720 and 1080 lines.
        const QRect wide(0, 0, 1920, 1200);
        QTest::newRow("16:10, 720p") << full << 0 << wide << f << QSize(1152, 720) << wide;
        QTest::newRow("16:10, 1080p") << full << 1 << wide << f << QSize(1728, 1080) << wide;
        const QRect square(1920, 0, 1280, 1024);
        // 1280*720/1024 = 900; the grabbed area keeps its offset of 1920 from the left.
        QTest::newRow("5:4 right of another, 720p") << full << 0 << square << f << QSize(900, 720) << square;
        const QRect desktop(0, 0, 3200, 1080);
        // Already 1080 lines high, the wide two-monitor desktop keeps its full 3200 width.
        QTest::newRow("two monitors, 1080p") << full << 1 << desktop << f << QSize(3200, 1080) << desktop;
        // Only the output is scaled; the grab stays at the full 3840x2160.
        QTest::newRow("4K, 1080p") << full << 1 << QRect(0, 0, 3840, 2160) << f << QSize(1920, 1080)
                                   << QRect(0, 0, 3840, 2160);
        QTest::newRow("mouse follow") << int(RecordModeMouseFollow) << 0 << qhd << QStringLiteral("640*480")
                                      << QSize(640, 480) << QRect(0, 0, 640, 480);
        // A region is recorded at its own size whatever the quality, here the 300x200 set in
        // modeGeometry.
        QTest::newRow("region") << int(RecordModeRegion) << 1 << qhd << f << QSize(300, 200) << QRect(50, 60, 300, 200);
        // Camera has no screen geometry: the output stays an invalid QSize and the area all zero.
        QTest::newRow("camera") << int(RecordModeCamera) << 1 << qhd << f << QSize() << QRect(0, 0, 0, 0);
    }

    void modeGeometry()
    {
        QFETCH(int, mode);
        QFETCH(int, quality);
        QFETCH(QRect, screen);
        QFETCH(QString, follow);
        QFETCH(QSize, output);
        QFETCH(QRect, area);
        QSize out;
        RecordArea got;
        ModeGeometryInput in;
        in.videoQuality = quality;
        in.screen = screen;
        in.mouseFollowResolution = follow;
        // Every row gets the same region; the table shows that only the region row's output and
        // area follow it.
        in.region = QRect(50, 60, 300, 200);
        RecordModes::geometry(mode, in, &out, &got);
        QCOMPARE(out, output);
        QCOMPARE(QRect(got.x, got.y, got.width, got.height), area);
    }

    // A window's size at the start, made even for the encoder: the grabber
    // makes frames of that size.
    void windowModeGeometry_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("area");
        QTest::newRow("even") << QRect(50, 60, 400, 300) << QRect(50, 60, 400, 300);
        // Odd sizes are cut down to even ones, 401x301 to 400x300; the negative x of a window
        // partly off screen is kept.
        QTest::newRow("odd") << QRect(-20, 60, 401, 301) << QRect(-20, 60, 400, 300);
    }

    void windowModeGeometry()
    {
        QFETCH(QRect, window);
        QFETCH(QRect, area);
        QSize out;
        RecordArea got;
        ModeGeometryInput in;
        in.videoQuality = 0;
        in.screen = QRect(0, 0, 1920, 1080);
        in.mouseFollowResolution = QStringLiteral("600*480");
        in.region = window;
        QVERIFY(RecordModes::geometry(RecordModeWindow, in, &out, &got));
        QCOMPARE(out, area.size());
        QCOMPARE(QRect(got.x, got.y, got.width, got.height), area);
    }

    // Every mode the main window can set has exactly one row, and the rows
    // agree with what the session does with them: a picture mode has a
    // geometry, sound only and camera grab no screen.
    void everyModeHasOneRow()
    {
        QSet<int> seen;
        for (const RecordModeRow *row : RecordModes::all()) {
            // A mode seen twice fails with the row's log name as the message.
            QVERIFY2(!seen.contains(row->mode), row->logName);
            seen.insert(row->mode);
            QVERIFY(!row->panelText.isEmpty());
            // Only screen and window sources grab pixels, so exactly those rows must carry a
            // geometry function.
            const bool screen = row->source == ModeSource::Screen || row->source == ModeSource::Window;
            QCOMPARE(bool(row->geometry), screen);
            // screenInPicture is allowed only on rows whose source is the screen.
            QVERIFY(!row->screenInPicture || row->source == ModeSource::Screen);
        }
        // Every value from full screen to replay must have a row, which assumes those enum values
        // are contiguous.
        for (int mode = RecordModeFullScreen; mode <= RecordModeReplay; ++mode)
            QVERIFY2(RecordModes::find(mode), qPrintable(QString::number(mode)));
        // The none value must have no row.
        QVERIFY(!RecordModes::find(RecordModeNone));
    }

private:
    QTemporaryDir configDir;
};

QTEST_MAIN(PanelTest)
#include "PanelTest.moc"
