// Formatting, DPI scaling, the save folder and media length against real
// folders and files.
#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "app/QtTranslations.h"
#include "app/Utils.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

// Qt Test runs the private slots in the order they are declared. Each slot ending in _data fills
// rows for the slot of the same name, which then runs once per row.
class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void formatDurationCases_data();
    void formatDurationCases();
    void formatSizeCases_data();
    void formatSizeCases();
    void dpiCases_data();
    void dpiCases();
    void colorToHexCases();
    void saveDirCases_data();
    void saveDirCases();
    void readOnlyFolderIsNotWritable();
    void mediaDuration();
    void qtSpeaksChinese();

private:
    // This folder is removed when the test object goes, and initTestCase points both HOME and the
    // settings folder into it, so no case touches the real home.
    QTemporaryDir home;
};

void TestUtils::initTestCase()
{
    // HOME is set before any save folder is looked up, because the fallback the saveDir rows
    // expect is built from home.path() plus "/Desktop/Orvanta".
    qputenv("HOME", home.path().toUtf8());
    ProjectSettings::setConfigDir(home.path() + "/config");
}

void TestUtils::formatDurationCases_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00:00";
    // Fractions are dropped, not rounded: 59.9 seconds shows as 00:00:59, not 00:01:00.
    QTest::newRow("truncates") << 59.9 << "00:00:59";
    QTest::newRow("one hour") << 3600.0 << "01:00:00";
    QTest::newRow("mixed") << 3661.0 << "01:01:01";
    // 360062 seconds is 100 h 1 min 2 s, so the hours field grows past two digits instead of
    // wrapping.
    QTest::newRow("over 99 hours") << 360000.0 + 62 << "100:01:02";
    // A negative value and NaN both give the same placeholder, which is also what the -1.0 from
    // getMediaDuration would show.
    QTest::newRow("unreadable") << -1.0 << "--:--:--";
    QTest::newRow("not a number") << qQNaN() << "--:--:--";
}

void TestUtils::formatDurationCases()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(seconds), text);
}

void TestUtils::formatSizeCases_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0B";
    QTest::newRow("1023") << qint64(1023) << "1023B";
    // Below 1 MiB sizes are whole KB, truncated: 1048575 / 1024 = 1023.999 shows as 1023KB.
    QTest::newRow("1024") << qint64(1024) << "1KB";
    QTest::newRow("1048575") << qint64(1048575) << "1023KB";
    // From 1 MiB the size has two decimals and one letter: 1572864 / 1048576 = 1.5 gives "1.50M",
    // and 2415919104 / 1073741824 = 2.25 gives "2.25G".
    QTest::newRow("1 MiB") << qint64(1048576) << "1.00M";
    QTest::newRow("1.5 MiB") << qint64(1572864) << "1.50M";
    QTest::newRow("1 GiB") << qint64(1073741824) << "1.00G";
    QTest::newRow("2.25 GiB") << qint64(2415919104LL) << "2.25G";
}

void TestUtils::formatSizeCases()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatSize(bytes), text);
}

void TestUtils::dpiCases_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("scaled10");
    QTest::addColumn<int>("scaled15");
    QTest::addColumn<QString>("image");
    // The rows expect a factor of 1.25 for 97 to 120 dpi, 1.5 for 121 to 144, and dpi / 96 at 168
    // and 192, with results truncated: 15 × 1.5 = 22.5 becomes 22, and 10 × 1.75 = 17.5 becomes
    // 17.
    QTest::newRow("96") << 96 << 10 << 15 << ":/image/close-normal.png";
    QTest::newRow("97") << 97 << 12 << 18 << ":/image/close-normal@120.png";
    QTest::newRow("120") << 120 << 12 << 18 << ":/image/close-normal@120.png";
    QTest::newRow("121") << 121 << 15 << 22 << ":/image/close-normal@150.png";
    QTest::newRow("144") << 144 << 15 << 22 << ":/image/close-normal@150.png";
    QTest::newRow("168") << 168 << 17 << 26 << ":/image/close-normal@150.png";
    QTest::newRow("192") << 192 << 20 << 30 << ":/image/close-normal@150.png";
    // With Qt already doubling the pixels, the sizes stay unscaled at 10 and 15, yet the largest
    // image is still picked.
    QTest::newRow("96 at Qt's 2x") << -2 << 10 << 15 << ":/image/close-normal@150.png";
}

void TestUtils::dpiCases()
{
    QFETCH(int, dpi);
    QFETCH(int, scaled10);
    QFETCH(int, scaled15);
    QFETCH(QString, image);
    DpiUtil *util = DpiUtil::instance();
    // A negative value stands for 96 dpi with Qt scaling by that factor.
    util->setDpi(dpi < 0 ? 96 : dpi);
    // DpiUtil is one shared instance, so both setters run on every row; otherwise a row would
    // inherit the previous row's dpi or ratio.
    util->setPixelRatio(dpi < 0 ? -dpi : 1.0);
    QCOMPARE(util->scale(10), scaled10);
    QCOMPARE(util->scale(15), scaled15);
    QCOMPARE(util->imagePath({":/image/close-normal.png", ":/image/close-normal@120.png",
                              ":/image/close-normal@150.png"}),
             image);
}

void TestUtils::colorToHexCases()
{
    // The output is lower-case with two digits per channel, so (1, 2, 171) gives #0102ab and a
    // "#FFFF00" input gives back #ffff00.
    QCOMPARE(colorToHex(QColor(255, 0, 0)), QStringLiteral("#ff0000"));
    QCOMPARE(colorToHex(QColor(1, 2, 171)), QStringLiteral("#0102ab"));
    QCOMPARE(colorToHex(QColor(QStringLiteral("#FFFF00"))), QStringLiteral("#ffff00"));
}

void TestUtils::saveDirCases_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");
    const QString fallback = home.path() + "/Desktop/Orvanta";
    QTest::newRow("empty means default") << "" << fallback;
    QTest::newRow("created when missing") << home.path() + "/rec/deep/er" << home.path() + "/rec/deep/er";
    // No folder can be created under /proc, so this row must fall back.
    QTest::newRow("cannot be created") << "/proc/no-such-drive/rec" << fallback;
    // "afile" is a regular file made by saveDirCases before each row, so no folder can be made
    // below it.
    QTest::newRow("below a file") << home.path() + "/afile/rec" << fallback;
}

void TestUtils::saveDirCases()
{
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    // The fallback is deleted before each row, so the exists() check proves that getSaveDir
    // created it itself.
    QDir(home.path() + "/Desktop").removeRecursively();
    QFile f(home.path() + "/afile");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ProjectSettings::instance()->setSaveDir(setting);
    QCOMPARE(getSaveDir(), expected);
    QVERIFY(QDir(expected).exists());
    // The setting itself is left as the user chose it.
    QCOMPARE(ProjectSettings::instance()->getSaveDir(), setting);
}

void TestUtils::readOnlyFolderIsNotWritable()
{
    QTemporaryDir dir;
    QVERIFY(isDirWritable(dir.path()));
    // The folder is checked empty before and after the probe, so isDirWritable must leave nothing
    // behind, hidden files included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);

    // All write bits are cleared, while read and search stay, so the folder can still be listed
    // afterwards.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    bool writable;
    if (geteuid() != 0) {
        writable = isDirWritable(dir.path());
    } else {
        // Permissions do not bind root: ask as an unprivileged user.
        pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The group is dropped before the user, since after setuid the process can no longer
            // change its group; exit code 2 marks a failed drop.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            // The child's exit code carries the answer: 1 means writable, 0 means not.
            _exit(isDirWritable(dir.path()) ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status));
        // Exit code 2 is rejected here, so a failed drop is never read as "not writable".
        QVERIFY(WEXITSTATUS(status) != 2);
        writable = WEXITSTATUS(status) == 1;
    }
    QVERIFY(!writable);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);
    // Owner write is restored so QTemporaryDir can delete the folder when it goes out of scope.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestUtils::mediaDuration()
{
    QTemporaryDir dir;
    const QString video = dir.path() + "/clip.mp4";
    const QString audio = dir.path() + "/tone.mp3";
    // ffmpeg must be on PATH; lavfi makes a synthetic 3-second test pattern here and a 2-second
    // tone below.
    QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                          "-t", "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", video}),
             0);
    QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "2",
                                          "-c:a", "libmp3lame", audio}),
             0);
    // The 0.15 s margin allows for container and encoder rounding of the stated length.
    QVERIFY(qAbs(getMediaDuration(video) - 3.0) < 0.15);
    QVERIFY(qAbs(getMediaDuration(audio) - 2.0) < 0.15);
    // Read from the index where it states the length, else by probing: FLV
    // announces its streams with their first packets, and a recording left
    // fragmented has an index without samples.
    const QString flv = dir.path() + "/clip.flv";
    const QString fragmented = dir.path() + "/left.mp4";
    QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-i", video, "-c", "copy", flv}), 0);
    QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-i", video, "-c", "copy", "-movflags",
                                          "frag_keyframe+empty_moov+default_base_moof", fragmented}),
             0);
    QVERIFY2(qAbs(getMediaDuration(flv) - 3.0) < 0.25, qPrintable(QString::number(getMediaDuration(flv))));
    QVERIFY2(qAbs(getMediaDuration(fragmented) - 3.0) < 0.15,
             qPrintable(QString::number(getMediaDuration(fragmented))));

    const QString text = dir.path() + "/notes.mp4";
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not a media file\n");
    f.close();
    // Both a text file with a media name and a missing path give -1.0.
    QCOMPARE(getMediaDuration(text), -1.0);
    QCOMPARE(getMediaDuration(dir.path() + "/missing.mp4"), -1.0);
}

// Qt's own file dialogs and buttons speak the interface's language.
void TestUtils::qtSpeaksChinese()
{
    QVERIFY(installQtTranslations(QCoreApplication::instance()));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

// QTEST_MAIN supplies main() and creates the application object that qtSpeaksChinese reaches
// through QCoreApplication::instance().
QTEST_MAIN(TestUtils)
#include "UtilsTest.moc"
