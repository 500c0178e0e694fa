/*
 * Reads, edits and builds MP4 (ISO base media) boxes. parseBoxes() turns a byte range into a Box
 * tree: it descends only into the types isContainer() lists and keeps every other box as raw
 * payload. serialize() writes a tree back with freshly computed sizes. addFragment() reads the
 * track fragments of one moof into per-track TrackSamples and checks every offset, count and time
 * against FragmentLimits. sampleTables() then turns those samples into stts, ctts, stss, stsc,
 * stsz and stco or co64 tables. shiftChunkOffsets() moves every chunk offset in a tree by a fixed
 * amount.
 */
#include "engine/output/Mp4Boxes.h"

#include <algorithm>
#include <climits>

namespace mp4 {

namespace {

// Only these types are parsed into children and rebuilt from children. Any other type, full boxes
// included, stays as opaque payload bytes.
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

// A full box payload opens with one version byte and three flag bytes; the flags stay zero here.
// Example: version 1 writes the word 0x01000000.
Box fullBox(uint32_t type, uint8_t version)
{
    Box box;
    box.type = type;
    put32(box.payload, uint32_t(version) << 24);
    return box;
}

} // namespace

// Returns the first child of that type, or null; a later child with the same type is never
// returned.
Box *Box::child(uint32_t t)
{
    for (Box &c : children) {
        if (c.type == t)
            return &c;
    }
    return nullptr;
}

// The size is always recomputed from the body and written in the 8-byte header form. A box read
// with a 64-bit or zero size therefore comes back with a plain 32-bit size.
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

namespace {

// Reads boxes that together must fill exactly size bytes. A short header, a size below its own
// header, or a box running past the end fails the whole parse. budget is shared by all levels and
// depth is checked, so box count and nesting stay within kMaxBoxes and kMaxBoxDepth.
bool parseLevel(const char *data, int64_t size, int depth, int *budget, std::vector<Box> *out)
{
    if (depth > kMaxBoxDepth)
        return false;
    int64_t pos = 0;
    while (pos < size) {
        if (size - pos < 8)
            return false;
        int64_t boxSize = be32(data + pos);
        const uint32_t type = be32(data + pos + 4);
        int64_t header = 8;
        // Size 1 means a 64-bit size follows the type, which makes the header 16 bytes.
        if (boxSize == 1) {
            if (size - pos < 16)
                return false;
            const uint64_t wide = be64(data + pos + 8);
            if (wide > uint64_t(size - pos))
                return false;
            boxSize = int64_t(wide);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        // Example: a box that claims 6 bytes is smaller than its 8-byte header and fails; one that
        // claims 40 bytes with 30 left also fails.
        if (boxSize < header || boxSize > size - pos)
            return false;
        if (--*budget < 0)
            return false;
        Box box;
        box.type = type;
        box.container = isContainer(type);
        if (box.container) {
            if (!parseLevel(data + pos + header, boxSize - header, depth + 1, budget, &box.children))
                return false;
        } else {
            box.payload = QByteArray(data + pos + header, int(boxSize - header));
        }
        out->push_back(std::move(box));
        pos += boxSize;
    }
    return true;
}

} // namespace

bool parseBoxes(const char *data, int64_t size, std::vector<Box> *out)
{
    int budget = kMaxBoxes;
    // A negative size fails before any byte is read.
    return size >= 0 && parseLevel(data, size, 0, &budget, out);
}

// Each per-sample vector must hold count entries, compositionOffsets included. The chunk vectors
// hold one entry per chunk.
std::vector<Box> sampleTables(const TrackSamples &track)
{
    std::vector<Box> tables;
    const size_t count = track.sizes.size();

    Box stts = fullBox(fourcc("stts"), 0);
    QByteArray runs;
    uint32_t entries = 0;
    // Run-length encodes the durations. Example: 1024, 1024, 1024, 512 become two entries, (3,
    // 1024) and (1, 512).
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

    // ctts is written only when some sample has a nonzero composition offset.
    const bool anyOffset = std::any_of(
        track.compositionOffsets.begin(), track.compositionOffsets.end(), [](int32_t o) { return o != 0; });
    if (anyOffset) {
        const bool negative = std::any_of(track.compositionOffsets.begin(), track.compositionOffsets.end(),
            [](int32_t o) { return o < 0; });
        // Version 1 marks the offsets as signed. They are written as raw 32-bit words either way,
        // so -2 becomes 0xFFFFFFFE.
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
        // Holds the 1-based numbers of the sync samples. It is written only when their count
        // differs from the sample count.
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
    // One entry for each change in samples per chunk, keyed by the 1-based first chunk; every
    // chunk uses sample description 1. Example: chunks of 30, 30 and 12 samples give (1, 30) and
    // (3, 12).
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
    // A default size of 0 means each sample's own size follows in the table.
    put32(stsz.payload, 0);
    put32(stsz.payload, uint32_t(count));
    for (uint32_t s : track.sizes)
        put32(stsz.payload, s);
    tables.push_back(stsz);

    // Only the last offset is tested, because addFragment keeps each run above the one before and
    // offsets rise in file order. One offset above 4 GiB turns the whole table into co64.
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

// Adds delta to every entry of every stco and co64 in the tree. It returns false on a short or
// miscounted table or on an offset that would wrap; entries shifted before that stay shifted.
bool shiftChunkOffsets(Box *box, uint64_t delta)
{
    if (box->container) {
        for (Box &c : box->children) {
            if (!shiftChunkOffsets(&c, delta))
                return false;
        }
        return true;
    }
    const bool narrow = box->type == fourcc("stco");
    if (!narrow && box->type != fourcc("co64"))
        return true;
    QByteArray &p = box->payload;
    const int width = narrow ? 4 : 8;
    if (p.size() < 8)
        return false;
    // The entry count sits at byte 4, after version and flags, and must fit in the payload.
    // Example: a 20-byte stco payload holds at most 3 entries. This also keeps the int positions
    // in range.
    const uint64_t count = be32(p.constData() + 4);
    if (count > uint64_t(p.size() - 8) / uint64_t(width))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const int at = int(8 + i * uint64_t(width));
        const uint64_t old = narrow ? be32(p.constData() + at) : be64(p.constData() + at);
        // A shifted stco entry must stay at or below 0xFFFFFFFF. Example: old 0xFFFFFFF0 plus
        // delta 0x20 fails instead of wrapping.
        if (delta > (narrow ? uint64_t(UINT32_MAX) : UINT64_MAX) - old)
            return false;
        const uint64_t moved = old + delta;
        if (narrow) {
            set32(p, at, uint32_t(moved));
        } else {
            // The 64-bit value is written as two big-endian halves, high word first.
            set32(p, at, uint32_t(moved >> 32));
            set32(p, at + 4, uint32_t(moved));
        }
    }
    return true;
}

// Appends the samples of one moof to the tracks it names. data is the moof's payload, and
// moofOffset its file position, which is the data base unless tfhd gives one. Sample data must lie
// between limits->dataFloor and dataEnd, and dataFloor rises after each run, so runs must come in
// file order without overlap. An unknown child, an unknown track id or any out-of-range field
// fails the call; samples appended by earlier runs stay appended.
bool addFragment(const QByteArray &data, uint64_t moofOffset, FragmentLimits *limits,
    std::map<uint32_t, TrackSamples> *tracks)
{
    const uint64_t dataEnd = limits->dataEnd;
    // Decode times stay far below where a sum of them could wrap.
    constexpr uint64_t kMaxTime = uint64_t(1) << 62;
    std::vector<Box> children;
    if (!parseBoxes(data.constData(), data.size(), &children))
        return false;
    for (Box &traf : children) {
        if (traf.type == fourcc("mfhd"))
            continue;
        if (traf.type != fourcc("traf"))
            return false;
        std::vector<Box> parts;
        if (!parseBoxes(traf.payload.constData(), traf.payload.size(), &parts))
            return false;
        TrackSamples *track = nullptr;
        uint64_t base = moofOffset;
        uint32_t duration = 0, size = 0, flags = 0;
        uint64_t nextData = 0;
        bool firstRun = true;
        for (const Box &part : parts) {
            const QByteArray &p = part.payload;
            const char *d = p.constData();
            if (part.type == fourcc("tfhd")) {
                if (p.size() < 8)
                    return false;
                // The low 24 bits are the flags and the track id follows. The track's defaults
                // apply unless the optional fields, read in flag order, override them.
                const uint32_t tf = be32(d) & 0xffffff;
                auto it = tracks->find(be32(d + 4));
                if (it == tracks->end())
                    return false;
                track = &it->second;
                duration = track->defaultDuration;
                size = track->defaultSize;
                flags = track->defaultFlags;
                int at = 8;
                auto field = [&](int bytes) -> bool { return at + bytes <= p.size(); };
                if (tf & 0x1) {
                    if (!field(8))
                        return false;
                    base = be64(d + at);
                    if (base >= dataEnd)
                        return false;
                    at += 8;
                }
                // Flag 0x2 is the sample description index, skipped unread.
                if (tf & 0x2)
                    at += 4;
                if (tf & 0x8) {
                    if (!field(4))
                        return false;
                    duration = be32(d + at);
                    at += 4;
                }
                if (tf & 0x10) {
                    if (!field(4))
                        return false;
                    size = be32(d + at);
                    at += 4;
                }
                if (tf & 0x20) {
                    if (!field(4))
                        return false;
                    flags = be32(d + at);
                    at += 4;
                }
            } else if (part.type == fourcc("tfdt")) {
                if (!track || p.size() < 8)
                    return false;
                // A version 1 tfdt holds a 64-bit decode time, a version 0 one a 32-bit time.
                const bool wide = uint8_t(d[0]) == 1;
                if (wide && p.size() < 12)
                    return false;
                const uint64_t t = wide ? be64(d + 4) : be32(d + 4);
                if (t > kMaxTime)
                    return false;
                if (!track->started) {
                    track->started = true;
                    track->firstDecodeTime = track->decodeEnd = t;
                } else if (t != track->decodeEnd) {
                    // A gap or an overlap between fragments goes into the
                    // last sample's duration, as a demuxer would show it.
                    if (track->durations.empty())
                        return false;
                    const uint64_t last = track->durations.back();
                    uint64_t changed;
                    // Example: decodeEnd 9000, tfdt 9100 and a last duration of 1024 turn that
                    // duration into 1124; tfdt 8900 would make it 824, and tfdt 7000 fails.
                    if (t > track->decodeEnd) {
                        changed = last + (t - track->decodeEnd);
                    } else {
                        if (track->decodeEnd - t > last)
                            return false;
                        changed = last - (track->decodeEnd - t);
                    }
                    if (changed > UINT32_MAX)
                        return false;
                    track->durations.back() = uint32_t(changed);
                    track->decodeEnd = t;
                }
            } else if (part.type == fourcc("trun")) {
                if (!track || p.size() < 8)
                    return false;
                // A trun with no tfdt before it starts the track at time 0.
                if (!track->started) {
                    track->started = true;
                    track->firstDecodeTime = track->decodeEnd = 0;
                }
                const uint32_t tr = be32(d) & 0xffffff;
                // Version 1 composition offsets are signed. Version 0 ones are unsigned and are
                // clamped to INT32_MAX below.
                const bool signedOffsets = uint8_t(d[0]) == 1;
                const uint32_t count = be32(d + 4);
                if (count > kMaxRunSamples || count > limits->sampleBudget)
                    return false;
                int at = 8;
                // With no data offset, the first run starts at base and each later run starts
                // right after the previous run's bytes.
                uint64_t dataStart = firstRun ? base : nextData;
                if (tr & 0x1) {
                    if (at + 4 > p.size())
                        return false;
                    // The offset is signed and relative to base. Example: base 1000 with offset
                    // -200 gives 800, and with offset -1200 it fails.
                    const int64_t offset = int32_t(be32(d + at));
                    if (offset < 0 && uint64_t(-offset) > base)
                        return false;
                    dataStart = offset < 0 ? base - uint64_t(-offset) : base + uint64_t(offset);
                    at += 4;
                }
                // An empty run may start below dataFloor; a run with samples may not.
                if (dataStart > dataEnd || (count > 0 && dataStart < limits->dataFloor))
                    return false;
                uint32_t firstFlags = flags;
                const bool haveFirst = tr & 0x4;
                if (haveFirst) {
                    if (at + 4 > p.size())
                        return false;
                    firstFlags = be32(d + at);
                    at += 4;
                }
                // Each per-sample field present adds 4 bytes. Example: durations and sizes (0x100
                // and 0x200) with count 100 need 800 bytes after the header, checked in 64 bits.
                const int perSample = 4
                    * (((tr & 0x100) != 0) + ((tr & 0x200) != 0) + ((tr & 0x400) != 0) + ((tr & 0x800) != 0));
                if (int64_t(at) + int64_t(perSample) * count > p.size())
                    return false;
                // Without sizes of their own every sample has the default
                // size: the run must fit in the file before anything is kept.
                if (!(tr & 0x200) && (size == 0 || uint64_t(size) * count > dataEnd - dataStart))
                    return false;
                // The budget is spent before the samples are read, so it bounds the total across
                // all fragments.
                limits->sampleBudget -= count;
                uint64_t bytes = 0;
                for (uint32_t i = 0; i < count; ++i) {
                    uint32_t sDuration = duration, sSize = size,
                             sFlags = (i == 0 && haveFirst) ? firstFlags : flags;
                    int32_t sOffset = 0;
                    if (tr & 0x100) {
                        sDuration = be32(d + at);
                        at += 4;
                    }
                    if (tr & 0x200) {
                        sSize = be32(d + at);
                        at += 4;
                    }
                    if (tr & 0x400) {
                        sFlags = be32(d + at);
                        at += 4;
                    }
                    if (tr & 0x800) {
                        const uint32_t raw = be32(d + at);
                        sOffset = signedOffsets ? int32_t(raw) : int32_t(std::min<uint32_t>(raw, INT32_MAX));
                        at += 4;
                    }
                    // Every sample lies in the file; none is empty.
                    bytes += sSize;
                    // The running total of bytes must fit between dataStart and dataEnd, and a
                    // zero-size sample fails.
                    if (sSize == 0 || bytes > dataEnd - dataStart)
                        return false;
                    track->decodeEnd += sDuration;
                    if (track->decodeEnd > kMaxTime)
                        return false;
                    // After this push, sizes.size() is the sample's 1-based number, which is what
                    // stss stores.
                    track->sizes.push_back(sSize);
                    track->durations.push_back(sDuration);
                    track->compositionOffsets.push_back(sOffset);
                    // sample_is_non_sync_sample
                    if (!(sFlags & 0x10000))
                        track->syncSamples.push_back(uint32_t(track->sizes.size()));
                }
                if (count > 0) {
                    // Each non-empty run becomes one chunk: its start feeds stco and its count
                    // feeds stsc.
                    track->chunkOffsets.push_back(dataStart);
                    track->chunkSamples.push_back(count);
                    // Later runs of any track in this fragment or the next must start at or after
                    // this run's end.
                    limits->dataFloor = dataStart + bytes;
                }
                // Gives the start for the next run of this traf when that run has no data offset.
                nextData = dataStart + bytes;
                firstRun = false;
            }
        }
    }
    return true;
}

} // namespace mp4
