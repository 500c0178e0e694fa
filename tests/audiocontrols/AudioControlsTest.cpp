// The microphone and system sound controls and the sound source dialog,
// against the private PulseAudio server of tests/with-test-env.sh (sources
// "mic" (default) and "mic2", sinks "spk" (default) and "spk2").
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../capture/LogCapture.h"
#include "app/ProjectSettings.h"
#include "ui/audio/MicrophoneWidget.h"
#include "ui/audio/SystemSoundWidget.h"
#include "ui/audio/VolumeControlDialog.h"

namespace {
// Waits at most 10 s; a timeout or non-zero exit gives an empty string, which callers take as
// failure (as the load-module check does).
QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Volume in percent of the first channel, -1 when unreadable.
int volumeOf(bool source, const QString &name)
{
    const QString out = pactl({source ? QStringLiteral("get-source-volume") : QStringLiteral("get-sink-volume"), name});
    // Takes the first number followed by a percent sign, so with per-channel output like
    // "front-left: ... 50% ... front-right: ... 50%" only the first channel's 50 is read.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)%")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The level is passed as "37%" for percent 37; only the exit status is checked, not the resulting
// volume.
bool setVolume(bool source, const QString &name, int percent)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {source ? QStringLiteral("set-source-volume") : QStringLiteral("set-sink-volume"),
                                      name, QStringLiteral("%1%").arg(percent)});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// The two directions, with the names of the test server.
struct Side {
    bool capture;
    // idKey and nameKey are the config file keys as spelled there, read back by stored().
    const char *idKey;
    const char *nameKey;
    QString defaultId;
    QString defaultName;
    QString otherId;
    QString otherName;
};
const Side kInput = {true, "inputDevideID", "inputDeviceName", "mic", "Microphone", "mic2", "Microphone_2"};
const Side kOutput = {false, "outputDevideID", "outputDeviceName", "spk", "Speakers", "spk2", "Speakers_2"};
}  // namespace

// Needed so Side can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Side)

class AudioControlsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    LogCapture *log = nullptr;

    QString stored(const char *key)
    {
        // sync() flushes the settings first, so the ini file read here shows what reached disk
        // rather than only in-memory values.
        ProjectSettings::instance()->sync();
        QSettings ini(tmp.path() + "/config/config.ini", QSettings::IniFormat);
        return ini.value(QLatin1String(key)).toString();
    }
    void storeId(const Side &side, const QString &id)
    {
        if (side.capture)
            ProjectSettings::instance()->setInputDeviceID(id);
        else
            ProjectSettings::instance()->setOutputDeviceID(id);
    }
    static QComboBox *chooser(VolumeControlDialog &dialog, const Side &side)
    {
        // Finds the device list by object name; returns null if the dialog has no combo box with
        // that name.
        return dialog.findChild<QComboBox *>(side.capture ? QStringLiteral("microphoneComboBox")
                                                          : QStringLiteral("systemSoundComboBox"));
    }
    // Gives each data-driven test one row per direction, so every check runs for capture and for
    // playback.
    static void addSides()
    {
        QTest::addColumn<Side>("side");
        QTest::newRow("microphone") << kInput;
        QTest::newRow("system sound") << kOutput;
    }

private slots:
    // The sound server is shared with the tests after this one: every device
    // back at full volume.
    void cleanupTestCase()
    {
        // Loopback sinks micsrc and micsrc2 and every monitor source are reset as well as the
        // named test devices.
        for (const char *sink : {"spk", "spk2", "micsrc", "micsrc2"})
            QVERIFY(setVolume(false, QString::fromLatin1(sink), 100));
        for (const char *source : {"mic", "mic2", "spk.monitor", "spk2.monitor", "micsrc.monitor", "micsrc2.monitor"})
            QVERIFY(setVolume(true, QString::fromLatin1(source), 100));
    }

    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run under tests/with-test-env.sh");
        // The config directory is set before the first ProjectSettings::instance() call, so
        // stored() can find config.ini under tmp.
        ProjectSettings::setConfigDir(tmp.path() + "/config");
        log = LogCapture::install();
    }

    void init()
    {
        log->clear();
        ProjectSettings *s = ProjectSettings::instance();
        // Empty IDs mean each test starts with no stored device; noStoredIdStoresDefault depends
        // on this.
        s->setInputDeviceID(QString());
        s->setOutputDeviceID(QString());
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            // An empty pattern matches every captured line, so a failing test prints its whole
            // log.
            for (const QString &line : log->matching(QString()))
                qInfo().noquote() << "log:" << line;
        }
    }

    void noStoredIdStoresDefault_data() { addSides(); }
    void noStoredIdStoresDefault()
    {
        QFETCH(Side, side);
        VolumeControlDialog dialog;
        // Just building the dialog with no stored ID selects the default device and writes both
        // its ID and name to the config file.
        QCOMPARE(chooser(dialog, side)->currentText(), side.defaultName);
        QCOMPARE(stored(side.idKey), side.defaultId);
        QCOMPARE(stored(side.nameKey), side.defaultName);
        const QString word = side.capture ? "Input" : "Output";
        QVERIFY(!log->matching("settings" + word + "DeviceID is empty!").isEmpty());
    }

    // A stored device that is present stays chosen; an unplugged one is
    // replaced by the default.
    void storedIdKeptOrReplaced_data() { addSides(); }
    void storedIdKeptOrReplaced()
    {
        QFETCH(Side, side);
        const QString word = side.capture ? "Input" : "Output";
        storeId(side, side.otherId);
        {
            VolumeControlDialog dialog;
            QCOMPARE(chooser(dialog, side)->currentText(), side.otherName);
            QCOMPARE(stored(side.idKey), side.otherId);
            QVERIFY(log->matching("not found settings" + word + "DeviceID").isEmpty());
        }
        // An ID naming no present device makes the next dialog log "not found" and fall back to
        // the default, storing it.
        storeId(side, QStringLiteral("unplugged_device"));
        VolumeControlDialog dialog;
        QVERIFY(!log->matching("not found settings" + word + "DeviceID").isEmpty());
        QCOMPARE(chooser(dialog, side)->currentText(), side.defaultName);
        QCOMPARE(stored(side.idKey), side.defaultId);
        QCOMPARE(stored(side.nameKey), side.defaultName);
    }

    // A second device with the description of the other one: choosing that
    // description stores the device listed first.
    void sameDescriptionStoresFirst_data() { addSides(); }
    void sameDescriptionStoresFirst()
    {
        QFETCH(Side, side);
        // load-module prints the new module's index, kept for unloading; the remapped source over
        // micsrc2.monitor or the new null sink carries the other device's description.
        const QString module =
            side.capture ? pactl({"load-module", "module-remap-source", "source_name=dup_source",
                                  "master=micsrc2.monitor", "source_properties=device.description=" + side.otherName})
                         : pactl({"load-module", "module-null-sink", "sink_name=dup_sink",
                                  "sink_properties=device.description=" + side.otherName});
        QVERIFY2(!module.isEmpty(), "pactl load-module failed");
        // Unloads the module when the test function returns, including early returns from a failed
        // QCOMPARE, so the duplicate does not stay for later tests.
        struct Unload {
            QString id;
            ~Unload() { pactl({"unload-module", id}); }
        } unload{module};

        VolumeControlDialog dialog;
        QComboBox *box = chooser(dialog, side);
        QList<int> same;
        for (int i = 0; i < box->count(); ++i) {
            if (box->itemText(i) == side.otherName)
                same << i;
        }
        // Exactly two entries: the original other device and the duplicate with the same
        // description.
        QCOMPARE(same.size(), 2);
        // Whichever of the two is picked, the first listed one is meant.
        for (int index : same) {
            // Storing the default before each pick makes every pick a change, so the result is not
            // simply left over from the last pass.
            storeId(side, side.defaultId);
            box->setCurrentIndex(index);
            // setCurrentIndex does not emit textActivated, which Qt emits only on user
            // interaction, so it is emitted here as a user choice would.
            emit box->textActivated(box->itemText(index));
            QCOMPARE(stored(side.idKey), side.otherId);
            QCOMPARE(stored(side.nameKey), side.otherName);
        }
    }

    // The default device follows the slider, the chosen one too; building
    // the control shows the chosen device's level without writing any.
    void sliderSetsDefaultVolume_data() { addSides(); }
    void sliderSetsDefaultVolume()
    {
        QFETCH(Side, side);
        // Different levels, 50 and 80, show which device the control reads when it is built.
        QVERIFY(setVolume(side.capture, side.defaultId, 50));
        QVERIFY(setVolume(side.capture, side.otherId, 80));
        storeId(side, side.otherId);
        std::unique_ptr<QWidget> widget;
        if (side.capture)
            widget.reset(new MicrophoneWidget);
        else
            widget.reset(new SystemSoundWidget);
        auto *slider = widget->findChild<QSlider *>(QStringLiteral("volumeSlider"));
        QVERIFY(slider);
        // The slider shows the chosen device's 80 while the default keeps its 50, so building the
        // control wrote no volume.
        QCOMPARE(slider->value(), 80);
        QCOMPARE(volumeOf(side.capture, side.defaultId), 50);

        // Moving the slider sets both the default and the chosen device to 37; the tooltip shows
        // the bare number.
        slider->setValue(37);
        QCOMPARE(volumeOf(side.capture, side.defaultId), 37);
        QCOMPARE(volumeOf(side.capture, side.otherId), 37);
        QCOMPARE(slider->toolTip(), QStringLiteral("37"));

        // Chosen device is the default: one endpoint, set once.
        storeId(side, side.defaultId);
        slider->setValue(64);
        // With the chosen device being the default, only that one changes to 64; the other keeps
        // 37.
        QCOMPARE(volumeOf(side.capture, side.defaultId), 64);
        QCOMPARE(volumeOf(side.capture, side.otherId), 37);
    }

    void switchingOnlyChangesSettingAndLook_data() { addSides(); }
    void switchingOnlyChangesSettingAndLook()
    {
        QFETCH(Side, side);
        QVERIFY(setVolume(side.capture, side.defaultId, 42));
        std::unique_ptr<QWidget> widget;
        auto status = [&] {
            return side.capture ? ProjectSettings::instance()->getMicrophoneStatus()
                                : ProjectSettings::instance()->getSpeakerStatus();
        };
        // Slots are called by name through invokeMethod, which returns false if no such slot or
        // invokable method exists.
        const char *off = side.capture ? "onMicrophoneSoundOffTriggered" : "onSystemSoundOffTriggered";
        const char *on = side.capture ? "onMicrophoneSoundUpTriggered" : "onSystemSoundUpTriggered";
        const QString onText = side.capture ? QStringLiteral("麦克风") : QStringLiteral("系统声音");
        const QString offText = side.capture ? QStringLiteral("不录麦克风") : QStringLiteral("不录系统声音");
        if (side.capture)
            widget.reset(new MicrophoneWidget);
        else
            widget.reset(new SystemSoundWidget);
        auto *button = widget->findChild<QPushButton *>(QStringLiteral("sourceBtn"));
        auto *slider = widget->findChild<QSlider *>(QStringLiteral("volumeSlider"));
        auto *icon = widget->findChild<QLabel *>(QStringLiteral("icon"));
        QVERIFY(button && slider && icon);
        QCOMPARE(button->text(), onText);
        QCOMPARE(slider->value(), 42);
        // The icon is kept as an image so the switched-off look can be compared with it and the
        // switched-on look restored exactly.
        const QImage onLook = icon->pixmap(Qt::ReturnByValue).toImage();

        // Switching off changes only the stored status, the button text and the icon; slider and
        // device volume stay at 42.
        QVERIFY(QMetaObject::invokeMethod(widget.get(), off));
        QCOMPARE(status(), false);
        QCOMPARE(button->text(), offText);
        QVERIFY(icon->pixmap(Qt::ReturnByValue).toImage() != onLook);
        QCOMPARE(slider->value(), 42);
        QCOMPARE(volumeOf(side.capture, side.defaultId), 42);

        // Switching back on restores the first text and an identical icon image, again without
        // touching the volume.
        QVERIFY(QMetaObject::invokeMethod(widget.get(), on));
        QCOMPARE(status(), true);
        QCOMPARE(button->text(), onText);
        QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage(), onLook);
        QCOMPARE(slider->value(), 42);
        QCOMPARE(volumeOf(side.capture, side.defaultId), 42);
    }
};

QTEST_MAIN(AudioControlsTest)
#include "AudioControlsTest.moc"
