// The camera controls of the user interface. No camera exists on the test
// machines, so the preview itself is not shown; the frame-rate rule, the
// menu and the floating picture's behaviour are checked.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVideoWidget>
#include <QtTest>

#include "app/ProjectSettings.h"
#include "ui/camera/CameraConfigWidget.h"
#include "ui/camera/CameraDisplayWidget.h"
#include "ui/camera/CameraPreview.h"
#include "ui/camera/CameraWidget.h"

using Ranges = QList<QCamera::FrameRateRange>;
// Registers the list type so the data rows can hold it; addColumn<Ranges> and QFETCH need it to
// compile.
Q_DECLARE_METATYPE(Ranges)

class CameraControlsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

    // Reads a key back from config.ini under the temporary config directory. sync() runs first so
    // that pending writes from ProjectSettings reach the file. The checks then see what was
    // written to disk, not only what is held in memory.
    QVariant stored(const char *key)
    {
        ProjectSettings::instance()->sync();
        QSettings ini(tmp.path() + "/config/config.ini", QSettings::IniFormat);
        return ini.value(QLatin1String(key));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // Points all settings at the temporary directory, so each run starts with no stored
        // values, and stored() reads the same file.
        ProjectSettings::setConfigDir(tmp.path() + "/config");
    }

    // The rows imply a rule: the first range whose maximum is whole (within 0.001) and at least 10
    // wins, and otherwise 10 is used. For example, 7.5 is not whole, so 5-30 gives 30. 5 is whole
    // but below 10, so the result is 10. 29.97 is not whole, so 25 is chosen.
    void frameRateRule_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<double>("chosen");
        using R = QCamera::FrameRateRange;
        QTest::newRow("7.5-7.5 then 5-30") << Ranges{R(7.5, 7.5), R(5, 30)} << 30.0;
        QTest::newRow("only 5") << Ranges{R(5, 5)} << 10.0;
        QTest::newRow("none") << Ranges{} << 10.0;
        QTest::newRow("first whole one wins") << Ranges{R(15, 15), R(5, 30)} << 15.0;
        QTest::newRow("29.97 skipped") << Ranges{R(5, 29.97), R(5, 25)} << 25.0;
        QTest::newRow("whole within 0.001") << Ranges{R(5, 30.0004)} << 30.0004;
        QTest::newRow("exactly 10") << Ranges{R(1, 10)} << 10.0;
    }
    void frameRateRule()
    {
        QFETCH(Ranges, ranges);
        QFETCH(double, chosen);
        // QCOMPARE on doubles is fuzzy, so the int check that follows also pins the truncated
        // value: 30.0004 must open the input at 30.
        QCOMPARE(CameraPreview::chooseFrameRate(ranges), chosen);
        // What the camera input is opened with.
        QCOMPARE(int(CameraPreview::chooseFrameRate(ranges)), int(chosen));
    }

    // Built with no camera: the menu offers only "不录摄像头", checked, and
    // the status is stored as off; choosing it again changes only that.
    void cameraMenuWithoutCamera()
    {
        // The status is set on first, so the check below shows that building the widget with no
        // camera writes it off, rather than finding it already off.
        ProjectSettings::instance()->setCameraStatus(true);
        CameraWidget widget;
        QCOMPARE(stored("cameraStatus").toBool(), false);
        auto *menu = widget.findChild<QMenu *>(QStringLiteral("cameraMenu"));
        QVERIFY(menu);
        const QList<QAction *> actions = menu->actions();
        // The expected count follows availableCameras(), so the check also holds where a camera
        // exists; the off entry is always last.
        QCOMPARE(actions.size(), QCameraInfo::availableCameras().size() + 1);
        QAction *off = actions.last();
        QCOMPARE(off->text(), QStringLiteral("不录摄像头"));
        QVERIFY(off->isChecked());
        // Choosing the already checked entry again must keep it checked, keep the status off and
        // open no picture.
        off->trigger();
        auto *button = widget.findChild<QPushButton *>(QStringLiteral("cameraBtn"));
        QCOMPARE(button->text(), QStringLiteral("不录摄像头"));
        QCOMPARE(stored("cameraStatus").toBool(), false);
        QVERIFY(off->isChecked());
        QVERIFY(!widget.displayWidget());
    }

    // "不录摄像头" takes the floating picture off the desktop (else the screen
    // recording would still show it); choosing the camera shown again keeps
    // its one window instead of opening a second on the same device.
    void offClosesPictureAndSameCameraReusesIt()
    {
        // One default QCameraInfo stands in the camera list, so the menu gets a camera entry
        // without hardware.
        CameraWidget widget(QList<QCameraInfo>{QCameraInfo()}, nullptr, nullptr);
        auto *menu = widget.findChild<QMenu *>(QStringLiteral("cameraMenu"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        QAction *camera = menu->actions().first();
        QAction *off = menu->actions().last();
        // Counts visible top-level camera pictures, so a second window for the same device would
        // show as 2.
        auto openPictures = [] {
            int n = 0;
            for (QWidget *w : QApplication::topLevelWidgets())
                n += qobject_cast<CameraDisplayWidget *>(w) && w->isVisible() ? 1 : 0;
            return n;
        };

        camera->trigger();
        // QPointer turns null when the window is destroyed, which is how the off case is checked
        // without a dangling pointer.
        QPointer<CameraDisplayWidget> picture = widget.displayWidget();
        QVERIFY(picture);
        QVERIFY(QTest::qWaitForWindowExposed(picture));
        QCOMPARE(stored("cameraStatus").toBool(), true);
        camera->trigger();
        QCOMPARE(widget.displayWidget(), picture.data());
        QCOMPARE(openPictures(), 1);

        off->trigger();
        QCOMPARE(stored("cameraStatus").toBool(), false);
        QVERIFY(!widget.displayWidget());
        // Polls with the event loop running, in case the window is destroyed only after pending
        // events are handled.
        QTRY_VERIFY(picture.isNull());
        QCOMPARE(openPictures(), 0);
    }

    // Closing the dialog keeps the stored camera name.
    void configCloseKeepsName()
    {
        ProjectSettings::instance()->setCameraDeviceName(QStringLiteral("Earlier Camera"));
        auto *dialog = new CameraConfigWidget;
        // Counts setCamera emissions; closing must send none.
        QSignalSpy chosen(dialog, &CameraConfigWidget::setCamera);
        dialog->show();
        dialog->onClose();
        QCOMPARE(ProjectSettings::instance()->getCameraDeviceName(), QStringLiteral("Earlier Camera"));
        QCOMPARE(chosen.count(), 0);
    }

    // Dragging the picture moves the window; the top bar shows only while the
    // mouse is over the picture; closing emits closeCamera().
    void floatingPictureDragHoverClose()
    {
        auto *display = new CameraDisplayWidget(QCameraInfo());
        // With this attribute, closing destroys the window, which the guard checks at the end.
        display->setAttribute(Qt::WA_DeleteOnClose);
        display->move(100, 100);
        display->show();
        QVERIFY(QTest::qWaitForWindowExposed(display));
        auto *picture = display->findChild<QVideoWidget *>(QStringLiteral("viewfinder"));
        auto *bar = display->findChild<QWidget *>(QStringLiteral("topBar"));
        QVERIFY(picture && bar);
        QVERIFY(!bar->isVisible());

        QEvent enter(QEvent::Enter);
        // Events go straight to the viewfinder, so they are handled before sendEvent returns.
        QCoreApplication::sendEvent(picture, &enter);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->pos(), QPoint(0, 0));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(picture, &leave);
        QVERIFY(!bar->isVisible());

        const QPoint start = display->frameGeometry().topLeft();
        // The drag is built in global coordinates: the press at (150,150) and the move to
        // (190,170) give a delta of (40,20), which the window must follow.
        const QPoint press(150, 150);
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(press), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &down);
        QMouseEvent move(QEvent::MouseMove, QPointF(90, 70), QPointF(press + QPoint(40, 20)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(90, 70), QPointF(press + QPoint(40, 20)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &up);
        // Polls because the window system applies the move after the call.
        QTRY_COMPARE(display->frameGeometry().topLeft(), start + QPoint(40, 20));
        // Released: further moves do nothing.
        QMouseEvent stray(QEvent::MouseMove, QPointF(10, 10), QPointF(press + QPoint(200, 200)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // A move with no button held, 200 pixels away, must not shift the window once the button
        // is up.
        QCoreApplication::sendEvent(picture, &stray);
        QTest::qWait(50);
        QCOMPARE(display->frameGeometry().topLeft(), start + QPoint(40, 20));

        QPointer<CameraDisplayWidget> guard(display);
        QSignalSpy closed(display, &CameraDisplayWidget::closeCamera);
        auto *closeBtn = display->findChild<QPushButton *>(QStringLiteral("closeBtn"));
        QVERIFY(closeBtn);
        closeBtn->click();
        // Checked right after click(), so the signal must be emitted synchronously.
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(guard.isNull());
    }
};

QTEST_MAIN(CameraControlsTest)
#include "CameraControlsTest.moc"
