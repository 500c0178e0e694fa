// The copy of a fragmented recording with its index in front, made from the
// same plan as the index written in place: the bytes up to the last
// complete fragment are copied as they are (in the kernel where the file
// system allows), the complete moov goes right after the ftyp, every chunk
// offset moves by its size, and the empty moov and every moof of the copy
// become "free" boxes. Nothing is decoded or muxed again, so the copy costs
// what moving the bytes costs.
#include "engine/output/Mp4InPlace.h"

#include "app/SafeFile.h"
#include "engine/output/Mp4Boxes.h"
#include "engine/output/Mp4InPlacePlan.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace mp4;

namespace Mp4InPlace {

namespace {

constexpr uint64_t kBufferBytes = uint64_t(1) << 20;
// copy_file_range() in steps this large keeps each call short, and the
// disk starts on each step while the next is copied.
constexpr uint64_t kKernelStepBytes = uint64_t(4) << 20;

// `size` bytes at `from` in `in` to `to` in `out`.
bool copyRange(int in, uint64_t from, int out, uint64_t to, uint64_t size)
{
    bool inKernel = true;
    std::vector<char> buffer;
    while (size > 0) {
        if (inKernel) {
            loff_t src = loff_t(from);
            loff_t dst = loff_t(to);
            const ssize_t n = ::copy_file_range(in, &src, out, &dst, size_t(std::min(size, kKernelStepBytes)), 0);
            if (n > 0) {
                ::sync_file_range(out, off64_t(to), off64_t(n), SYNC_FILE_RANGE_WRITE);
                from += uint64_t(n);
                to += uint64_t(n);
                size -= uint64_t(n);
                continue;
            }
            if (n == 0)
                return false; // the file ends before the data it declared
            if (errno == EINTR)
                continue;
            // Across file systems, or a kernel or file system without it.
            inKernel = false;
        }
        const size_t step = size_t(std::min(size, kBufferBytes));
        buffer.resize(step);
        if (!SafeFile::readAt(in, from, buffer.data(), step) || !SafeFile::writeAt(out, to, buffer.data(), step))
            return false;
        from += step;
        to += step;
        size -= step;
    }
    return true;
}

} // namespace

bool copyIndexFirst(int in, uint64_t fileSize, int out)
{
    Plan plan;
    if (!planChange(in, fileSize, &plan))
        return false;
    char head[8];
    if (!SafeFile::readAt(in, 0, head, sizeof head) || be32(head + 4) != fourcc("ftyp"))
        return false;
    const uint64_t ftypSize = be32(head);
    if (ftypSize < 8 || ftypSize >= plan.tail)
        return false;
    std::vector<Box> top;
    if (!parseBoxes(plan.moov.constData(), plan.moov.size(), &top) || top.size() != 1)
        return false;
    const uint64_t moovSize = uint64_t(plan.moov.size());
    if (!shiftChunkOffsets(&top.front(), moovSize))
        return false;
    const QByteArray moov = top.front().serialize();
    if (uint64_t(moov.size()) != moovSize)
        return false;
    for (uint64_t offset : plan.retag) {
        if (offset < ftypSize || offset >= plan.tail)
            return false;
    }
    if (!copyRange(in, 0, out, 0, ftypSize) || !SafeFile::writeAt(out, ftypSize, moov.constData(), size_t(moovSize))
        || !copyRange(in, ftypSize, out, ftypSize + moovSize, plan.tail - ftypSize))
        return false;
    for (uint64_t offset : plan.retag) {
        if (!SafeFile::writeAt(out, offset + moovSize + 4, "free", 4))
            return false;
    }
    return true;
}

} // namespace Mp4InPlace
