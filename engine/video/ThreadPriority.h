// The scheduling weight of the recorder's threads. The frame pacing thread
// must wake on time to grab, and the conversion right after it must keep
// pace with the grabs (the packet queue before it holds only a few raw
// frames: three at 4K); the encoder only needs to keep up on average, with
// the FIFO of converted frames to absorb its bursts. On a machine whose
// cores are all busy (4K, or 60 fps on two cores) a grab that waits behind
// an encoder for more than a frame and a half leaves its slot to the picture
// before, and so does a grab that finds the queue full. So the encoder runs
// with a lower weight (a higher nice value) and as a batch job; the pacing,
// conversion and sound threads with the process's own. Neither needs rights.
#pragma once

namespace threadpriority {

// How much the heavy stages are lowered: nice +5 weighs about a third of
// nice 0, so a waking grab gets a processor at once.
constexpr int kHeavyStage = 5;

// Raises the calling thread's nice value by `by` (Linux keeps it per thread,
// and threads started from it inherit it). A failure is logged, not fatal.
void lowerCurrentThread(int by);
// The calling thread's nice value.
int currentNice();

// Schedules the calling thread (and the threads it starts later) as a batch
// job: it never preempts a running thread when it wakes. For the encoder,
// whose worker threads wake each other for every few rows of a picture;
// with ordinary scheduling each of those wake-ups could cut into the
// conversion of the next frame, and at 4K that conversion then took ten
// times its 10 ms. Needs no rights either; a failure is logged.
void markCurrentThreadBatch();

} // namespace threadpriority
