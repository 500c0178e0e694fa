/*
 * Decides, once per DISPLAY value, whether MIT-SHM works. It attaches a small segment to the
 * server on a connection of its own and caches the answer in a static table under a lock.
 */
#include "platform/x11/X11ImageCapture.h"

#include "logger/Logger.h"
#include "platform/x11/X11ErrorTrap.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

bool probeSharedMemory()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return true; // nothing to grab anyway; the grabber's init says why
    bool usable = false;
    if (XShmQueryExtension(display)) {
        XShmSegmentInfo info {};
        info.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        if (info.shmid >= 0) {
            void *addr = shmat(info.shmid, nullptr, 0);
            // Marked for removal at once, so the segment is freed when its last attachment goes,
            // whatever path follows.
            shmctl(info.shmid, IPC_RMID, nullptr);
            if (addr != reinterpret_cast<void *>(-1)) {
                info.shmaddr = static_cast<char *>(addr);
                info.readOnly = False;
                X11ErrorTrap trap(display);
                const Bool attached = XShmAttach(display, &info);
                // XShmAttach returning true only means the request was queued; a server's refusal
                // arrives as an X error, which sync() collects.
                usable = attached && trap.sync() == 0;
                if (attached)
                    XShmDetach(display, &info);
                // The detach reaches the server before the memory is unmapped.
                XSync(display, False);
                shmdt(addr);
            }
        }
    }
    XCloseDisplay(display);
    return usable;
}

} // namespace

bool X11ImageCapture::sharedMemoryUsable()
{
    static QMutex lock;
    static QHash<QByteArray, bool> known;
    const QByteArray name = qgetenv("DISPLAY");
    // The lock is held through the probe, so callers on one display at the same time wait and
    // probe it only once.
    QMutexLocker locker(&lock);
    auto it = known.constFind(name);
    if (it != known.constEnd())
        return it.value();
    const bool usable = probeSharedMemory();
    if (!usable)
        LOG_INFO() << "MIT-SHM not usable on display" << name << ",frames copied over the X connection";
    known.insert(name, usable);
    return usable;
}
