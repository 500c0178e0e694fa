// A second start of the real program: on the same display it brings the
// running window to the front and ends at once; when the running instance
// cannot be reached (its socket removed) it says so in a box and ends with a
// failure, never silently; on another display of the same user it runs an
// instance of its own.
#include "ProgramHome.h"
#include "TestTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace testtools;

class SecondStartTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sameDisplayRaisesTheFirst();
    void unreachableFirstIsReported();
    void otherDisplayRunsItsOwn();

private:
    QProcess *start(const QString &display);
    bool waitForWindow(QProcess *program, const QString &display, const QString &name = QString());
    QString socketOf(const QString &display) const;

    std::unique_ptr<ProgramHome> home;
};

void SecondStartTest::init()
{
    VANTOREC_REQUIRE_TOOLS("xdotool");
    home = std::make_unique<ProgramHome>();
    QVERIFY(home->isValid());
    home->writeSettings(home->path() + QStringLiteral("/videos"));
}

void SecondStartTest::cleanup()
{
    home.reset();
}

QProcess *SecondStartTest::start(const QString &display)
{
    return home->start(display);
}

bool SecondStartTest::waitForWindow(QProcess *program, const QString &display, const QString &name)
{
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 20000 && program->state() == QProcess::Running) {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        search.setProcessEnvironment(env);
        QStringList args = { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(program->processId()) };
        if (!name.isEmpty())
            args << QStringLiteral("--name") << name;
        search.start(QStringLiteral("xdotool"), args);
        search.waitForFinished(10000);
        if (!search.readAllStandardOutput().trimmed().isEmpty())
            return true;
        QTest::qWait(200);
    }
    return false;
}

QString SecondStartTest::socketOf(const QString &display) const
{
    QDir run(home->runtimeFolder());
    const QString tag = QStringLiteral("-") + QString(display).remove(QLatin1Char(':')) + QStringLiteral(".socket");
    for (const QString &name : run.entryList(QDir::System | QDir::Files | QDir::Hidden)) {
        if (name.endsWith(tag))
            return run.filePath(name);
    }
    return QString();
}

void SecondStartTest::sameDisplayRaisesTheFirst()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    QProcess *first = start(display);
    QVERIFY(waitForWindow(first, display, QStringLiteral("Orvanta")));
    // The socket is the user's own, in the runtime folder, never in /tmp.
    QVERIFY2(!socketOf(display).isEmpty(), "no socket in the runtime folder");
    QProcess *second = start(display);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
}

void SecondStartTest::unreachableFirstIsReported()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    QProcess *first = start(display);
    QVERIFY(waitForWindow(first, display, QStringLiteral("Orvanta")));
    const QString socket = socketOf(display);
    QVERIFY(!socket.isEmpty());
    QVERIFY(QFile::remove(socket));
    QProcess *second = start(display);
    // It says so in a box of its own, and does not end silently.
    QVERIFY(waitForWindow(second, display));
    // The box waits for the person.
    QTest::qWait(1000);
    QCOMPARE(second->state(), QProcess::Running);
}

void SecondStartTest::otherDisplayRunsItsOwn()
{
    const QString other = qEnvironmentVariable("VANTOREC_DESKTOP_DISPLAY");
    if (other.isEmpty())
        QSKIP("no second display (run through tests/with-test-env.sh)");
    const QString display = qEnvironmentVariable("DISPLAY");
    QProcess *first = start(display);
    QVERIFY(waitForWindow(first, display, QStringLiteral("Orvanta")));
    QProcess *second = start(other);
    QVERIFY(waitForWindow(second, other, QStringLiteral("Orvanta")));
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(second->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(SecondStartTest)
#include "SecondStartTest.moc"
