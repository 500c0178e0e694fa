// Memory for whole frames. At 4K a frame is 12 MB converted and 33 MB as
// grabbed; a fresh buffer of that size costs thousands of page faults on its
// first use, which on a virtual machine can take longer than a frame
// interval. Frame buffers therefore ask for transparent huge pages, and
// memory that will be written right away can be paged in with one call.
//
// Shared by the frame FIFO and, across the capture seam (BaseCapture.h), by
// the grabbers of the platform layer for their grab buffers. Stateless: any
// thread.
#pragma once

#include <cstddef>

struct AVBufferRef;

namespace largebuffers {

// A zeroed-on-first-touch buffer of `size` bytes for av_buffer_pool_init():
// aligned to 2 MiB and marked for huge pages when it is that large; freed
// with free(). Null when out of memory.
AVBufferRef *alloc(size_t size);

// Pages in [addr, addr + size) for writing (MADV_POPULATE_WRITE), then
// touches each page once through this mapping. Shared memory included.
void populate(void *addr, size_t size);

// Gives the heap's free pages back to the system. Once frames of several
// megabytes have been freed, the C library serves the next ones from its
// heap instead of their own mappings, and freed heap memory stays with the
// program: after a recording has ended it would hold its frames' worth until
// the next one.
void returnFreedMemory();

// Fixes the C library's thresholds before any thread starts: blocks of 1 MiB
// and more get mappings of their own, returned to the system when freed, and
// free memory over 2 MiB at the top of a heap is returned too. By default
// both thresholds rise with the largest block freed (up to 32 and 64 MiB):
// after the first recording freed its frames, the next one's were served
// from the threads' heaps, whose free tops malloc_trim() does not return, and
// each recording left some 10 MB more behind.
void keepAllocatorLean();

} // namespace largebuffers
