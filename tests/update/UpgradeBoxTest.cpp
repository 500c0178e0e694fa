// The upgrade box as the user meets it, under the private X server, and the
// update check's thread at quit.
#include "app/ProjectSettings.h"
#include "ui/MainWindow.h"
#include "ui/upgrade/UpgradeBox.h"
#include "update/UpgradeThread.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>

class TestUpgradeBox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void optionalDeclinedIsRemembered();
    void forcedHasNoWayOut();
    void notesShownAsPlainText();
    void quitWaitsForUpdateThread();

private:
    // Runs action on the box once it is open; returns what the prompt returned.
    UpgradeOutcome prompt(const QString &manifest, const std::function<void(UpgradeBox *)> &action);
    QTemporaryDir dir;
};

void TestUpgradeBox::initTestCase()
{
    ProjectSettings::setConfigDir(dir.path());
    // Nothing may leave this machine when a test accepts.
    ProjectSettings::instance()->setHomePageUrl("http://127.0.0.1:9/");
}

UpgradeOutcome TestUpgradeBox::prompt(const QString &manifest, const std::function<void(UpgradeBox *)> &action)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, [&]() {
        auto *box = qobject_cast<UpgradeBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && !seen) {
            seen = true;
            action(box);
        }
    });
    poll.start();
    const UpgradeOutcome outcome = showUpgradePrompt(manifest, nullptr);
    poll.stop();
    return outcome;
}

void TestUpgradeBox::optionalDeclinedIsRemembered()
{
    ProjectSettings *settings = ProjectSettings::instance();
    settings->setUpgradeTip(true);
    QString title;
    bool hasCancel = false;
    const UpgradeOutcome outcome =
        prompt("{\"version\":\"1.2.0\",\"information\":\"新功能\",\"minimum-version\":\"1.0.0\"}", [&](UpgradeBox *box) {
            title = box->findChild<QLabel *>("boxTitle")->text();
            hasCancel = box->cancelButton() && box->cancelButton()->isVisible();
            QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
        });
    QCOMPARE(int(outcome), int(UpgradeOutcome::Declined));
    QCOMPARE(title, QStringLiteral("1.2.0版本升级"));
    QVERIFY(hasCancel);
    QCOMPARE(settings->getNewVersion(), QStringLiteral("1.2.0"));
    QCOMPARE(settings->getUpgradeTip(), false);

    bool shown = false;
    const UpgradeOutcome later = prompt("{\"version\":\"1.3.0\",\"minimum-version\":\"1.0.0\"}",
                                        [&](UpgradeBox *box) {
                                            shown = true;
                                            box->done(QDialog::Rejected);
                                        });
    QCOMPARE(int(later), int(UpgradeOutcome::Nothing));
    QVERIFY(!shown);
}

void TestUpgradeBox::forcedHasNoWayOut()
{
    bool escapeIgnored = false;
    bool noCancel = false;
    const UpgradeOutcome outcome =
        prompt("{\"version\":\"2.0.0\",\"information\":\"必须升级\",\"minimum-version\":\"1.2.0\"}", [&](UpgradeBox *box) {
            noCancel = box->cancelButton() == nullptr;
            QTest::keyClick(box, Qt::Key_Escape);
            escapeIgnored = box->isVisible();
            QTest::mouseClick(box->okButton(), Qt::LeftButton);
        });
    QCOMPARE(int(outcome), int(UpgradeOutcome::MustQuit));
    QVERIFY(noCancel);
    QVERIFY(escapeIgnored);
}

void TestUpgradeBox::notesShownAsPlainText()
{
    ProjectSettings::instance()->setUpgradeTip(true);
    QString shownText;
    prompt("{\"version\":\"1.5.0\",\"information\":\"<img src=x><b>bold</b>\",\"minimum-version\":\"1.0.0\"}",
           [&](UpgradeBox *box) {
               auto *content = box->findChild<QLabel *>("boxContent");
               QCOMPARE(content->textFormat(), Qt::PlainText);
               shownText = content->text();
               box->done(QDialog::Rejected);
           });
    QCOMPARE(shownText, QStringLiteral("<img src=x><b>bold</b>"));
}

// Quitting while the update check's thread is still at work stops it and
// waits for it to end by itself, however long its last steps take: a thread
// killed midway could leave libcurl's (or any) locks held. Here what
// receives its answer on its own thread takes four seconds.
void TestUpgradeBox::quitWaitsForUpdateThread()
{
    // Refused at once: the thread waits between attempts when quit comes.
    ProjectSettings::instance()->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
    MainWindow *window = MainWindow::instance();
    auto *thread = window->findChild<UpgradeThread *>();
    QVERIFY(thread);
    QVERIFY(thread->isRunning());
    std::atomic<bool> answered{false};
    connect(
        thread, &UpgradeThread::showUpgradeInfo, thread,
        [&answered] {
            QThread::sleep(4);
            answered = true;
        },
        Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    window->quit();
    QVERIFY2(answered, qPrintable(QString("quit returned after %1 ms").arg(clock.elapsed())));
    QVERIFY(!window->findChild<UpgradeThread *>());
}

QTEST_MAIN(TestUpgradeBox)
#include "UpgradeBoxTest.moc"
