// Persistent user settings in an INI file, one typed getter and setter per key.
// Every accessor takes the store's lock, so the recordings scanner may read
// saveDir on its thread while the settings dialog writes on the GUI thread.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

#include <mutex>

// Build-time addresses of the update manifest and the home page; the settings
// keys upgradeUrl and homePageUrl override them.
#ifndef VANTOREC_UPGRADE_URL
#define VANTOREC_UPGRADE_URL ""
#endif
#ifndef VANTOREC_HOME_PAGE_URL
#define VANTOREC_HOME_PAGE_URL ""
#endif

// X(type, AccessorName, "key", default)
#define VANTOREC_SETTINGS_KEYS(X)                                                     \
    X(int, AudioBitrate, "audioBitrate", 128000)                                      \
    X(int, AudioBitrateIndex, "audioBitrateIndex", 1)                                 \
    X(QString, AudioFormat, "audioFormat", QStringLiteral("mp3"))                     \
    X(int, AudioFormatIndex, "audioFormatIndex", 0)                                   \
    X(int, AudioSampleRate, "audioSampleRate", 44100)                                 \
    X(int, AudioSampleRateIndex, "audioSampleRateIndex", 4)                           \
    X(QString, CameraDeviceName, "cameraDeviceName", QString())                       \
    X(int, CameraFramerate, "cameraFramerate", 10)                                    \
    X(QString, CameraResolution, "cameraResolution", QStringLiteral("600*480"))       \
    X(QString, InputDeviceID, "inputDevideID", QString())                             \
    X(bool, IsDrawCursor, "isDrawCursor", true)                                       \
    X(bool, IsMouseEffect, "isMouseEffect", false)                                    \
    X(bool, IsMouseHighlight, "isMouseHighlight", false)                              \
    X(bool, MicrophoneStatus, "microphoneStatus", true)                               \
    X(int, MinFreeSpaceMiB, "minFreeSpaceMiB", 50)                                    \
    X(int, MinFreeSpaceToStartMiB, "minFreeSpaceToStartMiB", 200)                     \
    X(QString, MouseFollowResolution, "mouseFollowResolution", QStringLiteral("600*480")) \
    X(int, MouseFollowResolutionIndex, "mouseFollowResolutionIndex", 6)               \
    X(QString, MouseHotspotColor, "mouseHotspotColor", QStringLiteral("#FFFF00"))     \
    X(int, MouseHotspotSize, "mouseHotspotSize", 56)                                  \
    X(QString, MouseLeftButtonColor, "mouseLeftButtonColor", QStringLiteral("#FF0000")) \
    X(QString, MouseRightButtonColor, "mouseRightButtonColor", QStringLiteral("#00FF00")) \
    X(QString, NewVersion, "newVersion", QString())                                   \
    X(QString, OutputDeviceID, "outputDevideID", QString())                           \
    X(QString, OutputDeviceName, "outputDeviceName", QString())                       \
    X(QString, RecordScreen, "recordScreen", QString())                               \
    X(QString, SaveDir, "saveDir", QString())                                         \
    X(bool, SpeakerStatus, "speakerStatus", true)                                     \
    X(QString, StartAndPauseControl, "startAndPauseControl", QStringLiteral("Ctrl"))  \
    X(int, StartAndPauseControlIndex, "startAndPauseControlIndex", 0)                 \
    X(QString, StartAndPauseKey, "startAndPauseKey", QStringLiteral("F8"))            \
    X(int, StartAndPauseKeyIndex, "startAndPauseKeyIndex", 7)                         \
    X(QString, StopControl, "stopControl", QStringLiteral("Ctrl"))                    \
    X(int, StopControlIndex, "stopControlIndex", 0)                                   \
    X(QString, StopKey, "stopKey", QStringLiteral("F12"))                             \
    X(int, StopKeyIndex, "stopKeyIndex", 11)                                          \
    X(QString, TextFontColor, "textFontColor", QStringLiteral("#FF0000"))             \
    X(QString, TextFontSize, "textFontSize", QStringLiteral("32"))                    \
    X(int, TextFontSizeIndex, "textFontSizeIndex", 10)                                \
    X(bool, UpgradeTip, "upgradeTip", true)                                           \
    X(QString, VideoFormat, "videoFormat", QStringLiteral("mp4"))                     \
    X(int, VideoFormatIndex, "videoFormatIndex", 0)                                   \
    X(int, VideoFramerate, "videoFramerate", 10)                                      \
    X(int, VideoFramerateIndex, "videoFramerateIndex", 1)                             \
    X(int, VideoQuality, "videoQuality", 2)                                           \
    X(int, WatermarkType, "watermarkType", 0)                                         \
    X(QString, WatermarkText, "watermarkText", QStringLiteral("Orvanta"))             \
    X(int, WatermarkTextPosType, "watermarkTextPosType", 0)                           \
    X(QString, WatermarkImage, "watermarkImage", QString())                           \
    X(int, WatermarkImagePosType, "watermarkImagePosType", 0)                         \
    X(int, LeftTopTextX, "leftTopTextX", 50)                                          \
    X(int, LeftTopTextY, "leftTopTextY", 50)                                          \
    X(int, RightTopTextX, "rightTopTextX", 50)                                        \
    X(int, RightTopTextY, "rightTopTextY", 50)                                        \
    X(int, LeftBottomTextX, "leftBottomTextX", 50)                                    \
    X(int, LeftBottomTextY, "leftBottomTextY", 50)                                    \
    X(int, RightBottomTextX, "rightBottomTextX", 50)                                  \
    X(int, RightBottomTextY, "rightBottomTextY", 50)                                  \
    X(int, LeftTopImageX, "leftTopImageX", 50)                                        \
    X(int, LeftTopImageY, "leftTopImageY", 50)                                        \
    X(int, RightTopImageX, "rightTopImageX", 50)                                      \
    X(int, RightTopImageY, "rightTopImageY", 50)                                      \
    X(int, LeftBottomImageX, "leftBottomImageX", 50)                                  \
    X(int, LeftBottomImageY, "leftBottomImageY", 50)                                  \
    X(int, RightBottomImageX, "rightBottomImageX", 50)                                \
    X(int, RightBottomImageY, "rightBottomImageY", 50)                                \
    X(QString, UpgradeUrl, "upgradeUrl", QStringLiteral(VANTOREC_UPGRADE_URL))        \
    X(QString, HomePageUrl, "homePageUrl", QStringLiteral(VANTOREC_HOME_PAGE_URL))   \
    X(QString, ScreenCastRestoreToken, "screenCastRestoreToken", QString())

// Keys that are only ever written: X(type, AccessorName, "key")
#define VANTOREC_SETTINGS_WRITE_ONLY_KEYS(X)                                   \
    X(bool, CameraStatus, "cameraStatus")                                      \
    X(QString, InputDeviceName, "inputDeviceName")                             \
    X(int, LastStartAndPauseControlIndex, "lastStartAndPauseControlIndex")     \
    X(int, LastStartAndPauseKeyIndex, "lastStartAndPauseKeyIndex")

namespace settings_detail {
template <typename T> struct Arg { using type = T; };
template <> struct Arg<QString> { using type = const QString &; };
}

class ProjectSettings : public QObject
{
public:
    explicit ProjectSettings(const QString &dir);

    static ProjectSettings *instance();
    // Points the store at dir + "/config.ini", replacing the current instance.
    static void setConfigDir(const QString &dir);

    QString getAppDataPath() const;

#define VANTOREC_DECLARE_RW(T, Name, key, def)                              \
    T get##Name() const;                                                    \
    void set##Name(settings_detail::Arg<T>::type value);
#define VANTOREC_DECLARE_W(T, Name, key) void set##Name(settings_detail::Arg<T>::type value);
    VANTOREC_SETTINGS_KEYS(VANTOREC_DECLARE_RW)
    VANTOREC_SETTINGS_WRITE_ONLY_KEYS(VANTOREC_DECLARE_W)
#undef VANTOREC_DECLARE_RW
#undef VANTOREC_DECLARE_W

    // Writes pending changes to the file now.
    void sync();

private:
    QVariant read(const char *key, const QVariant &def) const;
    void write(const char *key, const QVariant &value);

    mutable std::mutex lock;
    QSettings settings;
    QString dir;
};
