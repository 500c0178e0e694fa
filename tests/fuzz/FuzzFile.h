// Bytes of a fuzz input as an open file, in memory (memfd), for the readers
// that take a descriptor.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

class FuzzFile
{
public:
    FuzzFile(const uint8_t *data, size_t size)
        : fd(::memfd_create("fuzz", MFD_CLOEXEC))
    {
        size_t done = 0;
        while (fd >= 0 && done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
    ~FuzzFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FuzzFile(const FuzzFile &) = delete;
    FuzzFile &operator=(const FuzzFile &) = delete;
    int get() const { return fd; }

private:
    int fd;
};
