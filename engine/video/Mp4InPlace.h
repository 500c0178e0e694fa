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
// has not been touched and is still the fragmented recording.
//
// Any layout not understood (encrypted or unknown boxes, an existing edit
// list, inconsistent sizes) makes makePlain() refuse without a change; the
// caller then copies the streams instead.
#pragma once

#include <QString>

namespace Mp4InPlace {

// True when the file at `path` is a plain MP4 afterwards. A file cut short
// (the process died) loses the incomplete fragment at its end.
bool makePlain(const QString &path);
// Applies the complete journal of `path` left by an interrupted makePlain();
// true when one was applied. An incomplete journal is removed.
bool resume(const QString &path);
QString journalPath(const QString &path);

} // namespace Mp4InPlace
