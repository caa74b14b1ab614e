#include "engine/uMultiThreader.h"

#include "foundation/uSynchronize.h"

#include <QCoreApplication>
#include <QObject>

#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace cvn {

namespace {

constexpr std::uint32_t WorkerStackBytes = 4194304;

std::uint32_t NextThreadId()
{
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMultiThreaderElement

TMultiThreaderElement::TMultiThreaderElement() : m_threadId(NextThreadId()) {}

TMultiThreaderElement::~TMultiThreaderElement()
{
    MultiThreader = nullptr;
    EndThread();
}

void TMultiThreaderElement::EndThread()
{
    if (m_started.load() && !m_threadDone.load()) {
        // The work may be waiting for the main thread inside a synchronized call, so a wait in
        // the main thread has to keep serving those calls.
        Terminate();
        WaitFor();
    }
    if (m_started.load() && !m_joined.exchange(true) && m_created)
        pthread_join(m_thread, nullptr);
}

void TMultiThreaderElement::Resume()
{
    if (!m_started.exchange(true)) {
        // A plain host thread with the stack the work was written for; its end is joined by the
        // destructor.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, WorkerStackBytes);
        m_created = pthread_create(
                        &m_thread, &attr,
                        [](void* self) -> void* {
                            static_cast<TMultiThreaderElement*>(self)->ThreadMain();
                            return nullptr;
                        },
                        this) == 0;
        pthread_attr_destroy(&attr);
        if (!m_created) {
            // No thread: the work is not done, but the pool still hears of the end.
            wsFatalError = QStringLiteral("the worker thread could not be started");
            if (MultiThreader)
                EndHandling();
            m_threadDone = true;
        }
        return;
    }
    {
        std::lock_guard guard(m_pauseLock);
        m_pauseRequested = false;
    }
    m_pauseWake.notify_all();
}

void TMultiThreaderElement::Suspend()
{
    if (m_started.load() && !m_threadDone.load())
        m_pauseRequested = true;
}

bool TMultiThreaderElement::Suspended() const noexcept
{
    return !m_started.load() || m_pauseRequested.load();
}

void TMultiThreaderElement::Terminate()
{
    {
        std::lock_guard guard(m_pauseLock);
        m_terminated = true;
        m_pauseRequested = false;
    }
    m_pauseWake.notify_all();
}

bool TMultiThreaderElement::CheckPause()
{
    if (m_pauseRequested.load()) {
        std::unique_lock lock(m_pauseLock);
        m_pauseWake.wait(lock, [this] { return !m_pauseRequested.load() || m_terminated.load(); });
    }
    return !m_terminated.load();
}

bool TMultiThreaderElement::WaitFor(int timeoutMs)
{
    if (!m_started.load())
        return true;
    if (IsMainThread())
        return WaitPumping([this] { return m_threadDone.load(); }, timeoutMs);
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    while (!m_threadDone.load()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void TMultiThreaderElement::Synchronize(const std::function<void()>& fn)
{
    cvn::Synchronize(fn);
}

void TMultiThreaderElement::Execute()
{
    TMultiThreader* pool = MultiThreader;
    if (!pool) {
        bRunAllowed = !Terminated();
        bRunning = bRunAllowed.load();
        return;
    }
    bRunAllowed = !pool->bTerminating.load();
    if (bRunAllowed) {
        bRunning = true;
        pool->ThreadStarted(this);
    }
}

void TMultiThreaderElement::ThreadMain()
{
    // Whatever Execute does, the pool hears of the end: a worker that ended with an exception
    // must not leave the pool waiting for it.
    try {
        Execute();
    } catch (...) {
        wsFatalError = CurrentExceptionText();
    }
    if (MultiThreader) {
        try {
            cvn::Synchronize([this] { EndHandling(); });
        } catch (...) {
            // The main thread is gone; nobody is left to tell.
        }
    }
    bRunning = false;
    m_threadDone = true;
}

void TMultiThreaderElement::EndHandling()
{
    bRunning = false;
    m_endHandled = true;
    if (OnElementTerminate)
        OnElementTerminate(this);
    if (TMultiThreader* pool = MultiThreader)
        pool->ThreadTerminated(this);
}

// ---------------------------------------------------------------------------------------------
// TMultiThreader

TMultiThreader::TMultiThreader(const QString& /*name*/) : m_context(std::make_unique<QObject>()) {}

TMultiThreader::~TMultiThreader()
{
    // No exception may leave a destructor, so here the wait has no limit: the workers stop at
    // their next stop point.
    while (IsRunning()) {
        TerminateAll();
        WaitForAll(100);
    }
    {
        std::lock_guard guard(m_allLock);
        for (auto& worker : AllThreads)
            worker->MultiThreader = nullptr;
        for (auto& worker : m_ended)
            worker->MultiThreader = nullptr;
    }
    std::vector<std::unique_ptr<TMultiThreaderElement>> all;
    {
        std::lock_guard guard(m_allLock);
        all.swap(AllThreads);
    }
    all.clear(); // each destructor waits for its own thread
    Reap(true);
    m_context.reset();
}

bool TMultiThreader::SetMaxThreadsRun(int value)
{
    if (IsRunning())
        return true;
    m_maxThreadsRun = value;
    return false;
}

int TMultiThreader::Add(std::unique_ptr<TMultiThreaderElement> worker)
{
    if (!worker)
        return -1;
    worker->bFreeOnTerminate = bFreeThreadsOnTerminate;
    worker->MultiThreader = this;
    std::lock_guard guard(m_allLock);
    AllThreads.push_back(std::move(worker));
    return int(AllThreads.size()) - 1;
}

bool TMultiThreader::Delete(int index)
{
    std::unique_ptr<TMultiThreaderElement> worker;
    {
        std::lock_guard guard(m_allLock);
        if (index < 0 || index >= int(AllThreads.size()))
            return false;
        TMultiThreaderElement* w = AllThreads[size_t(index)].get();
        if (w->Started() && !w->m_endHandled.load())
            throw EMultiThreaderError(QStringLiteral("TMultiThreader: Unable to delete running thread #%1").arg(index));
        worker = std::move(AllThreads[size_t(index)]);
        AllThreads.erase(AllThreads.begin() + index);
    }
    worker->MultiThreader = nullptr;
    Dispose(std::move(worker));
    return true;
}

void TMultiThreader::Clear()
{
    // The workers' end handling runs in the main thread, so the wait must serve it; a blind sleep
    // here would only ever end in the exception below.
    if (IsRunning()) {
        TerminateAll();
        WaitForAll(iClearWaitMs);
    }
    if (IsRunning())
        throw EMultiThreaderError(QStringLiteral("TMultiThreader: Unable to clear running threads"));
    std::vector<std::unique_ptr<TMultiThreaderElement>> all;
    {
        std::lock_guard guard(m_allLock);
        all.swap(AllThreads);
        bTerminateAllFired = false;
    }
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        (*it)->MultiThreader = nullptr;
        Dispose(std::move(*it));
    }
    Reap(false);
}

void TMultiThreader::StartAll()
{
    if (IsRunning())
        return;
    Reap(false);
    bTerminating = false;
    bTerminateAllFired = false;
    int started = 0;
    {
        std::lock_guard guard(m_allLock);
        std::vector<TMultiThreaderElement*> waiting;
        for (auto& worker : AllThreads)
            if (!worker->Started())
                waiting.push_back(worker.get());
        const int total = int(waiting.size());
        const int n = m_maxThreadsRun > 0 && m_maxThreadsRun < total ? m_maxThreadsRun : total;
        for (int i = 0; i < n; ++i) {
            {
                std::lock_guard runGuard(m_runningLock);
                RunningThreads.push_back(waiting[size_t(i)]);
            }
            waiting[size_t(i)]->Resume();
            ++started;
        }
    }
    if (started == 0)
        FireTerminateAll();
}

void TMultiThreader::TerminateAll()
{
    bTerminating = true;
    // The workers still waiting for a place are stopped as well: one that starts later must read as
    // stopped to whoever looks at it (a finding it shares with a stopped walk, its queue), not only
    // do no work.
    std::lock_guard allGuard(m_allLock);
    for (auto& worker : AllThreads)
        worker->Terminate();
    std::lock_guard guard(m_runningLock);
    for (TMultiThreaderElement* worker : RunningThreads)
        worker->Terminate();
}

void TMultiThreader::SuspendAll()
{
    std::lock_guard guard(m_runningLock);
    for (TMultiThreaderElement* worker : RunningThreads)
        if (!worker->Suspended())
            worker->Suspend();
}

void TMultiThreader::ResumeAll()
{
    std::lock_guard guard(m_runningLock);
    for (TMultiThreaderElement* worker : RunningThreads)
        if (worker->Suspended())
            worker->Resume();
}

int TMultiThreader::Count() const
{
    std::lock_guard guard(m_allLock);
    return int(AllThreads.size());
}

TMultiThreaderElement* TMultiThreader::Item(int index) const
{
    std::lock_guard guard(m_allLock);
    return index >= 0 && index < int(AllThreads.size()) ? AllThreads[size_t(index)].get() : nullptr;
}

TMultiThreaderElement* TMultiThreader::First() const
{
    return Item(0);
}

TMultiThreaderElement* TMultiThreader::Next(const TMultiThreaderElement* worker) const
{
    std::lock_guard guard(m_allLock);
    for (size_t i = 0; i < AllThreads.size(); ++i)
        if (AllThreads[i].get() == worker)
            return i + 1 < AllThreads.size() ? AllThreads[i + 1].get() : nullptr;
    return nullptr;
}

int TMultiThreader::RunningCount() const
{
    std::lock_guard guard(m_runningLock);
    return int(RunningThreads.size());
}

bool TMultiThreader::WaitForAll(int timeoutMs)
{
    return WaitPumping([this] { return !IsRunning(); }, timeoutMs);
}

bool TMultiThreader::IsInRunning(const TMultiThreaderElement* worker) const
{
    std::lock_guard guard(m_runningLock);
    return std::find(RunningThreads.begin(), RunningThreads.end(), worker) != RunningThreads.end();
}

void TMultiThreader::ThreadStarted(TMultiThreaderElement* worker)
{
    {
        std::lock_guard guard(m_runningLock);
        if (std::find(RunningThreads.begin(), RunningThreads.end(), worker) == RunningThreads.end())
            RunningThreads.push_back(worker);
    }
    if (OnThreadStart)
        OnThreadStart(worker);
    if (OnSync)
        worker->Synchronize([this] { OnSync(this); });
}

void TMultiThreader::ThreadTerminated(TMultiThreaderElement* worker)
{
    bool startedNext = false;
    std::unique_ptr<TMultiThreaderElement> owned;
    {
        std::lock_guard guard(m_allLock);
        if (m_maxThreadsRun >= 1) {
            for (auto& candidate : AllThreads) {
                TMultiThreaderElement* w = candidate.get();
                if (w == worker || w->Started() || IsInRunning(w))
                    continue;
                {
                    std::lock_guard runGuard(m_runningLock);
                    RunningThreads.push_back(w);
                }
                w->Resume();
                startedNext = true;
                break;
            }
        }
        {
            std::lock_guard runGuard(m_runningLock);
            RunningThreads.erase(std::remove(RunningThreads.begin(), RunningThreads.end(), worker),
                                 RunningThreads.end());
        }
        if (worker->bFreeOnTerminate) {
            const auto it = std::find_if(AllThreads.begin(), AllThreads.end(),
                                         [worker](const auto& p) { return p.get() == worker; });
            if (it != AllThreads.end()) {
                owned = std::move(*it);
                AllThreads.erase(it);
            }
        }
    }
    if (OnThreadTerminate)
        OnThreadTerminate(worker);
    if (owned) {
        // The worker's thread is still inside this call; it is destroyed once it has left.
        std::lock_guard guard(m_allLock);
        m_ended.push_back(std::move(owned));
    }
    ScheduleReap();
    if (!startedNext && !bTerminateAllFired && !IsRunning())
        FireTerminateAll();
}

void TMultiThreader::FireTerminateAll()
{
    bTerminateAllFired = true;
    if (OnTerminateAll)
        OnTerminateAll(this);
}

void TMultiThreader::Dispose(std::unique_ptr<TMultiThreaderElement> worker)
{
    if (!worker)
        return;
    if (!worker->Started() || worker->Finished()) {
        worker.reset();
        return;
    }
    // Its thread is still on its way out (possibly waiting for the very call we are in).
    {
        std::lock_guard guard(m_allLock);
        m_ended.push_back(std::move(worker));
    }
    ScheduleReap();
}

void TMultiThreader::Reap(bool waitForAll)
{
    std::vector<std::unique_ptr<TMultiThreaderElement>> done;
    bool left = false;
    {
        std::lock_guard guard(m_allLock);
        for (auto it = m_ended.begin(); it != m_ended.end();) {
            TMultiThreaderElement* w = it->get();
            // A worker's own thread never destroys it (without an event loop the end handling
            // runs in the worker itself).
            const bool mine = w->m_created && pthread_equal(w->m_thread, pthread_self());
            if (!mine && (waitForAll || w->Finished())) {
                done.push_back(std::move(*it));
                it = m_ended.erase(it);
            } else {
                left = true;
                ++it;
            }
        }
    }
    done.clear(); // each destructor waits for its thread, serving synchronized calls meanwhile
    // A thread that has passed its end handling returns within moments; look again soon.
    if (left && !waitForAll)
        ScheduleReap();
}

void TMultiThreader::ScheduleReap()
{
    if (!QCoreApplication::instance() || !m_context)
        return;
    QMetaObject::invokeMethod(
        m_context.get(), [this] { Reap(false); }, Qt::QueuedConnection);
}

} // namespace cvn
