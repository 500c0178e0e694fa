// Sound at the start of a recording and during it, through the real program
// (main window, record panel, tray notices) on a sound server of its own,
// so that it can take devices away and finally stop the server:
// - a stored output that is gone: the default sink is recorded and one tray
//   message says so;
// - the default sink switched while recording the default output: the new
//   sink's tone follows within a second;
// - a stored microphone unloaded and loaded again while recording: the tray
//   says "麦克风已断开" and "麦克风已恢复", the file has the gap as silence;
// - a microphone giving only digital silence: one warning after 10 s;
// - no sound server: a sound-only start is refused with "没有可用的音频设备!",
//   a video start asks per source; cancelled, nothing is written or listed.
#include "AudioTestUtil.h"
#include "support/TimedParts.h"
#include "support/PulseServer.h"
#include "UiTestUtil.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "engine/output/FileFinisher.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/audio/AudioTrayNotices.h"
#include "ui/base/ConfirmBox.h"
#include "ui/base/ExMessageBox.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

using namespace audiotest;

class AudioStartTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir root;
    QString saveDir;
    testsupport::PulseServer pulse;
    QProcess &server = pulse.process();
    QList<QProcess *> keepAwake;
    MainWindow *window = nullptr;
    QString tone1000, tone660, bursts440;

    bool startServer()
    {
        if (!pulse.start(root.path()))
            return false;
        keepAwake << testsupport::keepAwake({ "spk", "spk2", "micsrc" }, this);
        return testsupport::waitAwake({ "spk", "spk2", "micsrc" });
    }

    RecordWidget *openMode(const char *button)
    {
        RecordWidget *panel = window->recordPanel();
        if (!panel->isHidden())
            QTest::mouseClick(panel->backButton(), Qt::LeftButton);
        auto *mode = window->findChild<QToolButton *>(button);
        if (!mode)
            return nullptr;
        QTest::mouseClick(mode, Qt::LeftButton);
        return panel;
    }

    QPushButton *panelButton(const char *name)
    {
        return window->recordPanel()->findChild<QPushButton *>(name);
    }

    // Starts in the current mode (boxes answered by whoever set them up),
    // records seconds once recording runs, calling at(t) each second, stops.
    bool recordFor(int seconds, const std::function<void(int)> &at = {})
    {
        RecordWidget *panel = window->recordPanel();
        QTest::mouseClick(panelButton("startBtn"), Qt::LeftButton);
        if (!QTest::qWaitFor([panel] { return panel->recordState() == 2; }, 15000))
            return false;
        QElapsedTimer clock;
        clock.start();
        for (int t = 0; t < seconds; ++t) {
            if (at)
                at(t);
            const int left = (t + 1) * 1000 - int(clock.elapsed());
            if (left > 0)
                sleepMs(left);
        }
        QTest::mouseClick(panelButton("stopBtn"), Qt::LeftButton);
        // The file is finished in the background after the stop.
        return QTest::qWaitFor(
            [panel] { return panel->recordState() == 0 && !FileFinisher::instance()->isBusy(); }, 30000);
    }

    // Where the desktop has a tray, the message is up in a balloon at the
    // tray icon (Qt's own, without a notification service).
    bool balloonShownWhereTrayIs() const
    {
        if (!window->findChild<QSystemTrayIcon *>())
            return true;
        return QTest::qWaitFor(
            [] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->isVisible() && qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0)
                        return true;
                }
                return false;
            },
            3000);
    }

    QStringList savedFiles() const { return QDir(saveDir).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    static QString boxText(QWidget *box)
    {
        QStringList texts;
        for (QLabel *label : box->findChildren<QLabel *>())
            texts << label->text();
        return texts.join('|');
    }

    QString newestFile() const
    {
        const QStringList files = QDir(saveDir).entryList(QDir::Files, QDir::Time);
        return files.isEmpty() ? QString() : saveDir + "/" + files.first();
    }

private slots:
    void initTestCase()
    {
        VANTOREC_REQUIRE_ENV("DISPLAY");
        VANTOREC_REQUIRE_TOOLS("pulseaudio", "pactl", "pacat", "paplay", "sox", "ffmpeg", "ffprobe");
        QVERIFY(root.isValid());
        QVERIFY(startServer());
        ProjectSettings::setConfigDir(root.filePath("config"));
        saveDir = root.filePath("videos");
        QVERIFY(QDir().mkpath(saveDir));
        ProjectSettings *s = ProjectSettings::instance();
        s->setSaveDir(saveDir);
        s->setUpgradeUrl("http://127.0.0.1:9/none.json");
        s->setAudioFormat("m4a");
        s->setWatermarkType(0);
        DpiUtil::instance()->setDpi(96);
        tone1000 = root.filePath("t1000.wav");
        tone660 = root.filePath("t660.wav");
        bursts440 = root.filePath("b440.wav");
        QVERIFY(synth(tone1000, { "synth", "30", "sine", "1000", "vol", "0.5" }));
        QVERIFY(synth(tone660, { "synth", "30", "sine", "660", "vol", "0.5" }));
        QVERIFY(synth(
            bursts440, { "synth", "0.3", "sine", "440", "vol", "0.5", "pad", "0", "0.2", "repeat", "40" }));
        window = MainWindow::instance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(window->isScanFinished(), 20000);
    }

    void cleanupTestCase()
    {
        for (QProcess *p : keepAwake)
            p->kill();
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    void storedSinkGone()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(true);
        s->setOutputDeviceID("unplugged");
        s->setOutputDeviceName("Unplugged");
        QVERIFY(openMode("soundBtn"));
        const int before = AudioTrayNotices::instance()->shown().size();
        Player player;
        player.play(tone1000, "spk");
        QVERIFY(recordFor(3));
        player.stop();
        const QStringList shown = AudioTrayNotices::instance()->shown().mid(before);
        qInfo().noquote() << "tray:" << shown.join(" / ");
        QCOMPARE(shown, QStringList { QStringLiteral("所选系统声音设备不可用，已改用默认设备") });
        QVERIFY(balloonShownWhereTrayIs());
        const std::vector<float> samples = decodeMono(newestFile(), 16000);
        const double level = peakToneDb(samples, 16000, 1000);
        qInfo("default sink's tone: %.1f dB", level);
        QVERIFY2(level > -12, qPrintable(QString::number(level)));
    }

    // Headphones plugged in: the default output changes while the default is
    // what is recorded. The panel's clock starts a little after the file, so
    // the switch lies at 3 s or later in the file and an onset by 4 s is
    // within a second of it.
    void defaultSinkSwitched()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(true);
        s->setOutputDeviceID(QString());
        s->setOutputDeviceName(QString());
        QVERIFY(openMode("soundBtn"));
        Player speakers, headphones;
        speakers.play(tone1000, "spk");
        headphones.play(tone660, "spk2");
        const int waited = speakers.waitPlaying();
        QVERIFY(waited >= 0 && headphones.waitPlaying() >= 0);
        qInfo("players running after %d ms", waited);
        const bool recorded = recordFor(6, [](int t) {
            if (t == 3)
                QCOMPARE(run("pactl", { "set-default-sink", "spk2" }).exitCode, 0);
        });
        run("pactl", { "set-default-sink", "spk" });
        speakers.stop();
        headphones.stop();
        QVERIFY(recorded);
        const std::vector<float> samples = decodeMono(newestFile(), 16000);
        double lowest1000 = 0;
        const double before1000 = meanToneDb(samples, 16000, 1000, 16000 / 2, 16000 * 2, &lowest1000);
        const double before660 = meanToneDb(samples, 16000, 660, 16000 / 2, 16000 * 2);
        const double onset = onsetSeconds(samples, 16000, 660, 2.5);
        const double after660 = meanToneDb(samples, 16000, 660, size_t(16000 * 4.2), 16000);
        // (The server moves the speakers' player to the new default as well,
        // so 1000 Hz goes on: only the headphones' tone tells the sinks apart.)
        qInfo("before the switch: 1000 Hz %.1f dB (quietest 100 ms %.1f dB), 660 Hz %.1f dB; 660 Hz from %.2f s, "
              "then %.1f dB",
            before1000, lowest1000, before660, onset, after660);
        // The default's tone all along: no 100 ms without it.
        QVERIFY(before1000 > -12 && lowest1000 > -20);
        QVERIFY(before660 < -40);
        QVERIFY2(onset >= 3.0 && onset <= 4.0, qPrintable(QString::number(onset)));
        QVERIFY(after660 > -12);
    }

    void microphoneLostAndBack()
    {
        auto load = [] {
            return run("pactl",
                { "load-module", "module-remap-source", "source_name=micx", "master=micsrc.monitor",
                    "source_properties=device.description=Mic_X" });
        };
        Run loaded = load();
        QCOMPARE(loaded.exitCode, 0);
        QString module = QString::fromUtf8(loaded.out).trimmed();
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(false);
        s->setInputDeviceID("micx");
        QVERIFY(openMode("soundBtn"));
        const int before = AudioTrayNotices::instance()->shown().size();
        Player player;
        player.play(bursts440, "micsrc");
        QVERIFY(recordFor(6, [&](int t) {
            if (t == 2)
                QCOMPARE(run("pactl", { "unload-module", module }).exitCode, 0);
            if (t == 4) {
                Run again = load();
                QCOMPARE(again.exitCode, 0);
                module = QString::fromUtf8(again.out).trimmed();
            }
        }));
        player.stop();
        run("pactl", { "unload-module", module });
        s->setInputDeviceID(QString());
        const QStringList shown = AudioTrayNotices::instance()->shown().mid(before);
        qInfo().noquote() << "tray:" << shown.join(" / ");
        QCOMPARE(shown, (QStringList { QStringLiteral("麦克风已断开"), QStringLiteral("麦克风已恢复") }));
        QVERIFY(balloonShownWhereTrayIs());
        const std::vector<float> samples = decodeMono(newestFile(), 16000);
        auto peakBetween = [&samples](double from, double to) {
            const auto a = samples.begin() + long(from * 16000), b = samples.begin() + long(to * 16000);
            return peakToneDb(std::vector<float>(a, std::min(b, samples.end())), 16000, 440);
        };
        const double beforeLoss = peakBetween(0.5, 2.0);
        // The panel's clock starts a little after the recording's (the poll
        // sees the state late), so the gap is looked for, not placed: the
        // quietest second from 1.5 s to 5 s. (audio_follow checks the place.)
        double gap = 0;
        for (double at = 1.5; at + 1.0 <= 5.0; at += 0.1)
            gap = std::min(gap, rmsDb(samples, size_t(16000 * at), 16000));
        const double after = peakBetween(4.8, 5.8);
        qInfo("bursts before the loss %.1f dB, gap %.1f dB, bursts after %.1f dB", beforeLoss, gap, after);
        QVERIFY(beforeLoss > -30);
        QVERIFY(gap < -60);
        QVERIFY(after > -30);
    }

    // Nothing but zeros from the microphone for more than 10 s: one warning.
    void silentMicrophoneWarned()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(false);
        s->setInputDeviceID("mic");
        QVERIFY(openMode("soundBtn"));
        const int before = AudioTrayNotices::instance()->shown().size();
        QVERIFY(recordFor(12));
        const QStringList shown = AudioTrayNotices::instance()->shown().mid(before);
        qInfo().noquote() << "tray:" << shown.join(" / ");
        QCOMPARE(shown, QStringList { QStringLiteral("麦克风没有声音，请检查麦克风是否静音") });
        QVERIFY(balloonShownWhereTrayIs());
    }

    // Runs last: the sound server goes away for good.
    void serverStopped()
    {
        ProjectSettings *s = ProjectSettings::instance();
        s->setMicrophoneStatus(true);
        s->setSpeakerStatus(true);
        for (QProcess *p : keepAwake)
            p->kill();
        server.kill();
        QVERIFY(server.waitForFinished(5000));
        const QStringList filesBefore = savedFiles();
        const int rowsBefore = window->fileTable()->rowCount();

        // Sound only: refused.
        QVERIFY(openMode("soundBtn"));
        QString refusal;
        uitest::answerNextModal([&](QWidget *box) {
            refusal = boxText(box);
            box->close();
        });
        QTest::mouseClick(panelButton("startBtn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!refusal.isEmpty(), 10000);
        qInfo().noquote() << "sound only:" << refusal;
        QVERIFY2(refusal.contains(QStringLiteral("没有可用的音频设备!")), qPrintable(refusal));

        // Full screen: asked about the microphone; cancelled.
        QVERIFY(openMode("fullscreenBtn"));
        QString question;
        uitest::answerNextModal([&](QWidget *box) {
            question = boxText(box);
            auto *confirm = qobject_cast<ConfirmBox *>(box);
            if (confirm)
                confirm->onCancelBtnClick();
            else
                box->close();
        });
        QTest::mouseClick(panelButton("startBtn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 10000);
        qInfo().noquote() << "full screen:" << question;
        QVERIFY2(question.contains(QStringLiteral("无法打开麦克风，是否继续录制？")), qPrintable(question));

        QTest::qWait(1000);
        QCOMPARE(window->recordPanel()->recordState(), 0);
        QCOMPARE(savedFiles(), filesBefore);
        QCOMPARE(window->fileTable()->rowCount(), rowsBefore);
        QVERIFY(window->isVisible());
    }
};

VANTOREC_TEST_MAIN_TIMED(AudioStartTest, "defaultSinkSwitched")
#include "AudioStartTest.moc"
