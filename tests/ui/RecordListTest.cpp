// The recordings list of the main window against a real save folder: the scan
// (suffixes compared lower-cased, newest first, the list open), rename cases including names that would
// leave the folder, and delete.
#include "app/DpiUtil.h"
#include "app/ProjectSettings.h"
#include "ui/MainWindow.h"
#include "ui/base/ConfirmBox.h"
#include "ui/base/ExMessageBox.h"
#include "ui/base/InputBox.h"
#include "ui/base/UiSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

namespace {

// A name that would turn bold and italic if it were read as markup.
const char *const kMarkup = "<b>bold<i>x.mp4";

// Creates or empties the file and writes 16 bytes of text; as it is no media file, the scan finds
// no duration for it.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not really media");
}

} // namespace

class ListTest : public QObject
{
    Q_OBJECT
private slots:
    // The config and save folders are set before MainWindow::instance() creates the window, so its
    // first scan reads this save folder.
    void initTestCase()
    {
        QVERIFY(root.isValid());
        ProjectSettings::setConfigDir(root.filePath(QStringLiteral("config")));
        saveDir = root.filePath(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(saveDir));
        // A folder beside the save folder that "../x" would reach.
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("outside"))));
        ProjectSettings::instance()->setSaveDir(saveDir);
        // Made an hour apart, the first newest; the folder's own order is
        // another one.
        const QDateTime now = QDateTime::currentDateTime();
        int age = 0;
        // Ages run from 0 to 6 hours in this order, which differs from name order; c.avi and d.mkv
        // are there to be left out of the list.
        for (const char *name : {"a.MP4", "b.Wav", "c.avi", "d.mkv", "20240131154507.mp4", "other.mp4", kMarkup}) {
            const QString path = saveDir + QStringLiteral("/") + QLatin1String(name);
            touch(path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // age++ after use: a.MP4 gets now, the markup name six hours earlier.
            QVERIFY(file.setFileTime(now.addSecs(-3600 * age++), QFileDevice::FileModificationTime));
        }
        // A fixed 96 DPI makes the pixel sizes checked later, such as 1000x580, the same on every
        // machine.
        DpiUtil::instance()->setDpi(96);
        // No update check against the network from a test.
        ProjectSettings::instance()->setUpgradeUrl(QStringLiteral("http://127.0.0.1:9/none.json"));
        window = MainWindow::instance();
        window->show();
        // The scan runs while the event loop turns, so its end is polled for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(window->isScanFinished(), 20000);
    }

    void scanListsKnownSuffixes()
    {
        QStringList names;
        for (const RecordFile &file : window->recordings())
            names << file.fileName;
        names.sort();
        // Plain sorting compares code points, so digits come before '<' and both before lower-case
        // letters.
        QCOMPARE(names, (QStringList{"20240131154507.mp4", kMarkup, "a.MP4", "b.Wav", "other.mp4"}));
        QCOMPARE(window->fileTable()->rowCount(), 5);
        // Newest first, the list open, the newest selected.
        QStringList shown;
        for (int row = 0; row < 5; ++row)
            shown << window->recordings().value(window->fileTable()->cellWidget(row, 3)->property("uniqueID").toInt()).fileName;
        QCOMPARE(shown, (QStringList{"a.MP4", "b.Wav", "20240131154507.mp4", "other.mp4", kMarkup}));
        QVERIFY(window->fileTable()->isVisible());
        // 1000x580 is the size with the list open; listToggleSizes shows 280 when closed.
        QCOMPARE(window->size(), QSize(1000, 580));
        QCOMPARE(window->fileTable()->currentRow(), 0);
        const RecordFile a = findByName(QStringLiteral("a.MP4"));
        QCOMPARE(a.suffix, QStringLiteral("MP4"));
        QCOMPARE(a.baseName, QStringLiteral("a"));
        QCOMPARE(a.dirPath, saveDir);
        QCOMPARE(a.fileSize, qint64(16));
        // The duration is -1 here, since the file cannot be read as media.
        QCOMPARE(a.duration, -1.0);
    }

    void rename()
    {
        // All cases rename the same record in turn, so each starts from the name the last accepted
        // one left.
        const int id = idOf(QStringLiteral("20240131154507.mp4"));
        QVERIFY(id >= 0);
        struct Case {
            QString text;
            bool ok;
            QString fileName; // the record's name afterwards
            QString baseName;
        };
        // A bare name keeps the old suffix, a typed suffix is kept in its own case; a suffix
        // alone, the name of an existing file, anything with a slash, "." , ".." and an embedded
        // NUL are refused and leave Holiday.MP4.
        const QList<Case> cases = {
            {QStringLiteral("holiday"), true, QStringLiteral("holiday.mp4"), QStringLiteral("holiday")},
            {QStringLiteral("Holiday.MP4"), true, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral(".mp4"), false, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral(".MP4"), false, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral("other"), false, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral("../x"), false, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral("../outside/x"), false, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral(".."), false, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral("."), false, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral("a/b"), false, QStringLiteral("Holiday.MP4"), QStringLiteral("Holiday")},
            {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), false, QStringLiteral("Holiday.MP4"),
             QStringLiteral("Holiday")},
            {QStringLiteral("假期 2024"), true, QStringLiteral("假期 2024.mp4"), QStringLiteral("假期 2024")},
        };
        for (const Case &c : cases) {
            const bool ok = window->renameRecord(id, c.text);
            QVERIFY2(ok == c.ok, qPrintable(c.text));
            const RecordFile file = window->recordings().value(id);
            QCOMPARE(file.fileName, c.fileName);
            QCOMPARE(file.baseName, c.baseName);
            QCOMPARE(file.filePath, saveDir + QStringLiteral("/") + c.fileName);
            QVERIFY2(QFile::exists(file.filePath), qPrintable(file.filePath));
            // The name label's object name carries the record id; its tooltip shows the whole file
            // name.
            auto *label = window->fileTable()->findChild<QLabel *>(QStringLiteral("fileNameLabel-%1").arg(id));
            QVERIFY(label);
            QCOMPARE(label->toolTip(), c.fileName);
        }
        // Nothing left the folder, and the file that was in the way is intact.
        QCOMPARE(QDir(root.filePath(QStringLiteral("outside"))).entryList(QDir::Files).size(), 0);
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("x.mp4"))));
        QVERIFY(QFile::exists(saveDir + QStringLiteral("/other.mp4")));
        // The seven files made at the start are all still there, one under a new name.
        QCOMPARE(QDir(saveDir).entryList(QDir::Files).size(), 7);
    }

    void renameOfVanishedFileFails()
    {
        const int id = idOf(QStringLiteral("b.Wav"));
        // The file is moved behind the list's back, so its recorded path is gone; the rename must
        // fail and make nothing, and the file is put back for later tests.
        QVERIFY(QFile::rename(saveDir + QStringLiteral("/b.Wav"), saveDir + QStringLiteral("/b-moved.Wav")));
        QVERIFY(!window->renameRecord(id, QStringLiteral("song")));
        QVERIFY(!QFile::exists(saveDir + QStringLiteral("/song.Wav")));
        QVERIFY(QFile::rename(saveDir + QStringLiteral("/b-moved.Wav"), saveDir + QStringLiteral("/b.Wav")));
    }

    void removeDeletesRowAndFile()
    {
        const int id = idOf(QStringLiteral("a.MP4"));
        QVERIFY(id >= 0);
        const int rows = window->fileTable()->rowCount();
        window->removeRecord(id);
        QCOMPARE(window->fileTable()->rowCount(), rows - 1);
        QVERIFY(!window->recordings().contains(id));
        QVERIFY(!QFile::exists(saveDir + QStringLiteral("/a.MP4")));
        QVERIFY(QFile::exists(saveDir + QStringLiteral("/other.mp4")));
        // The label may be destroyed only once the event loop runs, so 50 ms pass before checking
        // it is gone.
        QTest::qWait(50);
        QVERIFY(!window->fileTable()->findChild<QLabel *>(QStringLiteral("fileNameLabel-%1").arg(id)));
    }

    // The row buttons with their real dialogs: rename through the input box,
    // the failure notice, and delete after confirmation.
    void rowButtonsWithDialogs()
    {
        const int id = idOf(QStringLiteral("other.mp4"));
        QVERIFY(id >= 0);
        const int row = rowOf(id);
        QVERIFY(row >= 0);
        QWidget *actions = window->fileTable()->cellWidget(row, 3);
        auto *renameBtn = actions->findChild<QPushButton *>(QStringLiteral("renameBtn"));
        auto *removeBtn = actions->findChild<QPushButton *>(QStringLiteral("removeBtn"));
        QVERIFY(renameBtn && removeBtn);

        // The input box runs its own modal loop and click() returns only when it closes, so the
        // answer is armed on a timer first; the spaces around "trip" are dropped.
        answerInput(QStringLiteral("  trip  "));
        renameBtn->click();
        QCOMPARE(window->recordings().value(id).fileName, QStringLiteral("trip.mp4"));
        QVERIFY(QFile::exists(saveDir + QStringLiteral("/trip.mp4")));

        // The notice says why.
        QString notice;
        // "../y" is refused and the notice names the slash as the reason.
        answerInput(QStringLiteral("../y"), &notice);
        renameBtn->click();
        QCOMPARE(notice, QStringLiteral("命名失败!\n文件名不能包含“/”。"));
        // Ninety copies of one character make a name the notice calls too long; the record keeps
        // trip.mp4.
        answerInput(QString(90, QChar(0x957F)), &notice);
        renameBtn->click();
        QVERIFY2(notice.startsWith(QStringLiteral("命名失败!\n文件名太长")), qPrintable(notice));
        QCOMPARE(window->recordings().value(id).fileName, QStringLiteral("trip.mp4"));

        const int rows = window->fileTable()->rowCount();
        // Cancel keeps the row; Ok then removes the row and the file.
        QTimer::singleShot(200, this, [] { clickIn<ConfirmBox>(QStringLiteral("boxCancel")); });
        removeBtn->click();
        QCOMPARE(window->fileTable()->rowCount(), rows);
        QTimer::singleShot(200, this, [] { clickIn<ConfirmBox>(QStringLiteral("boxOk")); });
        removeBtn->click();
        QCOMPARE(window->fileTable()->rowCount(), rows - 1);
        QVERIFY(!QFile::exists(saveDir + QStringLiteral("/trip.mp4")));
    }

    // Play never waits for the launcher: with an xdg-open that takes 2 s and
    // then fails, the click returns at once and the failure is told when it
    // comes.
    void playDoesNotWaitAndReportsLateFailure()
    {
        const QString bin = root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile opener(bin + QStringLiteral("/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // Slow to fail: a click that waited for it would take six seconds,
        // far beyond what starting it takes even on a loaded machine.
        opener.write("#!/bin/sh\nsleep 6\nexit 3\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The fake xdg-open comes first in PATH only until the click returns; PATH is restored at
        // once after it.
        qputenv("PATH", bin.toUtf8() + ':' + path);
        QVERIFY(!window->recordings().isEmpty());
        const int id = window->recordings().firstKey();
        auto *play = window->fileTable()->cellWidget(rowOf(id), 3)->findChild<QPushButton *>(QStringLiteral("playBtn"));
        QVERIFY(play);
        QElapsedTimer clock;
        clock.start();
        // The notice runs its own event loop: it is read and closed from a timer.
        QString notice;
        qint64 noticeMs = -1;
        QTimer poll;
        // Every 100 ms looks for a modal ExMessageBox; the first one found has its time and text
        // recorded and is closed with Ok, later ones are left alone.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<ExMessageBox *>(QApplication::activeModalWidget());
            if (!box || noticeMs >= 0)
                return;
            noticeMs = clock.elapsed();
            notice = box->findChild<QLabel *>(QStringLiteral("boxContent"))->text();
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("boxOk")), Qt::LeftButton);
        });
        poll.start(100);
        play->click();
        const qint64 clickMs = clock.elapsed();
        qputenv("PATH", path);
        // Under three seconds proves the click did not wait; a notice at 5500 ms or later shows it
        // came from the script's exit after sleep 6.
        QVERIFY2(clickMs < 3000, qPrintable(QString::number(clickMs)));
        QTRY_VERIFY_WITH_TIMEOUT(noticeMs >= 0, 15000);
        QVERIFY2(noticeMs >= 5500, qPrintable(QString::number(noticeMs)));
        QVERIFY2(notice.startsWith(QStringLiteral("无法打开文件")), qPrintable(notice));
    }

    // The row's tooltips in the dark theme: a dark box with white text, not
    // an empty black one (the actions' transparent background) nor grey on
    // pale yellow (the name's grey text).
    void toolTipsInTheDarkTheme()
    {
        QVERIFY(!window->recordings().isEmpty());
        const int row = rowOf(window->recordings().firstKey());
        QWidget *play = window->fileTable()->cellWidget(row, 3)->findChild<QPushButton *>(QStringLiteral("playBtn"));
        QWidget *name = window->fileTable()->cellWidget(row, 0);
        QVERIFY(play && name);
        // As the program sets it at start.
        qApp->setStyleSheet(uiToolTipRule());
        for (QWidget *widget : { play, name }) {
            QToolTip::showText(widget->mapToGlobal(QPoint(2, 2)), widget->toolTip(), widget);
            QLabel *tip = nullptr;
            // The tooltip is a separate top-level label that appears asynchronously, so it is
            // polled until visible.
            QTRY_VERIFY((tip = qobject_cast<QLabel *>(findToolTip())) && tip->isVisible());
            const QImage image = tip->grab().toImage();
            // The box's inside, off the text and the border.
            QCOMPARE(QColor(image.pixel(image.width() - 3, image.height() / 2)).name(), QStringLiteral("#2f313f"));
            QCOMPARE(tip->palette().color(QPalette::WindowText).name(), QStringLiteral("#ffffff"));
            QToolTip::hideText();
            QTRY_VERIFY(!tip->isVisible());
        }
    }

    // Opening the list low on the screen keeps the whole window on it.
    void expandedWindowStaysOnScreen()
    {
        const QRect room = window->screen()->availableGeometry();
        // The list is closed, the window placed 20 px above the bottom of the free area, then the
        // list opened, which makes the window taller.
        window->onIsVisibleWidget(false);
        window->move(room.left() + 100, room.bottom() - window->height() - 20);
        // Moves may be applied asynchronously, so the new position is waited for.
        QTRY_COMPARE(window->y(), room.bottom() - window->height() - 20);
        window->onIsVisibleWidget(true);
        QVERIFY(window->height() > 300);
        QTRY_VERIFY2(room.contains(window->geometry()),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window->x()).arg(window->y()).arg(window->width()).arg(window->height())));
    }

    // File names are outside text: the cell, its tooltip, the rename box and
    // the delete confirmation show them exactly, never as markup.
    void namesArePlainText()
    {
        const QString name = QLatin1String(kMarkup);
        const int id = idOf(name);
        QVERIFY(id >= 0);
        auto *label = qobject_cast<QLabel *>(window->fileTable()->cellWidget(rowOf(id), 0));
        QVERIFY(label);
        QCOMPARE(label->text(), name);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QTextDocument tip;
        // The tooltip may be escaped markup or plain text; either way it must show exactly the
        // name.
        if (Qt::mightBeRichText(label->toolTip()))
            tip.setHtml(label->toolTip());
        else
            tip.setPlainText(label->toolTip());
        QCOMPARE(tip.toPlainText(), name);

        QWidget *actions = window->fileTable()->cellWidget(rowOf(id), 3);
        QString prompt;
        QString entry;
        Qt::TextFormat format = Qt::AutoText;
        // The rename box blocks click() in its modal loop, so it is read and cancelled from a
        // timer.
        QTimer::singleShot(200, this, [&] {
            auto *box = qobject_cast<InputBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            auto *content = box->findChild<QLabel *>(QStringLiteral("boxContent"));
            prompt = content->text();
            format = content->textFormat();
            entry = box->lineEdit()->text();
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("boxCancel")), Qt::LeftButton);
        });
        actions->findChild<QPushButton *>(QStringLiteral("renameBtn"))->click();
        QCOMPARE(prompt, QStringLiteral("请输入新的文件名!\n") + name);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(entry, name);

        format = Qt::AutoText;
        QTimer::singleShot(200, this, [&] {
            auto *box = qobject_cast<ConfirmBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            auto *content = box->findChild<QLabel *>(QStringLiteral("boxContent"));
            prompt = content->text();
            format = content->textFormat();
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("boxCancel")), Qt::LeftButton);
        });
        actions->findChild<QPushButton *>(QStringLiteral("removeBtn"))->click();
        // The confirmation shows the name on its own line, as plain text.
        QCOMPARE(prompt, QStringLiteral("确定要删除文件吗?\n") + name);
        QCOMPARE(format, Qt::PlainText);
        // Cancel left the file on disk.
        QVERIFY(QFile::exists(saveDir + QStringLiteral("/") + name));
    }

    void listToggleSizes()
    {
        window->onIsVisibleWidget(false);
        // Closing the list shrinks the window to 1000x280 and hides the table; expandList brings
        // back 580.
        QCOMPARE(window->size(), QSize(1000, 280));
        QVERIFY(window->fileTable()->isHidden());
        window->expandList();
        QCOMPARE(window->size(), QSize(1000, 580));
        QVERIFY(!window->fileTable()->isHidden());
    }

    // Enough rows for a scroll bar: it is the dark theme's narrow one (no
    // light default bar with arrow buttons), and no horizontal bar shows.
    void scrollBarInTheDarkTheme()
    {
        window->expandList();
        RecordFile file = findByName(QStringLiteral("other.mp4"));
        // Twelve rows share one record under ids 10000 to 10011, enough to overflow the table.
        for (int i = 0; i < 12; ++i)
            window->onAddFileToWidget(10000 + i, file);
        QScrollBar *bar = window->fileTable()->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(!window->fileTable()->horizontalScrollBar()->isVisible());
        QVERIFY2(bar->width() <= 10, qPrintable(QString::number(bar->width())));
        const QImage shot = bar->grab().toImage();
        int light = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                light += qGray(shot.pixel(x, y)) > 140;
        QVERIFY2(light == 0, qPrintable(QStringLiteral("%1 light pixels").arg(light)));
    }

private:
    template <typename Box> static void clickIn(const QString &button)
    {
        // Called from a timer while the box's modal loop runs, so the active modal widget is that
        // box.
        auto *box = qobject_cast<Box *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QTest::mouseClick(box->template findChild<QPushButton *>(button), Qt::LeftButton);
    }

    // Fills the next input box; when a notice follows, records its text and closes it.
    void answerInput(const QString &text, QString *notice = nullptr)
    {
        // 200 ms after the click the box is open; the notice timer is armed before Ok, because Ok
        // may open the notice in a modal loop of its own, which is read 300 ms later.
        QTimer::singleShot(200, this, [this, text, notice] {
            auto *box = qobject_cast<InputBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            box->lineEdit()->setText(text);
            if (notice) {
                QTimer::singleShot(300, this, [notice] {
                    auto *message = qobject_cast<ExMessageBox *>(QApplication::activeModalWidget());
                    QVERIFY(message);
                    *notice = message->findChild<QLabel *>(QStringLiteral("boxContent"))->text();
                    QTest::mouseClick(message->findChild<QPushButton *>(QStringLiteral("boxOk")), Qt::LeftButton);
                });
            }
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("boxOk")), Qt::LeftButton);
        });
    }

    static QWidget *findToolTip()
    {
        // Qt shows tooltips in a top-level widget of its own class QTipLabel, found here by class
        // name.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel"))
                return w;
        }
        return nullptr;
    }

    // Searches column 3's uniqueID of each row; -1 when no row shows that id.
    int rowOf(int id) const
    {
        for (int row = 0; row < window->fileTable()->rowCount(); ++row)
            if (window->fileTable()->cellWidget(row, 3)->property("uniqueID").toInt() == id)
                return row;
        return -1;
    }

    // Returns a default RecordFile when no record has that name.
    RecordFile findByName(const QString &name) const
    {
        for (const RecordFile &file : window->recordings())
            if (file.fileName == name)
                return file;
        return RecordFile();
    }
    int idOf(const QString &name) const
    {
        // Works on a copy of the map; -1 when no record has that name.
        const QMap<int, RecordFile> files = window->recordings();
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.value().fileName == name)
                return it.key();
        return -1;
    }

    // Holds config, videos, outside and bin, all removed with the test object.
    QTemporaryDir root;
    QString saveDir;
    MainWindow *window = nullptr;
};

QTEST_MAIN(ListTest)
#include "RecordListTest.moc"
