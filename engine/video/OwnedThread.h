// Owner of one worker thread (a QThread subclass with requestStop()): stops
// and joins it when reset or destroyed, so no path can forget the join or
// delete a running thread. Threads that also wait on a device (futureExit())
// are told to give that up first. Used on the orchestrator's thread only.
//
// The thread's end is also passed through a lock of ours: when the thread
// has already ended, QThread::wait() returns through Qt's own futex, which
// the thread sanitizer does not see, and it would take the owner's delete
// for a race with the thread's last reads.
#pragma once

#include <QThread>

#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

template <class T, class = void> struct HasFutureExit : std::false_type {};
template <class T>
struct HasFutureExit<T, std::void_t<decltype(std::declval<T &>().futureExit())>> : std::true_type {};

template <class T> class OwnedThread
{
public:
    OwnedThread() = default;
    ~OwnedThread() { reset(); }
    OwnedThread(const OwnedThread &) = delete;
    OwnedThread &operator=(const OwnedThread &) = delete;

    // Replaces the thread (the old one stopped and joined) by a new, not yet
    // started one; null when it could not be allocated.
    template <class... Args> T *create(Args &&...args)
    {
        reset();
        thread.reset(new (std::nothrow) T(std::forward<Args>(args)...));
        if (thread) {
            // Emitted on the thread itself, after run(), before wait() returns.
            QObject::connect(
                thread.get(), &QThread::finished, thread.get(),
                [this] { std::lock_guard<std::mutex> ended(endLock); }, Qt::DirectConnection);
        }
        return thread.get();
    }
    // Asks the thread to end and waits for it; the object stays for its results.
    void stop()
    {
        if (!thread)
            return;
        if constexpr (HasFutureExit<T>::value)
            thread->futureExit();
        thread->requestStop();
        thread->wait();
        std::lock_guard<std::mutex> ended(endLock);
    }
    // Stops, joins and deletes.
    void reset()
    {
        stop();
        thread.reset();
    }
    T *get() const { return thread.get(); }
    T *operator->() const { return thread.get(); }
    explicit operator bool() const { return bool(thread); }

private:
    std::unique_ptr<T> thread;
    std::mutex endLock;
};
