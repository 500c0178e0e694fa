// The update check against a real HTTP server on 127.0.0.1.
#include "app/ProjectSettings.h"
#include "capture/LogCapture.h"
#include "update/HttpClient.h"
#include "update/UpgradeCheck.h"
#include "update/UpgradeThread.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// The manifest that /ok and /404 serve and that the thread tests compare field by field. With
// minimum-version 1.0.0 the tests expect it to be judged Optional, never Forced.
const char *const kManifest =
    "{\"version\":\"1.2.0\",\"information\":\"修复若干问题\",\"minimum-version\":\"1.0.0\"}";

// Appends depth opens and then depth closes, so nested(3, "[", "]") gives "[[[]]]" and a depth of
// 0 gives an empty string.
std::string nested(int depth, const char *open, const char *close)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Answers by path: /ok, /404, /empty, /big (over the cap, announced),
// /bigunsized (over the cap, no Content-Length), /deep (an array nested
// 1,001 deep), /slow (12 s before answering).
class TinyHttpServer
{
public:
    // addr is zero-initialised, so sin_port is 0 and the kernel picks a free loopback port, which
    // getsockname reads back. This lets every test start its own server without a fixed port. The
    // worker starts only after listen, so a url() handed out is already being accepted.
    TinyHttpServer()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        listen(fd, 16);
        worker = std::thread([this] { serve(); });
    }
    // stop is set before the join so that serve's 100 ms poll, and the 100 ms steps of /slow,
    // notice it quickly. The socket is closed only after the join, so the worker never polls a
    // closed descriptor.
    ~TinyHttpServer()
    {
        stop = true;
        worker.join();
        close(fd);
    }
    // The path is appended right after the port, so it must begin with '/' to form a valid
    // address.
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
    // Atomic because the worker increments it while tests read it. It counts accepted connections,
    // including any that close without sending a request.
    std::atomic<int> requests{0};

private:
    // Handles one connection at a time: poll for 100 ms so stop is rechecked, accept, read once,
    // answer, close. Only the first read of a request is looked at.
    void serve()
    {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const int client = accept(fd, nullptr, nullptr);
            if (client < 0)
                continue;
            ++requests;
            char buf[4096];
            // One byte is kept spare in buf. A failed or empty read (n <= 0) gives an empty
            // request, which the size check below skips.
            const ssize_t n = read(client, buf, sizeof(buf) - 1);
            const std::string request(buf, n > 0 ? size_t(n) : 0);
            // A client may connect and close without asking (seen under the
            // thread sanitizer's timing): nothing to answer.
            if (request.size() < 4) {
                close(client);
                continue;
            }
            // Takes the text between the four characters "GET " and the next space, so "GET /ok
            // HTTP/1.1" yields "/ok". If no further space exists, the rest of the request is used.
            const std::string path = request.substr(4, request.find(' ', 4) - 4);
            // Any path not matched below, /empty included, is answered 200 with an empty body.
            std::string status = "200 OK", body;
            if (path == "/ok") {
                body = kManifest;
            } else if (path == "/404") {
                status = "404 Not Found";
                body = kManifest; // an error page that happens to look like a manifest
            } else if (path == "/big" || path == "/bigunsized") {
                // Ten bytes over the client's cap. /big announces this size in Content-Length,
                // while /bigunsized omits the header, so the client can only notice by counting as
                // it reads.
                body = std::string(HttpClient::kMaxResponseBytes + 10, 'x');
            } else if (path == "/deep") {
                body = nested(1001, "[", "]");
            } else if (path == "/slow") {
                // 120 steps of 100 ms give 12 s, but stop is checked at each step, so destroying
                // the server ends the wait within about 100 ms.
                for (int i = 0; i < 120 && !stop; ++i)
                    usleep(100000);
                body = kManifest;
            }
            // For /bigunsized no length line is sent, so the body ends only when the connection
            // closes, as the Connection: close header says.
            const std::string length =
                path == "/bigunsized" ? std::string() : "Content-Length: " + std::to_string(body.size()) + "\r\n";
            const std::string answer = "HTTP/1.1 " + status + "\r\n" + length + "Connection: close\r\n\r\n" + body;
            size_t sent = 0;
            // send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write
            // to a client that already hung up into an error instead of a SIGPIPE that would end
            // the test process. Any error stops the sending.
            while (sent < answer.size()) {
                const ssize_t w = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                sent += size_t(w);
            }
            close(client);
        }
    }
    // fd and port are set in the constructor before the worker starts. stop is atomic because the
    // test thread sets it while the worker reads it.
    int fd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread worker;
};

// The parse result is ignored on purpose. A rejected manifest is left with empty fields
// (badManifests checks this), which evaluateUpgrade is expected to turn into None.
UpgradeDecision decide(const QString &text, bool upgradeTip)
{
    UpgradeManifest manifest;
    parseManifest(text.toStdString(), &manifest);
    return evaluateUpgrade(manifest, localVersion(), upgradeTip);
}

} // namespace

class TestUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decisions_data();
    void decisions();
    void badManifests_data();
    void badManifests();
    void limitsThemselvesAccepted();
    void httpAnswers_data();
    void httpAnswers();
    void threadGivesUpAfterThreeAttempts();
    void threadDeliversManifest();
    void threadRefusesHostileAnswers_data();
    void threadRefusesHostileAnswers();
    void declinedVersionIsNotOfferedAgain();
    void stopEndsSlowTransferEarly();
    void emptyAddressAsksNobody();

private:
    // What the thread reports, recorded on the worker thread as it is sent
    // and read on the test's thread, both under one lock. (A queued
    // connection hands it over through Qt's own locks, which the thread
    // sanitizer cannot see; a QSignalSpy would record it without a lock.)
    struct Answers
    {
        // Holds only a pointer back to the test, so each read goes to the shared list under
        // receivedLock and can be polled by QTRY while the worker appends. first() assumes the
        // list is not empty, so callers use it only after size() has reached 1.
        TestUpgrade *test;
        int size() const
        {
            std::lock_guard<std::mutex> lock(test->receivedLock);
            return test->received.size();
        }
        UpgradeManifest first() const
        {
            std::lock_guard<std::mutex> lock(test->receivedLock);
            return test->received.first();
        }
    };
    // Must be called before thread.start(), so that no report is sent before the connection
    // exists.
    Answers answersOf(UpgradeThread *thread);

    QTemporaryDir dir;
    // Guards received, which the worker thread writes as the signal is emitted and the test thread
    // reads through Answers.
    mutable std::mutex receivedLock;
    QList<UpgradeManifest> received;
    // Set in initTestCase. Tests that count log lines clear it first, so only their own lines are
    // counted.
    LogCapture *log = nullptr;
};

// Clears answers left from an earlier test before connecting. With DirectConnection the lambda
// runs on the emitting worker thread at the moment of emission, so each manifest is stored under
// the lock rather than handed over through an event.
TestUpgrade::Answers TestUpgrade::answersOf(UpgradeThread *thread)
{
    {
        std::lock_guard<std::mutex> lock(receivedLock);
        received.clear();
    }
    connect(thread, &UpgradeThread::showUpgradeInfo, this,
        [this](const UpgradeManifest &manifest) {
            std::lock_guard<std::mutex> lock(receivedLock);
            received << manifest;
        },
        Qt::DirectConnection);
    return Answers{this};
}

void TestUpgrade::initTestCase()
{
    // Keeps settings written by setUpgradeTip and rememberDeclinedUpgrade inside the temporary
    // directory. It is set here, before any test reads ProjectSettings.
    ProjectSettings::setConfigDir(dir.path());
    log = LogCapture::install();
}

void TestUpgrade::decisions_data()
{
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<bool>("upgradeTip");
    QTest::addColumn<int>("kind");
    // Builds a manifest whose information is always "notes", with %1 and %2 filled by version and
    // minimum.
    auto m = [](const char *v, const char *min) {
        return QStringLiteral("{\"version\":\"%1\",\"information\":\"notes\",\"minimum-version\":\"%2\"}")
            .arg(v, min);
    };
    QTest::newRow("same version") << m("1.1.1", "1.0.0") << true << int(UpgradeDecision::None);
    QTest::newRow("newer, optional") << m("1.2.0", "1.0.0") << true << int(UpgradeDecision::Optional);
    QTest::newRow("newer, tips off") << m("1.3.0", "1.0.0") << false << int(UpgradeDecision::None);
    QTest::newRow("below minimum, forced") << m("2.0.0", "1.2.0") << true << int(UpgradeDecision::Forced);
    QTest::newRow("forced even with tips off") << m("2.0.0", "1.2.0") << false << int(UpgradeDecision::Forced);
    QTest::newRow("minimum equals local") << m("1.1.2", "1.1.1") << true << int(UpgradeDecision::Optional);
    QTest::newRow("older, higher minimum") << m("1.0.9", "1.2.0") << true << int(UpgradeDecision::None);
    // A part that is non-numeric, negative or beyond 32 bits counts as 0. So 99999999999.0.0
    // compares as 0.0.0 and is offered nothing, while a minimum of 1.1.99999999999999999999
    // becomes 1.1.0 and leaves 1.2.0 optional.
    QTest::newRow("patch compared last") << m("1.0.99", "0.0.0") << true << int(UpgradeDecision::None);
    QTest::newRow("major only") << m("2", "") << true << int(UpgradeDecision::Optional);
    QTest::newRow("non-numeric part counts 0") << m("1.x.5", "1.0.0") << true << int(UpgradeDecision::None);
    QTest::newRow("non-numeric patch") << m("1.2.beta", "1.0.0") << true << int(UpgradeDecision::Optional);
    QTest::newRow("missing version") << QString("{\"minimum-version\":\"9.0.0\"}") << true
                                     << int(UpgradeDecision::None);
    QTest::newRow("version not a string") << QString("{\"version\":5,\"minimum-version\":{}}") << true
                                          << int(UpgradeDecision::None);
    QTest::newRow("extra members") << QString("{\"version\":\"1.2.0\",\"minimum-version\":\"1.0.0\",\"url\":"
                                              "\"file:///bin/sh\",\"x\":[1,2]}")
                                   << true << int(UpgradeDecision::Optional);
    QTest::newRow("not json") << QString("<html>404</html>") << true << int(UpgradeDecision::None);
    QTest::newRow("empty") << QString() << true << int(UpgradeDecision::None);
    QTest::newRow("array") << QString("[\"2.0.0\"]") << true << int(UpgradeDecision::None);
    QTest::newRow("32-bit major") << m("4294967295.0.0", "") << true << int(UpgradeDecision::Optional);
    QTest::newRow("major beyond 32 bits counts 0") << m("99999999999.0.0", "") << true << int(UpgradeDecision::None);
    QTest::newRow("minimum beyond 32 bits counts 0") << m("1.2.0", "1.1.99999999999999999999") << true
                                                     << int(UpgradeDecision::Optional);
    QTest::newRow("negative counts 0") << m("-1.9.9", "-1") << true << int(UpgradeDecision::None);
}

void TestUpgrade::decisions()
{
    QFETCH(QString, manifest);
    QFETCH(bool, upgradeTip);
    QFETCH(int, kind);
    const UpgradeDecision d = decide(manifest, upgradeTip);
    QCOMPARE(int(d.kind), kind);
    // Only rows built by m carry "notes", so the information is checked just for those optional
    // offers.
    if (kind == UpgradeDecision::Optional && manifest.contains("notes")) {
        QCOMPARE(d.information, QStringLiteral("notes"));
    }
}

// Whatever the feed sends, a bad manifest ends in no upgrade offer and one
// warning line, and the process stays up.
void TestUpgrade::badManifests_data()
{
    QTest::addColumn<QByteArray>("text");
    // Serves as the base for the truncated (first half) and trailing-text rows.
    const QByteArray valid = kManifest;
    QTest::newRow("array nested 1,001 deep") << QByteArray::fromStdString(nested(1001, "[", "]"));
    QTest::newRow("object nested 1,001 deep")
        << QByteArray::fromStdString("{\"version\":\"9.0.0\",\"x\":" + nested(1000, "{\"a\":", "}") + "}");
    // kManifestMaxDepth arrays inside the outer object make kManifestMaxDepth + 1 levels, one over
    // the limit. limitsThemselvesAccepted nests kManifestMaxDepth - 1 to land exactly on it.
    QTest::newRow("nested past the limit") << QByteArray::fromStdString(
        "{\"version\":\"9.0.0\",\"x\":" + nested(kManifestMaxDepth, "[", "]") + "}");
    QTest::newRow("not json") << QByteArray("version=9.0.0");
    QTest::newRow("truncated") << valid.left(valid.size() / 2);
    QTest::newRow("trailing text") << valid + " x";
    QTest::newRow("two keys alike") << QByteArray("{\"version\":\"1.0.0\",\"version\":\"9.0.0\"}");
    QTest::newRow("string root") << QByteArray("\"9.0.0\"");
    QTest::newRow("array root") << QByteArray("[{\"version\":\"9.0.0\"}]");
    QTest::newRow("no version") << QByteArray("{\"information\":\"x\"}");
    QTest::newRow("empty version") << QByteArray("{\"version\":\"\"}");
    QTest::newRow("version a number") << QByteArray("{\"version\":9}");
    QTest::newRow("version null") << QByteArray("{\"version\":null}");
    QTest::newRow("version an array") << QByteArray("{\"version\":[\"9\",\"0\"]}");
    QTest::newRow("information an object") << QByteArray("{\"version\":\"9.0.0\",\"information\":{}}");
    QTest::newRow("minimum a number") << QByteArray("{\"version\":\"9.0.0\",\"minimum-version\":9}");
    // "9." plus kManifestMaxVersionChars - 1 zeros makes kManifestMaxVersionChars + 1 characters,
    // one over the limit. The accepted case uses - 2 to sit exactly on it.
    QTest::newRow("version too long") << QByteArray("{\"version\":\"9." + QByteArray(kManifestMaxVersionChars - 1, '0') + "\"}");
    QTest::newRow("minimum too long")
        << QByteArray("{\"version\":\"9.0.0\",\"minimum-version\":\"" + QByteArray(kManifestMaxVersionChars + 1, '1') + "\"}");
    QTest::newRow("information too long") << QByteArray("{\"version\":\"9.0.0\",\"information\":\"" +
                                                        QByteArray(kManifestMaxInformationChars + 1, 'x') + "\"}");
    // Each character here is one UTF-16 unit but three UTF-8 bytes. With the accepted case holding
    // kManifestMaxInformationChars of them, the limit must be counted in characters, not bytes.
    QTest::newRow("information too long in CJK")
        << QByteArray("{\"version\":\"9.0.0\",\"information\":\"" +
                      QString(kManifestMaxInformationChars + 1, QChar(0x4FEE)).toUtf8() + "\"}");
    QTest::newRow("body over 64 KiB") << QByteArray("{\"version\":\"9.0.0\",\"x\":\"" + QByteArray(64 * 1024, 'x') + "\"}");
    QTest::newRow("empty") << QByteArray();
}

void TestUpgrade::badManifests()
{
    QFETCH(QByteArray, text);
    log->clear();
    UpgradeManifest manifest;
    // The field is preset to "stale" to prove that a failed parse clears it instead of leaving an
    // earlier value in place.
    manifest.version = "stale";
    QVERIFY(!parseManifest(text.toStdString(), &manifest));
    QVERIFY(manifest.version.isEmpty() && manifest.information.isEmpty() && manifest.minimumVersion.isEmpty());
    QCOMPARE(int(evaluateUpgrade(manifest, localVersion(), true).kind), int(UpgradeDecision::None));
    // Exactly one captured line is expected, and it must carry the rejection prefix.
    const QStringList lines = log->matching(QString());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("update manifest rejected:"), qPrintable(lines.first()));
}

// Right at the bounds a manifest still counts.
void TestUpgrade::limitsThemselvesAccepted()
{
    // Version and minimum are both exactly kManifestMaxVersionChars long, and the nested array
    // reaches exactly kManifestMaxDepth counting the outer object.
    const QString version = "9." + QString(kManifestMaxVersionChars - 2, '0');
    const QString notes(kManifestMaxInformationChars, QChar(0x4FEE));
    const std::string text = QString("{\"version\":\"%1\",\"information\":\"%2\",\"minimum-version\":\"%1\","
                                     "\"x\":%3}")
                                 .arg(version, notes, QString::fromStdString(nested(kManifestMaxDepth - 1, "[", "]")))
                                 .toStdString();
    UpgradeManifest manifest;
    QVERIFY(parseManifest(text, &manifest));
    QCOMPARE(manifest.version, version);
    QCOMPARE(manifest.information, notes);
    // The minimum equals version 9.0…0, far above the local version, so the offer is Forced even
    // with tips off.
    const UpgradeDecision d = evaluateUpgrade(manifest, localVersion(), false);
    QCOMPARE(int(d.kind), int(UpgradeDecision::Forced));
    QCOMPARE(d.information, notes);
}

void TestUpgrade::httpAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");
    // 0 means a body was delivered; every failure kind returns -1.
    QTest::newRow("manifest") << "/ok" << 0;
    QTest::newRow("404") << "/404" << -1;
    QTest::newRow("empty body") << "/empty" << -1;
    QTest::newRow("over the cap") << "/big" << -1;
    QTest::newRow("over the cap, unannounced") << "/bigunsized" << -1;
    QTest::newRow("slower than 10 s") << "/slow" << -1;
    QTest::newRow("refused") << "refused" << -1;
    QTest::newRow("not http") << "file" << -1;
}

void TestUpgrade::httpAnswers()
{
    QFETCH(QString, path);
    QFETCH(int, result);
    TinyHttpServer server;
    QString url = server.url(path.toUtf8().constData());
    // Nothing is expected to listen on loopback port 1, so the connection is refused; the file URL
    // must be rejected as not HTTP.
    if (path == "refused")
        url = "http://127.0.0.1:1/upgrade/vantorec.json";
    if (path == "file")
        url = "file:///etc/hostname";
    std::string response;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(HttpClient::Get(url.toStdString(), response), result);
    if (result == 0)
        QCOMPARE(QString::fromStdString(response), QString::fromUtf8(kManifest));
    // Even a failed transfer must not hand back more than the cap.
    if (path.startsWith("/big"))
        QVERIFY(response.size() <= HttpClient::kMaxResponseBytes);
    // /slow would take 12 s; the client must give up earlier, and 15 s leaves slack for
    // scheduling.
    if (path == "/slow")
        QVERIFY(timer.elapsed() < 15000);
}

void TestUpgrade::threadGivesUpAfterThreeAttempts()
{
    TinyHttpServer server;
    UpgradeThread thread(server.url("/404"));
    const Answers answers = answersOf(&thread);
    thread.start();
    // Three failed attempts, with the pauses between them, fit within 30 s. They end in a single
    // report with an empty version.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
    // Waiting for the thread to finish makes the request count final before it is read, and before
    // the server, declared first, is destroyed.
    thread.wait();
    QCOMPARE(server.requests.load(), 3);
    QVERIFY(answers.first().version.isEmpty());
    QCOMPARE(int(evaluateUpgrade(answers.first(), localVersion(), true).kind), int(UpgradeDecision::None));
}

void TestUpgrade::threadDeliversManifest()
{
    TinyHttpServer server;
    UpgradeThread thread(server.url("/ok"));
    const Answers answers = answersOf(&thread);
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
    thread.wait();
    // One request only: a successful first attempt is not repeated.
    QCOMPARE(server.requests.load(), 1);
    QCOMPARE(answers.first().version, QStringLiteral("1.2.0"));
    QCOMPARE(answers.first().information, QStringLiteral("修复若干问题"));
    QCOMPARE(answers.first().minimumVersion, QStringLiteral("1.0.0"));
}

// A hostile answer reaches the receiving thread as an empty manifest.
void TestUpgrade::threadRefusesHostileAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("logged");
    // /deep arrives intact and is rejected by the parser after a single request, while the
    // oversized /bigunsized fails as a transfer and is tried three times. Each attempt logs one
    // matching line.
    QTest::newRow("1,001 deep") << "/deep" << 1 << "update manifest rejected: nested deeper than";
    QTest::newRow("over the cap") << "/bigunsized" << 3 << "response too large";
}

void TestUpgrade::threadRefusesHostileAnswers()
{
    QFETCH(QString, path);
    QFETCH(int, requests);
    QFETCH(QString, logged);
    log->clear();
    TinyHttpServer server;
    UpgradeThread thread(server.url(path.toUtf8().constData()));
    const Answers answers = answersOf(&thread);
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
    thread.wait();
    QCOMPARE(server.requests.load(), requests);
    QVERIFY(answers.first().version.isEmpty());
    QCOMPARE(log->matching(logged).size(), requests);
}

void TestUpgrade::declinedVersionIsNotOfferedAgain()
{
    ProjectSettings *settings = ProjectSettings::instance();
    settings->setUpgradeTip(true);
    UpgradeDecision d = decide(QString::fromUtf8(kManifest), settings->getUpgradeTip());
    QCOMPARE(int(d.kind), int(UpgradeDecision::Optional));
    QCOMPARE(d.version, QStringLiteral("1.2.0"));
    // Stores the declined version and turns tips off, so the later 1.3.0 manifest is judged None.
    rememberDeclinedUpgrade(d.version);
    QCOMPARE(settings->getNewVersion(), QStringLiteral("1.2.0"));
    QCOMPARE(settings->getUpgradeTip(), false);
    d = decide("{\"version\":\"1.3.0\",\"minimum-version\":\"1.0.0\"}", settings->getUpgradeTip());
    QCOMPARE(int(d.kind), int(UpgradeDecision::None));
}

void TestUpgrade::stopEndsSlowTransferEarly()
{
    TinyHttpServer server;
    UpgradeThread thread(server.url("/slow"));
    const Answers answers = answersOf(&thread);
    QElapsedTimer timer;
    timer.start();
    thread.start();
    // Waiting until the server has accepted ensures the stop lands during the 12 s transfer.
    // Ending within 6 s shows it cut the transfer short, and one empty answer is still reported.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.load(), 1, 5000);
    thread.requestStop();
    QVERIFY(thread.wait(5000));
    QVERIFY(timer.elapsed() < 6000);
    QTRY_COMPARE(answers.size(), 1);
    QVERIFY(answers.first().version.isEmpty());
}

// Nothing is built in: with no address the check logs one line and neither
// connects anywhere nor reports a (failed) answer.
void TestUpgrade::emptyAddressAsksNobody()
{
    // Both an empty and a whitespace-only address count as no address. A QSignalSpy is enough here
    // because no emission is expected, and no log line may mention curl.
    for (const QString &address : {QString(), QStringLiteral("  ")}) {
        log->clear();
        UpgradeThread thread(address);
        QSignalSpy spy(&thread, &UpgradeThread::showUpgradeInfo);
        thread.start();
        QVERIFY(thread.wait(1000));
        QCOMPARE(spy.size(), 0);
        QCOMPARE(log->matching(QStringLiteral("update check off: no manifest address")).size(), 1);
        QVERIFY(log->matching(QStringLiteral("curl")).isEmpty());
    }
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestUpgrade)
#include "UpgradeTest.moc"
