// Compressed frames from the producer (frame pacing thread or camera reader)
// to the decode thread. One producer, one consumer; every method takes the
// queue's own mutex, so any thread may call any method. The queue owns the
// packets it holds and frees what is left in clear() and the destructor.
//
// Bounded: with a capacity of N (2 x frame rate for screen recordings) push()
// refuses the (N+1)-th packet and leaves it with the caller. The frame pacing
// thread checks size() first and waits instead of pushing into a full queue.
#pragma once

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
    // capacity <= 0: unbounded.
    explicit PacketQueue(int capacity = 0);
    ~PacketQueue();
    PacketQueue(const PacketQueue &) = delete;
    PacketQueue &operator=(const PacketQueue &) = delete;

    void setCapacity(int capacity);
    int capacity() const;
    int size() const;
    bool isEmpty() const { return size() == 0; }

    // Appends at the back. True: the queue now owns the packet (`packet` is
    // null). False when full: `packet` is left untouched with the caller.
    bool push(PacketPtr &&packet);
    // Removes the front packet; null when empty. The caller owns the result.
    PacketPtr take();
    // Frees every queued packet.
    void clear();

private:
    mutable std::mutex mutex;
    std::deque<AVPacket *> packets;
    int maxPackets = 0;
};
