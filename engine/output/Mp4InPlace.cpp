/*
 * Turns a fragmented recording into a plain MP4 where it lies. planChange scans the top-level
 * boxes, keeps the moof and mdat pairs that follow the single moov, feeds each moof to addFragment
 * under limits tied to the file's size, and has buildMoov rewrite the old moov with full sample
 * tables, durations and edit lists. makePlain writes that plan as a signed journal and puts it and
 * its directory name on the disk before apply touches the file. resume later re-reads such a
 * journal, checks its signature, id and fit against the file, and applies it again.
 */
#include "engine/output/Mp4InPlace.h"

#include "app/SafeFile.h"
#include "engine/output/Mp4Boxes.h"
#include "engine/output/Mp4InPlacePlan.h"
#include "engine/output/RecordingMarker.h"
#include "logger/Logger.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace mp4;

namespace Mp4InPlace {

namespace {

// Every journal starts with these 8 bytes; parseJournal refuses data that does not.
const char kJournalMagic[8] = { 'V', 'R', 'C', 'I', 'D', 'X', '2', '\n' };
constexpr int kIdBytes = 16;
// Largest journal resume will read: the largest moov, one 8-byte offset per retaggable top box,
// plus 4096 bytes for the fixed fields and the signature.
constexpr qint64 kJournalMaxBytes = qint64(kMaxIndexBytes) + (qint64(kMaxTopBoxes) * 8) + 4096;

using SafeFile::readAt;
using SafeFile::writeAt;

// fsync of a directory, so that a name created in it survives a crash; false when it cannot be
// opened or synced.
bool syncPath(const QByteArray &path)
{
    SafeFile::Fd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.ok() && ::fsync(fd.get()) == 0;
}

// `size` counts the header; `header` is 8, or 16 when a 64-bit size follows the type.
struct TopBox
{
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint64_t header;
};

// The top-level boxes; a last box that runs past the end (a file cut short)
// is left out.
bool scanTop(int fd, uint64_t fileSize, std::vector<TopBox> *boxes)
{
    // Stops once fewer than 8 bytes remain, since no box header fits there.
    uint64_t pos = 0;
    while (pos + 8 <= fileSize) {
        // More top boxes than kMaxTopBoxes is refused outright rather than cut.
        if (boxes->size() >= kMaxTopBoxes)
            return false;
        char head[16];
        // Reads 16 bytes when the file has them, so a 64-bit size can be read without a second
        // call.
        if (!readAt(fd, pos, head, pos + 16 <= fileSize ? 16 : 8))
            return false;
        uint64_t size = be32(head);
        uint64_t header = 8;
        // Size 1 means a 64-bit size follows the type; a header cut off before it ends the scan as
        // a short file.
        if (size == 1) {
            if (pos + 16 > fileSize)
                break;
            size = be64(head + 8);
            header = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of the file.
            size = fileSize - pos;
        }
        // A size smaller than its own header cannot be walked past, so the whole scan fails.
        if (size < header)
            return false;
        // A box running past the end ends the scan, keeping the boxes before it: with 1000 bytes,
        // a box at 900 declaring 200 is dropped.
        if (size > fileSize - pos)
            break;
        boxes->push_back(TopBox { be32(head + 4), pos, size, header });
        pos += size;
    }
    return true;
}

// Only the payload is read; the header is skipped and the box's file offset is passed alongside
// it. Capping the size at kMaxIndexBytes keeps the int length in range.
bool readFragment(int fd, const TopBox &moof, FragmentLimits *limits, std::map<uint32_t, TrackSamples> *tracks)
{
    if (moof.size > kMaxIndexBytes)
        return false;
    QByteArray data(int(moof.size - moof.header), Qt::Uninitialized);
    if (!readAt(fd, moof.offset + moof.header, data.data(), size_t(data.size())))
        return false;
    return addFragment(data, moof.offset, limits, tracks);
}

// Where a header box keeps its duration, and how long its payload must be:
// version 1 boxes have 64-bit times.
bool durationField(const Box &box, int *at)
{
    // `*at` is set even when false is returned; callers use false only as a refusal.
    const QByteArray &p = box.payload;
    if (p.isEmpty())
        return false;
    // After the 4-byte version and flags come creation and modification times, 4 bytes each in v0
    // and 8 in v1. mvhd and mdhd then hold a 4-byte timescale, tkhd a track id and 4 reserved
    // bytes. So a v0 mdhd's duration is at 4+4+4+4 = 16.
    const bool v1 = uint8_t(p[0]) == 1;
    const bool track = box.type == fourcc("tkhd");
    *at = v1 ? (track ? 28 : 24) : (track ? 20 : 16);
    return p.size() >= *at + (v1 ? 8 : 4);
}

// v0 header boxes keep 32-bit times; a duration that does not fit makes them v1.
bool setDuration(Box *box, uint64_t value)
{
    int at = 0;
    if (!durationField(*box, &at))
        return false;
    QByteArray &p = box->payload;
    const bool v1 = uint8_t(p[0]) == 1;
    const bool track = box->type == fourcc("tkhd");
    // In v1 the 8 duration bytes are replaced and the payload keeps its length.
    if (v1) {
        const QByteArray tail = p.mid(at + 8);
        p.truncate(at);
        put64(p, value);
        p.append(tail);
        return true;
    }
    // Fits in 32 bits: overwritten in place, still v0.
    if (value <= UINT32_MAX) {
        set32(p, at, uint32_t(value));
        return true;
    }
    // creation and modification times widen; the rest follows the duration.
    QByteArray wide;
    // Version becomes 1 with the flags kept, both times widen to 64 bits, and the timescale (or
    // track id and reserved bytes) is copied. The new 64-bit duration then replaces the old 32-bit
    // one, so the payload grows by 12 bytes.
    put32(wide, (1u << 24) | (be32(p.constData()) & 0xffffff));
    put64(wide, be32(p.constData() + 4));
    put64(wide, be32(p.constData() + 8));
    wide.append(p.mid(12, track ? 8 : 4));
    put64(wide, value);
    wide.append(p.mid(at + 4));
    p = wide;
    return true;
}

// The timescale of an mvhd or mdhd; 0 when the payload is too short.
uint32_t timescaleOf(const Box &box)
{
    const QByteArray &p = box.payload;
    if (p.isEmpty())
        return 0;
    // The timescale follows the two times: 4+4+4 = 12 in v0, 4+8+8 = 20 in v1.
    const int at = uint8_t(p[0]) == 1 ? 20 : 12;
    return p.size() >= at + 4 ? be32(p.constData() + at) : 0;
}

// value * num / den rounded, or false when it does not fit in 62 bits.
bool rescale(uint64_t value, uint32_t num, uint32_t den, uint64_t *out)
{
    // The 128-bit product cannot overflow, since value is below 2^64 and num below 2^32; adding
    // den/2 rounds halves up. Example: 45000 at 90000 into 1000 gives (45000000+45000)/90000 =
    // 500. Callers have already refused a timescale of 0.
    const unsigned __int128 r = (static_cast<unsigned __int128>(value) * num + den / 2) / den;
    // Bounding each result to 2^62 keeps the sum of delay and shown below 2^63.
    if (r > (uint64_t(1) << 62))
        return false;
    *out = uint64_t(r);
    return true;
}

bool buildMoov(const QByteArray &oldMoov, std::map<uint32_t, TrackSamples> *tracks, QByteArray *out)
{
    std::vector<Box> top;
    if (!parseBoxes(oldMoov.constData(), oldMoov.size(), &top) || top.size() != 1)
        return false;
    Box &moov = top.front();
    Box *mvhd = moov.child(fourcc("mvhd"));
    int at = 0;
    if (!mvhd || !durationField(*mvhd, &at))
        return false;
    const uint32_t movieScale = timescaleOf(*mvhd);
    if (movieScale == 0)
        return false;
    uint64_t movieDuration = 0;
    std::vector<Box> kept;
    // mvex is dropped because the result is no longer fragmented; boxes other than trak are kept
    // as they are.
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
        // A trak with its own edts is refused, since a new one may be inserted. The two
        // durationField calls only check that the payloads are long enough to edit; `at` is not
        // used afterwards.
        if (!tkhd || !mdhd || !stbl || trak.child(fourcc("edts")) || !durationField(*tkhd, &at)
            || !durationField(*mdhd, &at))
            return false;
        const QByteArray &h = tkhd->payload;
        // The track id comes right after the times; h[0] is readable because durationField refused
        // an empty payload. A track with no trex entry fails the whole build.
        const uint32_t id = be32(h.constData() + (uint8_t(h[0]) == 1 ? 20 : 12));
        auto it = tracks->find(id);
        if (it == tracks->end())
            return false;
        const TrackSamples &samples = it->second;
        const uint32_t mediaScale = timescaleOf(*mdhd);
        if (mediaScale == 0)
            return false;
        // The mdhd duration stays in media units, while tkhd covers delay plus shown in movie
        // units. Example: media 900000 at 90000, first decode 45000, movie scale 1000: shown
        // 10000, delay 500, tkhd 10500.
        const uint64_t media = samples.mediaDuration();
        uint64_t shown = 0, delay = 0;
        if (!rescale(media, movieScale, mediaScale, &shown)
            || !rescale(samples.firstDecodeTime, movieScale, mediaScale, &delay))
            return false;
        if (!setDuration(mdhd, media) || !setDuration(tkhd, delay + shown))
            return false;
        movieDuration = std::max(movieDuration, delay + shown);

        std::vector<Box> tables;
        // Tables describing the old empty layout (stts, stsz, stco, sdtp, sbgp and the like) are
        // dropped. Other stbl children, such as stsd, stay in order, and the rebuilt tables follow
        // them.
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

        // elst v1 with two entries: an empty edit of `delay` with media time -1, then `shown` from
        // media time 0. 1<<16 is a rate of 1.0 in 16.16 fixed point.
        if (samples.firstDecodeTime > 0) {
            // The track starts later than the others: an empty edit first.
            Box edts;
            edts.type = fourcc("edts");
            edts.container = true;
            Box elst;
            elst.type = fourcc("elst");
            put32(elst.payload, 1u << 24);
            put32(elst.payload, 2);
            put64(elst.payload, delay);
            put64(elst.payload, UINT64_MAX); // media time -1: nothing shown
            put32(elst.payload, 1u << 16);
            put64(elst.payload, shown);
            put64(elst.payload, 0);
            put32(elst.payload, 1u << 16);
            edts.children.push_back(elst);
            // tkhd was checked to exist, so the edts goes right after it.
            auto pos = trak.children.begin();
            while (pos != trak.children.end() && pos->type != fourcc("tkhd"))
                ++pos;
            trak.children.insert(pos == trak.children.end() ? pos : pos + 1, edts);
        }
        kept.push_back(trak);
    }
    moov.children = kept;
    // Looked up again because reassigning moov.children left the old pointer dangling.
    mvhd = moov.child(fourcc("mvhd"));
    if (!setDuration(mvhd, movieDuration))
        return false;
    *out = moov.serialize();
    return true;
}

// 0 when fstat fails or the file is empty; planChange then finds no moov and refuses.
uint64_t fileSizeOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

} // namespace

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
            // A second moov, or one after an mdat, is not the layout this code plans for.
            if (moov || sawMdat)
                return false;
            moov = &b;
            plan->retag.push_back(b.offset);
            break;
        case fourcc("moof"):
            // A moof with no moov before it, or without an mdat right after, ends the list there;
            // the loop stops after the resize and the dropped bytes fall beyond the tail. The moov
            // entry lies before the cut, so its pointer stays valid.
            if (!moov || i + 1 >= boxes.size() || boxes[i + 1].type != fourcc("mdat")) {
                boxes.resize(i);
                break;
            }
            plan->retag.push_back(b.offset);
            break;
        case fourcc("mdat"):
            sawMdat = true;
            break;
        // The mfra and anything after it are cut off the same way, to be overwritten by the new
        // moov.
        case fourcc("mfra"):
            boxes.resize(i);
            break;
        default:
            return false;
        }
    }
    if (!moov || !sawMdat || moov->size > kMaxIndexBytes || moov->header != 8)
        return false;
    // The new moov goes at the end of the last box kept; `boxes` holds at least the moov here.
    plan->tail = boxes.back().offset + boxes.back().size;

    QByteArray oldMoov(int(moov->size), Qt::Uninitialized);
    if (!readAt(fd, moov->offset, oldMoov.data(), size_t(oldMoov.size())))
        return false;
    // The trex defaults of each track.
    std::vector<Box> top;
    if (!parseBoxes(oldMoov.constData(), oldMoov.size(), &top) || top.size() != 1)
        return false;
    std::map<uint32_t, TrackSamples> tracks;
    Box *mvex = top.front().child(fourcc("mvex"));
    if (!mvex)
        return false;
    // A trex payload holds version and flags, then the track id at 4, the description index at 8
    // (not kept), and the default duration, size and flags at 12, 16 and 20. Shorter trex boxes
    // are skipped.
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
    // Each sample takes bytes of its own in the data kept; what is held in
    // memory follows that.
    FragmentLimits limits;
    limits.dataEnd = plan->tail;
    // At least 2^20 samples, or one per 64 bytes kept; a 1 GiB tail allows 16,777,216.
    limits.sampleBudget = std::max<uint64_t>(uint64_t(1) << 20, plan->tail / 64);
    // Moofs are read in file order, since `limits` carries the data floor from one fragment to the
    // next.
    for (const TopBox &b : boxes) {
        if (b.type == fourcc("moof") && !readFragment(fd, b, &limits, &tracks))
            return false;
    }
    return buildMoov(oldMoov, &tracks, &plan->moov);
}

QByteArray journalBytes(const Plan &plan, const QByteArray &id)
{
    // Layout: magic, id, tail, retag count, the offsets, moov size, moov, and finally the
    // signature over everything before it.
    QByteArray out(kJournalMagic, sizeof kJournalMagic);
    out.append(id);
    put64(out, plan.tail);
    put32(out, uint32_t(plan.retag.size()));
    for (uint64_t offset : plan.retag)
        put64(out, offset);
    put64(out, uint64_t(plan.moov.size()));
    out.append(plan.moov);
    out.append(RecordingMarker::sign(out));
    return out;
}

bool parseJournal(const QByteArray &data, const QByteArray &id, bool checkSignature, Plan *plan)
{
    const int sig = RecordingMarker::kSignatureBytes;
    // 8 + 16 + 8 + 4 + 8 = 44 bytes of fixed fields before the retag offsets.
    const int fixed = int(sizeof kJournalMagic) + kIdBytes + 8 + 4 + 8;
    if (data.size() < fixed + sig || !data.startsWith(QByteArray(kJournalMagic, sizeof kJournalMagic)))
        return false;
    const QByteArray body = data.left(data.size() - sig);
    if (checkSignature && RecordingMarker::sign(body) != data.right(sig))
        return false;
    const char *d = body.constData();
    int at = int(sizeof kJournalMagic);
    if (body.mid(at, kIdBytes) != id)
        return false;
    at += kIdBytes;
    plan->tail = be64(d + at);
    at += 8;
    const uint32_t count = be32(d + at);
    at += 4;
    // Checked in 64 bits, so a huge count cannot wrap past the room for the offsets and the size
    // field.
    if (count > kMaxTopBoxes || int64_t(at) + int64_t(count) * 8 + 8 > body.size())
        return false;
    plan->retag.clear();
    for (uint32_t i = 0; i < count; ++i, at += 8)
        plan->retag.push_back(be64(d + at));
    const uint64_t size = be64(d + at);
    at += 8;
    // The moov must run exactly up to the signature, with no bytes left over.
    if (uint64_t(body.size() - at) != size || size > kMaxIndexBytes)
        return false;
    plan->moov = body.mid(at);
    std::vector<Box> top;
    return parseBoxes(plan->moov.constData(), plan->moov.size(), &top) && top.size() == 1
        && top.front().type == fourcc("moov");
}

bool planFitsFile(int fd, uint64_t fileSize, const Plan &plan)
{
    std::vector<TopBox> boxes;
    if (plan.tail > fileSize || !scanTop(fd, fileSize, &boxes))
        return false;
    std::map<uint64_t, const TopBox *> at;
    for (const TopBox &b : boxes)
        at[b.offset] = &b;
    for (uint64_t offset : plan.retag) {
        auto it = at.find(offset);
        // Each offset must start a box the scan found, before the tail. free is accepted because
        // an interrupted apply may already have retagged it.
        if (it == at.end() || offset >= plan.tail)
            return false;
        const uint32_t type = it->second->type;
        if (type != fourcc("moov") && type != fourcc("moof") && type != fourcc("free"))
            return false;
    }
    // The tail ends a box (or is where the index already went), and the
    // data the file holds is never cut: no complete mdat at or after it.
    bool boundary = false;
    // The tail must end some box: the last mdat, or the moov an earlier apply already wrote. Any
    // mdat starting at or past it would be overwritten or truncated.
    for (const TopBox &b : boxes) {
        if (b.offset + b.size == plan.tail)
            boundary = true;
        if (b.offset >= plan.tail && b.type == fourcc("mdat"))
            return false;
    }
    return boundary;
}

bool apply(int fd, const Plan &plan)
{
    // The type field sits 4 bytes into the box for both header sizes, so only those 4 bytes
    // change.
    for (uint64_t offset : plan.retag) {
        if (!writeAt(fd, offset + 4, "free", 4))
            return false;
    }
    if (!writeAt(fd, plan.tail, plan.moov.constData(), size_t(plan.moov.size())))
        return false;
    // Truncation drops the mfra and any fragment left out of the plan. Every step rewrites the
    // same bytes, so repeating apply gives the same file.
    if (::ftruncate(fd, off_t(plan.tail + uint64_t(plan.moov.size()))) != 0)
        return false;
    return ::fsync(fd) == 0;
}

QString journalPath(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".index");
}

bool makePlain(int fd, const QString &path, const QByteArray &id)
{
    QElapsedTimer clock;
    clock.start();
    Plan plan;
    if (!planChange(fd, fileSizeOf(fd), &plan)) {
        LOG_WARNING() << "index in place: layout not understood:" << path;
        return false;
    }
    const QByteArray journal = journalPath(path).toUtf8();
    const QByteArray bytes = journalBytes(plan, id);
    {
        // Whatever has the journal's name goes first (a link is removed, not followed).
        ::unlink(journal.constData());
        SafeFile::Fd out(SafeFile::openRegular(QString::fromUtf8(journal), O_WRONLY | O_CREAT | O_EXCL, 0644));
        if (!out.ok() || !writeAt(out.get(), 0, bytes.constData(), size_t(bytes.size()))
            || ::fsync(out.get()) != 0) {
            LOG_ERROR() << "index journal cannot be written,errno=" << errno << "file:" << path;
            ::unlink(journal.constData());
            return false;
        }
    }
    // The journal's name must be on the disk before the file changes.
    syncPath(QFileInfo(path).absolutePath().toUtf8());
    const qint64 journalDone = clock.elapsed();
    // On failure the journal is kept, so resume applies it at the next start.
    if (!apply(fd, plan)) {
        // The journal stays: the next start applies it again.
        LOG_ERROR() << "index in place failed,errno=" << errno << "file:" << path;
        return false;
    }
    ::unlink(journal.constData());
    LOG_DEBUG() << "index in place,fragments=" << plan.retag.size() << "plan and journal ms=" << journalDone
                << "written and on disk ms=" << clock.elapsed() - journalDone;
    return true;
}

Resumed resume(int fd, const QString &path, const QByteArray &id)
{
    const QString journal = journalPath(path);
    QByteArray data;
    // readSmall failing and lstat failing together means there is no journal. Anything else under
    // the name is left in place.
    if (!SafeFile::readSmall(journal, kJournalMaxBytes, &data)) {
        struct stat st;
        if (::lstat(journal.toUtf8().constData(), &st) != 0)
            return Resumed::NoJournal;
        // Not a regular file, or far too large for one of ours.
        LOG_WARNING() << "index journal not ours, left alone:" << path;
        return Resumed::Refused;
    }
    Plan plan;
    // Removing it is enough, because the file is touched only after its journal is complete.
    if (!parseJournal(data, id, true, &plan)) {
        // Cut short before it was complete (or not ours): the file was not
        // touched, and it is finished afresh.
        LOG_WARNING() << "index journal incomplete or not ours, removed:" << path;
        ::unlink(journal.toUtf8().constData());
        return Resumed::NoJournal;
    }
    // Both are left as they are, so nothing is written when the journal does not fit this file.
    if (!planFitsFile(fd, fileSizeOf(fd), plan)) {
        LOG_ERROR() << "index journal does not fit its recording, left alone:" << path;
        return Resumed::Refused;
    }
    // Failed keeps the journal, so the next start tries again.
    if (!apply(fd, plan)) {
        LOG_ERROR() << "index journal cannot be applied,errno=" << errno << "file:" << path;
        return Resumed::Failed;
    }
    ::unlink(journal.toUtf8().constData());
    return Resumed::Applied;
}

} // namespace Mp4InPlace
