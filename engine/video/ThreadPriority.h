// The scheduling weight of the recorder's threads. The frame pacing thread
// must wake on time to grab, while decoding, converting and encoding only
// need to keep up on average: on a machine whose cores are all busy (4K, or
// 60 fps on two cores) a grab that waits behind an encoder for more than a
// frame and a half leaves its slot to the picture before. So the heavy
// stages run with a lower weight (a higher nice value), the pacing and the
// sound threads with the process's own. Lowering needs no rights.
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

} // namespace threadpriority
