#include "engine/output/ReplayBuffer.h"

#include "logger/Logger.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

ReplayBuffer::Snapshot::Snapshot(Snapshot &&other) noexcept
    : packets(std::move(other.packets)), startUs(other.startUs), endUs(other.endUs), short_(other.short_)
{
    other.packets.clear();
}

ReplayBuffer::Snapshot &ReplayBuffer::Snapshot::operator=(Snapshot &&other) noexcept
{
    if (this != &other) {
        for (AVPacket *p : packets)
            av_packet_free(&p);
        packets = std::move(other.packets);
        other.packets.clear();
        startUs = other.startUs;
        endUs = other.endUs;
        short_ = other.short_;
    }
    return *this;
}

ReplayBuffer::Snapshot::~Snapshot()
{
    for (AVPacket *p : packets)
        av_packet_free(&p);
}

ReplayBuffer::ReplayBuffer(const Limits &l) : limits(l) {}

ReplayBuffer::~ReplayBuffer()
{
    clear();
}

void ReplayBuffer::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (Entry &e : entries)
        av_packet_free(&e.packet);
    entries.clear();
    keyPositions.clear();
    frontPosition = 0;
    heldBytes = 0;
    newestEndUs = 0;
}

bool ReplayBuffer::push(const AVPacket *packet, int64_t timeUs, int64_t durationUs, bool video)
{
    if (!packet)
        return false;
    const bool key = video && (packet->flags & AV_PKT_FLAG_KEY);
    Entry e;
    e.timeUs = timeUs;
    e.endUs = timeUs + std::max<int64_t>(durationUs, 0);
    e.video = video;
    e.key = key;
    // The packet's own bytes and the bookkeeping around them.
    e.bytes = int64_t(packet->size) + int64_t(sizeof(AVPacket)) + 64;

    std::lock_guard<std::mutex> lock(mutex);
    // The pictures start at a key frame. Sound may come first: the picture's
    // encoder runs behind, so sound stamped after that key frame is often
    // muxed before it (snapshot() leaves out what is stamped earlier).
    if (keyPositions.empty() && !key && video)
        return true;
    e.packet = av_packet_clone(packet);
    if (!e.packet)
        return false;
    if (key)
        keyPositions.push_back(frontPosition + entries.size());
    entries.push_back(e);
    heldBytes += e.bytes;
    newestEndUs = std::max(newestEndUs, e.endUs);

    // Whole key frame runs go from the front while the buffer still keeps
    // its time without them, and while it is over its bytes.
    while (keyPositions.size() > 1) {
        const Entry &next = entries[size_t(keyPositions[1] - frontPosition)];
        const bool pastTime = newestEndUs - next.timeUs >= limits.keepUs;
        const bool overBytes = heldBytes > limits.maxBytes;
        if (!pastTime && !overBytes)
            break;
        if (!pastTime && !memoryBound) {
            memoryBound = true;
            LOG_WARNING() << "replay buffer: memory bound reached," << limits.maxBytes << "bytes hold"
                          << spanLocked() / 1000 << "ms of" << limits.keepUs / 1000
                          << "ms; the oldest part goes";
        }
        dropFrontRun();
    }
    // Sound with no picture yet: bounded by the bytes alone.
    while (keyPositions.empty() && heldBytes > limits.maxBytes && !entries.empty()) {
        heldBytes -= entries.front().bytes;
        av_packet_free(&entries.front().packet);
        entries.pop_front();
        ++frontPosition;
    }
    return true;
}

void ReplayBuffer::dropFrontRun()
{
    // Everything before the second key frame: the first run of pictures and
    // the sound stamped with them. Sound muxed after that key frame but
    // stamped before it stays, and snapshot() leaves it out; sound muxed
    // before it but stamped from it on (the picture's encoder runs behind)
    // belongs to the new first run and stays too.
    const uint64_t end = keyPositions[1];
    const int64_t keyUs = entries[size_t(end - frontPosition)].timeUs;
    std::vector<Entry> kept;
    while (frontPosition < end) {
        Entry &front = entries.front();
        if (!front.video && front.timeUs >= keyUs) {
            kept.push_back(front);
        } else {
            heldBytes -= front.bytes;
            av_packet_free(&front.packet);
        }
        entries.pop_front();
        ++frontPosition;
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        entries.push_front(*it);
        --frontPosition;
    }
    keyPositions.pop_front();
}

size_t ReplayBuffer::firstKeyIndex() const
{
    return keyPositions.empty() ? entries.size() : size_t(keyPositions.front() - frontPosition);
}

int64_t ReplayBuffer::spanLocked() const
{
    const size_t key = firstKeyIndex();
    return key >= entries.size() ? 0 : newestEndUs - entries[key].timeUs;
}

int64_t ReplayBuffer::spanUs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return spanLocked();
}

int64_t ReplayBuffer::bytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return heldBytes;
}

bool ReplayBuffer::trimmedForMemory() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return memoryBound;
}

ReplayBuffer::Snapshot ReplayBuffer::snapshot(double seconds) const
{
    Snapshot s;
    std::lock_guard<std::mutex> lock(mutex);
    size_t first = firstKeyIndex();
    if (first >= entries.size())
        return s;
    const int64_t wantedStart = seconds > 0 ? newestEndUs - int64_t(seconds * 1e6) : INT64_MIN;
    // The last key frame at or before the wanted start, else the first one.
    for (size_t i = first; i < entries.size(); ++i) {
        if (entries[i].key && entries[i].timeUs <= wantedStart)
            first = i;
    }
    const int64_t startUs = entries[first].timeUs;
    s.startUs = startUs;
    s.endUs = newestEndUs;
    s.short_ = seconds > 0 && startUs > wantedStart;
    s.packets.reserve(entries.size());
    // Sound muxed before the key frame but stamped from it on comes first
    // (the picture's encoder runs behind the sound's); then everything from
    // the key frame on, but sound stamped before it. Picture and sound
    // start together.
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        if (i < first ? (e.video || e.timeUs < startUs) : (!e.video && e.timeUs < startUs))
            continue;
        AVPacket *p = av_packet_clone(e.packet);
        if (!p)
            break;
        s.packets.push_back(p);
    }
    return s;
}
