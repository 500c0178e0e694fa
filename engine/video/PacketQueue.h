// Compressed frames from the producer (frame pacing thread or camera reader)
// to the decode thread. One producer, one consumer; every method takes the
// queue's own mutex, so any thread may call any method. The queue owns the
// packets it holds and frees what is left in clear() and the destructor.
//
// Bounded in bytes (packet sizes), not in packets, so the memory it can hold
// is the same at any picture size: a push that would go over the limit first
// drops the oldest packets (counted in droppedPackets()). Those are the
// frames the consumer has fallen furthest behind on; each dropped frame
// leaves a gap in the file's timeline, as frames carry their own times.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/packet.h>
}

struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

class PacketQueue
{
public:
    // What the queue holds of a recording at most: 160 MiB, the larger part
    // of the 256 MiB a recording keeps in flight (the video FIFO holds the rest).
    static constexpr int64_t kDefaultByteLimit = int64_t(160) << 20;
    // Raw frames a recording's queue has room for whatever their size: at 4K
    // (33 MB a frame) the byte limit alone holds five, and the grabs were
    // left out whenever the conversion after the queue was held up for more
    // than 100 ms.
    static constexpr int kMinFrames = 8;

    // byteLimit <= 0: unbounded.
    explicit PacketQueue(int64_t byteLimit = kDefaultByteLimit);
    ~PacketQueue();
    PacketQueue(const PacketQueue &) = delete;
    PacketQueue &operator=(const PacketQueue &) = delete;

    void setByteLimit(int64_t byteLimit);
    int64_t byteLimit() const;
    int size() const;       // packets queued
    int64_t bytes() const;  // their sizes summed
    bool isEmpty() const { return size() == 0; }
    // Packets dropped to make room since construction or resetDropped().
    int64_t droppedPackets() const;
    void resetDropped();

    // True when a packet of `bytes` would fit without dropping anything (an
    // empty queue always has room). Lets a producer that can choose not to
    // make a packet hold back instead of having the queue drop one.
    bool hasRoomFor(int64_t bytes) const;
    // Appends at the back, first dropping the oldest packets while the new one
    // would not fit (a packet larger than the whole limit is still taken, alone).
    // True: the queue now owns the packet (`packet` is null); false only for
    // a null packet.
    bool push(PacketPtr &&packet);
    // Removes the front packet; null when empty. The caller owns the result.
    PacketPtr take();
    // Frees every queued packet.
    void clear();

private:
    mutable std::mutex mutex;
    std::deque<AVPacket *> packets;
    int64_t limit = 0;
    int64_t held = 0;
    int64_t dropped = 0;
};
