#pragma once
// The worker-thread pool of the scan engine: `TMultiThreader` runs its workers with at most
// `iMaxThreadsRun` of them at a time, starts the next waiting worker (in the order they were
// added) whenever one ends, and fires one `OnTerminateAll` when the last one has ended.
// `TMultiThreaderElement` is the worker base that tells its pool when it starts and ends.
//
// Threads are never suspended or killed from outside. Pausing and stopping are requests that the
// work honours at its own safe points (`CheckPause`, `Terminated`), so a worker is never frozen
// while it holds a lock or waits for the main thread. The end of every worker is handled in the
// main thread (through `Synchronize`), so the main thread must keep processing events while
// workers run: every wait of this unit pumps events.

#include <QString>
#include <QThread>

#include "platform/uCvnException.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace cvn {

class TMultiThreader;

/// Raised by the pool for a request it cannot honour (deleting a running worker, clearing while
/// workers do not end).
class EMultiThreaderError : public ECvnException
{
public:
    using ECvnException::ECvnException;
};

/// One worker thread. Created without a thread running; `Resume` (or the pool's `StartAll`)
/// starts it, and `Execute` runs in the new thread. Subclasses override `Execute` and call the
/// base `Execute` first: it tells the pool that the worker started and says (`bRunAllowed`)
/// whether the pool still wants the work done.
class TMultiThreaderElement
{
public:
    using TElementEvent = std::function<void(TMultiThreaderElement* sender)>;

    /// A stack of 4 MB, normal priority, not in a pool, not started.
    TMultiThreaderElement();
    /// Asks a running thread to stop and waits until it has ended (processing events when called
    /// in the main thread, so that the worker's synchronized calls still get through).
    virtual ~TMultiThreaderElement();
    TMultiThreaderElement(const TMultiThreaderElement&) = delete;
    TMultiThreaderElement& operator=(const TMultiThreaderElement&) = delete;

    /// Starts the thread the first time; afterwards lets a paused worker go on. Nothing once the
    /// thread has ended.
    void Resume();
    /// Asks the worker to pause at its next `CheckPause`.
    void Suspend();
    /// True before the thread was started and while a pause is requested.
    [[nodiscard]] bool Suspended() const noexcept;
    /// Asks the worker to stop: sets the terminated flag and releases a pause. The work notices
    /// it at its next stop point. A thread that was never started is not started by it.
    virtual void Terminate();
    /// The stop request has been made.
    [[nodiscard]] bool Terminated() const noexcept { return m_terminated.load(); }
    /// A pause point for the work: waits while a pause is requested and the worker is not asked
    /// to stop. False when the worker is asked to stop.
    bool CheckPause();

    /// The thread has been started.
    [[nodiscard]] bool Started() const noexcept { return m_started.load(); }
    /// The thread function has returned (or the thread was never started and never will be).
    [[nodiscard]] bool Finished() const noexcept { return m_threadDone.load(); }
    /// Waits until the thread function has returned; pumps events in the main thread. False when
    /// the time ran out. True at once for a thread that was never started.
    bool WaitFor(int timeoutMs = -1);

    /// Priority the owner asks for; only before the thread starts. The host runs its ordinary
    /// threads at one priority, so it is a wish that is kept, not applied.
    void SetPriority(QThread::Priority priority) noexcept { m_priority = priority; }
    QThread::Priority Priority() const noexcept { return m_priority; }
    /// A number that names this worker in messages, unique in the process.
    [[nodiscard]] std::uint32_t ThreadID() const noexcept { return m_threadId; }

    /// Runs `fn` in the main thread and waits for it (`cvn::Synchronize`).
    void Synchronize(const std::function<void()>& fn);

    /// Set by `Execute`: false when the pool was stopping when the worker started, so the work
    /// must not be done.
    std::atomic<bool> bRunAllowed{false};
    /// The pool; null when the worker is not in one. Set by the pool.
    std::atomic<TMultiThreader*> MultiThreader{nullptr};
    /// Between the start of `Execute` and the end handling of the worker.
    std::atomic<bool> bRunning{false};
    /// The pool destroys the worker after its end handling. Set by the pool when it is added.
    bool bFreeOnTerminate = true;
    /// Runs in the main thread when the worker has ended, before the pool is told.
    TElementEvent OnElementTerminate;
    /// The message of an exception that ended `Execute`; empty when it returned normally.
    QString wsFatalError;

protected:
    /// The work, in the worker thread. The base tells the pool that the worker started; a worker
    /// outside a pool is allowed to run unless it was asked to stop.
    virtual void Execute();
    /// Asks the thread to stop and waits until it has ended. A subclass whose work uses its own
    /// members calls it first in its destructor, before those members go.
    void EndThread();

private:
    friend class TMultiThreader;
    void ThreadMain();
    void EndHandling();

    pthread_t m_thread{};
    QThread::Priority m_priority = QThread::NormalPriority;
    std::uint32_t m_threadId;
    std::atomic<bool> m_started{false};
    bool m_created = false; // set by the starting thread before the new thread runs
    std::atomic<bool> m_joined{false};
    std::atomic<bool> m_threadDone{false};
    std::atomic<bool> m_endHandled{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_pauseRequested{false};
    mutable std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
};

/// The pool. Owns its workers. Used from the main thread; the workers report to it themselves.
class TMultiThreader
{
public:
    using TPoolEvent = std::function<void(TMultiThreader* sender)>;
    using TWorkerEvent = std::function<void(TMultiThreaderElement* sender)>;

    /// An empty pool without a limit; workers are freed when they end. The name is for nothing but
    /// the reader of the code.
    explicit TMultiThreader(const QString& name = QString());
    /// Stops every worker and waits (processing events) until all have ended.
    virtual ~TMultiThreader();
    TMultiThreader(const TMultiThreader&) = delete;
    TMultiThreader& operator=(const TMultiThreader&) = delete;

    /// Stores the limit only while no worker runs. Returns whether a worker is running (true =
    /// the value was refused).
    bool SetMaxThreadsRun(int value);
    bool SetiMaxThreadsRun(int value) { return SetMaxThreadsRun(value); }
    /// Most workers running at once; -1 (or 0) is no limit.
    int iMaxThreadsRun() const noexcept { return m_maxThreadsRun; }

    /// Takes the worker into the pool (it is not started). Its `bFreeOnTerminate` becomes
    /// `bFreeThreadsOnTerminate`. Returns its index, or -1 for null.
    virtual int Add(std::unique_ptr<TMultiThreaderElement> worker);
    /// Removes and destroys the worker at `index`. False for an index outside the list; raises
    /// `EMultiThreaderError` "TMultiThreader: Unable to delete running thread #%d" for a running one.
    virtual bool Delete(int index);
    /// Stops all workers, waits while processing events until they have ended (at most
    /// `iClearWaitMs`), then destroys every worker. Raises "TMultiThreader: Unable to clear running
    /// threads" (and removes nothing) when some are still running after that time.
    virtual void Clear();
    /// Starts the first `iMaxThreadsRun` waiting workers (all without a limit). Nothing while a
    /// worker runs. With no worker to start, `OnTerminateAll` fires at once, so an owner waiting
    /// for the end of the run is never left waiting.
    virtual void StartAll();
    /// Asks every running worker to stop, and stops the waiting ones too (`Terminated` is true for
    /// every worker of the pool afterwards). Waiting workers are still started one after another but
    /// do no work, so every worker passes through its start and end and `OnTerminateAll` fires.
    /// The pool's request holds until the next `StartAll`; a worker stopped before it started does
    /// no work when a later `StartAll` starts it.
    virtual void TerminateAll();
    /// Asks every running worker to pause at its next pause point. A worker already inside a
    /// synchronized call finishes that call first.
    virtual void SuspendAll();
    /// Lets every paused worker go on.
    virtual void ResumeAll();

    [[nodiscard]] int Count() const;
    /// The worker at `index` in the order of `Add`; null outside the list.
    [[nodiscard]] TMultiThreaderElement* Item(int index) const;
    [[nodiscard]] TMultiThreaderElement* First() const;
    /// The worker after `worker`; null for the last one and for a worker not in the pool.
    [[nodiscard]] TMultiThreaderElement* Next(const TMultiThreaderElement* worker) const;
    [[nodiscard]] int RunningCount() const;
    [[nodiscard]] bool IsRunning() const { return RunningCount() > 0; }

    /// Waits, processing events, until no worker runs. False when the time ran out.
    bool WaitForAll(int timeoutMs = -1);

    /// Set by `TerminateAll`, cleared by `StartAll`: workers that start meanwhile do no work.
    std::atomic<bool> bTerminating{false};
    /// `OnTerminateAll` has fired for the current run.
    bool bTerminateAllFired = false;
    /// Given to every worker added as its `bFreeOnTerminate`.
    bool bFreeThreadsOnTerminate = true;
    /// How long `Clear` waits for running workers to end.
    int iClearWaitMs = 2000;

    /// In the worker thread, when a worker starts.
    TWorkerEvent OnThreadStart;
    /// In the main thread, when a worker starts (the worker waits for it).
    TPoolEvent OnSync;
    /// In the main thread, when a worker has ended.
    TWorkerEvent OnThreadTerminate;
    /// In the main thread, once per run, when the last worker has ended.
    TPoolEvent OnTerminateAll;

private:
    friend class TMultiThreaderElement;
    void ThreadStarted(TMultiThreaderElement* worker);
    void ThreadTerminated(TMultiThreaderElement* worker);
    /// Destroys a worker now when its thread cannot be inside the pool any more, else keeps it
    /// until it is.
    void Dispose(std::unique_ptr<TMultiThreaderElement> worker);
    /// Destroys the kept workers whose end handling is over.
    void Reap(bool waitForAll);
    void ScheduleReap();
    bool IsInRunning(const TMultiThreaderElement* worker) const;
    void FireTerminateAll();

    int m_maxThreadsRun = -1;
    mutable std::recursive_mutex m_allLock;
    /// Every worker added and not yet removed, in the order of `Add`; owned. Under `m_allLock`.
    std::vector<std::unique_ptr<TMultiThreaderElement>> AllThreads;
    mutable std::mutex m_runningLock;
    /// The workers that run now. Under `m_runningLock`, taken alone or inside `m_allLock`, never
    /// the other way round.
    std::vector<TMultiThreaderElement*> RunningThreads;
    std::vector<std::unique_ptr<TMultiThreaderElement>> m_ended;
    std::unique_ptr<QObject> m_context; // target of the queued clean-up; its death cancels it
};

} // namespace cvn
