// The real program under the private X server: the fresh log, one instance
// per user, a stale lock after a crash, and a broken settings file.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "TestTools.h"
#include "support/PrivateHome.h"

// Every test starts the real program with a fresh private home and its own environment. Each
// process started is kept in programs so cleanup can kill it and delete it.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void freshLogWithVersionFirst();
    void secondStartRaisesFirstAndLeavesLogAlone();
    void staleLockAfterCrashDoesNotBlock();
    void brokenSettingsFileStillStarts();

private:
    QProcess *startProgram();
    QStringList visibleWindowsOf(qint64 pid);
    QString focusedWindow();
    QString logText();
    QString logPath() const { return home->path() + "/.local/share/Vantorec/log/vanlog.txt"; }

    // Replaced in init for every test, so the log, lock and settings files of one test never reach
    // the next.
    std::unique_ptr<testsupport::PrivateHome> home;
    QProcessEnvironment env;
    // Every process started in the current test, including ones a failing check leaves running.
    QList<QProcess *> programs;
};

namespace {

QString runTool(const QString &program, const QStringList &args)
{
    // Waits up to 10000 ms for the tool and trims the output, so a single window id compares
    // exactly.
    return QString::fromUtf8(testtools::run(program, args, 10000).out).trimmed();
}

} // namespace

void TestStartup::init()
{
    // These macros come from TestTools; the test depends on an X display and on xdotool.
    VANTOREC_REQUIRE_ENV("DISPLAY");
    VANTOREC_REQUIRE_TOOLS("xdotool");
    home = std::make_unique<testsupport::PrivateHome>();
    env = home->environment();
}

void TestStartup::cleanup()
{
    for (QProcess *p : programs) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    programs.clear();
}

QProcess *TestStartup::startProgram()
{
    auto *p = new QProcess;
    p->setProcessEnvironment(env);
    // The program's stderr goes to the test's own output, while stdout stays with QProcess.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The binary is found through VANTOREC_BIN_DIR and runs with the private home's environment.
    p->start(qEnvironmentVariable("VANTOREC_BIN_DIR") + "/Vantorec", QStringList());
    programs.append(p);
    return p;
}

QStringList TestStartup::visibleWindowsOf(qint64 pid)
{
    // Returns the ids of the visible windows owned by pid, one per line. The list is empty until a
    // window is mapped.
    return runTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split('\n', Qt::SkipEmptyParts);
}

QString TestStartup::focusedWindow()
{
    return runTool("xdotool", {"getwindowfocus"});
}

QString TestStartup::logText()
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void TestStartup::freshLogWithVersionFirst()
{
    // Lines of an earlier run must be gone.
    QDir().mkpath(QFileInfo(logPath()).path());
    QFile old(logPath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[Debug  ] <old> line of an earlier run\n");
    old.close();

    QProcess *first = startProgram();
    QVERIFY(first->waitForStarted());
    // A visible window means startup has already written the first log lines.
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsOf(first->processId()).isEmpty(), 20000);
    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The first line must be main's debug line with the avcodec version, so the earlier run's line
    // was replaced and not appended to.
    QVERIFY2(QRegularExpression("^\\[Debug  \\] <int main\\(int, char\\*\\*\\):\\d+> avcodec_version: \\d+$")
                 .match(lines.first())
                 .hasMatch(),
             qPrintable(lines.first()));
    QVERIFY(!logText().contains("earlier run"));
    // The two lines logged before the file existed never reach it.
    QVERIFY(!logText().contains("appData:"));

    // The windows paint in software: no GL driver (Mesa's brings LLVM, some
    // 35 MB) is loaded just to show them.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(first->processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    // Finding libQt5Gui shows the map belongs to the running program, so the absence of the GL
    // libraries below means something.
    QVERIFY(mapped.contains(QStringLiteral("libQt5Gui")));
    QVERIFY2(!mapped.contains(QStringLiteral("libLLVM")) && !mapped.contains(QStringLiteral("_dri.so")),
        "a GL driver is mapped");
}

void TestStartup::secondStartRaisesFirstAndLeavesLogAlone()
{
    QProcess *first = startProgram();
    QVERIFY(first->waitForStarted());
    QStringList windows;
    // The assignment inside the check keeps the first instance's window ids for the focus checks
    // that follow.
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = visibleWindowsOf(first->processId())).isEmpty(), 20000);
    // Waiting for the version line makes sure startup logging has finished before the log is
    // compared later.
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains("avcodec_version"), 10000);

    // Another window takes the focus.
    QWidget other;
    other.setWindowTitle("other");
    other.resize(300, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    // The focus must first leave the program's windows, or the raise could not be seen.
    QTRY_VERIFY_WITH_TIMEOUT(!windows.contains(focusedWindow()), 10000);

    const QString logBefore = logText();
    const QDateTime modifiedBefore = QFileInfo(logPath()).lastModified();
    QTest::qWait(1100); // so a touched file would show a later time

    QElapsedTimer timer;
    timer.start();
    QProcess *second = startProgram();
    // The second start must end by itself within five seconds with exit code 0, and in practice
    // within two seconds.
    QVERIFY(second->waitForFinished(5000));
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));

    // The second start must give the focus back to a window of the first instance, which keeps
    // running.
    QTRY_VERIFY_WITH_TIMEOUT(windows.contains(focusedWindow()), 5000);
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(logText(), logBefore);
    // Both the text and the modification time must be unchanged. The 1100 ms wait makes any write
    // show a later time.
    QCOMPARE(QFileInfo(logPath()).lastModified(), modifiedBefore);
}

void TestStartup::staleLockAfterCrashDoesNotBlock()
{
    QProcess *first = startProgram();
    QVERIFY(first->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsOf(first->processId()).isEmpty(), 20000);
    first->kill(); // SIGKILL: lock file and socket stay behind
    QVERIFY(first->waitForFinished(5000));
    // The lock file is left behind in the home's run folder, which the next start has to cope
    // with.
    QVERIFY(!QDir(home->path() + "/run").entryList({"*.lock"}, QDir::Files | QDir::Hidden).isEmpty());

    QProcess *next = startProgram();
    QVERIFY(next->waitForStarted());
    // The new start must reach a visible window despite the lock left by the killed process.
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsOf(next->processId()).isEmpty(), 20000);
    QCOMPARE(next->state(), QProcess::Running);
}

void TestStartup::brokenSettingsFileStillStarts()
{
    const QString configDir = home->path() + "/.local/share/Vantorec/config";
    QDir().mkpath(configDir);
    QFile ini(configDir + "/config.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The explicit length of 36 keeps the zero byte and everything after it in the file.
    ini.write(QByteArray("\xff\xfe\x00[General\nvideoFramerate=abc\n\x01\x02=[", 36));
    ini.close();

    QProcess *p = startProgram();
    QVERIFY(p->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsOf(p->processId()).isEmpty(), 20000);
    // The program must show its window and keep running even though its settings file is damaged.
    QCOMPARE(p->state(), QProcess::Running);
}

QTEST_MAIN(TestStartup)
#include "StartupTest.moc"
