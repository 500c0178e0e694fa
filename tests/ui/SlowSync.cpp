// A disk that is slow to put files on it: fsync() of a file (or folder)
// under $VANTOREC_SLOW_SYNC_DIR first waits $VANTOREC_SLOW_SYNC_MS
// milliseconds, as on a loaded or network disk after a long recording.
// Linked into a test program, it stands in for the C library's fsync for the
// whole program; the real one does the work after the wait.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    const char *dir = std::getenv("VANTOREC_SLOW_SYNC_DIR");
    const char *ms = std::getenv("VANTOREC_SLOW_SYNC_MS");
    if (dir && *dir && ms) {
        char link[64];
        char target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (std::strncmp(target, dir, std::strlen(dir)) == 0)
                usleep(useconds_t(std::atol(ms)) * 1000);
        }
    }
    return real ? real(fd) : -1;
}
