/*
 * Writes and checks the hidden marker beside a recording in progress, and reopens the recording
 * only when it is the exact file that the marker names. A marker is five newline-ended lines. They
 * hold the magic, a random id in hex, the pid, and the file's device, inode and birth time. The
 * last line is the hex HMAC of those lines plus the recording's file name, so a marker copied
 * beside another name fails. sign() loads the HMAC key lazily under keyLock and caches it until
 * setKeyFile() changes where it lives. read() parses a marker, rebuilds the signed text from the
 * parsed values and accepts it only on an exact match.
 */
#include "engine/output/RecordingMarker.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace RecordingMarker {

namespace {

const char kMarkerSuffix[] = ".recording";
const char kMagic[] = "VRCREC2";
constexpr int kKeyBytes = 32;
constexpr int kIdBytes = 16;
constexpr qint64 kMarkerMaxBytes = 4096;

// Guards keyFile and key; an empty key means not loaded yet, so both setKeyFile() and sign() take
// this lock.
std::mutex keyLock;
QString keyFile;
QByteArray key;

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // Fills count / 4 words, so the counts used here are multiples of four (32 and 16).
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(out.data()), count / 4);
    return out;
}

bool writeAll(int fd, const QByteArray &data)
{
    return SafeFile::writeAt(fd, 0, data.constData(), size_t(data.size()));
}

// This user's key: read, or made once and kept (mode 0600). A new key is
// put in place by link(), so two processes starting at once agree on one.
QByteArray loadKey()
{
    QString path = keyFile;
    if (path.isEmpty())
        path = ProjectSettings::instance()->getAppDataPath() + QStringLiteral("/config/recovery.key");
    QByteArray existing;
    if (SafeFile::readSmall(path, kKeyBytes, &existing) && existing.size() == kKeyBytes)
        return existing;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The pid in the temporary name keeps two processes that create the key at once from writing
    // the same file; link() below then lets only one of them take the real name.
    const QString temp = path + QStringLiteral(".") + QString::number(qint64(::getpid()));
    const QByteArray made = randomBytes(kKeyBytes);
    ::unlink(temp.toUtf8().constData());
    SafeFile::Fd fd(SafeFile::openRegular(temp, O_WRONLY | O_CREAT | O_EXCL, 0600));
    // The fsync comes before link so the key's bytes are on disk before the real name points at
    // them.
    const bool written = fd.ok() && writeAll(fd.get(), made) && ::fsync(fd.get()) == 0;
    fd.reset();
    // link() fails when the name already exists, so a process that loses the race drops its own
    // key and reads the winner's just below.
    if (written && ::link(temp.toUtf8().constData(), path.toUtf8().constData()) == 0) {
        ::unlink(temp.toUtf8().constData());
        return made;
    }
    ::unlink(temp.toUtf8().constData());
    if (SafeFile::readSmall(path, kKeyBytes, &existing) && existing.size() == kKeyBytes)
        return existing;
    // Recordings of this run still play; only their finish after a crash is lost.
    LOG_WARNING() << "recovery key unavailable, using one for this run only:" << path;
    return made;
}

QByteArray signedPart(const Marker &m)
{
    QByteArray out(kMagic);
    // For pid 42, device 2049, inode 77 and birth 100 s 5 ns this gives the lines VRCREC2, the 32
    // hex digits of the id, 42, and 2049 77 100 5.
    out += '\n' + m.id.toHex() + '\n' + QByteArray::number(m.pid) + '\n' + QByteArray::number(m.file.device)
        + ' ' + QByteArray::number(m.file.inode) + ' ' + QByteArray::number(m.file.birthSec) + ' '
        + QByteArray::number(m.file.birthNsec) + '\n';
    return out;
}

QByteArray macInput(const QString &recordingPath, const QByteArray &body)
{
    // Only the file name is signed, not the folder, so moving the recording together with its
    // marker keeps it verifying, while renaming the recording does not.
    return body + QFileInfo(recordingPath).fileName().toUtf8();
}

} // namespace

void setKeyFile(const QString &path)
{
    std::lock_guard<std::mutex> locked(keyLock);
    keyFile = path;
    // Clearing the cached key makes the next sign() load it from the new path.
    key.clear();
}

QByteArray sign(const QByteArray &data)
{
    QByteArray k;
    {
        std::lock_guard<std::mutex> locked(keyLock);
        if (key.isEmpty())
            key = loadKey();
        // The key is copied so the HMAC is computed after the lock is released.
        k = key;
    }
    return QMessageAuthenticationCode::hash(data, k, QCryptographicHash::Sha256);
}

QString markerPath(const QString &recordingPath)
{
    const QFileInfo info(recordingPath);
    // For /videos/clip.mp4 this gives /videos/.clip.mp4.recording.
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(kMarkerSuffix);
}

bool write(const QString &recordingPath, int fd, Marker *out)
{
    Marker m;
    m.id = randomBytes(kIdBytes);
    m.pid = qint64(::getpid());
    // When the open file cannot be identified, no marker is written.
    if (!SafeFile::identify(fd, &m.file))
        return false;
    const QByteArray body = signedPart(m);
    // The marker text is the body, then 64 hex digits of the HMAC, then a newline.
    const QByteArray text = body + sign(macInput(recordingPath, body)).toHex() + '\n';
    const QString path = markerPath(recordingPath);
    // Whatever has the marker's name goes (a link is removed, not followed).
    ::unlink(path.toUtf8().constData());
    SafeFile::Fd marker(SafeFile::openRegular(path, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (!marker.ok() || !writeAll(marker.get(), text))
        return false;
    if (out)
        *out = m;
    return true;
}

Check read(const QString &recordingPath, Marker *out)
{
    QByteArray text;
    if (!SafeFile::readSmall(markerPath(recordingPath), kMarkerMaxBytes, &text))
        return Check::Unreadable;
    const QList<QByteArray> lines = text.split('\n');
    // magic, id, pid, identity, signature, and the empty rest after the last newline
    if (lines.size() != 6 || lines[0] != kMagic || !lines[5].isEmpty())
        return Check::NotOurs;
    Marker m;
    m.id = QByteArray::fromHex(lines[1]);
    // fromHex skips characters that are not hex digits, so both the decoded length and the text
    // length are checked.
    bool ok = m.id.size() == kIdBytes && lines[1].size() == 2 * kIdBytes;
    bool pidOk = false;
    m.pid = lines[2].toLongLong(&pidOk);
    const QList<QByteArray> ids = lines[3].split(' ');
    ok = ok && pidOk && ids.size() == 4;
    if (ok) {
        bool a = false, b = false, c = false, d = false;
        m.file.device = ids[0].toULongLong(&a);
        m.file.inode = ids[1].toULongLong(&b);
        m.file.birthSec = ids[2].toLongLong(&c);
        m.file.birthNsec = ids[3].toUInt(&d);
        ok = a && b && c && d;
    }
    if (!ok)
        return Check::NotOurs;
    // Rebuilding the body from the parsed values and comparing whole texts also rejects numbers
    // written another way, such as 0042 for pid 42, which toLongLong accepts.
    const QByteArray body = signedPart(m);
    const QByteArray expected = sign(macInput(recordingPath, body)).toHex();
    // The text must be exactly what this program writes for these values.
    if (text != body + expected + '\n')
        return Check::NotOurs;
    *out = m;
    // out is filled only when the marker verifies.
    return Check::Ours;
}

int openRecording(const QString &recordingPath, const Marker &marker, QString *why)
{
    const int fd = SafeFile::openRegular(recordingPath, O_RDWR);
    if (fd < 0) {
        *why = errno == ELOOP || errno == EINVAL ? QStringLiteral("not a regular file")
                                                 : QStringLiteral("cannot be opened");
        return -1;
    }
    SafeFile::Identity identity;
    quint64 links = 0;
    // A file with a second hard link is refused even when its identity matches; when identify
    // fails, links stays 0 and the reason given is that it is another file.
    if (!SafeFile::identify(fd, &identity, &links) || identity != marker.file || links != 1) {
        *why = links > 1 ? QStringLiteral("has other names") : QStringLiteral("is another file");
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace RecordingMarker
