// The recordings scanner reads the save folder on its own thread while the
// settings dialog writes; run under ThreadSanitizer by the test script.
#include "app/ProjectSettings.h"
#include "app/Utils.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

class TestSettingsThreads : public QObject
{
    Q_OBJECT
private slots:
    void saveDirReadWhileWriting();
};

void TestSettingsThreads::saveDirReadWhileWriting()
{
    QTemporaryDir dir;
    // HOME and the config folder point into the temporary folder, so the save folders a and b lie
    // there too.
    qputenv("HOME", dir.path().toUtf8());
    ProjectSettings::setConfigDir(dir.path() + "/config");
    ProjectSettings *settings = ProjectSettings::instance();
    const QString a = dir.path() + "/a";
    const QString b = dir.path() + "/b";
    settings->setSaveDir(a);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> unexpected{0};
    std::thread reader([&]() {
        while (!done.load()) {
            // getSaveDir from Utils must return a or b in full every time, never an empty or
            // partly written value.
            const QString got = getSaveDir();
            if (got != a && got != b)
                unexpected.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The writer switches the save folder 2000 times, changes another key in between, and
        // forces a file write every hundredth pass.
        settings->setSaveDir(i % 2 ? a : b);
        settings->setVideoFramerate(i);
        if (i % 100 == 0)
            settings->sync();
    }
    // The writer may finish before the reader gets far, so the wait ensures at least 51 reads have
    // run before the reader is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(reads.load() > 50, 30000);
    done = true;
    reader.join();
    QCOMPARE(unexpected.load(), 0);
}

QTEST_GUILESS_MAIN(TestSettingsThreads)
#include "SettingsThreadsTest.moc"
