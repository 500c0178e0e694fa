/*
 * Changes the calling thread's nice value and scheduling policy. A failure is only logged, and the
 * thread keeps its old setting.
 */
#include "engine/video/ThreadPriority.h"

#include "logger/Logger.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace threadpriority {

namespace {
id_t threadId()
{
    // The kernel thread id, so PRIO_PROCESS acts on this thread only.
    return static_cast<id_t>(syscall(SYS_gettid));
}
} // namespace

int currentNice()
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, threadId());
    // -1 is a valid nice value, so only errno, cleared first, reveals a failure. An unreadable
    // value counts as 0.
    return errno == 0 ? value : 0;
}

void lowerCurrentThread(int by)
{
    const int target = currentNice() + by;
    // 19 is the highest nice value.
    if (setpriority(PRIO_PROCESS, threadId(), target > 19 ? 19 : target) != 0)
        LOG_WARNING() << "thread priority not lowered:" << strerror(errno);
}

void markCurrentThreadBatch()
{
    // The nice value stays as it is.
    sched_param param {};
    param.sched_priority = 0;
    const int ret = pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    if (ret != 0)
        LOG_WARNING() << "thread not marked batch:" << strerror(ret);
}

} // namespace threadpriority
