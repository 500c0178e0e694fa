// Whether the chosen watermark image can be used, asked on the GUI thread at
// a start: only a readable regular file is, and a FIFO (or a link to one)
// must be answered at once rather than wait for a writer that never comes.
#include "engine/video/WatermarkImage.h"
#include "ui/WatermarkImageCheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

class WatermarkImageCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QImage mark(40, 30, QImage::Format_ARGB32);
        mark.fill(QColor(0, 200, 0, 128));
        QVERIFY(mark.save(path("mark.png")));
        QVERIFY(::mkfifo(QFile::encodeName(path("fifo.png")).constData(), 0600) == 0);
        QVERIFY(QFile::link(path("fifo.png"), path("to-fifo.png")));
        QVERIFY(QFile::link(path("mark.png"), path("to-mark.png")));
        QVERIFY(QDir().mkpath(path("folder.png")));
        // An image followed by junk up to one byte past the limit (sparse).
        QVERIFY(QFile::copy(path("mark.png"), path("huge.png")));
        QFile huge(path("huge.png"));
        QVERIFY(huge.resize(kWatermarkImageMaxBytes + 1));
        QFile text(path("text.png"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture in here");
    }

    void usable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("PNG") << "mark.png" << true;
        QTest::newRow("link to the PNG") << "to-mark.png" << true;
        QTest::newRow("FIFO") << "fifo.png" << false;
        QTest::newRow("link to the FIFO") << "to-fifo.png" << false;
        QTest::newRow("folder") << "folder.png" << false;
        QTest::newRow("device") << "/dev/zero" << false;
        QTest::newRow("past the size limit") << "huge.png" << false;
        QTest::newRow("not an image") << "text.png" << false;
        QTest::newRow("missing") << "gone.png" << false;
        QTest::newRow("empty setting") << "" << false;
    }
    void usable()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        const QString file = name.isEmpty() || name.startsWith('/') ? name : path(name);
        QElapsedTimer timer;
        timer.start();
        // A check that waited on the FIFO would hang here until the test's timeout.
        QCOMPARE(watermarkImageUsable(file), usable);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

private:
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(WatermarkImageCheckTest)
#include "WatermarkImageCheckTest.moc"
