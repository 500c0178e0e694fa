// Opening what may lie in a shared folder: a link, a FIFO or a folder under
// the name is refused at once (a FIFO never blocks the caller), a regular
// file opens; what the program creates takes the umask it was started with
// even after a library changed the process's umask.
#include "app/SafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class SafeFileTest : public QObject
{
    Q_OBJECT
private slots:
    void refusesAllButRegularFiles_data();
    void refusesAllButRegularFiles();
    void createdFilesFollowTheStartUmask();

private:
    QTemporaryDir dir;
};

void SafeFileTest::refusesAllButRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::newRow("regular file") << "file" << true;
    QTest::newRow("link to a regular file") << "link" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to a FIFO") << "fifo-link" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("device") << "device" << false;
}

void SafeFileTest::refusesAllButRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    const QString target = dir.filePath(QStringLiteral("target"));
    if (!QFile::exists(target)) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    const QString path = dir.filePath(kind);
    if (kind == QLatin1String("file"))
        QVERIFY(QFile::copy(target, path));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(path.toUtf8().constData(), 0600), 0);
    else if (kind == QLatin1String("fifo-link"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("fifo")), path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    QString name = kind == QLatin1String("device") ? QStringLiteral("/dev/null") : path;
    QElapsedTimer clock;
    clock.start();
    for (int flags : { O_RDONLY, O_RDWR }) {
        SafeFile::Fd fd(SafeFile::openRegular(name, flags));
        QCOMPARE(fd.ok(), opens);
        if (!opens)
            QVERIFY(errno == ELOOP || errno == EINVAL || errno == EISDIR || errno == ENXIO);
    }
    QVERIFY(clock.elapsed() < 1000);
    // A link is never replaced through: the name is refused for writing too.
    if (kind == QLatin1String("link")) {
        SafeFile::Fd fd(SafeFile::openRegular(path, O_WRONLY | O_CREAT | O_TRUNC));
        QVERIFY(!fd.ok());
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("data"));
    }
}

void SafeFileTest::createdFilesFollowTheStartUmask()
{
    const mode_t before = ::umask(022);
    SafeFile::rememberUmask();
    // What libpulse does around its socket work.
    ::umask(077);
    const QString file = dir.filePath(QStringLiteral("made.mp4"));
    SafeFile::Fd fd(SafeFile::openRegular(file, O_WRONLY | O_CREAT | O_EXCL));
    QVERIFY(fd.ok());
    struct stat st;
    QCOMPARE(::fstat(fd.get(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0644));
    const QString folder = dir.filePath(QStringLiteral("a/b"));
    QVERIFY(SafeFile::makePath(folder));
    QCOMPARE(::stat(folder.toUtf8().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0755));
    QCOMPARE(::stat(dir.filePath(QStringLiteral("a")).toUtf8().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0755));
    ::umask(before);
}

QTEST_GUILESS_MAIN(SafeFileTest)
#include "SafeFileTest.moc"
