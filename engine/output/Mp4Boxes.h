// Small helpers for reading and writing ISO-BMFF (MP4) boxes: big-endian
// fields, a box tree of the containers the index lives in, and the sample
// tables of one track. Used by Mp4InPlace.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <map>
#include <vector>

namespace mp4 {

constexpr uint32_t fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
        | uint32_t(uint8_t(s[3]));
}

inline uint32_t be32(const char *p)
{
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

inline uint64_t be64(const char *p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

inline void put32(QByteArray &out, uint32_t v)
{
    const char b[4] = { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
    out.append(b, 4);
}

inline void put64(QByteArray &out, uint64_t v)
{
    put32(out, uint32_t(v >> 32));
    put32(out, uint32_t(v));
}

inline void set32(QByteArray &out, int at, uint32_t v)
{
    out[at] = char(v >> 24);
    out[at + 1] = char(v >> 16);
    out[at + 2] = char(v >> 8);
    out[at + 3] = char(v);
}

// A box whose children are kept as boxes (the containers on the way to the
// sample tables); every other box keeps its payload as bytes.
struct Box
{
    uint32_t type = 0;
    QByteArray payload;
    std::vector<Box> children;
    bool container = false;

    Box *child(uint32_t t);
    QByteArray serialize() const;
};

// What a box tree read from a file may hold: containers nested deeper, or
// more boxes in one parse, are refused (the index of a real recording is a
// few levels deep and holds a few dozen boxes).
constexpr int kMaxBoxDepth = 12;
constexpr int kMaxBoxes = 4096;
// Samples one fragment's run may declare; the recorder writes a few dozen.
constexpr uint32_t kMaxRunSamples = 1u << 20;

// Parses `size` bytes of consecutive boxes; false when they do not add up
// or go past the limits above.
bool parseBoxes(const char *data, int64_t size, std::vector<Box> *out);

// What the fragments say about one track's samples, in decode order.
struct TrackSamples
{
    uint32_t trackId = 0;
    uint32_t defaultDuration = 0, defaultSize = 0, defaultFlags = 0;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> durations;
    std::vector<int32_t> compositionOffsets;
    std::vector<uint32_t> syncSamples; // 1-based
    std::vector<uint64_t> chunkOffsets;
    std::vector<uint32_t> chunkSamples;
    uint64_t firstDecodeTime = 0;
    uint64_t decodeEnd = 0;
    bool started = false;

    uint64_t mediaDuration() const { return decodeEnd - firstDecodeTime; }
};

// What the fragments of one file may still claim. Every sample lies in the
// file's first `dataEnd` bytes, after the data of the samples read before
// it (the recorder writes each run's data after the last: a run never
// reuses bytes), and takes at least one byte; `sampleBudget` bounds the
// samples of the whole file. So what is kept in memory follows the bytes
// the file really holds.
struct FragmentLimits
{
    uint64_t dataEnd = 0;
    uint64_t sampleBudget = 0;
    uint64_t dataFloor = 0;
};

// Adds the samples of one moof (its payload `data`, the box at `moofOffset`
// in the file) to their tracks; false when it is not understood or goes
// past `limits` (updated).
bool addFragment(const QByteArray &data, uint64_t moofOffset, FragmentLimits *limits,
    std::map<uint32_t, TrackSamples> *tracks);

// The sample table boxes (stts, ctts, stss, stsc, stsz, stco/co64) of a track.
std::vector<Box> sampleTables(const TrackSamples &track);

// Adds `delta` to every chunk offset (stco, co64) in the tree under `box`,
// for an index moved in front of the data it points at; false when a table
// is cut short or an offset no longer fits its field.
bool shiftChunkOffsets(Box *box, uint64_t delta);

} // namespace mp4
