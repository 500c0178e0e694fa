// A start that cannot go ahead says why: the line under "录制初始化失败!"
// names the cause, for a screen that cannot be read, a file that cannot be
// created in the save folder, an encoder that refuses the size and a camera
// that cannot be opened. A chosen watermark image that has gone asks first:
// cancel records nothing, continue records without the watermark.
#include "UiTestUtil.h"
#include "video/RecordingProbe.h"

#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "engine/video/CameraInput.h"
#include "engine/video/Recorder.h"
#include "ui/MainWindow.h"
#include "ui/RecordWidget.h"
#include "ui/base/ConfirmBox.h"
#include "ui/base/ExMessageBox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

struct Box
{
    QString className;
    QString content;
};

// Starts the panel and answers the first box it shows with the button named.
Box startAndAnswer(RecordWidget *panel, const QString &button)
{
    Box box;
    uitest::answerNextModal([&box, button](QWidget *modal) {
        box.className = QLatin1String(modal->metaObject()->className());
        if (auto *content = modal->findChild<QLabel *>(QStringLiteral("boxContent")))
            box.content = content->text();
        if (auto *b = modal->findChild<QPushButton *>(button))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            modal->close();
    });
    panel->onStartRecord();
    return box;
}

} // namespace

class StartFailureTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
        saveDir = root.filePath(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(saveDir));
        ProjectSettings *settings = ProjectSettings::instance();
        settings->setSaveDir(saveDir);
        settings->setMicrophoneStatus(false);
        settings->setSpeakerStatus(false);
        settings->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
        DpiUtil::instance()->setDpi(96);
        window = MainWindow::instance();
        panel = window->recordPanel();
    }

    void failureSaysWhy_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("cause");
        QTest::newRow("screen") << int(RecordModeFullScreen) << QStringLiteral("无法读取屏幕画面");
        QTest::newRow("file") << int(RecordModeFullScreen) << QStringLiteral("无法在保存目录中创建文件");
        QTest::newRow("encoder") << int(RecordModeRegion) << QStringLiteral("视频编码器无法打开");
        QTest::newRow("camera") << int(RecordModeCamera)
                                << QStringLiteral("摄像头无法打开，可能正被其他程序占用");
    }

    void failureSaysWhy()
    {
        QFETCH(int, mode);
        QFETCH(QString, cause);
        const QString row = QLatin1String(QTest::currentDataTag());
        const QByteArray display = qgetenv("DISPLAY");
        QStringList blockers;
        if (row == QLatin1String("screen")) {
            // The grabber opens its own connection to the X server.
            qputenv("DISPLAY", ":97");
        } else if (row == QLatin1String("file")) {
            // Folders in the way of the names the next seconds give the file.
            const QDateTime now = QDateTime::currentDateTime();
            for (int s = 0; s < 30; ++s) {
                const QString name
                    = now.addSecs(s).toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".mp4");
                QVERIFY(QDir(saveDir).mkpath(name));
                blockers << saveDir + QStringLiteral("/") + name;
            }
        } else if (row == QLatin1String("encoder")) {
            // H.264 takes no picture wider than 16384.
            panel->setRegionRect(QRect(0, 0, 16400, 2));
        } else if (row == QLatin1String("camera")) {
            CameraInput::setSourceResolver([](const QString &, CameraSource *source) {
                source->format = QStringLiteral("lavfi");
                source->url = QStringLiteral("nosuchsource");
                return true;
            });
            ProjectSettings::instance()->setCameraDeviceName(QStringLiteral("Busy Camera"));
        }
        RecordModeHolder::set(mode);
        const Box box = startAndAnswer(panel, QStringLiteral("boxOk"));
        qputenv("DISPLAY", display);
        CameraInput::setSourceResolver(nullptr);
        panel->setRegionRect(QRect());
        for (const QString &dir : blockers)
            QDir(dir).removeRecursively();
        RecordModeHolder::set(RecordModeNone);

        QCOMPARE(box.className, QStringLiteral("ExMessageBox"));
        QCOMPARE(box.content, QStringLiteral("录制初始化失败!\n") + cause);
        QCOMPARE(panel->recordState(), 0);
        QCOMPARE(QDir(saveDir).entryList(QDir::Files).size(), 0);
    }

    void missingWatermarkImage_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("file gone") << false;
        QTest::newRow("file not an image") << true;
    }

    void missingWatermarkImage()
    {
        QFETCH(bool, exists);
        const QString image = root.filePath(QStringLiteral("mark.png"));
        QFile::remove(image);
        if (exists) {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("no picture in here");
        }
        ProjectSettings::instance()->setWatermarkType(2);
        ProjectSettings::instance()->setWatermarkImage(image);
        RecordModeHolder::set(RecordModeFullScreen);

        // Cancel: nothing starts, nothing is written.
        Box box = startAndAnswer(panel, QStringLiteral("boxCancel"));
        QCOMPARE(box.className, QStringLiteral("ConfirmBox"));
        QCOMPARE(box.content, QStringLiteral("水印图片不存在或无法读取，是否不加水印继续录制？"));
        QCOMPARE(panel->recordState(), 0);
        QCOMPARE(QDir(saveDir).entryList(QDir::Files).size(), 0);

        // Continue: the recording runs without the watermark (with it, the
        // image could not be read and the start would fail).
        box = startAndAnswer(panel, QStringLiteral("boxOk"));
        QCOMPARE(box.content, QStringLiteral("水印图片不存在或无法读取，是否不加水印继续录制？"));
        QTRY_COMPARE_WITH_TIMEOUT(panel->recordState(), 2, 15000);
        QTest::qWait(2000);
        panel->onStopRecord();
        QTRY_COMPARE_WITH_TIMEOUT(panel->recordState(), 0, 30000);
        RecordModeHolder::set(RecordModeNone);
        // The setting itself is left for the user to mend.
        QCOMPARE(ProjectSettings::instance()->getWatermarkType(), 2);

        const QStringList files = QDir(saveDir).entryList({ QStringLiteral("*.mp4") }, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString path = saveDir + QStringLiteral("/") + files.first();
        const FileProbe probe = probeFile(path);
        QVERIFY(probe.ok);
        QVERIFY(!probe.streams.isEmpty());
        QCOMPARE(probe.streams.first().type, QStringLiteral("video"));
        QVERIFY2(
            probe.streams.first().frames >= 10, qPrintable(QString::number(probe.streams.first().frames)));
        QFile::remove(path);
        ProjectSettings::instance()->setWatermarkType(0);
    }

private:
    QTemporaryDir root;
    QString saveDir;
    MainWindow *window = nullptr;
    RecordWidget *panel = nullptr;
};

QTEST_MAIN(StartFailureTest)
#include "StartFailureTest.moc"
