// Times the step between a stop and the final file, and the extra disk room
// it takes at its peak, as OutputFile::finish() and the recovery at start do it.
//   vantorec_finish_bench FILE.mp4 [PACKETS] [auto|front|remux|inplace]
//     -> "finish_seconds=<s> peak_extra_bytes=<n> ok=<0|1>"
// PACKETS is the number of packets the recorder wrote, which it knows at stop.
// auto: what the program does (copy up to OutputFile::kCopyLimitBytes, else
// the index written in place); front: the bytes copied behind a complete
// index; remux: the streams muxed again into a plain file with the index in
// front (the fallback); inplace: the index written after the data, no copy.
#include "app/SafeFile.h"
#include "engine/output/Mp4InPlace.h"
#include "engine/output/OutputFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {

int64_t sizeOf(const QString &path)
{
    struct stat st;
    // Allocated blocks: what the disk gives up, holes left out.
    return ::stat(path.toUtf8().constData(), &st) == 0 ? int64_t(st.st_blocks) * 512 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s FILE.mp4 [PACKETS] [auto|front|remux|inplace]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qint64 packets = argc >= 3 ? QByteArray(argv[2]).toLongLong() : 0;
    const char *mode = argc == 4 ? argv[3] : "auto";
    const QString copy = OutputFile::finishingPath(path);
    const QString journal = Mp4InPlace::journalPath(path);
    auto used = [&] { return sizeOf(path) + sizeOf(copy) + sizeOf(journal); };
    const int64_t before = used();
    std::atomic<bool> done { false };
    std::atomic<int64_t> peak { 0 };
    // Sampled every millisecond: the copy grows for far longer than that.
    std::thread sampler([&] {
        while (!done.load()) {
            const int64_t extra = used() - before;
            if (extra > peak.load())
                peak.store(extra);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    SafeFile::Fd fd(SafeFile::openRegular(path, O_RDWR));
    const QByteArray id(16, 'b');
    if (!fd.ok())
        ok = false;
    else if (std::strcmp(mode, "remux") == 0)
        ok = OutputFile::makePlain(fd.get(), path, packets);
    else if (std::strcmp(mode, "front") == 0)
        ok = OutputFile::copyIndexFirst(fd.get(), path);
    else if (std::strcmp(mode, "inplace") == 0)
        ok = Mp4InPlace::makePlain(fd.get(), path, id);
    else
        ok = OutputFile::finishFragmented(fd.get(), path, id, packets);
    const double seconds = clock.nsecsElapsed() / 1e9;
    done.store(true);
    sampler.join();
    const int64_t extra = std::max<int64_t>(peak.load(), used() - before);
    std::printf("finish_seconds=%.3f peak_extra_bytes=%lld ok=%d\n", seconds, (long long)extra, ok ? 1 : 0);
    return ok ? 0 : 1;
}
