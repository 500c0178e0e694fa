// The text watermark's font: the file beside the program first, otherwise the
// CJK font fontconfig finds, whose first face must really draw Chinese.
#include <QFile>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

#include "capture/LogCapture.h"
#include "engine/video/WatermarkFont.h"

class WatermarkFontTest : public QObject
{
    Q_OBJECT

private slots:
    // One LogCapture serves every row; each row clears it before the call it checks, so earlier
    // lines never count.
    void initTestCase() { log = LogCapture::install(); }

    void choosesFile_data()
    {
        QTest::addColumn<bool>("fileBeside");
        QTest::newRow("nothing beside the program") << false;
        QTest::newRow("microsoftYaHei.ttf beside the program") << true;
    }

    void choosesFile()
    {
        QFETCH(bool, fileBeside);
        QTemporaryDir programDir;
        QVERIFY(programDir.isValid());
        log->clear();
        // With the temporary directory still empty, this first call can only return the system
        // font, which must exist and lie outside the directory; the "beside" row copies that file
        // in as microsoftYaHei.ttf.
        const QString system = watermarkFontFile(programDir.path());
        QVERIFY2(!system.isEmpty() && QFile::exists(system), "no CJK font installed");
        QVERIFY(!system.startsWith(programDir.path()));

        QString want = system;
        QString logText = QStringLiteral("watermark font from fontconfig:");
        if (fileBeside) {
            want = programDir.filePath(QStringLiteral("microsoftYaHei.ttf"));
            QVERIFY(QFile::copy(system, want));
            logText = QStringLiteral("watermark font beside the program:");
        }
        // Clearing again means the single expected log line comes from the second lookup, not from
        // the first one above.
        log->clear();
        const QString got = watermarkFontFile(programDir.path());
        QCOMPARE(got, want);
        // Exactly one line with the source's prefix, and that line names the path that was
        // returned.
        QCOMPARE(log->matching(logText).size(), 1);
        QVERIFY(log->matching(logText).first().contains(want));

        // drawtext opens face 0 of the file: that face must have the glyphs.
        const QRawFont font(got, 40);
        QVERIFY(font.isValid());
        for (const QChar c : QString::fromUtf8("全屏录制水印，你好"))
            QVERIFY2(font.supportsCharacter(c), qPrintable(QString(c)));
    }

private:
    LogCapture *log = nullptr;
};

QTEST_MAIN(WatermarkFontTest)
#include "WatermarkFontTest.moc"
