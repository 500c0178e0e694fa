// The level meters of the record panel's sound controls and of the toolbar
// pair read what is played: tones of known peak level into the microphone
// ("micsrc" feeds "mic") and into the default sink, on the private PulseAudio
// server of tests/with-test-env.sh.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "app/ProjectSettings.h"
#include "support/Tones.h"
#include "ui/audio/LevelMeter.h"
#include "ui/audio/MicrophoneWidget.h"
#include "ui/audio/SystemSoundWidget.h"

class LevelMeterTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;

    QString tone(double amplitude)
    {
        const QString file = dir.filePath(QString("tone-%1.wav").arg(amplitude));
        if (!QFile::exists(file))
            testsupport::synth(file, { "synth", "20", "sine", "1000", "vol", QString::number(amplitude) });
        return file;
    }

    // Highest value the meter shows over 1.5 s, after half a second to settle.
    static double highestShown(LevelMeter *meter)
    {
        QTest::qWait(500);
        double high = -200;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1500) {
            QTest::qWait(LevelMeter::kUpdateMs);
            high = std::max(high, meter->peakDb());
        }
        return high;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        ProjectSettings::setConfigDir(dir.filePath("config"));
        QVERIFY(!qEnvironmentVariableIsEmpty("PULSE_SERVER"));
        // The meters show what a recording would take, after the devices'
        // volumes; tests before this one on the same server may have moved them.
        const QList<QStringList> resets = {
            { "set-sink-volume", "spk", "100%" }, { "set-sink-volume", "micsrc", "100%" },
            { "set-source-volume", "mic", "100%" }, { "set-source-volume", "spk.monitor", "100%" },
            { "set-source-volume", "micsrc.monitor", "100%" } };
        for (const QStringList &args : resets)
            QCOMPARE(QProcess::execute("pactl", args), 0);
    }

    void readsPlayedLevel_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("toolbar");
        QTest::addColumn<double>("amplitude");
        for (bool toolbar : { false, true }) {
            const char *where = toolbar ? "toolbar" : "panel";
            QTest::addRow("%s microphone -6 dB", where) << true << toolbar << 0.5;
            QTest::addRow("%s microphone -20 dB", where) << true << toolbar << 0.1;
            QTest::addRow("%s system sound -6 dB", where) << false << toolbar << 0.5;
            QTest::addRow("%s system sound -20 dB", where) << false << toolbar << 0.1;
        }
    }
    void readsPlayedLevel()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, toolbar);
        QFETCH(double, amplitude);
        std::unique_ptr<QWidget> holder;
        LevelMeter *meter = nullptr;
        if (toolbar) {
            auto *pair = new LevelMeterPair;
            holder.reset(pair);
            meter = microphone ? pair->microphone() : pair->systemSound();
        } else if (microphone) {
            auto *control = new MicrophoneWidget(nullptr);
            holder.reset(control);
            meter = control->meter();
        } else {
            auto *control = new SystemSoundWidget(nullptr);
            holder.reset(control);
            meter = control->meter();
        }
        QVERIFY(meter);
        holder->show();
        QVERIFY(QTest::qWaitForWindowExposed(holder.get()));
        // Nothing played: digital silence shows as nothing.
        const double quiet = highestShown(meter);
        QProcess player;
        player.start("paplay", { "--latency-msec=50", "-d", microphone ? "micsrc" : "spk", tone(amplitude) });
        QVERIFY(player.waitForStarted(5000));
        const double shown = highestShown(meter);
        player.kill();
        player.waitForFinished(5000);
        const double expected = 20 * std::log10(amplitude);
        const QString figures = QString("played %1 dBFS, meter %2 dB (%3 dB before)")
                                    .arg(expected, 0, 'f', 2)
                                    .arg(shown, 0, 'f', 2)
                                    .arg(quiet, 0, 'f', 2);
        qInfo().noquote() << figures;
        QVERIFY2(quiet < -60, qPrintable(figures));
        QVERIFY2(std::fabs(shown - expected) < 1.0, qPrintable(figures));
        // Hidden, the device is let go and the meter shows nothing.
        holder->hide();
        QCOMPARE(meter->peakDb(), -100.0);
    }

    // The two meters of the toolbar pair hold their connections while they
    // run: the server's list of this process's clients stays the same from
    // one second to the next (each new connection gets a new index), and the
    // process umask, which the client library changes around its socket work,
    // is back where it was.
    void metersHoldTheirConnections()
    {
        const auto ourClients = [] {
            QProcess pactl;
            pactl.start("pactl", { "list", "clients" });
            pactl.waitForFinished(5000);
            QStringList ids;
            QString client;
            for (const QString &line : QString::fromUtf8(pactl.readAllStandardOutput()).split('\n')) {
                const QString text = line.trimmed();
                if (text.startsWith("Client #"))
                    client = text.mid(8);
                else if (text.startsWith("application.name = \"vantorec"))
                    ids << client + " " + text.section('"', 1, 1);
                else if (text == "application.name = \"pactl\"")
                    ids << "pactl " + client;
            }
            ids.sort();
            return ids;
        };
        const auto umask = [] {
            QFile status("/proc/self/status");
            status.open(QIODevice::ReadOnly);
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return line.mid(6).trimmed();
            return QByteArray();
        };
        const QByteArray maskBefore = umask();
        LevelMeterPair pair;
        pair.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pair));
        QTest::qWait(1500);
        // The sound server numbers its clients in order: pactl's own number
        // tells how many connections were made between two looks.
        const auto split = [](QStringList clients, int *pactl) {
            for (const QString &c : clients.filter(QRegularExpression("^pactl ")))
                *pactl = c.mid(6).toInt();
            return clients.filter(QRegularExpression("^[0-9]"));
        };
        int pactlFirst = -1, pactlLater = -1;
        const QStringList first = split(ourClients(), &pactlFirst);
        QVERIFY2(!first.isEmpty(), "the meters hold no connection");
        QTest::qWait(3200);
        const QStringList later = split(ourClients(), &pactlLater);
        QCOMPARE(later, first);
        QVERIFY2(pactlLater - pactlFirst <= 2,
            qPrintable(QString("%1 connections in 3.2 s").arg(pactlLater - pactlFirst - 1)));
        QCOMPARE(umask(), maskBefore);
        pair.hide();
    }
};

QTEST_MAIN(LevelMeterTest)
#include "LevelMeterTest.moc"
