#include "foundation/uSynchronize.h"

#include "platform/uCvnException.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace cvn {

namespace {

// Static initialisation runs in the thread that starts the program.
const std::thread::id g_startThread = std::this_thread::get_id();

// Serialises synchronized calls when there is no main-thread event loop to do it.
std::recursive_mutex& NoAppLock()
{
    static std::recursive_mutex lock;
    return lock;
}

/// What a worker waiting in `Synchronize` learns from the main thread.
struct TCallState
{
    std::mutex lock;
    std::condition_variable wake;
    // Stored with release after everything the call wrote (its effects, its exception) and read
    // with acquire by the worker: the hand-over the race checker sees, which it does not see
    // through the condition variable (whose wait takes the lock back inside the uninstrumented
    // C++ library).
    std::atomic<bool> done{false};
    bool ran = false;
    std::exception_ptr error;
};

/// Travels with the posted call and hands the outcome to the waiting worker: when the call has
/// run, or, when the call is dropped unrun, as it is destroyed.
struct TCallGuard
{
    explicit TCallGuard(std::shared_ptr<TCallState> s) : state(std::move(s)) {}
    ~TCallGuard() { Finish(false, nullptr); }
    TCallGuard(const TCallGuard&) = delete;
    TCallGuard& operator=(const TCallGuard&) = delete;

    void Finish(bool ran, std::exception_ptr error)
    {
        // Notified under the lock: the worker may destroy the state as soon as it sees `done`.
        std::lock_guard guard(state->lock);
        if (state->done.load(std::memory_order_relaxed))
            return;
        state->ran = ran;
        state->error = std::move(error);
        state->done.store(true, std::memory_order_release);
#if defined(__SANITIZE_THREAD__)
        __tsan_release(state.get());
#endif
        state->wake.notify_all();
    }

    std::shared_ptr<TCallState> state;
};

// Held by a worker while it posts a call, and taken by the main thread before it reads the call.
// Qt's event queue already orders the two, but with locks a race checker cannot see; with this one
// it sees that whatever the worker wrote before the hand-over (the posted call included) was
// written before the main thread reads it. The main thread takes it only for a moment, never while
// a worker waits for it to run a call, so it cannot deadlock.
std::mutex& PostLock()
{
    static std::mutex lock;
    return lock;
}

// How often a pumping wait looks at its condition when no event arrives.
constexpr int WaitTickMs = 2;

} // namespace

bool IsMainThread() noexcept
{
    if (const QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == g_startThread;
}

void Synchronize(const std::function<void()>& fn)
{
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        std::lock_guard guard(NoAppLock());
        fn();
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // The call is posted to the main thread and the worker waits on a handshake of its own, so the
    // exception can be carried back by hand (it must not travel through the main thread's event
    // dispatch). When the application object goes away with the call still queued, the call is
    // destroyed unrun; its guard then releases the worker.
    auto state = std::make_shared<TCallState>();
    bool posted = false;
    {
        std::lock_guard hold(PostLock());
        posted = QMetaObject::invokeMethod(
            app,
            [guard = std::make_shared<TCallGuard>(state), &fn] {
                // Before anything of the call is read: see the comment of PostLock.
                {
                    std::lock_guard seen(PostLock());
                }
                std::exception_ptr error;
                try {
                    fn();
                } catch (...) {
                    error = std::current_exception();
                }
                guard->Finish(true, std::move(error));
            },
            Qt::QueuedConnection);
    }
    // The exception is taken out of the shared state under its lock: from then on this thread
    // holds the only reference, so the object the main thread made is released here, after a
    // hand-over the race checker sees (the state itself may be freed later in either thread).
    std::exception_ptr error;
    if (posted) {
        std::unique_lock lock(state->lock);
        state->wake.wait(lock, [&] { return state->done.load(std::memory_order_acquire); });
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(state.get());
#endif
        error = std::move(state->error);
        state->error = nullptr;
    }
    if (error)
        std::rethrow_exception(std::move(error));
    if (!posted || !state->ran)
        throw ECvnException(QStringLiteral("Synchronize: the main thread no longer takes calls"));
}

bool WaitPumping(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher) {
        // No event loop in this thread: nothing can be queued to it, so polling is enough.
        while (!done()) {
            if (deadline.hasExpired())
                return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The tick wakes the dispatcher's wait, so a condition that changes without an event (a
    // worker's flag) is seen within a few milliseconds.
    QTimer tick;
    tick.start(WaitTickMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool PumpOneMessage()
{
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher)
        return false;
    return dispatcher->processEvents(QEventLoop::AllEvents);
}

} // namespace cvn
