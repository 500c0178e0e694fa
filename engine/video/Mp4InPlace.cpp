/*
 * Turns a fragmented MP4 into a plain one in place by planning, journaling and then applying a
 * single change. planChange() scans the top-level boxes with scanTop() and gathers each track's
 * samples from the trex defaults and every kept moof (readFragment()). It then checks that all
 * sample data lies before the cut and has buildMoov() produce the complete index. journalBytes()
 * records that Plan with a checksum, and makePlain() puts it on the disk before apply() retags
 * boxes as free, writes the index at the tail and truncates there. resume() reads a journal back
 * through parseJournal() and applies it again, which writes the same bytes however often it runs.
 */
#include "engine/video/Mp4InPlace.h"

#include "engine/video/Mp4Boxes.h"
#include "logger/Logger.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace mp4;

namespace {

// Every journal starts with these bytes; parseJournal() refuses data that does not.
const char kJournalMagic[8] = { 'V', 'R', 'C', 'I', 'D', 'X', '1', '\n' };

// Closes the descriptor when the scope ends, so each early return below leaves none open.
class Fd
{
public:
    explicit Fd(int value)
        : fd(value)
    {
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd; }
    bool ok() const { return fd >= 0; }

private:
    int fd;
};

// Reads exactly size bytes, retrying after a signal and continuing after short reads; returns
// false on an error or when the file ends first.
bool readAt(int fd, uint64_t offset, char *buffer, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
    return true;
}

// Same loop for writing; a write of zero bytes fails instead of looping forever.
bool writeAt(int fd, uint64_t offset, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
    return true;
}

// Opens read-only only to fsync; makePlain() uses it on the directory, so the journal's entry
// there is durable.
bool syncPath(const QByteArray &path)
{
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    return fd.ok() && ::fsync(fd.get()) == 0;
}

// 64-bit FNV-1a, the journal's check against a partial or damaged write.
uint64_t fnv1a(const QByteArray &data)
{
    uint64_t h = 1469598103934665603ull;
    for (char c : data) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The planned change: boxes whose type becomes "free", and the index to
// write at `tail` (the file ends after it).
struct Plan
{
    // Offsets of box starts; apply() overwrites the four type bytes after each size.
    std::vector<uint64_t> retag;
    uint64_t tail = 0;
    QByteArray moov;
};

struct TopBox
{
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    // 8, or 16 when a 64-bit size follows the type; size includes it.
    uint64_t header;
};

// The top-level boxes; a last box that runs past the end (a file cut short)
// is left out.
bool scanTop(int fd, uint64_t fileSize, std::vector<TopBox> *boxes)
{
    uint64_t pos = 0;
    while (pos + 8 <= fileSize) {
        char head[16];
        // Reads 16 bytes to cover a 64-bit size, or 8 when fewer than 16 remain.
        if (!readAt(fd, pos, head, pos + 16 <= fileSize ? 16 : 8))
            return false;
        uint64_t size = be32(head);
        uint64_t header = 8;
        if (size == 1) {
            // A 64-bit size cut off by the end counts as a cut-off box: the scan stops without
            // failing.
            if (pos + 16 > fileSize)
                break;
            size = be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - pos;
        }
        if (size < header)
            return false;
        if (size > fileSize - pos)
            break;
        boxes->push_back(TopBox { be32(head + 4), pos, size, header });
        pos += size;
    }
    return true;
}

bool readFragment(int fd, const TopBox &moof, std::map<uint32_t, TrackSamples> *tracks)
{
    // The 64 MiB cap also keeps the body size within QByteArray's int.
    if (moof.size > (64u << 20))
        return false;
    QByteArray data(int(moof.size - moof.header), Qt::Uninitialized);
    if (!readAt(fd, moof.offset + moof.header, data.data(), size_t(data.size())))
        return false;
    return addFragment(data, moof.offset, tracks);
}

// v0 header boxes keep 32-bit times; a duration that does not fit makes them v1.
void setDuration(Box *box, uint64_t value)
{
    QByteArray &p = box->payload;
    const bool v1 = uint8_t(p[0]) == 1;
    const bool track = box->type == fourcc("tkhd");
    // Offset after the version and flags. In v0, mvhd and mdhd put creation, modification and
    // timescale (4 bytes each) first, and tkhd puts creation, modification, track ID and a
    // reserved word first; v1 has 8-byte times, so 16 and 20 become 24 and 28.
    const int at = v1 ? (track ? 28 : 24) : (track ? 20 : 16);
    if (v1) {
        // The 8 duration bytes are replaced and the bytes after them are kept.
        const QByteArray tail = p.mid(at + 8);
        p.truncate(at);
        put64(p, value);
        p.append(tail);
        return;
    }
    if (value <= UINT32_MAX) {
        set32(p, at, uint32_t(value));
        return;
    }
    // creation and modification times widen; the rest follows the duration.
    QByteArray wide;
    // The version becomes 1 with the same flags; an mvhd becomes 4 + 8 + 8 + 4 + 8 = 32 bytes up
    // to the end of its duration, followed by its old bytes from offset 20.
    put32(wide, (1u << 24) | (be32(p.constData()) & 0xffffff));
    put64(wide, be32(p.constData() + 4));
    put64(wide, be32(p.constData() + 8));
    wide.append(p.mid(12, track ? 8 : 4));
    put64(wide, value);
    wide.append(p.mid(at + 4));
    p = wide;
}

// The timescale follows the two times: offset 12 in v0, 20 in v1.
uint32_t timescaleOf(const Box &box)
{
    const QByteArray &p = box.payload;
    return uint8_t(p[0]) == 1 ? be32(p.constData() + 20) : be32(p.constData() + 12);
}

// Drops mvex, since the file will no longer be fragmented, and keeps other non-trak boxes as they
// are. Each trak gets durations, new sample tables and, if it starts late, an edit list. A trak
// without tkhd, mdhd or stbl, one that already has an edts, or one whose ID has no trex record
// makes it fail.
bool buildMoov(const QByteArray &oldMoov, std::map<uint32_t, TrackSamples> *tracks, QByteArray *out)
{
    std::vector<Box> top;
    if (!parseBoxes(oldMoov.constData(), oldMoov.size(), &top) || top.size() != 1)
        return false;
    Box &moov = top.front();
    Box *mvhd = moov.child(fourcc("mvhd"));
    if (!mvhd || mvhd->payload.size() < 20)
        return false;
    const uint32_t movieScale = timescaleOf(*mvhd);
    if (movieScale == 0)
        return false;
    uint64_t movieDuration = 0;
    std::vector<Box> kept;
    for (Box &trak : moov.children) {
        if (trak.type == fourcc("mvex"))
            continue;
        if (trak.type != fourcc("trak")) {
            kept.push_back(trak);
            continue;
        }
        Box *tkhd = trak.child(fourcc("tkhd"));
        Box *mdia = trak.child(fourcc("mdia"));
        Box *mdhd = mdia ? mdia->child(fourcc("mdhd")) : nullptr;
        Box *minf = mdia ? mdia->child(fourcc("minf")) : nullptr;
        Box *stbl = minf ? minf->child(fourcc("stbl")) : nullptr;
        if (!tkhd || !mdhd || !stbl || trak.child(fourcc("edts")) || tkhd->payload.size() < 24
            || mdhd->payload.size() < 20)
            return false;
        const QByteArray &h = tkhd->payload;
        // The track ID follows the two times: 12 in v0, 20 in v1.
        const uint32_t id = be32(h.constData() + (uint8_t(h[0]) == 1 ? 20 : 12));
        auto it = tracks->find(id);
        if (it == tracks->end())
            return false;
        const TrackSamples &samples = it->second;
        const uint32_t mediaScale = timescaleOf(*mdhd);
        if (mediaScale == 0)
            return false;
        const uint64_t media = samples.mediaDuration();
        // Media time to movie time, rounded to nearest: 2,880,000 at 48000 with a movie scale of
        // 1000 gives (2,880,000,000 + 24,000) / 48000 = 60000.
        const uint64_t shown = (media * movieScale + mediaScale / 2) / mediaScale;
        const uint64_t delay = (samples.firstDecodeTime * movieScale + mediaScale / 2) / mediaScale;
        // mdhd stays in media time; tkhd and mvhd count movie time and include the delay before
        // the first sample.
        setDuration(mdhd, media);
        setDuration(tkhd, delay + shown);
        movieDuration = std::max(movieDuration, delay + shown);

        std::vector<Box> tables;
        // Old sample tables and the per-sample sdtp and sbgp are removed; the rest, such as stsd,
        // stays ahead of the new tables.
        for (Box &b : stbl->children) {
            switch (b.type) {
            case fourcc("stts"):
            case fourcc("ctts"):
            case fourcc("stss"):
            case fourcc("stsc"):
            case fourcc("stsz"):
            case fourcc("stz2"):
            case fourcc("stco"):
            case fourcc("co64"):
            case fourcc("sdtp"):
            case fourcc("sbgp"):
                break;
            default:
                tables.push_back(b);
            }
        }
        for (Box &b : sampleTables(samples))
            tables.push_back(b);
        stbl->children = tables;

        if (samples.firstDecodeTime > 0) {
            // The track starts later than the others: an empty edit first.
            Box edts;
            edts.type = fourcc("edts");
            edts.container = true;
            Box elst;
            elst.type = fourcc("elst");
            // Version 1 with two entries: an empty edit lasting delay, then shown of media from
            // time 0, each at rate 1 (integer 1, fraction 0).
            put32(elst.payload, 1u << 24);
            put32(elst.payload, 2);
            put64(elst.payload, delay);
            put64(elst.payload, UINT64_MAX); // media time -1: nothing shown
            put32(elst.payload, 1u << 16);
            put64(elst.payload, shown);
            put64(elst.payload, 0);
            put32(elst.payload, 1u << 16);
            edts.children.push_back(elst);
            // Inserted after tkhd. Inserting may move the trak's children, so it comes after the
            // last use of tkhd, mdhd and stbl, which point into them.
            auto at = trak.children.begin();
            while (at != trak.children.end() && at->type != fourcc("tkhd"))
                ++at;
            trak.children.insert(at == trak.children.end() ? at : at + 1, edts);
        }
        kept.push_back(trak);
    }
    moov.children = kept;
    // Looked up again, because the old pointer went into the children vector that was just
    // replaced.
    mvhd = moov.child(fourcc("mvhd"));
    setDuration(mvhd, movieDuration);
    *out = moov.serialize();
    return true;
}

bool planChange(int fd, uint64_t fileSize, Plan *plan)
{
    std::vector<TopBox> boxes;
    if (!scanTop(fd, fileSize, &boxes))
        return false;
    const TopBox *moov = nullptr;
    bool sawMdat = false;
    // A moof whose mdat did not make it to the disk is dropped with it.
    for (size_t i = 0; i < boxes.size(); ++i) {
        const TopBox &b = boxes[i];
        switch (b.type) {
        case fourcc("ftyp"):
        case fourcc("free"):
        case fourcc("skip"):
            break;
        case fourcc("moov"):
            // A second moov, or one after media data, is refused.
            if (moov || sawMdat)
                return false;
            moov = &b;
            // The empty moov and each kept moof become free; boxes after the cut need no retag, as
            // the truncation removes them.
            plan->retag.push_back(b.offset);
            break;
        case fourcc("moof"):
            if (!moov || i + 1 >= boxes.size() || boxes[i + 1].type != fourcc("mdat")) {
                // Shrinking ends the loop here; moov keeps pointing at its entry, which lies
                // before the cut and does not move.
                boxes.resize(i);
                break;
            }
            plan->retag.push_back(b.offset);
            break;
        case fourcc("mdat"):
            sawMdat = true;
            break;
        case fourcc("mfra"):
            // The mfra and everything after it are cut, so the new moov takes their place.
            boxes.resize(i);
            break;
        default:
            return false;
        }
    }
    if (!moov || !sawMdat || moov->size > (64u << 20))
        return false;
    plan->tail = boxes.back().offset + boxes.back().size;

    QByteArray oldMoov(int(moov->size), Qt::Uninitialized);
    if (!readAt(fd, moov->offset, oldMoov.data(), size_t(oldMoov.size())))
        return false;
    // Only a moov with the 8-byte header is accepted.
    if (moov->header != 8)
        return false;
    // The trex defaults of each track.
    std::vector<Box> top;
    if (!parseBoxes(oldMoov.constData(), oldMoov.size(), &top) || top.size() != 1)
        return false;
    std::map<uint32_t, TrackSamples> tracks;
    Box *mvex = top.front().child(fourcc("mvex"));
    if (!mvex)
        return false;
    // trex fields after the version and flags: track ID at 4, default duration at 12, size at 16,
    // flags at 20; shorter trex boxes are skipped.
    for (const Box &trex : mvex->children) {
        if (trex.type != fourcc("trex") || trex.payload.size() < 24)
            continue;
        TrackSamples t;
        const char *d = trex.payload.constData();
        t.trackId = be32(d + 4);
        t.defaultDuration = be32(d + 12);
        t.defaultSize = be32(d + 16);
        t.defaultFlags = be32(d + 20);
        tracks[t.trackId] = t;
    }
    // Fragments are read in file order into the tracks' records.
    for (const TopBox &b : boxes) {
        if (b.type == fourcc("moof") && !readFragment(fd, b, &tracks))
            return false;
    }
    // Every sample must lie in the data kept.
    for (const auto &entry : tracks) {
        const TrackSamples &t = entry.second;
        size_t sample = 0;
        // Sums each chunk's sample sizes in order: a chunk at 1000 with samples of 300 and 200
        // bytes needs a tail of 1500 or more.
        for (size_t c = 0; c < t.chunkOffsets.size(); ++c) {
            uint64_t bytes = 0;
            for (uint32_t i = 0; i < t.chunkSamples[c]; ++i)
                bytes += t.sizes[sample++];
            if (t.chunkOffsets[c] + bytes > plan->tail)
                return false;
        }
    }
    return buildMoov(oldMoov, &tracks, &plan->moov);
}

// Magic, tail, offset count, the offsets, moov size, the moov, then the FNV-1a of everything
// before it; with no offsets and an empty moov that is 8 + 8 + 4 + 8 + 8 = 36 bytes, the least
// parseJournal() accepts.
QByteArray journalBytes(const Plan &plan)
{
    QByteArray out(kJournalMagic, sizeof kJournalMagic);
    put64(out, plan.tail);
    put32(out, uint32_t(plan.retag.size()));
    for (uint64_t offset : plan.retag)
        put64(out, offset);
    put64(out, uint64_t(plan.moov.size()));
    out.append(plan.moov);
    put64(out, fnv1a(out));
    return out;
}

bool parseJournal(const QByteArray &data, Plan *plan)
{
    if (data.size() < 36 || !data.startsWith(QByteArray(kJournalMagic, sizeof kJournalMagic)))
        return false;
    const QByteArray body = data.left(data.size() - 8);
    if (be64(data.constData() + body.size()) != fnv1a(body))
        return false;
    const char *d = body.constData();
    int at = 8;
    plan->tail = be64(d + at);
    at += 8;
    const uint32_t count = be32(d + at);
    at += 4;
    // The offsets and the size field must fit before they are read; the moov must then fill the
    // rest exactly.
    if (int64_t(at) + int64_t(count) * 8 + 8 > body.size())
        return false;
    plan->retag.clear();
    for (uint32_t i = 0; i < count; ++i, at += 8)
        plan->retag.push_back(be64(d + at));
    const uint64_t size = be64(d + at);
    at += 8;
    if (uint64_t(body.size() - at) != size)
        return false;
    plan->moov = body.mid(at);
    return true;
}

// Retags, writes the moov at the tail, then truncates to its end, which removes an mfra or an
// unfinished fragment beyond it. Each step writes the same bytes, so an interrupted run can be
// repeated from the start.
bool apply(const QByteArray &path, const Plan &plan)
{
    Fd fd(::open(path.constData(), O_RDWR | O_CLOEXEC));
    if (!fd.ok())
        return false;
    for (uint64_t offset : plan.retag) {
        if (!writeAt(fd.get(), offset + 4, "free", 4))
            return false;
    }
    if (!writeAt(fd.get(), plan.tail, plan.moov.constData(), size_t(plan.moov.size())))
        return false;
    if (::ftruncate(fd.get(), off_t(plan.tail + uint64_t(plan.moov.size()))) != 0)
        return false;
    return ::fsync(fd.get()) == 0;
}

} // namespace

// A hidden file beside the recording: /rec/a.mp4 gives /rec/.a.mp4.index.
QString Mp4InPlace::journalPath(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".index");
}

bool Mp4InPlace::makePlain(const QString &path)
{
    const QByteArray file = path.toUtf8();
    Plan plan;
    {
        // Planning uses a read-only descriptor that is closed before anything is written.
        Fd fd(::open(file.constData(), O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
            return false;
        if (!planChange(fd.get(), uint64_t(st.st_size), &plan)) {
            LOG_WARNING() << "index in place: layout not understood:" << path;
            return false;
        }
    }
    const QByteArray journal = journalPath(path).toUtf8();
    const QByteArray bytes = journalBytes(plan);
    {
        Fd fd(::open(journal.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd.ok() || !writeAt(fd.get(), 0, bytes.constData(), size_t(bytes.size()))
            || ::fsync(fd.get()) != 0) {
            LOG_ERROR() << "index journal cannot be written,errno=" << errno << "file:" << path;
            ::unlink(journal.constData());
            return false;
        }
    }
    // The journal's name must be on the disk before the file changes.
    syncPath(QFileInfo(path).absolutePath().toUtf8());
    if (!apply(file, plan)) {
        // The journal stays: the next start applies it again.
        LOG_ERROR() << "index in place failed,errno=" << errno << "file:" << path;
        return false;
    }
    ::unlink(journal.constData());
    return true;
}

bool Mp4InPlace::resume(const QString &path)
{
    const QByteArray journal = journalPath(path).toUtf8();
    Fd fd(::open(journal.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    struct stat st;
    Plan plan;
    QByteArray data;
    // A journal of 256 MiB or more, or one that cannot be read, leaves data empty and is treated
    // as incomplete.
    if (::fstat(fd.get(), &st) == 0 && st.st_size < (int64_t(256) << 20)) {
        data.resize(int(st.st_size));
        if (!readAt(fd.get(), 0, data.data(), size_t(data.size())))
            data.clear();
    }
    if (!parseJournal(data, &plan)) {
        // Cut short before it was complete: the file was not touched.
        LOG_WARNING() << "incomplete index journal removed:" << path;
        ::unlink(journal.constData());
        return false;
    }
    // On failure the journal stays for the next attempt.
    if (!apply(path.toUtf8(), plan)) {
        LOG_ERROR() << "index journal cannot be applied,errno=" << errno << "file:" << path;
        return false;
    }
    ::unlink(journal.constData());
    return true;
}
