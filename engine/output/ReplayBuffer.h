// The last minutes of a recording's encoded packets, held in memory for
// instant replay, so that what already happened can still be saved.
//
// Packets are kept as references to the encoder's own buffers (no copy),
// in the order they were muxed. The pictures always start at a video key
// frame (sound stamped from that frame on may be muxed before it): what
// goes, goes a whole key frame run at a time, from the front,
// once the buffer holds more than its time or byte limit. snapshot() hands
// out the packets of the last N seconds, starting at the last key frame at
// or before them and with the sound cut to the same start, so a file made
// from them starts with a picture and its sound together.
//
// Threads: push() on the thread that muxes (the encode stage); snapshot()
// on any thread, typically the one that will write the file. Both take one
// short lock; snapshot() only adds references under it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct AVPacket;

class ReplayBuffer
{
public:
    struct Limits
    {
        // How much the buffer keeps at least (when the bytes allow it), us.
        int64_t keepUs = 120 * 1000000LL;
        // What the packets may take at most, in bytes.
        int64_t maxBytes = int64_t(256) << 20;
    };

    // Packets out of the buffer, each owned by the caller (av_packet_free),
    // in their muxing order; times on the buffer's microsecond clock.
    struct Snapshot
    {
        std::vector<AVPacket *> packets;
        int64_t startUs = 0; // time of the first (key) frame
        int64_t endUs = 0;   // end of the newest packet
        // Less than asked for: the buffer did not reach back that far.
        bool short_ = false;
        Snapshot() = default;
        Snapshot(Snapshot &&other) noexcept;
        Snapshot &operator=(Snapshot &&other) noexcept;
        Snapshot(const Snapshot &) = delete;
        Snapshot &operator=(const Snapshot &) = delete;
        ~Snapshot();
    };

    explicit ReplayBuffer(const Limits &limits);
    ~ReplayBuffer();
    ReplayBuffer(const ReplayBuffer &) = delete;
    ReplayBuffer &operator=(const ReplayBuffer &) = delete;

    // Keeps a reference to `packet` (its data is not copied when it is
    // reference counted). timeUs: its presentation time; durationUs: how
    // long it lasts; video: whether it is a picture (only pictures can be
    // key frames). Video before the first key frame is left out. False
    // when the packet could not be kept (out of memory).
    bool push(const AVPacket *packet, int64_t timeUs, int64_t durationUs, bool video);

    // The packets of the last `seconds` (all the buffer holds for 0 or
    // less). Empty when the buffer holds no key frame yet.
    Snapshot snapshot(double seconds) const;

    // What the buffer holds now: bytes, and from its first key frame to the
    // end of its newest packet, us.
    int64_t bytes() const;
    int64_t spanUs() const;
    // True once the byte limit has made the buffer hold less than keepUs
    // (logged once when it first happens).
    bool trimmedForMemory() const;

    void clear();

private:
    // Index in entries of the first key frame (entries.size() when none).
    size_t firstKeyIndex() const;
    struct Entry
    {
        AVPacket *packet = nullptr;
        int64_t timeUs = 0;
        int64_t endUs = 0;
        int64_t bytes = 0;
        bool video = false;
        bool key = false;
    };

    void dropFrontRun();
    int64_t spanLocked() const;

    const Limits limits;
    mutable std::mutex mutex;
    std::deque<Entry> entries;
    // Positions (counted over all packets ever kept) of the key frames in
    // `entries`, and that of its front.
    std::deque<uint64_t> keyPositions;
    uint64_t frontPosition = 0;
    int64_t heldBytes = 0;
    int64_t newestEndUs = 0;
    bool memoryBound = false;
};
