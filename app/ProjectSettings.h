// Persistent user settings in an INI file, one typed getter and setter per key.
// Every accessor takes the store's lock, so the recordings scanner may read
// saveDir on its thread while the settings dialog writes on the GUI thread.
#pragma once

#include "app/SettingsRules.h"

#include <QHash>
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
// Both URL macros must expand to string literals, because the key table passes them to
// QStringLiteral.
#define VANTOREC_HOME_PAGE_URL ""
#endif

// X(type, AccessorName, "key", default, rule): the rule (app/SettingsRules.h)
// says which stored values are good; anything else reads as the default.
#define VANTOREC_SETTINGS_KEYS(X)                                                                            \
    X(int, AudioBitrate, "audioBitrate", 128000, oneOf({ 96000, 128000, 196000, 256000, 320000 }))           \
    X(int, AudioBitrateIndex, "audioBitrateIndex", 1, indexOf("audioBitrate"))                               \
    X(QString, AudioFormat, "audioFormat", QStringLiteral("mp3"), oneOf({ "mp3", "m4a" }))                   \
    X(int, AudioFormatIndex, "audioFormatIndex", 0, indexOf("audioFormat"))                                  \
    X(int, AudioSampleRate, "audioSampleRate", 44100, oneOf({ 8000, 11025, 22050, 32000, 44100, 48000 }))    \
    X(int, AudioSampleRateIndex, "audioSampleRateIndex", 4, indexOf("audioSampleRate"))                      \
    X(QString, CameraDeviceName, "cameraDeviceName", QString(), text())                                      \
    X(int, CameraFramerate, "cameraFramerate", 10, range(1, 240))                                            \
    X(QString, CameraResolution, "cameraResolution", QStringLiteral("600*480"), size(1, 16384))              \
    X(QString, InputDeviceID, "inputDevideID", QString(), text())                                            \
    X(bool, IsDrawCursor, "isDrawCursor", true, flag())                                                      \
    X(bool, IsMouseEffect, "isMouseEffect", false, flag())                                                   \
    X(bool, IsMouseHighlight, "isMouseHighlight", false, flag())                                             \
    X(bool, MicrophoneStatus, "microphoneStatus", true, flag())                                              \
    X(int, MinFreeSpaceMiB, "minFreeSpaceMiB", 50, range(0, 1048576))                                        \
    X(int, MinFreeSpaceToStartMiB, "minFreeSpaceToStartMiB", 200, range(0, 1048576))                         \
    X(QString, MouseFollowResolution, "mouseFollowResolution", QStringLiteral("600*480"), followSizes())     \
    X(int, MouseFollowResolutionIndex, "mouseFollowResolutionIndex", 6, indexOf("mouseFollowResolution"))    \
    X(QString, MouseHotspotColor, "mouseHotspotColor", QStringLiteral("#FFFF00"), colour())                  \
    X(int, MouseHotspotSize, "mouseHotspotSize", 56, range(0, 99))                                           \
    X(QString, MouseLeftButtonColor, "mouseLeftButtonColor", QStringLiteral("#FF0000"), colour())            \
    X(QString, MouseRightButtonColor, "mouseRightButtonColor", QStringLiteral("#00FF00"), colour())          \
    X(QString, NewVersion, "newVersion", QString(), text())                                                  \
    X(QString, OutputDeviceID, "outputDevideID", QString(), text())                                          \
    X(QString, OutputDeviceName, "outputDeviceName", QString(), text())                                      \
    X(QString, RecordScreen, "recordScreen", QString(), text())                                              \
    X(int, ReplaySeconds, "replaySeconds", 120, oneOf({ 30, 60, 120, 300, 600 }))                             \
    X(QString, SaveDir, "saveDir", QString(), text())                                                        \
    X(QString, SaveReplayControl, "saveReplayControl", QStringLiteral("Ctrl"), modifiers())                  \
    X(int, SaveReplayControlIndex, "saveReplayControlIndex", 0, indexOf("saveReplayControl"))                \
    X(QString, SaveReplayKey, "saveReplayKey", QStringLiteral("F10"), functionKeys())                        \
    X(int, SaveReplayKeyIndex, "saveReplayKeyIndex", 9, indexOf("saveReplayKey"))                            \
    X(bool, SeparateTracks, "separateTracks", false, flag())                                                 \
    X(bool, SpeakerStatus, "speakerStatus", true, flag())                                                    \
    X(QString, StartAndPauseControl, "startAndPauseControl", QStringLiteral("Ctrl"), modifiers())            \
    X(int, StartAndPauseControlIndex, "startAndPauseControlIndex", 0, indexOf("startAndPauseControl"))       \
    X(QString, StartAndPauseKey, "startAndPauseKey", QStringLiteral("F8"), functionKeys())                   \
    X(int, StartAndPauseKeyIndex, "startAndPauseKeyIndex", 7, indexOf("startAndPauseKey"))                   \
    X(QString, StopControl, "stopControl", QStringLiteral("Ctrl"), modifiers())                              \
    X(int, StopControlIndex, "stopControlIndex", 0, indexOf("stopControl"))                                  \
    X(QString, StopKey, "stopKey", QStringLiteral("F12"), functionKeys())                                    \
    X(int, StopKeyIndex, "stopKeyIndex", 11, indexOf("stopKey"))                                             \
    X(QString, TextFontColor, "textFontColor", QStringLiteral("#FF0000"), colour())                          \
    X(QString, TextFontSize, "textFontSize", QStringLiteral("32"), fontSizes())                              \
    X(int, TextFontSizeIndex, "textFontSizeIndex", 10, indexOf("textFontSize"))                              \
    X(bool, UpgradeTip, "upgradeTip", true, flag())                                                          \
    X(QString, VideoFormat, "videoFormat", QStringLiteral("mp4"), oneOf({ "mp4", "flv" }))                   \
    X(int, VideoFormatIndex, "videoFormatIndex", 0, indexOf("videoFormat"))                                  \
    X(int, VideoFramerate, "videoFramerate", 10, oneOf({ 6, 10, 15, 20, 24, 30, 60 }))                       \
    X(int, VideoFramerateIndex, "videoFramerateIndex", 1, indexOf("videoFramerate"))                         \
    X(int, VideoQuality, "videoQuality", 2, range(0, 2))                                                     \
    X(int, WatermarkType, "watermarkType", 0, range(0, 2))                                                   \
    X(QString, WatermarkText, "watermarkText", QStringLiteral("Orvanta"), nonEmpty())                        \
    X(int, WatermarkTextPosType, "watermarkTextPosType", 0, range(0, 3))                                     \
    X(QString, WatermarkImage, "watermarkImage", QString(), text())                                          \
    X(int, WatermarkImagePosType, "watermarkImagePosType", 0, range(0, 3))                                   \
    X(int, LeftTopTextX, "leftTopTextX", 50, range(0, 100000))                                               \
    X(int, LeftTopTextY, "leftTopTextY", 50, range(0, 100000))                                               \
    X(int, RightTopTextX, "rightTopTextX", 50, range(0, 100000))                                             \
    X(int, RightTopTextY, "rightTopTextY", 50, range(0, 100000))                                             \
    X(int, LeftBottomTextX, "leftBottomTextX", 50, range(0, 100000))                                         \
    X(int, LeftBottomTextY, "leftBottomTextY", 50, range(0, 100000))                                         \
    X(int, RightBottomTextX, "rightBottomTextX", 50, range(0, 100000))                                       \
    X(int, RightBottomTextY, "rightBottomTextY", 50, range(0, 100000))                                       \
    X(int, LeftTopImageX, "leftTopImageX", 50, range(0, 100000))                                             \
    X(int, LeftTopImageY, "leftTopImageY", 50, range(0, 100000))                                             \
    X(int, RightTopImageX, "rightTopImageX", 50, range(0, 100000))                                           \
    X(int, RightTopImageY, "rightTopImageY", 50, range(0, 100000))                                           \
    X(int, LeftBottomImageX, "leftBottomImageX", 50, range(0, 100000))                                       \
    X(int, LeftBottomImageY, "leftBottomImageY", 50, range(0, 100000))                                       \
    X(int, RightBottomImageX, "rightBottomImageX", 50, range(0, 100000))                                     \
    X(int, RightBottomImageY, "rightBottomImageY", 50, range(0, 100000))                                     \
    X(QString, UpgradeUrl, "upgradeUrl", QStringLiteral(VANTOREC_UPGRADE_URL), text())                       \
    X(QString, HomePageUrl, "homePageUrl", QStringLiteral(VANTOREC_HOME_PAGE_URL), text())                   \
    X(QString, ScreenCastRestoreToken, "screenCastRestoreToken", QString(), text())

// Keys that are only ever written: X(type, AccessorName, "key")
#define VANTOREC_SETTINGS_WRITE_ONLY_KEYS(X)                                                                 \
    X(bool, CameraStatus, "cameraStatus")                                                                    \
    X(QString, InputDeviceName, "inputDeviceName")                                                           \
    X(int, LastStartAndPauseControlIndex, "lastStartAndPauseControlIndex")                                   \
    X(int, LastStartAndPauseKeyIndex, "lastStartAndPauseKeyIndex")

namespace settings_detail {
// This gives the setter parameter type: ints and bools go by value, as in setAudioBitrate(int),
// and QString goes by const reference, as in setSaveDir(const QString &).
template <typename T> struct Arg
{
    using type = T;
};
// Only QString is specialised; every other key type is passed by value.
template <> struct Arg<QString>
{
    using type = const QString &;
};
} // namespace settings_detail

// Holds one store per configuration folder, and instance() hands out the process-wide one. Its
// getters return checked values, falling back to each key's default, and its setters write through
// to QSettings. Values replaced during construction stay in healed and are served from there until
// a write or sync puts them in the file.
class ProjectSettings : public QObject
{
public:
    // Opens dir + "/config.ini" in INI format. With a non-empty dir it also runs heal(), whose
    // results stay in memory until the next write() or sync().
    explicit ProjectSettings(const QString &dir);

    // The instance is created on the first call from the folder last passed to setConfigDir(),
    // under a process-wide mutex. The class keeps ownership of the returned store.
    static ProjectSettings *instance();
    // Points the store at dir + "/config.ini", replacing the current instance.
    static void setConfigDir(const QString &dir);

    // Returns the configured folder, or Qt's AppLocalDataLocation when the store has none.
    QString getAppDataPath() const;

    // Every readable key with its type, default and rule, in table order.
    static const QVector<SettingEntry> &keyTable();

// For each key X(T, Name, ...) this declares T getName() const and setName(value). The getter
// never returns a value that failed the key's rule; it gives the default or a settled value
// instead.
#define VANTOREC_DECLARE_RW(T, Name, key, def, rule)                                                         \
    T get##Name() const;                                                                                     \
    void set##Name(settings_detail::Arg<T>::type value);
// Write-only keys get a setter only and no table entry, so nothing checks or heals what they
// store.
#define VANTOREC_DECLARE_W(T, Name, key) void set##Name(settings_detail::Arg<T>::type value);
    // VANTOREC_SETTINGS_KEYS must list each key once. The key table and KeyIndex are built from
    // the same list, and with a duplicate key string indexOfKey would find only the first one.
    VANTOREC_SETTINGS_KEYS(VANTOREC_DECLARE_RW)
    VANTOREC_SETTINGS_WRITE_ONLY_KEYS(VANTOREC_DECLARE_W)
#undef VANTOREC_DECLARE_RW
#undef VANTOREC_DECLARE_W

    // Writes pending changes to the file now.
    void sync();

private:
    // index is a KeyIndex position. Under the lock, read returns the pending healed value, else
    // the checked stored value, else the default. For example, with a bad audioFormat and
    // audioFormatIndex = 1, a read before any save returns the healed choiceAt(1) while the file
    // still holds the bad text.
    QVariant read(int index) const;
    // Under the lock, write drops any healed entry for key and flushes the other healed entries.
    // It then stores value as given, without checking it.
    void write(const char *key, const QVariant &value);
    // Checks every stored key once, and settles index keys with their values.
    void heal();
    // The checked value of the key at index, or an invalid QVariant when the
    // stored value is bad (logged once per key and value).
    QVariant checked(int index) const;
    // Writes the healed values into the file's keys; caller holds the lock.
    void flushHealed();

    // The lock is mutable so const getters can take it; it guards settings, healed and reported.
    // It is not recursive, so the private helpers assume it is held and must not call the public
    // accessors.
    mutable std::mutex lock;
    // QSettings keeps changes in memory; sync() or QSettings itself writes them to the file.
    QSettings settings;
    // dir is empty for a store built before setConfigDir(), and such a store skips heal().
    QString dir;
    // Values that replace bad or disagreeing stored ones; written back with
    // the next save.
    QHash<QString, QVariant> healed;
    // Holds the last bad text logged for each key, so a value that stays bad is logged only once.
    // It is mutable because the const checked() updates it.
    mutable QHash<QString, QString> reported;
};
