// The frameless bases and the boxes: border hit test with its cursors,
// resizing and dragging by mouse, and the input box's trimmed text.
#include "app/ProjectSettings.h"
#include "ui/base/AbsFrameLessAutoSize.h"
#include "ui/base/BaseDialog.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/ConfirmBox.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/InputBox.h"
#include "ui/base/UiSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Delivers the event with sendEvent, so the widget's handlers run before this returns; `buttons`
// is the state after the event, so a release passes Qt::NoButton.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPoint global = w->mapToGlobal(local);
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Moves relative to the press in global coordinates (the widget may move meanwhile).
void sendMoveGlobal(QWidget *w, const QPoint &global)
{
    // The local position is recomputed from the global one on every call because a drag or a
    // left-edge resize moves the window between events. Qt::NoButton with Qt::LeftButton held
    // describes a move with the left button still down.
    QMouseEvent event(QEvent::MouseMove, w->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

} // namespace

// Each test builds its own windows and boxes on the stack, so no geometry, region or cursor state
// carries from one test to the next.
class FramelessTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Settings are written under a temporary directory that is removed with the test object,
        // so the tests leave no settings behind.
        QVERIFY(configDir.isValid());
        ProjectSettings::setConfigDir(configDir.path());
    }

    // Regions are numbered 0 for inside, 1 to 4 for the right, left, bottom and top edges, and 5
    // to 8 for the corners. Corners on the same diagonal share a cursor: top-right and bottom-left
    // both use SizeBDiagCursor.
    void hitTest_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("region");
        QTest::addColumn<int>("cursor");
        // A 600 x 500 widget, margin 4.
        QTest::newRow("inside") << QPoint(300, 250) << 0 << int(Qt::ArrowCursor);
        QTest::newRow("right edge") << QPoint(598, 250) << 1 << int(Qt::SizeHorCursor);
        QTest::newRow("left edge") << QPoint(1, 250) << 2 << int(Qt::SizeHorCursor);
        QTest::newRow("bottom edge") << QPoint(300, 498) << 3 << int(Qt::SizeVerCursor);
        QTest::newRow("top edge") << QPoint(300, 1) << 4 << int(Qt::SizeVerCursor);
        QTest::newRow("top-right") << QPoint(598, 1) << 5 << int(Qt::SizeBDiagCursor);
        QTest::newRow("top-left") << QPoint(1, 1) << 6 << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-right") << QPoint(598, 498) << 7 << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-left") << QPoint(1, 498) << 8 << int(Qt::SizeBDiagCursor);
        // x 595 is 5 pixels from the 600-wide right edge, outside the margin of 4; x 598 in the
        // right-edge row is 2 pixels away, inside it.
        QTest::newRow("just inside the margin") << QPoint(595, 250) << 0 << int(Qt::ArrowCursor);
    }

    void hitTest()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, region);
        QFETCH(int, cursor);
        // The static hit test is checked on its own first, so a mismatch in the window below comes
        // from its event handling and not from the arithmetic.
        QCOMPARE(AbsFrameLessAutoSize::hitRegion(pos, QSize(600, 500), 4), region);

        baseWindow window;
        window.resize(600, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The expected regions assume exactly 600 x 500; a window manager that changed the size
        // would move the edges.
        QCOMPARE(window.size(), QSize(600, 500));
        // A move with no button pressed only updates the current region and the cursor; it neither
        // resizes nor drags.
        sendMouse(&window, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
        QCOMPARE(window.currentRegion(), region);
        QCOMPARE(int(window.cursor().shape()), cursor);
    }

    void resizeByRightEdge()
    {
        baseWindow window;
        window.setGeometry(100, 100, 600, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The press is 2 pixels inside the right edge, so region 1. The expected width is the
        // pointer's x, 598, plus the 80 moved, which is 678, not 600 + 80.
        const QPoint press(window.width() - 2, 250);
        sendMouse(&window, QEvent::MouseMove, press, Qt::NoButton, Qt::NoButton);
        sendMouse(&window, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        const QPoint global = window.mapToGlobal(press);
        sendMoveGlobal(&window, global + QPoint(80, 0));
        QTRY_COMPARE(window.width(), 598 + 80);
        QCOMPARE(window.height(), 500);
        // Narrower than the 550 minimum: refused, the width stays.
        sendMoveGlobal(&window, QPoint(window.geometry().left() + 300, global.y()));
        // There is no change to wait for, so a fixed wait lets any pending events run before the
        // width is checked.
        QTest::qWait(50);
        QCOMPARE(window.width(), 678);
        // The release ends the resize; leaving the button held could affect later events on this
        // window.
        sendMouse(&window, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
    }

    void dragByInside()
    {
        baseWindow window;
        window.setGeometry(100, 100, 600, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint start = window.pos();
        const QPoint press(300, 250);
        sendMouse(&window, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        sendMoveGlobal(&window, window.mapToGlobal(press) + QPoint(40, 30));
        QTRY_COMPARE(window.pos(), start + QPoint(40, 30));
        QCOMPARE(window.size(), QSize(600, 500));
        sendMouse(&window, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
        // The press was inside, so no resize cursor is left after the release.
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    }

    void dialogDragsButKeepsSize()
    {
        baseDialog dialog;
        dialog.setGeometry(200, 200, 560, 450);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint start = dialog.pos();
        sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(280, 200), Qt::LeftButton, Qt::LeftButton);
        sendMoveGlobal(&dialog, dialog.mapToGlobal(QPoint(280, 200)) + QPoint(25, 15));
        QTRY_COMPARE(dialog.pos(), start + QPoint(25, 15));
        sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(280, 200), Qt::LeftButton, Qt::NoButton);
        // A press on the border neither drags nor resizes.
        const QPoint moved = dialog.pos();
        // x 1 lies within the border margin, where the dialog's mouse handling must ignore the
        // press.
        sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(1, 200), Qt::LeftButton, Qt::LeftButton);
        sendMoveGlobal(&dialog, dialog.mapToGlobal(QPoint(1, 200)) + QPoint(-30, 0));
        QTest::qWait(50);
        QCOMPARE(dialog.pos(), moved);
        QCOMPARE(dialog.size(), QSize(560, 450));
        // The painted shadow leaves the inside white.
        const QImage image = dialog.grab().toImage();
        // The mask drops the alpha byte. Ten pixels down, at half the width, must be pure white,
        // inside the shadow.
        QCOMPARE(image.pixel(dialog.width() / 2, 10) & 0xffffffu, 0xffffffu);
    }

    void inputBoxTrims()
    {
        InputBox box;
        box.setTitle(QStringLiteral("提示"));
        box.setContent(QStringLiteral("请输入新的文件名!"));
        // exec() blocks in its own event loop, so a zero-delay timer runs this only once the box
        // is open. The click then closes the box and exec() returns.
        QTimer::singleShot(0, &box, [&box] {
            box.lineEdit()->setText(QStringLiteral("  holiday trip \t"));
            QTest::mouseClick(box.findChild<QPushButton *>(QStringLiteral("boxOk")), Qt::LeftButton);
        });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        // Leading spaces and the trailing space and tab are removed.
        QCOMPARE(box.text(), QStringLiteral("holiday trip"));
    }

    void boxesAnswer()
    {
        ConfirmBox confirm;
        QTimer::singleShot(0, &confirm, [&confirm] {
            QTest::mouseClick(confirm.findChild<QPushButton *>(QStringLiteral("boxCancel")), Qt::LeftButton);
        });
        QCOMPARE(confirm.exec(), int(QDialog::Rejected));
        ExMessageBox message;
        message.setContent(QStringLiteral("命名失败!"));
        QTimer::singleShot(0, &message, [&message] {
            QTest::mouseClick(message.findChild<QPushButton *>(QStringLiteral("boxOk")), Qt::LeftButton);
        });
        QCOMPARE(message.exec(), int(QDialog::Accepted));
    }

    // A box keeps its small size for a short text and grows to a full path,
    // but never past the screen; the text can be selected for copying.
    void messageBoxFitsItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("grows");
        // A realistic save path with non-ASCII folder names, wider than the short box.
        const QString path = QStringLiteral("/home/someone/Desktop/Orvanta/2026年1月的录像/20260131154507.mp4");
        QTest::newRow("short") << QStringLiteral("命名失败!") << false;
        QTest::newRow("full path") << QStringLiteral("文件位于:\n") + path << true;
        QTest::newRow("path wider than the screen")
            << QStringLiteral("无法打开文件:\n/") + QStringLiteral("very-long-folder-name/").repeated(40) << true;
    }
    void messageBoxFitsItsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, grows);
        ExMessageBox box;
        box.setTitle(QStringLiteral("提示"));
        box.setContent(text);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(box.width() <= screen.width() && box.height() <= screen.height());
        if (!grows) {
            // A short text keeps the base size of 200 x 140, passed through uiScale.
            QCOMPARE(box.size(), QSize(uiScale(200), uiScale(140)));
        } else {
            QVERIFY(box.width() > uiScale(200));
        }
        QLabel *content = box.findChild<QLabel *>(QStringLiteral("boxContent"));
        QVERIFY(content);
        QCOMPARE(content->text(), text);
        QVERIFY(content->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Pixel width of the widest line in the label's own font; the box may only clip when this
        // cannot fit.
        int longest = 0;
        for (const QString &line : text.split(QLatin1Char('\n')))
            longest = qMax(longest, content->fontMetrics().horizontalAdvance(line));
        // The box is capped at the screen width less uiScale(40). When the longest line plus
        // uiScale(40) fits under that cap, every line must fit; otherwise the box must sit exactly
        // at the cap.
        if (longest + uiScale(40) <= screen.width() - uiScale(40)) {
            // Nothing is clipped: every line fits the label's width.
            QVERIFY2(content->contentsRect().width() >= longest,
                     qPrintable(QStringLiteral("%1 < %2").arg(content->contentsRect().width()).arg(longest)));
        } else {
            QCOMPARE(box.width(), screen.width() - uiScale(40));
        }
        // heightForWidth gives the height the wrapped text needs at the current width, so this
        // checks that no wrapped line is cut off at the bottom.
        QVERIFY(content->contentsRect().height() >= content->heightForWidth(content->contentsRect().width()));
    }

private:
    QTemporaryDir configDir;
};

// QTEST_MAIN creates the QApplication these widgets need, then runs every private slot in
// declaration order.
QTEST_MAIN(FramelessTest)
#include "FramelessTest.moc"
