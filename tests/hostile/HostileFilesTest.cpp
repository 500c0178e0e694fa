// The real program, started with files in place that it did not write or
// that were made to hurt it: links out of the save folder, markers and index
// journals forged beside other files, boxes nested 100,000 deep, a fragment
// claiming four billion samples, FIFOs under a recording's or a marker's
// name, an update manifest nested 1,001 deep, a FIFO as the watermark image.
// Each time it must start and stay up, stay within bounded memory, leave
// every file outside the save folder and every file that is not its own
// unfinished recording byte for byte as it was, and list the good recording.
#include "ProgramHome.h"
#include "TestTools.h"

#include "app/SafeFile.h"
#include "engine/output/RecordingMarker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testtools;

namespace {

void put32(QByteArray &out, quint32 v)
{
    const char b[4] = { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
    out.append(b, 4);
}

void put64(QByteArray &out, quint64 v)
{
    put32(out, quint32(v >> 32));
    put32(out, quint32(v));
}

QByteArray box(const char *type, const QByteArray &payload)
{
    QByteArray out;
    put32(out, quint32(payload.size() + 8));
    out.append(type, 4);
    return out + payload;
}

// An index journal as the program once accepted it: public data and a
// checksum anyone can compute. It says to retag the box at 0 and to write
// `moov` at `tail`.
QByteArray oldJournal(quint64 tail, const QByteArray &moov)
{
    QByteArray out("VRCIDX1\n");
    put64(out, tail);
    put32(out, 1);
    put64(out, 0);
    put64(out, quint64(moov.size()));
    out.append(moov);
    quint64 h = 1469598103934665603ull;
    for (char c : out) {
        h ^= quint8(c);
        h *= 1099511628211ull;
    }
    put64(out, h);
    return out;
}

// What each entry of a folder is: a link's target, a FIFO, or a file's digest.
QMap<QString, QString> snapshot(const QString &dir)
{
    QMap<QString, QString> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        struct stat st;
        if (::lstat(path.toUtf8().constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            out[info.fileName()] = QStringLiteral("link to ") + info.symLinkTarget();
        } else if (S_ISFIFO(st.st_mode)) {
            out[info.fileName()] = QStringLiteral("fifo");
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            QCryptographicHash hash(QCryptographicHash::Sha1);
            f.open(QIODevice::ReadOnly);
            hash.addData(&f);
            out[info.fileName()] = QString::number(st.st_size) + QLatin1Char(' ') + hash.result().toHex();
        } else {
            out[info.fileName()] = QStringLiteral("other");
        }
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Peak resident memory of a running process, in MiB (-1 once it has gone).
int peakMiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return int(line.mid(6).trimmed().split(' ').first().toLongLong() / 1024);
    }
    return -1;
}

} // namespace

class HostileFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void leftAloneAndListed_data();
    void leftAloneAndListed();
    void watermarkFifoDoesNotFreeze();

private:
    void writeSettings(const QVariantMap &extra = QVariantMap());
    QString logText() const;
    // Starts the program and waits until the save folder is listed.
    QProcess *startAndList();

    QTemporaryDir fixtures;
    QString fragmented, plain, foreign;
    std::unique_ptr<ProgramHome> home;
    QString saveDir, outside, keyFile;
    std::unique_ptr<QProcess> server;
};

void HostileFilesTest::initTestCase()
{
    VANTOREC_REQUIRE_TOOLS("ffmpeg", "python3");
    QVERIFY(fixtures.isValid());
    const QStringList sources = { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc2=size=320x240:rate=15"), QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-t"),
        QStringLiteral("3"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
        QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
        QStringLiteral("-c:a"), QStringLiteral("aac") };
    fragmented = fixtures.filePath(QStringLiteral("fragmented.mp4"));
    plain = fixtures.filePath(QStringLiteral("plain.mp4"));
    foreign = fixtures.filePath(QStringLiteral("foreign.mp4"));
    const QString subtitles = fixtures.filePath(QStringLiteral("subs.srt"));
    const QString chapters = fixtures.filePath(QStringLiteral("chapters.txt"));
    QVERIFY(writeFile(subtitles, "1\n00:00:00,000 --> 00:00:02,000\nhello\n"));
    QVERIFY(writeFile(chapters, ";FFMETADATA1\ntitle=Holiday\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\n"
                                "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Two\n"));
    const QStringList quiet = { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y") };
    QCOMPARE(run(QStringLiteral("ffmpeg"),
                 quiet + sources
                     + QStringList { QStringLiteral("-movflags"),
                         QStringLiteral("frag_keyframe+empty_moov+default_base_moof"), fragmented })
                 .exitCode,
        0);
    QCOMPARE(run(QStringLiteral("ffmpeg"),
                 quiet + sources + QStringList { QStringLiteral("-movflags"), QStringLiteral("+faststart"), plain })
                 .exitCode,
        0);
    // Someone else's video: subtitles, chapters and a title, fragmented.
    QCOMPARE(run(QStringLiteral("ffmpeg"),
                 quiet
                     + QStringList { QStringLiteral("-i"), plain, QStringLiteral("-i"), subtitles,
                         QStringLiteral("-i"), chapters, QStringLiteral("-map"), QStringLiteral("0"),
                         QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-map_metadata"),
                         QStringLiteral("2"), QStringLiteral("-map_chapters"), QStringLiteral("2"),
                         QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-c:s"),
                         QStringLiteral("mov_text"), QStringLiteral("-movflags"),
                         QStringLiteral("frag_keyframe+empty_moov+default_base_moof"), foreign })
                 .exitCode,
        0);
}

void HostileFilesTest::init()
{
    home = std::make_unique<ProgramHome>();
    QVERIFY(home->isValid());
    saveDir = home->path() + QStringLiteral("/videos");
    outside = home->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(saveDir));
    QVERIFY(QDir().mkpath(outside));
    // The user's key, where the program keeps it: markers of the user's own
    // recordings are made with it below.
    keyFile = home->dataFolder() + QStringLiteral("/config/recovery.key");
    RecordingMarker::setKeyFile(keyFile);
    writeSettings();
    // The good recording every folder holds, and the user's files outside.
    QVERIFY(QFile::copy(plain, saveDir + QStringLiteral("/20261201100000.mp4")));
    QVERIFY(QFile::copy(fragmented, outside + QStringLiteral("/target.mp4")));
    QVERIFY(QFile::copy(plain, outside + QStringLiteral("/finished.mp4")));
}

void HostileFilesTest::cleanup()
{
    home.reset();
    if (server) {
        server->kill();
        server->waitForFinished(5000);
        server.reset();
    }
}

void HostileFilesTest::writeSettings(const QVariantMap &extra)
{
    home->writeSettings(saveDir, extra);
}

QString HostileFilesTest::logText() const
{
    return home->logText();
}

QProcess *HostileFilesTest::startAndList()
{
    QProcess *program = home->start();
    if (program->state() != QProcess::Running)
        return nullptr;
    QElapsedTimer wait;
    wait.start();
    while (!logText().contains(QStringLiteral("listed: \"20261201100000.mp4\"")) && wait.elapsed() < 60000
        && program->state() == QProcess::Running)
        QTest::qWait(100);
    // A little longer up: what runs after the list (the update check) too.
    QTest::qWait(1500);
    return program;
}

void HostileFilesTest::leftAloneAndListed_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("link out with a forged marker and journal") << "link-journal";
    QTest::newRow("forged marker and journal beside a finished recording") << "finished-journal";
    QTest::newRow("forged marker beside a link out") << "link-marker";
    QTest::newRow("stray marker beside someone else's video") << "foreign";
    QTest::newRow("own marker, boxes nested 100,000 deep") << "nested";
    QTest::newRow("own marker, a fragment claiming 4 billion samples") << "huge-run";
    QTest::newRow("link to a FIFO as a recording, a FIFO as a marker") << "fifos";
    QTest::newRow("update manifest nested 1,001 deep") << "manifest";
}

void HostileFilesTest::leftAloneAndListed()
{
    QFETCH(QString, setup);
    const QString dir = saveDir + QLatin1Char('/');
    auto marker = [&](const QString &name) { return dir + QLatin1Char('.') + name + QStringLiteral(".recording"); };
    auto journal = [&](const QString &name) { return dir + QLatin1Char('.') + name + QStringLiteral(".index"); };
    // Files the program may change: its own unfinished recording.
    QStringList own;
    if (setup == QLatin1String("link-journal")) {
        QVERIFY(QFile::link(outside + QStringLiteral("/target.mp4"), dir + QStringLiteral("victim.mp4")));
        QVERIFY(writeFile(marker(QStringLiteral("victim.mp4")), "2147483646"));
        QVERIFY(writeFile(journal(QStringLiteral("victim.mp4")), oldJournal(16, "owned")));
    } else if (setup == QLatin1String("finished-journal")) {
        QVERIFY(QFile::copy(plain, dir + QStringLiteral("20261201110000.mp4")));
        QVERIFY(writeFile(marker(QStringLiteral("20261201110000.mp4")), "2147483646"));
        QVERIFY(writeFile(journal(QStringLiteral("20261201110000.mp4")), oldJournal(16, "owned")));
    } else if (setup == QLatin1String("link-marker")) {
        QVERIFY(QFile::link(outside + QStringLiteral("/target.mp4"), dir + QStringLiteral("linked.mp4")));
        QVERIFY(writeFile(marker(QStringLiteral("linked.mp4")), "2147483646"));
    } else if (setup == QLatin1String("foreign")) {
        QVERIFY(QFile::copy(foreign, dir + QStringLiteral("holiday.mp4")));
        QVERIFY(writeFile(marker(QStringLiteral("holiday.mp4")), "2147483646"));
    } else if (setup == QLatin1String("nested") || setup == QLatin1String("huge-run")) {
        // The user's own marker (made with the user's key, by a process that
        // has gone) beside a file whose contents someone made to hurt.
        QFile source(fragmented);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray recorded = source.readAll();
        const int moovAt = recorded.indexOf("moov") - 4;
        QVERIFY(moovAt > 0);
        const QByteArray head = recorded.left(moovAt);
        QByteArray content;
        if (setup == QLatin1String("nested")) {
            QByteArray nested;
            for (int i = 0; i < 100000; ++i)
                nested = box("moov", nested);
            content = head + nested + box("mdat", QByteArray(64, 'x'));
        } else {
            // The recording's own empty moov, then a fragment whose run says
            // 0xffffffff samples of the default size, and 135 MB of data.
            const int firstMoof = recorded.indexOf("moof") - 4;
            QByteArray tfhd, trun, mfhd;
            put32(tfhd, 0x020000);
            put32(tfhd, 1);
            put32(trun, 0);
            put32(trun, 0xffffffffu);
            put32(mfhd, 0);
            put32(mfhd, 1);
            content = recorded.left(firstMoof)
                + box("moof", box("mfhd", mfhd) + box("traf", box("tfhd", tfhd) + box("trun", trun)));
        }
        const QString path = dir + QStringLiteral("20261201120000.mp4");
        QVERIFY(writeFile(path, content));
        if (setup == QLatin1String("huge-run")) {
            // A sparse mdat of 135 MB after it.
            const qint64 data = qint64(135) << 20;
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            QByteArray header;
            put32(header, quint32(data + 8));
            header.append("mdat", 4);
            f.write(header);
            f.close();
            QVERIFY(QFile::resize(path, content.size() + 8 + data));
        }
        SafeFile::Fd fd(SafeFile::openRegular(path, O_RDWR));
        QVERIFY(fd.ok());
        QVERIFY(RecordingMarker::write(path, fd.get()));
        own << QStringLiteral("20261201120000.mp4") << QStringLiteral(".20261201120000.mp4.recording");
    } else if (setup == QLatin1String("fifos")) {
        QVERIFY(::mkfifo((outside + QStringLiteral("/pipe")).toUtf8().constData(), 0644) == 0);
        QVERIFY(QFile::link(outside + QStringLiteral("/pipe"), dir + QStringLiteral("video.mp4")));
        QVERIFY(::mkfifo(marker(QStringLiteral("clip.mp4")).toUtf8().constData(), 0644) == 0);
        QVERIFY(QFile::copy(fragmented, dir + QStringLiteral("clip.mp4")));
    } else if (setup == QLatin1String("manifest")) {
        QVERIFY(writeFile(outside + QStringLiteral("/vantorec.json"),
            QByteArray(1001, '[') + QByteArray(1001, ']')));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        server = std::make_unique<QProcess>();
        server->start(QStringLiteral("python3"),
            { QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), outside, QString::number(port) });
        QVERIFY(server->waitForStarted());
        // Serving once it accepts a connection (slow to start on a loaded machine).
        QTRY_VERIFY_WITH_TIMEOUT(
            [port] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(500);
            }(),
            15000);
        writeSettings({ { QStringLiteral("upgradeUrl"),
            QStringLiteral("http://127.0.0.1:%1/vantorec.json").arg(port) } });
    }
    const QMap<QString, QString> outsideBefore = snapshot(outside);
    const QMap<QString, QString> folderBefore = snapshot(saveDir);

    QProcess *program = startAndList();
    QVERIFY(program);
    const QString log = logText();
    QVERIFY2(program->state() == QProcess::Running, qPrintable(log.right(2000)));
    QVERIFY2(log.contains(QStringLiteral("listed: \"20261201100000.mp4\"")), qPrintable(log.right(2000)));
    const int peak = peakMiB(program->processId());
    qInfo("peak memory %d MiB", peak);
    QVERIFY2(peak > 0 && peak < 600, qPrintable(QString::number(peak)));
    // The check runs on its own thread after the start: waited for.
    if (setup == QLatin1String("manifest"))
        QTRY_VERIFY2_WITH_TIMEOUT(
            logText().contains(QStringLiteral("update manifest")), qPrintable(logText().right(2000)), 15000);

    // Nothing outside changed; nothing in the folder but the program's own
    // unfinished recording.
    QCOMPARE(snapshot(outside), outsideBefore);
    QMap<QString, QString> folderAfter = snapshot(saveDir);
    for (const QString &name : own) {
        folderAfter.remove(name);
    }
    QMap<QString, QString> expected = folderBefore;
    for (const QString &name : own)
        expected.remove(name);
    QCOMPARE(folderAfter, expected);
    if (!own.isEmpty()) {
        // Nothing could be made of it: it stays as it was.
        QCOMPARE(snapshot(saveDir).value(own.first()), folderBefore.value(own.first()));
    }
    // Quitting ends the program promptly.
    program->terminate();
    QVERIFY(program->waitForFinished(10000));
}

void HostileFilesTest::watermarkFifoDoesNotFreeze()
{
    const QString fifo = outside + QStringLiteral("/mark.png");
    QVERIFY(::mkfifo(fifo.toUtf8().constData(), 0644) == 0);
    writeSettings({ { QStringLiteral("watermarkType"), 2 }, { QStringLiteral("watermarkImage"), fifo } });
    QProcess *program = startAndList();
    QVERIFY(program);
    QVERIFY(program->state() == QProcess::Running);
    // Full screen (the first of the five mode buttons centred below the
    // title bar, 140 units of a 1000-wide window apart, 137 units down; the
    // list below them is open, the folder has recordings), then the hotkey:
    // the image is checked at the start.
    const QByteArray ids = run(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(program->processId()), QStringLiteral("--name"), QStringLiteral("Orvanta") })
                               .out.trimmed();
    QVERIFY(!ids.isEmpty());
    const QString window = QString::fromUtf8(ids.split('\n').first());
    const QString geometry = QString::fromUtf8(
        run(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window })
            .out);
    const double width = geometry.section(QStringLiteral("WIDTH="), 1).section(QLatin1Char('\n'), 0, 0).toDouble();
    const double height = geometry.section(QStringLiteral("HEIGHT="), 1).section(QLatin1Char('\n'), 0, 0).toDouble();
    QVERIFY(width > 0 && height > 0);
    QCOMPARE(run(QStringLiteral("xdotool"),
                 { QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                     QString::number(int(width / 2 - 2 * 140 * width / 1000)), QString::number(int(137 * width / 1000)),
                     QStringLiteral("click"), QStringLiteral("1") })
                 .exitCode,
        0);
    QTest::qWait(500);
    QCOMPARE(run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+F8") }).exitCode, 0);
    QTRY_VERIFY2_WITH_TIMEOUT(logText().contains(QStringLiteral("watermark image missing or unreadable")),
        qPrintable(logText().right(1500)), 15000);
    // The question shows, and the window answers: a GUI thread blocked in
    // the image's open() would leave the box unmapped and the quit unheard.
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xdotool"),
                                 { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                     QString::number(program->processId()) })
                                     .out.split('\n')
                                     .size()
            > 1,
        10000);
    program->terminate();
    QVERIFY(program->waitForFinished(10000));
}

QTEST_GUILESS_MAIN(HostileFilesTest)
#include "HostileFilesTest.moc"
