// A file as found in the save folder, planned for its index in place: the
// top-level scan, the moov and every moof read, the sample tables built.
#include "FuzzFile.h"

#include "engine/output/Mp4Boxes.h"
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
    }
    return 0;
}
