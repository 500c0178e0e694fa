// The colour conversion as built for any x86-64 processor, under a name of
// its own, beside the program's build (which runs the AVX2 one where the
// processor has it).
#define VANTOREC_PORTABLE_CONVERT
#define convertBgr0ToYuv420p convertBgr0ToYuv420pPortable
#include "engine/video/FastYuvConvert.cpp"
