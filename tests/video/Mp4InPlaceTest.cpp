// A fragmented MP4 (as the recorder writes it) made plain in place: every
// packet keeps its time stamps, size and key flag, the pictures decode the
// same, no fragment is left and the file grows by its index only. A process
// killed while doing it (its syncs slowed by SlowSync.cpp so the kill lands
// in a known step) leaves a file that the recovery at the next start makes
// plain, from the journal when there is a complete one.
#include "Mp4TopBoxes.h"
#include "TestTools.h"

#include "app/SafeFile.h"
#include "engine/output/Mp4InPlace.h"
#include "engine/output/OutputFile.h"
#include "engine/output/RecordingMarker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>

using namespace testtools;

namespace {

// Per stream, in decode order: time stamps, size and key flag of each packet.
QStringList packets(const QString &path)
{
    const Run r = run(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("packet=stream_index,pts,dts,size,flags"), QStringLiteral("-of"),
            QStringLiteral("csv"), path });
    QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The order between streams is the layout's; within a stream it is fixed.
    std::stable_sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char(','), 1, 1) < b.section(QLatin1Char(','), 1, 1);
    });
    return r.exitCode == 0 ? lines : QStringList();
}

QByteArray decodedPictures(const QString &path)
{
    const Run r = run(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
            QStringLiteral("0:v"), QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-") });
    return r.exitCode == 0 ? r.out : QByteArray();
}

QByteArray md5Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    return f.open(QIODevice::ReadOnly) && hash.addData(&f) ? hash.result() : QByteArray();
}

} // namespace

class Mp4InPlaceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void indexWrittenInPlace();
    void copyWithIndexInFront();
    void killedWhileIndexingIsRecovered_data();
    void killedWhileIndexingIsRecovered();

private:
    // A copy of the fragmented source under `name`.
    QString copyOfSource(const QString &name);

    QTemporaryDir dir;
    // The user's key, away from the folder whose syncs are slowed.
    QTemporaryDir keyDir;
    QString source;
    QStringList sourcePackets;
    QByteArray sourcePictures;
};

void Mp4InPlaceTest::initTestCase()
{
    VANTOREC_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    QVERIFY(dir.isValid());
    QVERIFY(keyDir.isValid());
    RecordingMarker::setKeyFile(keyDir.filePath(QStringLiteral("recovery.key")));
    source = dir.filePath(QStringLiteral("source.mp4"));
    // The recorder's layout: an empty moov, a fragment at every keyframe
    // and at least every half second, an mfra at the end.
    const Run r = run(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=30"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-t"),
            QStringLiteral("20"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"),
            QStringLiteral("20"), QStringLiteral("-bf"), QStringLiteral("0"), QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
            QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov+default_base_moof"),
            QStringLiteral("-frag_duration"), QStringLiteral("500000"), source });
    QCOMPARE(r.exitCode, 0);
    QVERIFY(topLevelBoxes(source).contains(QStringLiteral("moof")));
    sourcePackets = packets(source);
    sourcePictures = decodedPictures(source);
    QVERIFY(sourcePackets.size() > 1000);
    QVERIFY(!sourcePictures.isEmpty());
}

QString Mp4InPlaceTest::copyOfSource(const QString &name)
{
    const QString path = dir.filePath(name);
    QFile::remove(path);
    return QFile::copy(source, path) ? path : QString();
}

void Mp4InPlaceTest::indexWrittenInPlace()
{
    const QString path = copyOfSource(QStringLiteral("plain.mp4"));
    QVERIFY(!path.isEmpty());
    const qint64 before = QFileInfo(path).size();
    {
        SafeFile::Fd fd(SafeFile::openRegular(path, O_RDWR));
        QVERIFY(fd.ok());
        QVERIFY(Mp4InPlace::makePlain(fd.get(), path, QByteArray(16, 'x')));
    }
    const QStringList boxes = topLevelBoxes(path);
    QVERIFY2(!boxes.contains(QStringLiteral("moof")), qPrintable(boxes.join(QLatin1Char(' '))));
    QCOMPARE(boxes.count(QStringLiteral("moov")), 1);
    QCOMPARE(boxes.last(), QStringLiteral("moov"));
    QCOMPARE(boxes.count(QStringLiteral("mdat")), topLevelBoxes(source).count(QStringLiteral("mdat")));
    // The index of 20 s is a few kilobytes; the streams were not copied.
    QVERIFY(QFileInfo(path).size() - before < 64 * 1024);
    QCOMPARE(packets(path), sourcePackets);
    QCOMPARE(decodedPictures(path), sourcePictures);
    QVERIFY(!QFile::exists(Mp4InPlace::journalPath(path)));
}

// The short recordings' finish: the same bytes copied behind the index.
// A file it does not understand (already plain) is left untouched, with
// no copy beside it, for the remux to take.
void Mp4InPlaceTest::copyWithIndexInFront()
{
    const QString path = copyOfSource(QStringLiteral("front.mp4"));
    QVERIFY(!path.isEmpty());
    const qint64 before = QFileInfo(path).size();
    {
        SafeFile::Fd fd(SafeFile::openRegular(path, O_RDONLY));
        QVERIFY(fd.ok());
        QVERIFY(OutputFile::copyIndexFirst(fd.get(), path));
    }
    const QStringList boxes = topLevelBoxes(path);
    QVERIFY2(!boxes.contains(QStringLiteral("moof")), qPrintable(boxes.join(QLatin1Char(' '))));
    QCOMPARE(boxes.mid(0, 2), QStringList({ QStringLiteral("ftyp"), QStringLiteral("moov") }));
    QCOMPARE(boxes.count(QStringLiteral("moov")), 1);
    QCOMPARE(boxes.count(QStringLiteral("mdat")), topLevelBoxes(source).count(QStringLiteral("mdat")));
    QVERIFY(QFileInfo(path).size() - before < 64 * 1024);
    QCOMPARE(packets(path), sourcePackets);
    QCOMPARE(decodedPictures(path), sourcePictures);
    QVERIFY(!QFile::exists(OutputFile::finishingPath(path)));

    const QByteArray plain = md5Of(path);
    {
        SafeFile::Fd fd(SafeFile::openRegular(path, O_RDONLY));
        QVERIFY(fd.ok());
        QVERIFY(!OutputFile::copyIndexFirst(fd.get(), path));
    }
    QCOMPARE(md5Of(path), plain);
    QVERIFY(!QFile::exists(OutputFile::finishingPath(path)));
}

void Mp4InPlaceTest::killedWhileIndexingIsRecovered_data()
{
    QTest::addColumn<bool>("fileChanged");
    QTest::addColumn<bool>("breakJournal");
    // Each sync waits 3 s: the journal's, the folder's, then the file's; the
    // kill comes as soon as the step is seen. In the journal's sync: the
    // file is still as recorded.
    QTest::newRow("journal written") << false << false;
    // In the file's sync: the boxes are retagged and the index written.
    QTest::newRow("file changed") << true << false;
    // A journal cut short counts for nothing: the file is finished afresh.
    QTest::newRow("journal cut short") << false << true;
}

void Mp4InPlaceTest::killedWhileIndexingIsRecovered()
{
    QFETCH(bool, fileChanged);
    QFETCH(bool, breakJournal);
    const QString path = copyOfSource(QStringLiteral("killed.mp4"));
    QVERIFY(!path.isEmpty());
    const QString journal = Mp4InPlace::journalPath(path);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTOREC_SLOW_SYNC_DIR"), QFileInfo(dir.path()).canonicalFilePath());
    env.insert(QStringLiteral("VANTOREC_SLOW_SYNC_MS"), QStringLiteral("3000"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--in-place"), path, keyDir.filePath(QStringLiteral("recovery.key")) });
    QVERIFY(child.waitForStarted());
    qint64 lastSize = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (fileChanged)
                return !topLevelBoxes(path).contains(QStringLiteral("moof"));
            // Written in one go before its sync: a size that holds is all of it.
            const qint64 size = QFileInfo(journal).size();
            const bool settled = size > 0 && size == lastSize;
            lastSize = size;
            return settled;
        },
        30000));
    QCOMPARE(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));

    QVERIFY(QFile::exists(journal));
    QCOMPARE(topLevelBoxes(path).contains(QStringLiteral("moof")), !fileChanged);
    if (!fileChanged)
        QCOMPARE(md5Of(path), md5Of(source));
    if (breakJournal) {
        QFile f(journal);
        QVERIFY(f.resize(f.size() / 2));
    }
    // The recording's process left its marker.
    QVERIFY(QFile::exists(OutputFile::markerPath(path)));
    QCOMPARE(OutputFile::recoverFolder(dir.path()), QStringList { path });
    const QStringList boxes = topLevelBoxes(path);
    QVERIFY2(!boxes.contains(QStringLiteral("moof")), qPrintable(boxes.join(QLatin1Char(' '))));
    QCOMPARE(packets(path), sourcePackets);
    QCOMPARE(decodedPictures(path), sourcePictures);
    QVERIFY(!QFile::exists(journal));
    QVERIFY(!QFile::exists(OutputFile::markerPath(path)));
    // A journal cut short: the file was made plain afresh by the copy (index in front).
    if (breakJournal)
        QVERIFY(boxes.indexOf(QStringLiteral("moov")) < boxes.indexOf(QStringLiteral("mdat")));
}

int main(int argc, char *argv[])
{
    // The child of the kill test: the index written in place, nothing else.
    // It writes the recording's marker first, as the recorder does.
    if (argc == 4 && qstrcmp(argv[1], "--in-place") == 0) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        RecordingMarker::setKeyFile(QString::fromLocal8Bit(argv[3]));
        SafeFile::Fd fd(SafeFile::openRegular(path, O_RDWR));
        RecordingMarker::Marker marker;
        return fd.ok() && RecordingMarker::write(path, fd.get(), &marker)
                && Mp4InPlace::makePlain(fd.get(), path, marker.id)
            ? 0
            : 1;
    }
    QCoreApplication app(argc, argv);
    Mp4InPlaceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "Mp4InPlaceTest.moc"
