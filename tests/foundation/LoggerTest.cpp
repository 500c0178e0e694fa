// The log line format and whole lines from many threads at once.
#include "logger/Logger.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// Every test writes to one log file whose appender is registered once in initTestCase, and each
// test deletes that file before logging, so readLines returns only the lines that test produced.
class TestLogger : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lineFormat();
    void threadsWriteWholeLines();

private:
    QStringList readLines();
    QTemporaryDir dir;
    QString path;
};

namespace {

int logFromHere(int value)
{
    LOG_DEBUG() << "value:" << value << QStringLiteral("text") << "ret=" << -22;
    // __LINE__ - 1 is the line of the LOG_DEBUG call just above, so lineFormat can compare the
    // exact %{line} value the appender wrote.
    return __LINE__ - 1;
}

void logWarningFromThread(int thread, int i)
{
    // The 200-character payload makes each line long, so two threads mixing their writes would
    // leave broken lines that fail the whole-line pattern.
    LOG_WARNING() << "thread" << thread << "line" << i << QString(200, QLatin1Char('x'));
}

} // namespace

void TestLogger::initTestCase()
{
    path = dir.path() + "/vanlog.txt";
    auto *appender = new FileAppender(path);
    // %{type:-7} pads the type name on the right to seven characters: "Error" becomes "Error  ",
    // and "Warning" fills all seven with no padding, which is why the pattern in
    // threadsWriteWholeLines has none.
    appender->setFormat(QStringLiteral("[%{type:-7}] <%{function}:%{line}> %{message}\n"));
    cuteLoggerInstance()->registerAppender(appender);
}

QStringList TestLogger::readLines()
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The file ends with a newline, so split leaves one empty last element, which the next step
    // drops.
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TestLogger::lineFormat()
{
    QFile::remove(path);
    // The test expects exactly three lines after the file was removed, so the appender must write
    // to a new file once its old one is gone.
    const int line = logFromHere(7);
    LOG_ERROR() << "avio_open error,ret=" << -13;
    LOG_INFO() << QStringLiteral("全屏录制");
    const QStringList lines = readLines();
    QCOMPARE(lines.size(), 3);
    // Stream items are joined with single spaces, and a QString is printed in quotes while a char
    // literal is not, which gives value: 7 "text" ret= -22.
    QCOMPARE(lines[0], QStringLiteral("[Debug  ] <int {anonymous}::logFromHere(int):%1> value: 7 \"text\" ret= -22")
                           .arg(line));
    QVERIFY2(lines[1].startsWith("[Error  ] <void TestLogger::lineFormat():"), qPrintable(lines[1]));
    QVERIFY(lines[1].endsWith("> avio_open error,ret= -13"));
    QVERIFY(lines[2].startsWith("[Info   ] <"));
    QVERIFY(lines[2].endsWith(QStringLiteral("> \"全屏录制\"")));
}

void TestLogger::threadsWriteWholeLines()
{
    QFile::remove(path);
    const int threads = 8;
    const int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t]() {
            for (int i = 0; i < perThread; ++i)
                logWarningFromThread(t, i);
        });
    }
    for (std::thread &w : workers)
        w.join();
    const QStringList lines = readLines();
    QCOMPARE(lines.size(), threads * perThread);
    const QRegularExpression whole(QStringLiteral(
        "^\\[Warning\\] <void \\{anonymous\\}::logWarningFromThread\\(int, int\\):\\d+> thread (\\d) line (\\d+) \"x{200}\"$"));
    // next[t] is the line number expected next from thread t. Lines of different threads may
    // interleave, but each thread's lines must appear in its own order and none may be lost. A
    // single \d is enough for the thread number because there are only eight threads.
    QVector<int> next(threads, 0);
    for (const QString &l : lines) {
        const auto m = whole.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l.left(120)));
        const int t = m.captured(1).toInt();
        QCOMPARE(m.captured(2).toInt(), next[t]++);
    }
}

QTEST_GUILESS_MAIN(TestLogger)
#include "LoggerTest.moc"
