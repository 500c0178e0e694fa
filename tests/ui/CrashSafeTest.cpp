// The real program under the private X and PulseAudio servers, driven from
// its window and hotkeys while a moving picture plays on the screen: what was
// recorded survives a kill -9 (finished at the next start and listed), a
// SIGTERM (finished before exit) and a full disk (the recording ends by itself
// with a message and the file plays); after a normal stop an MP4/M4A is a
// plain file with its index in front. A damaged config.ini records at the
// defaults.
#include "../video/Mp4TopBoxes.h"
#include "support/PrivateHome.h"
#include "support/XServer.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The X display the program under test uses; empty for the test's own.
QString programDisplay;

QString runTool(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    if (!programDisplay.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), programDisplay);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

bool key(const QString &combo)
{
    int rc = -1;
    runTool(QStringLiteral("xdotool"), { QStringLiteral("key"), combo }, &rc);
    return rc == 0;
}

// Seconds of media FFmpeg decodes from the file (its last "time=" report);
// -1 when FFmpeg fails on it.
double decodedSeconds(const QString &path)
{
    int rc = 0;
    const QString out = runTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-i"),
            path, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-") },
        &rc);
    const int at = out.lastIndexOf(QStringLiteral("time="));
    if (rc != 0 || at < 0)
        return -1;
    const QStringList hms = out.mid(at + 5, 11).split(QLatin1Char(':'));
    if (hms.size() != 3)
        return -1;
    return hms[0].toDouble() * 3600 + hms[1].toDouble() * 60 + hms[2].toDouble();
}

// A bar sweeping over changing blocks on the whole screen, so every recorded frame differs.
class MovingPicture : public QWidget
{
public:
    MovingPicture()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        connect(&timer, &QTimer::timeout, this, [this] {
            ++tick;
            update();
        });
        timer.start(33);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Blocks of changing colours: hard to compress, so a small disk fills in seconds.
        QPainter p(this);
        QRandomGenerator random { quint32(tick) };
        for (int y = 0; y < height(); y += 40) {
            for (int x = 0; x < width(); x += 40)
                p.fillRect(QRect(x, y, 40, 40), QColor::fromRgb(random.generate() | 0xff000000u));
        }
        const int x = (tick * 23) % qMax(1, width());
        p.fillRect(QRect(x, 0, 160, height()), Qt::white);
    }

private:
    QTimer timer;
    int tick = 0;
};

} // namespace

class CrashSafeTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void normalStopIsPlainFile_data();
    void normalStopIsPlainFile();
    void killLeavesPlayableFileListedAtNextStart_data();
    void killLeavesPlayableFileListedAtNextStart();
    void sigtermFinishesFile();
    void fullDiskEndsRecording_data();
    void fullDiskEndsRecording();
    void xServerLossFinishesFile();
    void damagedSettingsRecordAtDefaults();

private:
    void writeSettings(
        const QString &saveDir, const QString &audioFormat, const QVariantMap &extra = QVariantMap());
    QProcess *startProgram();
    bool clickMode(QProcess *program, int index);
    // Starts the program, picks the mode (index of its button) and starts
    // with the hotkey; the clock starts at the countdown's end. Null on failure.
    QProcess *recordFromWindow(int mode, QElapsedTimer *clock);
    QString logText() const;
    QStringList visibleWindowNames(QProcess *program) const;
    QStringList recordings(const QString &dir) const;

    std::unique_ptr<testsupport::PrivateHome> home;
    QString saveDir;
    QProcessEnvironment env;
    QList<QProcess *> programs;
    MovingPicture picture;
    QString mountPoint;
    std::unique_ptr<testsupport::XServer> xServer;
};

void CrashSafeTest::initTestCase()
{
    picture.setGeometry(0, 0, 1920, 1080);
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
}

void CrashSafeTest::init()
{
    home = std::make_unique<testsupport::PrivateHome>();
    QVERIFY(home->isValid());
    env = home->environment();
    saveDir = home->path() + QStringLiteral("/videos");
    QVERIFY(QDir().mkpath(saveDir));
    writeSettings(saveDir, QStringLiteral("m4a"));
}

void CrashSafeTest::cleanup()
{
    for (QProcess *p : programs) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(10000);
        }
        delete p;
    }
    programs.clear();
    programDisplay.clear();
    if (xServer) {
        xServer->kill();
        xServer->waitForFinished(5000);
        xServer.reset();
    }
    if (!mountPoint.isEmpty()) {
        umount2(mountPoint.toUtf8().constData(), MNT_DETACH);
        mountPoint.clear();
    }
}

void CrashSafeTest::writeSettings(const QString &dir, const QString &audioFormat, const QVariantMap &extra)
{
    const QString configDir = home->path() + QStringLiteral("/.local/share/Vantorec/config");
    QDir().mkpath(configDir);
    QSettings ini(configDir + QStringLiteral("/config.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("saveDir"), dir);
    ini.setValue(QStringLiteral("audioFormat"), audioFormat);
    // The program's default frame rate (10); CRASHSAFE_FPS chooses another by hand.
    if (qEnvironmentVariableIntValue("CRASHSAFE_FPS") > 0)
        ini.setValue(QStringLiteral("videoFramerate"), qEnvironmentVariableIntValue("CRASHSAFE_FPS"));
    ini.setValue(QStringLiteral("upgradeUrl"), QStringLiteral("http://127.0.0.1:9/none.json"));
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        ini.setValue(it.key(), it.value());
    ini.sync();
}

QProcess *CrashSafeTest::startProgram()
{
    auto *p = new QProcess;
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(qEnvironmentVariable("VANTOREC_BIN_DIR") + QStringLiteral("/Vantorec"), QStringList());
    programs.append(p);
    return p;
}

QString CrashSafeTest::logText() const
{
    QFile f(home->path() + QStringLiteral("/.local/share/Vantorec/log/vanlog.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList CrashSafeTest::visibleWindowNames(QProcess *program) const
{
    QStringList names;
    const QStringList ids = runTool(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(program->processId()) })
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids)
        names.append(runTool(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), id }));
    return names;
}

QStringList CrashSafeTest::recordings(const QString &dir) const
{
    return QDir(dir).entryList({ QStringLiteral("*.mp4"), QStringLiteral("*.m4a") }, QDir::Files, QDir::Name);
}

bool CrashSafeTest::clickMode(QProcess *program, int index)
{
    // The five mode buttons sit centred in the band below the title bar.
    QString window;
    QElapsedTimer wait;
    wait.start();
    while (window.isEmpty() && wait.elapsed() < 20000) {
        QTest::qWait(200);
        const QStringList ids = runTool(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(program->processId()), QStringLiteral("--name"), QStringLiteral("Orvanta") })
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            window = ids.first();
    }
    if (window.isEmpty())
        return false;
    // The list's scan (and the recovery before it) has begun: the window is built.
    while (!logText().contains(QStringLiteral("scan dir:")) && wait.elapsed() < 30000)
        QTest::qWait(100);
    // Scaled with the screen's DPI; the buttons' centres are 140 units apart
    // around the window's middle, 137 units down (half the height of the
    // window without its list; the list may have opened below them).
    const QString geometry = runTool(QStringLiteral("xdotool"),
        { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
    const QRegularExpressionMatch w = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(geometry);
    const QRegularExpressionMatch h = QRegularExpression(QStringLiteral("HEIGHT=(\\d+)")).match(geometry);
    if (!w.hasMatch() || !h.hasMatch())
        return false;
    const double width = w.captured(1).toDouble();
    const int x = int(width / 2 + (index - 2) * 140 * width / 1000);
    const int y = int(137 * width / 1000);
    int rc = -1;
    runTool(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
            QString::number(y), QStringLiteral("click"), QStringLiteral("1") },
        &rc);
    return rc == 0;
}

QProcess *CrashSafeTest::recordFromWindow(int mode, QElapsedTimer *clock)
{
    QProcess *program = startProgram();
    if (!clickMode(program, mode))
        return nullptr;
    QTest::qWait(500);
    if (!key(QStringLiteral("ctrl+F8")))
        return nullptr;
    QElapsedTimer wait;
    wait.start();
    while (!logText().contains(QStringLiteral("onStarted")) && wait.elapsed() < 20000)
        QTest::qWait(50);
    clock->start();
    return logText().contains(QStringLiteral("onStarted")) ? program : nullptr;
}

void CrashSafeTest::normalStopIsPlainFile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("full screen mp4") << 0 << "mp4";
    QTest::newRow("sound only m4a") << 3 << "m4a";
}

void CrashSafeTest::normalStopIsPlainFile()
{
    QFETCH(int, mode);
    QFETCH(QString, suffix);
    QElapsedTimer clock;
    QProcess *program = recordFromWindow(mode, &clock);
    QVERIFY(program);
    QTest::qWait(4000);
    QVERIFY(key(QStringLiteral("ctrl+F12")));
    // Finished in the background after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("recording saved")), 20000);
    const QStringList files = recordings(saveDir);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().endsWith(suffix));
    const QString path = saveDir + QStringLiteral("/") + files.first();
    const QStringList boxes = topLevelBoxes(path);
    qInfo("boxes of %s: %s", qPrintable(files.first()), qPrintable(boxes.join(QLatin1Char(' '))));
    QVERIFY2(!boxes.contains(QStringLiteral("moof")), qPrintable(boxes.join(QLatin1Char(' '))));
    QCOMPARE(boxes.count(QStringLiteral("moov")), 1);
    QVERIFY(boxes.contains(QStringLiteral("mdat")));
    QVERIFY(boxes.indexOf(QStringLiteral("moov")) < boxes.indexOf(QStringLiteral("mdat")));
    QVERIFY(decodedSeconds(path) >= 3.0);
    // Nothing but the recording is left in the folder.
    QCOMPARE(QDir(saveDir).entryList(QDir::Files | QDir::Hidden), files);
}

void CrashSafeTest::killLeavesPlayableFileListedAtNextStart_data()
{
    normalStopIsPlainFile_data();
}

void CrashSafeTest::killLeavesPlayableFileListedAtNextStart()
{
    QFETCH(int, mode);
    QFETCH(QString, suffix);
    QElapsedTimer clock;
    QProcess *program = recordFromWindow(mode, &clock);
    QVERIFY(program);
    QTest::qWait(21000);
    ::kill(pid_t(program->processId()), SIGKILL);
    const double recorded = clock.elapsed() / 1000.0;
    QVERIFY(program->waitForFinished(10000));

    const QStringList files = recordings(saveDir);
    QCOMPARE(files.size(), 1);
    const QString path = saveDir + QStringLiteral("/") + files.first();
    // The file the killed process left plays already.
    const double leftBehind = decodedSeconds(path);
    qInfo("%s: recorded %.2f s, left behind %.2f s", qPrintable(suffix), recorded, leftBehind);
    QVERIFY2(leftBehind >= recorded - 1.5, qPrintable(QString::number(leftBehind)));

    QProcess *next = startProgram();
    QVERIFY(next->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("recovered recording: \"") + path), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("listed: \"") + files.first()), 30000);
    const double finished = decodedSeconds(path);
    qInfo("%s: after the next start %.2f s, boxes %s", qPrintable(suffix), finished,
        qPrintable(topLevelBoxes(path).join(QLatin1Char(' '))));
    QVERIFY2(finished >= recorded - 1.5, qPrintable(QString::number(finished)));
    QVERIFY(!topLevelBoxes(path).contains(QStringLiteral("moof")));
    QCOMPARE(QDir(saveDir).entryList(QDir::Files | QDir::Hidden), files);
}

void CrashSafeTest::sigtermFinishesFile()
{
    QElapsedTimer clock;
    QProcess *program = recordFromWindow(0, &clock);
    QVERIFY(program);
    QTest::qWait(8000);
    QElapsedTimer exitClock;
    exitClock.start();
    const double recorded = clock.elapsed() / 1000.0;
    ::kill(pid_t(program->processId()), SIGTERM);
    QVERIFY(program->waitForFinished(10000));
    const qint64 exitMs = exitClock.elapsed();
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    const QStringList files = recordings(saveDir);
    QCOMPARE(files.size(), 1);
    const QString path = saveDir + QStringLiteral("/") + files.first();
    const double duration = decodedSeconds(path);
    qInfo("SIGTERM: exit after %lld ms, recorded %.2f s, file %.2f s", exitMs, recorded, duration);
    QVERIFY(exitMs < 10000);
    QVERIFY2(duration >= recorded - 1.0, qPrintable(QString::number(duration)));
    QVERIFY(!topLevelBoxes(path).contains(QStringLiteral("moof")));
}

void CrashSafeTest::fullDiskEndsRecording_data()
{
    QTest::addColumn<int>("startMiB");
    QTest::addColumn<int>("stopMiB");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("records");
    // The default guard refuses a start on a small file system.
    QTest::newRow("refused start") << 200 << 50 << "磁盘空间不足!" << false;
    // The guard stops while there is room to finish the file.
    QTest::newRow("low space guard") << 1 << 4 << "磁盘空间不足，录制已停止!" << true;
    // No guard: the write that finds the disk full ends the recording.
    QTest::newRow("write error") << 0 << 0 << "磁盘空间不足，录制已停止!" << true;
}

void CrashSafeTest::fullDiskEndsRecording()
{
    QFETCH(int, startMiB);
    QFETCH(int, stopMiB);
    QFETCH(QString, message);
    QFETCH(bool, records);
    if (geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    mountPoint = home->path() + QStringLiteral("/small");
    QVERIFY(QDir().mkpath(mountPoint));
    QVERIFY2(mount("tmpfs", mountPoint.toUtf8().constData(), "tmpfs", 0, "size=8m") == 0, strerror(errno));
    writeSettings(mountPoint, QStringLiteral("m4a"),
        { { QStringLiteral("minFreeSpaceToStartMiB"), startMiB },
            { QStringLiteral("minFreeSpaceMiB"), stopMiB } });
    QProcess *program = startProgram();
    QVERIFY(clickMode(program, 0));
    QTest::qWait(500);
    QVERIFY(key(QStringLiteral("ctrl+F8")));
    // The message is logged as the box titled "提示" opens.
    QTRY_VERIFY_WITH_TIMEOUT(
        logText().contains(QStringLiteral("notice: \"") + message + QStringLiteral("\"")), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindowNames(program).contains(QStringLiteral("提示")), 10000);
    const QString log = logText();
    QCOMPARE(program->state(), QProcess::Running);
    const QStringList files = recordings(mountPoint);
    if (!records) {
        QVERIFY(log.contains(QStringLiteral("free space too low to start")));
        QVERIFY(files.isEmpty());
        return;
    }
    QVERIFY2(log.contains(QStringLiteral("errno= 28")), qPrintable(log.right(2000)));
    QCOMPARE(files.size(), 1);
    const QString path = mountPoint + QStringLiteral("/") + files.first();
    const double duration = decodedSeconds(path);
    qInfo("%s: %.2f s in a file of %lld bytes", QTest::currentDataTag(), duration, QFileInfo(path).size());
    QVERIFY2(duration > 1.0, qPrintable(QString::number(duration)));
    // Still usable: the box closes and a start is refused or works as before.
    QVERIFY(key(QStringLiteral("Return")));
}

void CrashSafeTest::xServerLossFinishesFile()
{
    // The program runs on an X server of its own, which then goes away.
    xServer = std::make_unique<testsupport::XServer>();
    QVERIFY(xServer->start(QStringLiteral("1280x720x24")));
    programDisplay = xServer->display();
    env.insert(QStringLiteral("DISPLAY"), programDisplay);

    QElapsedTimer clock;
    QProcess *program = recordFromWindow(0, &clock);
    QVERIFY(program);
    QTest::qWait(6000);
    const double recorded = clock.elapsed() / 1000.0;
    xServer->kill();
    QVERIFY(xServer->waitForFinished(5000));
    QVERIFY(program->waitForFinished(15000));
    const QStringList files = recordings(saveDir);
    QCOMPARE(files.size(), 1);
    const QString path = saveDir + QStringLiteral("/") + files.first();
    // Playable at once. Its trailer ("mfra") is written when the program gets
    // to end it before Qt's own exit on the broken connection ends the process.
    const double duration = decodedSeconds(path);
    const QStringList boxes = topLevelBoxes(path);
    qInfo("X server gone: recorded %.2f s, file %.2f s, trailer %s, boxes %s", recorded, duration,
        logText().contains(QStringLiteral("finishing recording at exit")) ? "written" : "not written",
        qPrintable(boxes.join(QLatin1Char(' '))));
    QVERIFY2(duration >= recorded - 1.5, qPrintable(QString::number(duration)));

    // The next start makes it plain.
    programDisplay.clear();
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    QProcess *next = startProgram();
    QVERIFY(next->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("recovered recording: \"") + path), 30000);
    QVERIFY(!topLevelBoxes(path).contains(QStringLiteral("moof")));
    QVERIFY(decodedSeconds(path) >= recorded - 1.5);
    QCOMPARE(QDir(saveDir).entryList(QDir::Files | QDir::Hidden), files);
}

// A config.ini left by a hand edit, a downgrade or a damaged disk: each bad
// key is logged and read as its default, and a full-screen recording from the
// window runs at the default 10 fps.
void CrashSafeTest::damagedSettingsRecordAtDefaults()
{
    const QVariantMap damaged { { QStringLiteral("videoFramerate"), QStringLiteral("0") },
        { QStringLiteral("videoFramerateIndex"), QStringLiteral("99") },
        { QStringLiteral("videoQuality"), QStringLiteral("-5") },
        { QStringLiteral("textFontSize"), QStringLiteral("abc") },
        { QStringLiteral("mouseFollowResolution"), QStringLiteral("99999*0") },
        { QStringLiteral("audioSampleRate"), QStringLiteral("1") } };
    writeSettings(saveDir, QStringLiteral("m4a"), damaged);
    QElapsedTimer clock;
    QProcess *program = recordFromWindow(0, &clock);
    QVERIFY(program);
    QTest::qWait(4000);
    QVERIFY(key(QStringLiteral("ctrl+F12")));
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("recording saved")), 20000);
    const QString log = logText();
    for (auto it = damaged.constBegin(); it != damaged.constEnd(); ++it) {
        const QString line
            = QStringLiteral("bad setting, default used: %1=%2").arg(it.key(), it.value().toString());
        QVERIFY2(log.contains(line), qPrintable(line));
    }
    QVERIFY(!log.contains(QStringLiteral("录制初始化失败")));

    const QStringList files = recordings(saveDir);
    QCOMPARE(files.size(), 1);
    const QString path = saveDir + QStringLiteral("/") + files.first();
    const QStringList probe = runTool(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=r_frame_rate,nb_read_frames,duration"), QStringLiteral("-of"),
            QStringLiteral("default=nw=1"), path })
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QMap<QString, QString> fields;
    for (const QString &line : probe)
        fields.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    qInfo("damaged settings: %s", qPrintable(probe.join(QLatin1Char(' '))));
    QCOMPARE(fields.value(QStringLiteral("r_frame_rate")), QStringLiteral("10/1"));
    const double duration = fields.value(QStringLiteral("duration")).toDouble();
    const double frames = fields.value(QStringLiteral("nb_read_frames")).toDouble();
    QVERIFY2(duration >= 3.0, qPrintable(probe.join(QLatin1Char(' '))));
    QVERIFY2(qAbs(frames / duration - 10.0) < 0.6, qPrintable(probe.join(QLatin1Char(' '))));
}

QTEST_MAIN(CrashSafeTest)
#include "CrashSafeTest.moc"
