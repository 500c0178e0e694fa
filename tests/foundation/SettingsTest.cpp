// The settings store against real INI files.
#include "app/ProjectSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Each test except the last builds its own store on a temporary folder.
// appDataPathFollowsConfigDir uses the process-wide instance and moves it to a new config folder.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void defaultsWithoutFile();
    void defaultsFromUnusableFile_data();
    void defaultsFromUnusableFile();
    void valuesSurviveRestartUnderFileKeys();
    void appDataPathFollowsConfigDir();
};

namespace {

using Getter = std::function<QVariant(ProjectSettings &)>;

// One expected default. The key string appears only in failure messages, and get calls the
// matching getter.
struct DefaultCase
{
    const char *key;
    Getter get;
    QVariant expected;
};

// For example, CASE(VideoFramerate, "videoFramerate", 10) builds a case that calls
// getVideoFramerate and expects QVariant(10).
#define CASE(Name, key, value) DefaultCase{key, [](ProjectSettings &s) { return QVariant(s.get##Name()); }, QVariant(value)}

// The defaults a fresh installation must behave with.
QVector<DefaultCase> defaultCases()
{
    // The key strings are the names as stored in the file, such as inputDevideID, which
    // valuesSurviveRestartUnderFileKeys also checks in the written text.
    return {
        CASE(AudioBitrate, "audioBitrate", 128000),
        CASE(AudioBitrateIndex, "audioBitrateIndex", 1),
        CASE(AudioFormat, "audioFormat", "mp3"),
        CASE(AudioFormatIndex, "audioFormatIndex", 0),
        CASE(AudioSampleRate, "audioSampleRate", 44100),
        CASE(AudioSampleRateIndex, "audioSampleRateIndex", 4),
        CASE(CameraDeviceName, "cameraDeviceName", ""),
        CASE(CameraFramerate, "cameraFramerate", 10),
        CASE(CameraResolution, "cameraResolution", "600*480"),
        CASE(InputDeviceID, "inputDevideID", ""),
        CASE(IsDrawCursor, "isDrawCursor", true),
        CASE(IsMouseEffect, "isMouseEffect", false),
        CASE(IsMouseHighlight, "isMouseHighlight", false),
        CASE(MicrophoneStatus, "microphoneStatus", true),
        CASE(MouseFollowResolution, "mouseFollowResolution", "600*480"),
        CASE(MouseFollowResolutionIndex, "mouseFollowResolutionIndex", 6),
        CASE(MouseHotspotColor, "mouseHotspotColor", "#FFFF00"),
        CASE(MouseHotspotSize, "mouseHotspotSize", 56),
        CASE(MouseLeftButtonColor, "mouseLeftButtonColor", "#FF0000"),
        CASE(MouseRightButtonColor, "mouseRightButtonColor", "#00FF00"),
        CASE(NewVersion, "newVersion", ""),
        CASE(OutputDeviceID, "outputDevideID", ""),
        CASE(OutputDeviceName, "outputDeviceName", ""),
        CASE(SaveDir, "saveDir", ""),
        CASE(SpeakerStatus, "speakerStatus", true),
        CASE(StartAndPauseControl, "startAndPauseControl", "Ctrl"),
        CASE(StartAndPauseControlIndex, "startAndPauseControlIndex", 0),
        CASE(StartAndPauseKey, "startAndPauseKey", "F8"),
        CASE(StartAndPauseKeyIndex, "startAndPauseKeyIndex", 7),
        CASE(StopControl, "stopControl", "Ctrl"),
        CASE(StopControlIndex, "stopControlIndex", 0),
        CASE(StopKey, "stopKey", "F12"),
        CASE(StopKeyIndex, "stopKeyIndex", 11),
        CASE(TextFontColor, "textFontColor", "#FF0000"),
        CASE(TextFontSize, "textFontSize", "32"),
        CASE(TextFontSizeIndex, "textFontSizeIndex", 10),
        CASE(UpgradeTip, "upgradeTip", true),
        CASE(VideoFormat, "videoFormat", "mp4"),
        CASE(VideoFormatIndex, "videoFormatIndex", 0),
        CASE(VideoFramerate, "videoFramerate", 10),
        CASE(VideoFramerateIndex, "videoFramerateIndex", 1),
        CASE(VideoQuality, "videoQuality", 2),
        CASE(WatermarkType, "watermarkType", 0),
        CASE(WatermarkText, "watermarkText", "Orvanta"),
        CASE(WatermarkTextPosType, "watermarkTextPosType", 0),
        CASE(WatermarkImage, "watermarkImage", ""),
        CASE(WatermarkImagePosType, "watermarkImagePosType", 0),
        CASE(LeftTopTextX, "leftTopTextX", 50),
        CASE(LeftTopTextY, "leftTopTextY", 50),
        CASE(RightTopTextX, "rightTopTextX", 50),
        CASE(RightTopTextY, "rightTopTextY", 50),
        CASE(LeftBottomTextX, "leftBottomTextX", 50),
        CASE(LeftBottomTextY, "leftBottomTextY", 50),
        CASE(RightBottomTextX, "rightBottomTextX", 50),
        CASE(RightBottomTextY, "rightBottomTextY", 50),
        CASE(LeftTopImageX, "leftTopImageX", 50),
        CASE(LeftTopImageY, "leftTopImageY", 50),
        CASE(RightTopImageX, "rightTopImageX", 50),
        CASE(RightTopImageY, "rightTopImageY", 50),
        CASE(LeftBottomImageX, "leftBottomImageX", 50),
        CASE(LeftBottomImageY, "leftBottomImageY", 50),
        CASE(RightBottomImageX, "rightBottomImageX", 50),
        CASE(RightBottomImageY, "rightBottomImageY", 50),
        CASE(UpgradeUrl, "upgradeUrl", VANTOREC_UPGRADE_URL),
        CASE(HomePageUrl, "homePageUrl", VANTOREC_HOME_PAGE_URL),
    };
}
#undef CASE

void checkAllDefaults(ProjectSettings &settings)
{
    // QVERIFY2 stops at the first mismatch and returns from this helper with a message naming the
    // key, the value read and the value expected.
    for (const DefaultCase &c : defaultCases()) {
        const QVariant got = c.get(settings);
        QVERIFY2(got == c.expected, qPrintable(QStringLiteral("%1: got %2, expected %3")
                                                   .arg(QLatin1String(c.key), got.toString(),
                                                        c.expected.toString())));
    }
}

} // namespace

void TestSettings::defaultsWithoutFile()
{
    QTemporaryDir dir;
    ProjectSettings settings(dir.path());
    checkAllDefaults(settings);
    // Reading creates no file.
    QVERIFY(!QFile::exists(dir.path() + "/config.ini"));
}

void TestSettings::defaultsFromUnusableFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asFolder");
    // The explicit length of 14 keeps the embedded zero byte and the bytes after it, which the
    // one-argument constructor would cut off at the first zero.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[[[=\x01\n\x80==\n", 14) << false;
    QTest::newRow("broken lines") << QByteArray("[General\nvideoFramerate\n=\n[\n") << false;
    // A folder named config.ini cannot be opened as a file, so the store has nothing it can read.
    QTest::newRow("unreadable (a folder)") << QByteArray() << true;
}

void TestSettings::defaultsFromUnusableFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, asFolder);
    QTemporaryDir dir;
    const QString path = dir.path() + "/config.ini";
    if (asFolder) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Whatever the file holds, the store must come up and return every default instead of failing.
    ProjectSettings settings(dir.path());
    checkAllDefaults(settings);
}

void TestSettings::valuesSurviveRestartUnderFileKeys()
{
    QTemporaryDir dir;
    {
        ProjectSettings settings(dir.path());
        settings.setInputDeviceID("alsa_input.usb-mic");
        settings.setOutputDeviceID("alsa_output.hdmi");
        // The non-ASCII name, the space in the folder and the punctuation in the watermark text
        // all have to survive INI escaping and read back unchanged.
        settings.setOutputDeviceName(QStringLiteral("扬声器 HDMI"));
        settings.setVideoFramerate(30);
        settings.setIsDrawCursor(false);
        settings.setWatermarkText(QStringLiteral("a:b,c;d[e]f'g\\h%i 全屏录制"));
        settings.setSaveDir("/tmp/x y");
        // The block ends after this, so the file below is read once the first store is gone.
        settings.setCameraStatus(true);
        // Visible before the file is written.
        QCOMPARE(settings.getVideoFramerate(), 30);
        QCOMPARE(settings.getInputDeviceID(), QStringLiteral("alsa_input.usb-mic"));
    }
    QFile file(dir.path() + "/config.ini");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file must hold the stored key names literally, including inputDevideID and
    // outputDevideID.
    QVERIFY(text.contains("inputDevideID=alsa_input.usb-mic"));
    QVERIFY(text.contains("outputDevideID=alsa_output.hdmi"));
    QVERIFY(text.contains("cameraStatus=true"));

    // A second store on the same folder stands in for a restart and must return each value that
    // was set.
    ProjectSettings again(dir.path());
    QCOMPARE(again.getInputDeviceID(), QStringLiteral("alsa_input.usb-mic"));
    QCOMPARE(again.getOutputDeviceID(), QStringLiteral("alsa_output.hdmi"));
    QCOMPARE(again.getOutputDeviceName(), QStringLiteral("扬声器 HDMI"));
    QCOMPARE(again.getVideoFramerate(), 30);
    QCOMPARE(again.getIsDrawCursor(), false);
    QCOMPARE(again.getWatermarkText(), QStringLiteral("a:b,c;d[e]f'g\\h%i 全屏录制"));
    QCOMPARE(again.getSaveDir(), QStringLiteral("/tmp/x y"));
}

void TestSettings::appDataPathFollowsConfigDir()
{
    QTemporaryDir dir;
    const QString before = ProjectSettings::instance()->getAppDataPath();
    // Before setConfigDir is called, the instance keeps its data in the standard
    // AppLocalDataLocation.
    QCOMPARE(before, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    // After this, the app data path is the given folder itself, and that is where config.ini is
    // written.
    ProjectSettings::setConfigDir(dir.path());
    QCOMPARE(ProjectSettings::instance()->getAppDataPath(), dir.path());
    ProjectSettings::instance()->setVideoFramerate(24);
    // sync writes the file now, without waiting for the instance to be destroyed.
    ProjectSettings::instance()->sync();
    QVERIFY(QFile::exists(dir.path() + "/config.ini"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "SettingsTest.moc"
