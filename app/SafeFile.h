// Opening files that someone else may have put in place (the save folder is
// shared with downloads, archives and sync clients): never through a
// symbolic link, never blocking on a FIFO or a device, regular files only.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace SafeFile {

// The file-mode mask the user started the program with. Libraries change
// the process's umask for a while (libpulse sets 077 around its socket
// work), so files this program creates take their mode from the one kept
// here. rememberUmask() runs first thing in main(); without it the mask at
// the first call is kept.
void rememberUmask();
mode_t startUmask();

// Makes the folder `dir` and any missing parents, with the start's umask.
bool makePath(const QString &dir);

// Opens the regular file at `path` with `flags` (O_RDONLY, O_RDWR, O_WRONLY,
// optionally O_CREAT/O_TRUNC/O_EXCL), adding O_NOFOLLOW, O_NONBLOCK and
// O_CLOEXEC; O_NONBLOCK is cleared again once the file is known to be a
// regular one. -1 (errno set; ELOOP for a link, EINVAL for anything but a
// regular file) when it is not a regular file or cannot be opened. A file
// it creates (or empties) gets `mode` less the start's umask.
int openRegular(const QString &path, int flags, mode_t mode = 0666);

// The name under which a file opened above can be opened again by a library
// that takes a path (FFmpeg): /proc/self/fd/N reaches the very file held,
// whatever happens to its name meanwhile.
QByteArray reopenPath(int fd);

// All of `size` bytes at `offset` of an open file, retrying short transfers
// and interrupted calls; false on an error or the end of the file.
bool readAt(int fd, quint64 offset, char *buffer, size_t size);
bool writeAt(int fd, quint64 offset, const char *data, size_t size);

// Whether anything has this name (a link is not followed).
bool exists(const QString &path);

// Reads a whole regular file of at most `maxBytes` (no link followed).
bool readSmall(const QString &path, qint64 maxBytes, QByteArray *out);

// What identifies one file on this machine: its device, inode and birth
// (or, where the file system keeps no birth time, zero).
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthSec = 0;
    quint32 birthNsec = 0;
    bool operator==(const Identity &o) const
    {
        return device == o.device && inode == o.inode && birthSec == o.birthSec && birthNsec == o.birthNsec;
    }
    bool operator!=(const Identity &o) const { return !(*this == o); }
};
// The identity of the open file, and how many names it has.
bool identify(int fd, Identity *out, quint64 *links = nullptr);

// Closes on scope exit.
class Fd
{
public:
    explicit Fd(int value = -1) : fd(value) {}
    ~Fd();
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd; }
    bool ok() const { return fd >= 0; }
    void reset(int value = -1);

private:
    int fd;
};

} // namespace SafeFile
