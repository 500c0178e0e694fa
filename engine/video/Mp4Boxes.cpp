/*
 * Reads, edits and writes MP4 boxes as a tree, and builds a track's sample tables. parseBoxes()
 * turns a byte range into Box values, descending only into the types isContainer() accepts and
 * keeping any other body as raw payload. Callers change the tree through Box::child() and the
 * children vectors, and serialize() writes it back with every size recomputed. sampleTables()
 * turns a TrackSamples record into the boxes a plain sample table needs.
 */
#include "engine/video/Mp4Boxes.h"

#include <algorithm>
#include <climits>

namespace mp4 {

namespace {

// Any other type, full boxes included, keeps its body as opaque payload.
bool isContainer(uint32_t type)
{
    switch (type) {
    case fourcc("moov"):
    case fourcc("trak"):
    case fourcc("mdia"):
    case fourcc("minf"):
    case fourcc("stbl"):
    case fourcc("mvex"):
    case fourcc("edts"):
        return true;
    default:
        return false;
    }
}

// The payload begins with the version in the top byte and zero flags; callers append the fields
// after it.
Box fullBox(uint32_t type, uint8_t version)
{
    Box box;
    box.type = type;
    put32(box.payload, uint32_t(version) << 24);
    return box;
}

} // namespace

// The pointer goes into children, so it goes stale once that vector is reassigned or grows.
Box *Box::child(uint32_t t)
{
    for (Box &c : children) {
        if (c.type == t)
            return &c;
    }
    return nullptr;
}

// Always a 32-bit size, body plus 8 header bytes; a container's body comes from its children
// alone.
QByteArray Box::serialize() const
{
    QByteArray body;
    if (container) {
        for (const Box &c : children)
            body.append(c.serialize());
    } else {
        body = payload;
    }
    QByteArray out;
    put32(out, uint32_t(body.size() + 8));
    put32(out, type);
    out.append(body);
    return out;
}

bool parseBoxes(const char *data, int64_t size, std::vector<Box> *out)
{
    int64_t pos = 0;
    while (pos < size) {
        if (size - pos < 8)
            return false;
        int64_t boxSize = be32(data + pos);
        const uint32_t type = be32(data + pos + 4);
        int64_t header = 8;
        // Size 1 means a 64-bit size follows the type, and 0 means up to the end of the range; on
        // failure, boxes already parsed stay in out.
        if (boxSize == 1) {
            if (size - pos < 16)
                return false;
            boxSize = int64_t(be64(data + pos + 8));
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        if (boxSize < header || boxSize > size - pos)
            return false;
        Box box;
        box.type = type;
        box.container = isContainer(type);
        if (box.container) {
            if (!parseBoxes(data + pos + header, boxSize - header, &box.children))
                return false;
        } else {
            box.payload = QByteArray(data + pos + header, int(boxSize - header));
        }
        out->push_back(std::move(box));
        pos += boxSize;
    }
    return true;
}

std::vector<Box> sampleTables(const TrackSamples &track)
{
    std::vector<Box> tables;
    const size_t count = track.sizes.size();

    Box stts = fullBox(fourcc("stts"), 0);
    QByteArray runs;
    uint32_t entries = 0;
    // Run-length coded: durations 512, 512, 512, 1024 give (3, 512) and (1, 1024).
    for (size_t i = 0; i < count;) {
        size_t j = i;
        while (j < count && track.durations[j] == track.durations[i])
            ++j;
        put32(runs, uint32_t(j - i));
        put32(runs, track.durations[i]);
        ++entries;
        i = j;
    }
    put32(stts.payload, entries);
    stts.payload.append(runs);
    tables.push_back(stts);

    const bool anyOffset = std::any_of(
        track.compositionOffsets.begin(), track.compositionOffsets.end(), [](int32_t o) { return o != 0; });
    if (anyOffset) {
        const bool negative = std::any_of(track.compositionOffsets.begin(), track.compositionOffsets.end(),
            [](int32_t o) { return o < 0; });
        // Version 1 marks the offsets as signed; each is written as its 32-bit two's-complement
        // bits.
        Box ctts = fullBox(fourcc("ctts"), negative ? 1 : 0);
        runs.clear();
        entries = 0;
        for (size_t i = 0; i < count;) {
            size_t j = i;
            while (j < count && track.compositionOffsets[j] == track.compositionOffsets[i])
                ++j;
            put32(runs, uint32_t(j - i));
            put32(runs, uint32_t(track.compositionOffsets[i]));
            ++entries;
            i = j;
        }
        put32(ctts.payload, entries);
        ctts.payload.append(runs);
        tables.push_back(ctts);
    }

    // Without stss every sample is a sync sample.
    if (track.syncSamples.size() != count) {
        Box stss = fullBox(fourcc("stss"), 0);
        put32(stss.payload, uint32_t(track.syncSamples.size()));
        for (uint32_t s : track.syncSamples)
            put32(stss.payload, s);
        tables.push_back(stss);
    }

    Box stsc = fullBox(fourcc("stsc"), 0);
    runs.clear();
    entries = 0;
    uint32_t last = 0;
    // An entry is written only where samples per chunk change, with the first chunk counted from 1
    // and description index 1: chunks of 4, 4, 3 give (1, 4, 1) and (3, 3, 1).
    for (size_t c = 0; c < track.chunkSamples.size(); ++c) {
        if (c == 0 || track.chunkSamples[c] != last) {
            put32(runs, uint32_t(c + 1));
            put32(runs, track.chunkSamples[c]);
            put32(runs, 1);
            ++entries;
            last = track.chunkSamples[c];
        }
    }
    put32(stsc.payload, entries);
    stsc.payload.append(runs);
    tables.push_back(stsc);

    Box stsz = fullBox(fourcc("stsz"), 0);
    // Sample size 0 means there is no common size, so the per-sample list follows.
    put32(stsz.payload, 0);
    put32(stsz.payload, uint32_t(count));
    for (uint32_t s : track.sizes)
        put32(stsz.payload, s);
    tables.push_back(stsz);

    // Only the last offset is compared, which covers all chunks when offsets grow along the file.
    const bool wide = !track.chunkOffsets.empty() && track.chunkOffsets.back() > UINT32_MAX;
    Box stco = fullBox(fourcc(wide ? "co64" : "stco"), 0);
    put32(stco.payload, uint32_t(track.chunkOffsets.size()));
    for (uint64_t o : track.chunkOffsets) {
        if (wide)
            put64(stco.payload, o);
        else
            put32(stco.payload, uint32_t(o));
    }
    tables.push_back(stco);
    return tables;
}

} // namespace mp4
