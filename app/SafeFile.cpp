/*
 * POSIX file helpers with a umask cached once: rememberUmask() or the first startUmask() call
 * stores it. makePath() and openRegular() use that mask to set the modes of what they create.
 * openRegular() refuses symbolic links and anything but a regular file, and readSmall() uses it
 * with readAt() to load a size-bounded file. readAt() and writeAt() loop over pread and pwrite
 * until every byte is done. identify() reads the device, inode, link count and birth time through
 * statx, and Fd closes its descriptor when reset or destroyed.
 */
#include "app/SafeFile.h"

#include <QDir>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

mode_t readUmask()
{
    // umask() reports the old mask only by replacing it, so 022 is set briefly and the old mask
    // put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::atomic<int> keptUmask { -1 };

} // namespace

void rememberUmask()
{
    keptUmask.store(int(readUmask()));
}

mode_t startUmask()
{
    int mask = keptUmask.load();
    if (mask < 0) {
        int expected = -1;
        // The compare-exchange keeps whichever mask was stored first if another thread or
        // rememberUmask() got there meanwhile.
        keptUmask.compare_exchange_strong(expected, int(readUmask()));
        mask = keptUmask.load();
    }
    return mode_t(mask);
}

bool makePath(const QString &dir)
{
    QStringList missing;
    QString at = QDir::cleanPath(QDir(dir).absolutePath());
    struct stat st;
    // Walks up from the absolute path, prepending each missing folder, so missing ends up parent
    // first. For example, /a/b/c with only /a existing gives /a/b, then /a/b/c.
    while (!at.isEmpty() && ::stat(at.toUtf8().constData(), &st) != 0) {
        missing.prepend(at);
        const int slash = at.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        at = at.left(slash);
    }
    // With a cached umask of 022 the mode is 0755. The chmod after each mkdir applies it even if
    // the process umask has changed since.
    const mode_t mode = 0777 & ~startUmask();
    for (const QString &folder : qAsConst(missing)) {
        const QByteArray name = folder.toUtf8();
        if (::mkdir(name.constData(), mode) != 0 && errno != EEXIST)
            return false;
        ::chmod(name.constData(), mode);
    }
    return ::stat(QDir(dir).absolutePath().toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int openRegular(const QString &path, int flags, mode_t mode)
{
    const QByteArray name = path.toUtf8();
    // O_NONBLOCK keeps the open from hanging on a FIFO before fstat rejects it; it is cleared
    // again once the file is known to be regular.
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st;
    // EINVAL marks "not a regular file", so callers can tell it apart from open's own errors.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // A file made (or emptied) here is ours: its mode follows the user's
    // umask, not whatever a library has set meanwhile.
    if ((flags & O_CREAT) && st.st_size == 0 && st.st_uid == ::geteuid())
        ::fchmod(fd, mode & ~startUmask() & 07777);
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

QByteArray reopenPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(path.toUtf8().constData(), &st) == 0;
}

bool readSmall(const QString &path, qint64 maxBytes, QByteArray *out)
{
    Fd fd(openRegular(path, O_RDONLY));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_size > maxBytes)
        return false;
    // A file that shrank after fstat makes readAt hit end of file and fail.
    out->resize(int(st.st_size));
    return readAt(fd.get(), 0, out->data(), size_t(out->size()));
}

bool readAt(int fd, quint64 offset, char *buffer, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 means end of file, or no progress on a write, and counts as failure so the
        // loop cannot spin.
        if (n <= 0)
            return false;
        buffer += n;
        offset += quint64(n);
        size -= size_t(n);
    }
    return true;
}

bool writeAt(int fd, quint64 offset, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        offset += quint64(n);
        size -= size_t(n);
    }
    return true;
}

bool identify(int fd, Identity *out, quint64 *links)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_NLINK | STATX_BTIME, &sx) != 0)
        return false;
    // Device major 8, minor 1 packs to 0x0000000800000001.
    out->device = (quint64(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    out->inode = sx.stx_ino;
    // The birth time is 0 when the filesystem does not report it.
    out->birthSec = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) : 0;
    out->birthNsec = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_nsec : 0;
    if (links)
        *links = sx.stx_nlink;
    return true;
}

Fd::~Fd()
{
    reset();
}

void Fd::reset(int value)
{
    if (fd >= 0)
        ::close(fd);
    fd = value;
}

} // namespace SafeFile
