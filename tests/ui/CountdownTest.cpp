// The countdown overlay: digits 3, 2, 1 (never 0), started() exactly once,
// and the widget deleted afterwards.
#include "app/ProjectSettings.h"
#include "ui/CountdownWidget.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>

class CountdownTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(configDir.isValid());
        ProjectSettings::setConfigDir(configDir.path());
    }

    void countsDownOnceAndGoes()
    {
        QElapsedTimer clock;
        clock.start();
        QPointer<CountdownWidget> widget = new CountdownWidget;
        widget->setFixedSize(300, 300);
        widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        widget->setAttribute(Qt::WA_TranslucentBackground);
        QSignalSpy started(widget.data(), &CountdownWidget::started);
        QList<int> digits;
        int ticks = 0;
        // Direct: runs on the tick thread right after each tick, so every
        // tick's digit is seen; the lists are read only after the widget (and
        // with it the tick task) is gone.
        CountdownWidget *raw = widget.data();
        connect(raw, &CountdownWidget::countdown, raw, [&ticks, &digits, raw] {
            ++ticks;
            if (digits.isEmpty() || digits.last() != raw->currentDigit())
                digits.append(raw->currentDigit());
        }, Qt::DirectConnection);
        widget->show();
        QTRY_VERIFY_WITH_TIMEOUT(widget.isNull(), 15000);
        QCOMPARE(started.count(), 1);
        // 30 ticks with at least 100 ms of sleep between them: never under 2.9 s.
        QVERIFY2(clock.elapsed() >= 2850, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(300);
        QCOMPARE(started.count(), 1);
        // The task starts ticking in the constructor, before this test can
        // connect, so the first ticks may pass unseen; never more than 30.
        QVERIFY2(ticks >= 20 && ticks <= 30, qPrintable(QString::number(ticks)));
        QCOMPARE(digits, (QList<int>{3, 2, 1}));
    }

    // A machine with one CPU gives Qt's global pool one thread; a long task
    // there (the silent playback once was one) must not keep the countdown
    // from ending.
    void endsWithTheGlobalPoolTaken()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int before = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        std::atomic<bool> release { false };
        QFuture<void> holder = QtConcurrent::run([&release] {
            while (!release.load())
                QThread::msleep(10);
        });
        QTRY_COMPARE(pool->activeThreadCount(), 1);
        QPointer<CountdownWidget> widget = new CountdownWidget;
        QSignalSpy started(widget.data(), &CountdownWidget::started);
        widget->show();
        QTRY_VERIFY_WITH_TIMEOUT(widget.isNull(), 10000);
        const int startedCount = started.count();
        release = true;
        holder.waitForFinished();
        pool->setMaxThreadCount(before);
        QCOMPARE(startedCount, 1);
    }

    void closedEarlyStopsTicking()
    {
        QPointer<CountdownWidget> widget = new CountdownWidget;
        QSignalSpy started(widget.data(), &CountdownWidget::started);
        widget->show();
        QTest::qWait(500);
        widget->close();
        QTRY_VERIFY_WITH_TIMEOUT(widget.isNull(), 5000);
        QTest::qWait(3500);
        QCOMPARE(started.count(), 0);
    }

private:
    QTemporaryDir configDir;
};

QTEST_MAIN(CountdownTest)
#include "CountdownTest.moc"
