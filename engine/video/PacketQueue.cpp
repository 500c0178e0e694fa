#include "engine/video/PacketQueue.h"


PacketQueue::PacketQueue(int capacity)
    : maxPackets(capacity)
{
}

PacketQueue::~PacketQueue()
{
    clear();
}

void PacketQueue::setCapacity(int capacity)
{
    std::lock_guard<std::mutex> lock(mutex);
    maxPackets = capacity;
}

int PacketQueue::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return maxPackets;
}

int PacketQueue::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(packets.size());
}

bool PacketQueue::push(PacketPtr &&packet)
{
    if (!packet)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (maxPackets > 0 && static_cast<int>(packets.size()) >= maxPackets)
        return false;
    packets.push_back(packet.release());
    return true;
}

PacketPtr PacketQueue::take()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (packets.empty())
        return PacketPtr();
    AVPacket *front = packets.front();
    packets.pop_front();
    return PacketPtr(front);
}

void PacketQueue::clear()
{
    std::deque<AVPacket *> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(packets);
    }
    // Freed outside the lock: the last reference may return a grabber buffer.
    for (AVPacket *packet : dropped)
        av_packet_free(&packet);
}
