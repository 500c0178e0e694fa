// The hidden marker ".<name>.recording" beside a recording that is still
// being written, and what proves it ours.
//
// Anyone who can drop files into the save folder can drop a marker, so a
// marker counts only when it proves itself: it names a random id of the
// recording, the process, and the identity (device, inode, birth) of the
// file it was written for, and carries a keyed hash (HMAC-SHA-256) of all of
// that and the file's name. The key is this user's own, kept in the
// program's private data folder ("recovery.key", mode 0600), so a marker or
// an index journal (Mp4InPlace) made by anyone else never verifies. A file
// is taken for the marker's recording only when it is a regular file with a
// single name and that very identity.
#pragma once

#include "app/SafeFile.h"

#include <QByteArray>
#include <QString>

namespace RecordingMarker {

struct Marker
{
    QByteArray id; // 16 random bytes
    qint64 pid = 0;
    SafeFile::Identity file;
};

QString markerPath(const QString &recordingPath);

// Writes the marker of the recording open as `fd` at `recordingPath`
// (replacing whatever has the marker's name); fills `out`.
bool write(const QString &recordingPath, int fd, Marker *out = nullptr);

enum class Check { Ours, NotOurs, Unreadable };
// Reads and verifies the marker of `recordingPath`.
Check read(const QString &recordingPath, Marker *out);

// Opens `recordingPath` (O_RDWR, no link followed) when it is the file that
// `marker` was written for; -1 otherwise, with the reason in `why`.
int openRecording(const QString &recordingPath, const Marker &marker, QString *why);

// HMAC-SHA-256 of `data` under this user's key.
QByteArray sign(const QByteArray &data);
constexpr int kSignatureBytes = 32;

// Where the key lives; by default the program's data folder. Tests and
// tools point it elsewhere.
void setKeyFile(const QString &path);

} // namespace RecordingMarker
