/*
 * Implements the byte-bounded queue. push drops the oldest packets under the mutex until the new
 * one fits, take hands the front packet to the caller with ownership, and clear and the destructor
 * free whatever is left. held is the sum of the queued packets' sizes and is adjusted on every
 * insert and removal, so hasRoomFor and push judge fullness from the same figure. Dropped or
 * cleared packets are gathered under the lock and freed only after it is released.
 */
#include "engine/video/PacketQueue.h"

#include <vector>

PacketQueue::PacketQueue(int64_t byteLimit)
    : limit(byteLimit)
{
}

PacketQueue::~PacketQueue()
{
    clear();
}

void PacketQueue::setByteLimit(int64_t byteLimit)
{
    std::lock_guard<std::mutex> lock(mutex);
    limit = byteLimit;
}

int64_t PacketQueue::byteLimit() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return limit;
}

int PacketQueue::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(packets.size());
}

int64_t PacketQueue::bytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return held;
}

int64_t PacketQueue::droppedPackets() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return dropped;
}

void PacketQueue::resetDropped()
{
    std::lock_guard<std::mutex> lock(mutex);
    dropped = 0;
}

bool PacketQueue::hasRoomFor(int64_t bytes) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // The empty check lets one oversized packet in. Example: limit 100, nothing queued, bytes 150:
    // true, so such a packet is never refused forever.
    return limit <= 0 || packets.empty() || held + bytes <= limit;
}

bool PacketQueue::push(PacketPtr &&packet)
{
    if (!packet)
        return false;
    std::vector<AVPacket *> out;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Example: limit 100, packets of 40 and 50 held (90), new packet 30: 120 > 100 drops the
        // 40, and 80 ≤ 100 stops the loop. Once the queue is empty the loop ends, so an oversized
        // packet is still taken, alone.
        while (limit > 0 && !packets.empty() && held + packet->size > limit) {
            AVPacket *oldest = packets.front();
            packets.pop_front();
            held -= oldest->size;
            ++dropped;
            out.push_back(oldest);
        }
        held += packet->size;
        // release() moves ownership into the deque and leaves the caller's pointer null.
        packets.push_back(packet.release());
    }
    // Freed outside the lock: the last reference may return a grabber buffer.
    for (AVPacket *p : out)
        av_packet_free(&p);
    return true;
}

PacketPtr PacketQueue::take()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (packets.empty())
        return PacketPtr();
    AVPacket *front = packets.front();
    packets.pop_front();
    held -= front->size;
    return PacketPtr(front);
}

void PacketQueue::clear()
{
    std::deque<AVPacket *> gone;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The swap empties the shared deque at once under the lock. The dropped count is kept.
        gone.swap(packets);
        held = 0;
    }
    // Freed outside the lock: the last reference may return a grabber buffer.
    for (AVPacket *packet : gone)
        av_packet_free(&packet);
}
