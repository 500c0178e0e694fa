// The pieces of Mp4InPlace that read what a file or a journal says: the
// planned change, how it is read from a journal and checked against the
// file before a byte is written. Kept apart for the fuzz targets.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace Mp4InPlace {

// The planned change: boxes whose type becomes "free", and the index to
// write at `tail` (the file ends after it).
struct Plan
{
    std::vector<uint64_t> retag;
    uint64_t tail = 0;
    QByteArray moov;
};

// Top-level boxes a file may hold, and a moov or moof read at most.
constexpr uint64_t kMaxTopBoxes = uint64_t(1) << 21;
constexpr uint64_t kMaxIndexBytes = uint64_t(64) << 20;

// Reads the fragmented file open as `fd` (`fileSize` bytes) and plans its change.
bool planChange(int fd, uint64_t fileSize, Plan *plan);

// The journal of a plan for the recording with marker id `id`, signed with
// this user's key, and back; `checkSignature` false only for the fuzzer.
QByteArray journalBytes(const Plan &plan, const QByteArray &id);
bool parseJournal(const QByteArray &data, const QByteArray &id, bool checkSignature, Plan *plan);

// True when applying `plan` to the file open as `fd` changes only what a
// plan of it may change: every retagged offset is the start of a moov, moof
// (or, already retagged, free) box before `tail`, `tail` ends a box within
// the file, and no complete mdat lies at or after it.
bool planFitsFile(int fd, uint64_t fileSize, const Plan &plan);

// Writes the plan into the file open as `fd`.
bool apply(int fd, const Plan &plan);

} // namespace Mp4InPlace
