#include "engine/video/LargeBuffers.h"

#include <cstdint>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

namespace largebuffers {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;

void freeBuffer(void *, uint8_t *data)
{
    std::free(data);
}
} // namespace

AVBufferRef *alloc(size_t size)
{
    if (size < kHugePage)
        return av_buffer_alloc(size);
    // Rounded up to whole huge pages so the last one is not split with
    // other data; the tail stays unused.
    const size_t bytes = (size + kHugePage - 1) / kHugePage * kHugePage;
    void *data = nullptr;
    if (posix_memalign(&data, kHugePage, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(data, bytes, MADV_HUGEPAGE);
#endif
    AVBufferRef *ref = av_buffer_create(static_cast<uint8_t *>(data), size, freeBuffer, nullptr, 0);
    if (!ref)
        std::free(data);
    return ref;
}

void populate(void *addr, size_t size)
{
    if (!addr || size == 0)
        return;
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14
#endif
    const uintptr_t pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(addr) / pageSize * pageSize;
    const uintptr_t end = reinterpret_cast<uintptr_t>(addr) + size;
    // One call pages everything in where the kernel has it; a touch per page
    // follows in any case. On older kernels that is what pages it in (a
    // write: reading alone would map the shared zero page, and the first
    // real write would fault again). On virtual machines that shadow the
    // guest's page tables, the first access through a new mapping costs an
    // exit to the host even when the page is present: some 6 to 15 us a page
    // here, 50 to 130 ms for a 4K grab, taken now rather than by the
    // converter on the frame's first reading.
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
    volatile uint8_t *bytes = static_cast<uint8_t *>(addr);
    for (size_t at = 0; at < size; at += pageSize)
        bytes[at] = bytes[at];
}

void keepAllocatorLean()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 2 << 20);
#endif
}

void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace largebuffers
