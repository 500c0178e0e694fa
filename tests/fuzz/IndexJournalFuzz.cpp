// An index journal beside a file: read (its signature aside, which no
// forged journal passes), checked against the file and, when it fits,
// applied to it. The input is a 4-byte big-endian length, that many bytes
// of file, then the journal.
#include "FuzzFile.h"

#include "engine/output/Mp4InPlacePlan.h"

#include <QByteArray>

#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t fileBytes = (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    if (fileBytes > size - 4)
        return 0;
    FuzzFile file(data + 4, fileBytes);
    if (file.get() < 0)
        return 0;
    const QByteArray journal(reinterpret_cast<const char *>(data + 4 + fileBytes), int(size - 4 - fileBytes));
    // The id a journal must carry is its recording's; take the one it names.
    const QByteArray id = journal.mid(8, 16);
    Mp4InPlace::Plan plan;
    if (!Mp4InPlace::parseJournal(journal, id, false, &plan))
        return 0;
    if (!Mp4InPlace::planFitsFile(file.get(), fileBytes, plan))
        return 0;
    Mp4InPlace::apply(file.get(), plan);
    // Nothing the file held before the tail was cut.
    struct stat st;
    if (::fstat(file.get(), &st) != 0 || uint64_t(st.st_size) < plan.tail)
        __builtin_trap();
    return 0;
}
