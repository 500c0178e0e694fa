// Colours of a screen recording: coloured boxes on the screen come out of
// the file with their own values when decoded with the matrix and range the
// file is tagged with (BT.709 for HD and larger pictures, BT.601 below,
// limited range), and ffprobe shows the tags. Runs on the 1920x1080 screen
// of tests/with-test-env.sh.
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "RecordingProbe.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/Recorder.h"

namespace {
// Records a 1920x1080 screen painted with five vertical colour bars, at three output sizes and in
// two containers, and checks the colour tags that ffprobe reports for each file. HD and 720p
// outputs must be tagged bt709, SD outputs smpte170m, all with limited ("tv") range and bt709
// primaries. The picture half a second in is then decoded as YUV and turned back into RGB with the
// tagged matrix, and each bar must come back within 8 levels. initTestCase runs first and turns
// off the watermark, both sound sources and the cursor.
constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
} // namespace

class ColourTagsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    int counter = 0;

    RecordFile makeFile(const QString &suffix, QSize size)
    {
        RecordFile f;
        f.dirPath = tmp.path();
        // The pre-increment gives each data row its own name (colours1, colours2, …), so one row's
        // file never replaces an earlier one.
        f.baseName = QStringLiteral("colours%1").arg(++counter);
        f.suffix = suffix;
        f.fileName = f.baseName + "." + suffix;
        f.filePath = f.dirPath + "/" + f.fileName;
        // At 10 fps, the 1.5 s recording gives about 15 frames, so the frame read at 0.5 s lies
        // well inside the file.
        f.frameRate = 10;
        f.width = size.width();
        f.height = size.height();
        return f;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run under tests/with-test-env.sh");
        ProjectSettings::setConfigDir(tmp.path() + "/config");
        ProjectSettings *s = ProjectSettings::instance();
        s->setWatermarkType(0);
        s->setMicrophoneStatus(false);
        s->setSpeakerStatus(false);
        s->setIsDrawCursor(false);
        RecordModeHolder::set(RecordModeFullScreen);
        Recorder::instance()->setExternalAudioFeed(true);
    }

    // Read with the other matrix, some boxes come out visibly wrong, which
    // is what untagged files do to players that guess differently.
    void coloursDecodeThroughTheirTags_data()
    {
        QTest::addColumn<QSize>("outSize");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("matrix");
        QTest::addColumn<QString>("transfer");
        QTest::newRow("HD mp4") << QSize(1920, 1080) << "mp4"
                                << "bt709"
                                << "bt709";
        QTest::newRow("720p flv") << QSize(1280, 720) << "flv"
                                  << "bt709"
                                  << "bt709";
        // 640x360 is below HD, so matrix and transfer switch to smpte170m, while the primaries
        // checked further down stay bt709 for every row.
        QTest::newRow("SD mp4") << QSize(640, 360) << "mp4"
                                << "smpte170m"
                                << "smpte170m";
    }

    void coloursDecodeThroughTheirTags()
    {
        QFETCH(QSize, outSize);
        QFETCH(QString, suffix);
        QFETCH(QString, matrix);
        QFETCH(QString, transfer);
        const QColor boxes[] = { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 165, 0),
            QColor(128, 128, 128) };
        // n is 5 here, so each bar on screen is 1920 / 5 = 384 pixels wide.
        const int n = int(sizeof boxes / sizeof boxes[0]);
        QImage img(kScreenW, kScreenH, QImage::Format_RGB32);
        img.fill(Qt::black);
        {
            QPainter p(&img);
            for (int i = 0; i < n; ++i)
                p.fillRect(i * kScreenW / n, 0, kScreenW / n, kScreenH, boxes[i]);
        }
        QVERIFY(paintRoot(img));
        // Gives the painted picture time to reach the screen before Init starts grabbing.
        QTest::qWait(200);
        const RecordFile f = makeFile(suffix, outSize);
        Recorder *r = Recorder::instance();
        QVERIFY(r->Init(f, RecordArea { 0, 0, kScreenW, kScreenH }));
        r->setState(RecordStateReady);
        r->resume();
        QTest::qWait(1500);
        QVERIFY(r->stop());

        const ColourTags tags = colourTags(f.filePath);
        qInfo() << "tags: range" << tags.range << "space" << tags.space << "transfer" << tags.transfer
                << "primaries" << tags.primaries;
        QCOMPARE(tags.range, QString("tv"));
        QCOMPARE(tags.space, matrix);
        QCOMPARE(tags.transfer, transfer);
        QCOMPARE(tags.primaries, QString("bt709"));

        const YuvPicture pic = yuvAt(f.filePath, 0.5);
        QVERIFY(!pic.isNull());
        const QString otherMatrix = matrix == "bt709" ? "smpte170m" : "bt709";
        int worstOther = 0;
        for (int i = 0; i < n; ++i) {
            // The sample point is the centre of bar i in the output picture; at 640 wide, bar 0
            // spans 0–128 and is sampled at x = 1·640/10 = 64.
            const QPoint at((2 * i + 1) * pic.width / (2 * n), pic.height / 2);
            // The range flag comes from the tag, so the decode follows what the file says rather
            // than assuming limited range.
            const QColor got = pic.rgbAt(at, tags.space, tags.range == "tv");
            const QString what = QStringLiteral("box %1: %2 want %3").arg(i).arg(got.name(), boxes[i].name());
            qInfo().noquote() << what;
            QVERIFY2(qAbs(got.red() - boxes[i].red()) <= 8 && qAbs(got.green() - boxes[i].green()) <= 8
                    && qAbs(got.blue() - boxes[i].blue()) <= 8,
                qPrintable(what));
            // The range stays limited, so the matrix is the only difference from the tagged read.
            const QColor other = pic.rgbAt(at, otherMatrix, true);
            worstOther = qMax(worstOther,
                qMax(qAbs(other.red() - boxes[i].red()),
                    qMax(qAbs(other.green() - boxes[i].green()), qAbs(other.blue() - boxes[i].blue()))));
        }
        qInfo() << "read with" << otherMatrix << "instead, off by up to" << worstOther << "levels";
        // If both matrices gave the same colours, the tag check above would prove nothing; this
        // requires at least one bar to miss by more than the 8-level tolerance when read with the
        // other matrix.
        QVERIFY(worstOther > 8);
    }
};

QTEST_MAIN(ColourTagsTest)
#include "ColourTagsTest.moc"
