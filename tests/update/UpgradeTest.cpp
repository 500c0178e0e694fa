// The update check against a real HTTP server on 127.0.0.1.
#include "app/ProjectSettings.h"
#include "capture/LogCapture.h"
#include "update/HttpClient.h"
#include "update/UpgradeCheck.h"
#include "update/UpgradeThread.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

const char *const kManifest =
    "{\"version\":\"1.2.0\",\"information\":\"修复若干问题\",\"minimum-version\":\"1.0.0\"}";

// Answers by path: /ok, /404, /empty, /big, /slow (12 s before answering).
class TinyHttpServer
{
public:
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
    ~TinyHttpServer()
    {
        stop = true;
        worker.join();
        close(fd);
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
    std::atomic<int> requests{0};

private:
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
            const ssize_t n = read(client, buf, sizeof(buf) - 1);
            const std::string request(buf, n > 0 ? size_t(n) : 0);
            const std::string path = request.substr(4, request.find(' ', 4) - 4);
            std::string status = "200 OK", body;
            if (path == "/ok") {
                body = kManifest;
            } else if (path == "/404") {
                status = "404 Not Found";
                body = kManifest; // an error page that happens to look like a manifest
            } else if (path == "/big") {
                body = std::string(HttpClient::kMaxResponseBytes + 10, 'x');
            } else if (path == "/slow") {
                for (int i = 0; i < 120 && !stop; ++i)
                    usleep(100000);
                body = kManifest;
            }
            const std::string answer = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body;
            size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t w = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                sent += size_t(w);
            }
            close(client);
        }
    }
    int fd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread worker;
};

} // namespace

class TestUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decisions_data();
    void decisions();
    void httpAnswers_data();
    void httpAnswers();
    void threadGivesUpAfterThreeAttempts();
    void threadDeliversManifest();
    void declinedVersionIsNotOfferedAgain();
    void stopEndsSlowTransferEarly();
    void emptyAddressAsksNobody();

private:
    // What the thread reports, taken on the test's thread through a queued
    // connection as the program takes it (a QSignalSpy would record it on
    // the worker thread, without a lock).
    const QStringList &answersOf(UpgradeThread *thread);

    QTemporaryDir dir;
    QStringList received;
};

const QStringList &TestUpgrade::answersOf(UpgradeThread *thread)
{
    received.clear();
    connect(thread, &UpgradeThread::showUpgradeInfo, this,
            [this](const QString &text) { received << text; }, Qt::QueuedConnection);
    return received;
}

void TestUpgrade::initTestCase()
{
    ProjectSettings::setConfigDir(dir.path());
    qRegisterMetaType<QString>();
}

void TestUpgrade::decisions_data()
{
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<bool>("upgradeTip");
    QTest::addColumn<int>("kind");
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
}

void TestUpgrade::decisions()
{
    QFETCH(QString, manifest);
    QFETCH(bool, upgradeTip);
    QFETCH(int, kind);
    const UpgradeDecision d = evaluateUpgrade(manifest, localVersion(), upgradeTip);
    QCOMPARE(int(d.kind), kind);
    if (kind == UpgradeDecision::Optional && manifest.contains("notes")) {
        QCOMPARE(d.information, QStringLiteral("notes"));
    }
}

void TestUpgrade::httpAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");
    QTest::newRow("manifest") << "/ok" << 0;
    QTest::newRow("404") << "/404" << -1;
    QTest::newRow("empty body") << "/empty" << -1;
    QTest::newRow("over the cap") << "/big" << -1;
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
    if (path == "/big")
        QVERIFY(response.size() <= HttpClient::kMaxResponseBytes);
    if (path == "/slow")
        QVERIFY(timer.elapsed() < 15000);
}

void TestUpgrade::threadGivesUpAfterThreeAttempts()
{
    TinyHttpServer server;
    UpgradeThread thread(server.url("/404"));
    const QStringList &answers = answersOf(&thread);
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
    thread.wait();
    QCOMPARE(server.requests.load(), 3);
    QCOMPARE(answers.first(), QString());
    QCOMPARE(int(evaluateUpgrade(QString(), localVersion(), true).kind), int(UpgradeDecision::None));
}

void TestUpgrade::threadDeliversManifest()
{
    TinyHttpServer server;
    UpgradeThread thread(server.url("/ok"));
    const QStringList &answers = answersOf(&thread);
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
    thread.wait();
    QCOMPARE(server.requests.load(), 1);
    QCOMPARE(answers.first(), QString::fromUtf8(kManifest));
}

void TestUpgrade::declinedVersionIsNotOfferedAgain()
{
    ProjectSettings *settings = ProjectSettings::instance();
    settings->setUpgradeTip(true);
    UpgradeDecision d = evaluateUpgrade(QString::fromUtf8(kManifest), localVersion(), settings->getUpgradeTip());
    QCOMPARE(int(d.kind), int(UpgradeDecision::Optional));
    QCOMPARE(d.version, QStringLiteral("1.2.0"));
    rememberDeclinedUpgrade(d.version);
    QCOMPARE(settings->getNewVersion(), QStringLiteral("1.2.0"));
    QCOMPARE(settings->getUpgradeTip(), false);
    d = evaluateUpgrade("{\"version\":\"1.3.0\",\"minimum-version\":\"1.0.0\"}", localVersion(),
                        settings->getUpgradeTip());
    QCOMPARE(int(d.kind), int(UpgradeDecision::None));
}

void TestUpgrade::stopEndsSlowTransferEarly()
{
    TinyHttpServer server;
    UpgradeThread thread(server.url("/slow"));
    const QStringList &answers = answersOf(&thread);
    QElapsedTimer timer;
    timer.start();
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.load(), 1, 5000);
    thread.requestStop();
    QVERIFY(thread.wait(5000));
    QVERIFY(timer.elapsed() < 6000);
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.first(), QString());
}

// Nothing is built in: with no address the check logs one line and neither
// connects anywhere nor reports a (failed) answer.
void TestUpgrade::emptyAddressAsksNobody()
{
    LogCapture *log = LogCapture::install();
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

QTEST_GUILESS_MAIN(TestUpgrade)
#include "UpgradeTest.moc"
