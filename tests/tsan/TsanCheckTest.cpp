// The ThreadSanitizer pass can still see a race in the engine's shape: a race
// planted between a QThread and a test slot (tsan_planted_race) must be
// reported under the options and suppressions the pass gives every test, so
// that a suppression wide enough to hide Qt's threads fails here.
#include <QFileInfo>
#include <QtTest>

#include "TestTools.h"

class TsanCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void plantedRaceIsReported()
    {
        // The same options as every other test of the pass (tests/CMakeLists.txt).
        const QString options = qEnvironmentVariable("TSAN_OPTIONS");
        const QString suppressions = qEnvironmentVariable("VANTOREC_SOURCE_DIR") + "/tests/tsan.supp";
        QVERIFY2(options.contains("suppressions=" + suppressions), qPrintable(options));
        QVERIFY(QFileInfo::exists(suppressions));

        const testtools::Run r =
            testtools::run(QCoreApplication::applicationDirPath() + "/tsan_planted_race", {}, 60000);
        const QString err = QString::fromLocal8Bit(r.err);
        QVERIFY2(r.exitCode != 0 && r.exitCode != -1, qPrintable(QString::number(r.exitCode) + "\n" + err));
        QVERIFY2(err.contains("WARNING: ThreadSanitizer: data race"), qPrintable(err));
        // The report is about the planted counter, seen from both threads:
        // the worker's loop and the test slot's.
        QVERIFY2(err.count("tsan/PlantedRace.cpp:") >= 2, qPrintable(err));
        QVERIFY2(err.contains("PlantedRace::workerAndSlotWriteOneCounter"), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TsanCheckTest)
#include "TsanCheckTest.moc"
