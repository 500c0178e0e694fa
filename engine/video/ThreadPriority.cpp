#include "engine/video/ThreadPriority.h"

#include "logger/Logger.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace threadpriority {

namespace {
id_t threadId()
{
    return static_cast<id_t>(syscall(SYS_gettid));
}
} // namespace

int currentNice()
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, threadId());
    return errno == 0 ? value : 0;
}

void lowerCurrentThread(int by)
{
    const int target = currentNice() + by;
    if (setpriority(PRIO_PROCESS, threadId(), target > 19 ? 19 : target) != 0)
        LOG_WARNING() << "thread priority not lowered:" << strerror(errno);
}

} // namespace threadpriority
