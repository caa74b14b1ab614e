#include "foundation/uSynchronize.h"

#include "platform/uCvnException.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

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
    std::exception_ptr error;
    bool ran = false;
    // The exception is carried back by hand: it must not travel through the main thread's event
    // dispatch, and the worker is the one that has to learn about it.
    const bool posted = QMetaObject::invokeMethod(
        app,
        [&] {
            ran = true;
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
    // Not posted, or dropped unrun because the application object went away meanwhile.
    if (!posted || !ran)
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
