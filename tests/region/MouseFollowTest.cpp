// The "更多录制" popup and the mouse-follow resolution dialog: what each
// choice emits and what the dialog stores.
#include "UiTestUtil.h"

#include "app/ProjectSettings.h"
#include "app/RecordMode.h"
#include "ui/mousefollow/MoreOptionsWidget.h"
#include "ui/mousefollow/MouseFollowRecordDialog.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class MouseFollowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void resolutionList();
    void okStoresChoice_data();
    void okStoresChoice();
    void reopenShowsStoredChoice();
    void closeChangesNothing();
    void popupChoices_data();
    void popupChoices();
    void popupPosition();

private:
    // Holds the directory from uitest::freshSettings. init replaces it before each test function,
    // so stored settings start empty each time, as resolutionList and okStoresChoice check.
    std::shared_ptr<QTemporaryDir> settingsDir;
};

void MouseFollowTest::initTestCase()
{
    // Every click and pointer move here goes through xdotool, so the whole test stops at once if
    // it cannot reach the X server.
    QVERIFY2(uitest::xdotool({QStringLiteral("getmouselocation")}), "xdotool does not reach the X server");
}

void MouseFollowTest::init()
{
    settingsDir = uitest::freshSettings();
}

void MouseFollowTest::resolutionList()
{
    const QStringList expected = {"1920*1080", "1600*900", "1280*720", "960*540", "800*600",
                                  "800*480",   "600*480",  "640*360",  "300*240", "176*144"};
    // The order is part of the contract: the index and the text are stored side by side, so index
    // 2 must be "1280*720", 7 "640*360" and 9 "176*144".
    QCOMPARE(MouseFollowRecordDialog::resolutions(), expected);
    MouseFollowRecordDialog dialog;
    QCOMPARE(dialog.resolutionComboBox()->count(), 10);
    // Nothing stored yet: the default index 6, "600*480".
    QCOMPARE(dialog.resolutionComboBox()->currentIndex(), 6);
    QCOMPARE(dialog.resolutionComboBox()->currentText(), QStringLiteral("600*480"));
    // Building the dialog and applying its default writes nothing to the settings.
    QVERIFY(uitest::storedSettings().isEmpty());
}

void MouseFollowTest::okStoresChoice_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("1280*720") << 2 << QStringLiteral("1280*720");
    QTest::newRow("640*360") << 7 << QStringLiteral("640*360");
    QTest::newRow("176*144") << 9 << QStringLiteral("176*144");
}

void MouseFollowTest::okStoresChoice()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    MouseFollowRecordDialog dialog;
    QSignalSpy spy(&dialog, &MouseFollowRecordDialog::setResolution);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.resolutionComboBox()->setCurrentIndex(index);
    // Changing the combo box alone stores nothing; only OK does.
    QVERIFY(uitest::storedSettings().isEmpty());
    // A real pointer click through the X server at (10, 10) inside the OK button, rather than a
    // synthetic Qt event.
    QVERIFY(uitest::click(dialog.okButton()->mapToGlobal(QPoint(10, 10))));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 3000);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QMap<QString, QVariant> stored = uitest::storedSettings();
    // OK writes exactly two keys: the index and its text.
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.value("mouseFollowResolutionIndex").toInt(), index);
    QCOMPARE(stored.value("mouseFollowResolution").toString(), text);
}

void MouseFollowTest::reopenShowsStoredChoice()
{
    {
        MouseFollowRecordDialog dialog;
        dialog.resolutionComboBox()->setCurrentIndex(3);
        // onOkBtn is called directly on a dialog that was never shown. The block destroys it, so
        // the second dialog can only get index 3 from the stored settings.
        dialog.onOkBtn();
    }
    MouseFollowRecordDialog again;
    QCOMPARE(again.resolutionComboBox()->currentIndex(), 3);
    QCOMPARE(again.resolutionComboBox()->currentText(), QStringLiteral("960*540"));
}

void MouseFollowTest::closeChangesNothing()
{
    MouseFollowRecordDialog dialog;
    QSignalSpy spy(&dialog, &MouseFollowRecordDialog::setResolution);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.resolutionComboBox()->setCurrentIndex(0);
    // The combo box is changed to index 0 first, so an empty store afterwards shows that Close
    // discards the change: no signal and a Rejected result.
    QVERIFY(uitest::click(dialog.closeButton()->mapToGlobal(QPoint(10, 10))));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 3000);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(uitest::storedSettings().isEmpty());
}

void MouseFollowTest::popupChoices_data()
{
    QTest::addColumn<bool>("mouseFollow");
    QTest::newRow("鼠标跟随录制") << true;
    QTest::newRow("摄像头录制") << false;
}

void MouseFollowTest::popupChoices()
{
    QFETCH(bool, mouseFollow);
    // QPointer, because the popup goes away after a choice; popup.isNull() below is how the test
    // waits for that.
    QPointer<MoreOptionsWidget> popup = new MoreOptionsWidget;
    QSignalSpy chosenSpy(popup.data(), &MoreOptionsWidget::chosen);
    popup->move(300, 300);
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup.data()));
    QCOMPARE(popup->mouseFollowButton()->text(), QStringLiteral("鼠标跟随录制"));
    QCOMPARE(popup->cameraButton()->text(), QStringLiteral("摄像头录制"));
    // Every choice has its picture.
    for (QPushButton *choice : popup->findChildren<QPushButton *>())
        QVERIFY2(!choice->icon().isNull(), qPrintable(choice->text()));
    // The data row picks the button; its label is also the row name.
    QPushButton *button = mouseFollow ? popup->mouseFollowButton() : popup->cameraButton();
    QVERIFY(uitest::click(button->mapToGlobal(QPoint(button->width() / 2, button->height() / 2))));
    QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 3000);
    QCOMPARE(chosenSpy.count(), 1);
    // The signal carries the record mode as an int, RecordModeMouseFollow or RecordModeCamera.
    QCOMPARE(chosenSpy.at(0).at(0).toInt(), int(mouseFollow ? RecordModeMouseFollow : RecordModeCamera));
}

void MouseFollowTest::popupPosition()
{
    // Pure placement rule. For the point (600, 100) and a 100x84 popup, x is 600 − 100 / 2 = 550,
    // so the popup is centred horizontally on the point.
    QCOMPARE(MoreOptionsWidget::popupPosition(QPoint(600, 100), QSize(100, 84)), QPoint(550, 244));
}

QTEST_MAIN(MouseFollowTest)
#include "MouseFollowTest.moc"
