// Times the step between a stop and the final file: a fragmented recording
// made plain (streams copied, index moved to the front, renamed over the
// original), as OutputFile::finish() and the recovery at start do it.
//   vantorec_finish_bench FILE.mp4 [PACKETS]   -> prints "finish_seconds=<s>"
// PACKETS is the number of packets the recorder wrote, which it knows at stop.
#include "engine/video/OutputFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.mp4 [PACKETS]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qint64 packets = argc == 3 ? QByteArray(argv[2]).toLongLong() : 0;
    QElapsedTimer clock;
    clock.start();
    const bool ok = OutputFile::makePlain(path, packets);
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("finish_seconds=%.3f ok=%d\n", seconds, ok ? 1 : 0);
    return ok ? 0 : 1;
}
