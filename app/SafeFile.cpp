#include "app/SafeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

int openRegular(const QString &path, int flags, mode_t mode)
{
    const QByteArray name = path.toUtf8();
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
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
    out->resize(int(st.st_size));
    qint64 done = 0;
    while (done < out->size()) {
        const ssize_t n = ::read(fd.get(), out->data() + done, size_t(out->size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool identify(int fd, Identity *out, quint64 *links)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_NLINK | STATX_BTIME, &sx) != 0)
        return false;
    out->device = (quint64(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    out->inode = sx.stx_ino;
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
