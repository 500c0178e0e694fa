// Makes a fragmented MP4/M4A (as OutputFile writes it: ftyp, an empty moov,
// then moof + mdat pairs, an mfra at the end) a plain one where it lies,
// without copying the streams: the sample index is read from the fragments'
// headers, the empty moov and every moof become "free" boxes, and a complete
// moov is written after the last mdat (over the mfra). The cost follows the
// number of fragments and samples, not the bytes recorded, and the disk needs
// room only for the index (about 1 MB an hour of 1080p30 with sound).
//
// Crash safety: the whole change (the boxes to retag, where the index goes
// and the index itself) is first written to a journal beside the file
// (".<name>.index") and put on the disk; only then is the file touched.
// Applying a journal is idempotent, so one found at the next start
// (resume()) is simply applied again. Without a complete journal the file
// has not been touched and is still the fragmented recording. A journal is
// bound to its recording's marker id and signed with this user's key
// (RecordingMarker), and is checked against the file before it is applied.
//
// Any layout not understood (encrypted or unknown boxes, an existing edit
// list, inconsistent sizes) makes makePlain() refuse without a change; the
// caller then copies the streams instead.
//
// Every call takes the recording already opened read-write (no link
// followed, its identity checked) as `fd`; `path` names the journal.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Mp4InPlace {

// True when the file is a plain MP4 afterwards. A file cut short (the
// process died) loses the incomplete fragment at its end.
bool makePlain(int fd, const QString &path, const QByteArray &id);

enum class Resumed { NoJournal, Applied, Refused, Failed };
// Applies the complete journal of `path` left by an interrupted makePlain().
// A journal that is cut short or does not verify is removed and NoJournal
// returned: the file was not touched before its journal was complete, and
// nothing unverified is ever applied. A verified journal that does not fit
// the file is left alone with the file (Refused); Failed when the file
// could not be written (the journal stays for the next start).
Resumed resume(int fd, const QString &path, const QByteArray &id);
QString journalPath(const QString &path);

// Writes a plain copy of the fragmented file open as `in` (`fileSize` bytes)
// into the empty file open for writing as `out`: the same bytes, the index
// in front of them (Mp4IndexFirst.cpp). False when the layout is not
// understood; `out` then holds nothing of use. Neither file is synced.
bool copyIndexFirst(int in, uint64_t fileSize, int out);

} // namespace Mp4InPlace
