// A file as found in the save folder, planned for its index in place: the
// top-level scan, the moov and every moof read, the sample tables built;
// then copied with that index in front (its chunk offsets moved).
#include "FuzzFile.h"

#include "engine/output/Mp4Boxes.h"
#include "engine/output/Mp4InPlace.h"
#include "engine/output/Mp4InPlacePlan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFile file(data, size);
    if (file.get() < 0)
        return 0;
    Mp4InPlace::Plan plan;
    if (Mp4InPlace::planChange(file.get(), size, &plan)) {
        // What was built reads back as one moov.
        std::vector<mp4::Box> top;
        if (!mp4::parseBoxes(plan.moov.constData(), plan.moov.size(), &top) || top.size() != 1)
            __builtin_trap();
        // The copy (into memory) never changes the index's size.
        FuzzFile copy(nullptr, 0);
        if (copy.get() >= 0 && Mp4InPlace::copyIndexFirst(file.get(), size, copy.get())
            && uint64_t(::lseek(copy.get(), 0, SEEK_END)) != plan.tail + uint64_t(plan.moov.size()))
            __builtin_trap();
    }
    return 0;
}
