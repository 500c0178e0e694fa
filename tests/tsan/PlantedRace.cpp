// Not a test of its own: a data race planted the way an engine worker (a
// QThread) and a test slot could share a value without a lock. TsanCheckTest
// runs it and expects ThreadSanitizer to report the race and fail the run.
#include <QThread>
#include <QtTest>

namespace {

int plantedCounter = 0;  // written by both threads, no lock: the race

class PlantedWriter : public QThread
{
protected:
    void run() override
    {
        for (int i = 0; i < 1000; ++i)
            ++plantedCounter;
    }
};

}  // namespace

class PlantedRace : public QObject
{
    Q_OBJECT
private slots:
    void workerAndSlotWriteOneCounter()
    {
        PlantedWriter writer;
        writer.start();
        for (int i = 0; i < 1000; ++i)
            ++plantedCounter;
        QVERIFY(writer.wait(10000));
    }
};

QTEST_GUILESS_MAIN(PlantedRace)
#include "PlantedRace.moc"
