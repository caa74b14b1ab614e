/*
 * Tests TMultiThreader by giving it gate workers. Each worker's Execute runs in its own thread and
 * spins until the test sets bRelease or a stop ends the spin, so the test decides when each worker
 * ends. TPoolFixture builds a pool of numbered gate workers. It records, on the main thread, the
 * order in which their ends arrive and how often OnTerminateAll fires. The tests drive run limits,
 * stop, pause, delete, clear, failure, an empty run, pool destruction and reuse through it. They
 * wait with WaitPumping, which polls a condition until it holds or a timeout in milliseconds
 * passes.
 */
#include "engine/uMultiThreader.h"

#include "foundation/uSynchronize.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace cvn;

namespace {

/// A worker that records what it did and waits for the test to release it.
class TGateWorker : public TMultiThreaderElement
{
public:
    // iNumber equals the index Add returns, as the fixture checks, so worker i is pool entry i.
    explicit TGateWorker(int number) : iNumber(number) {}

    const int iNumber;
    // Set only once the worker gets past the stop and throw checks, so it tells real work from a
    // pass-through.
    std::atomic<bool> bWorked{false};
    // True while the worker spins at the gate; tests wait on it to know a worker has started and
    // is working.
    std::atomic<bool> bInWork{false};
    // Written by the test thread and read by the worker thread, hence atomic.
    std::atomic<bool> bRelease{false};
    /// Ignore stop requests until released (a worker stuck in a long call).
    bool bIgnoreStop = false;
    /// Throw instead of working.
    bool bThrow = false;
    // Counters owned by the fixture; when pConcurrent is set, pMaxConcurrent must be too, since
    // Execute dereferences it unchecked.
    std::atomic<int>* pConcurrent = nullptr;
    std::atomic<int>* pMaxConcurrent = nullptr;

protected:
    void Execute() override
    {
        // The base call comes first because bRunAllowed is read right after it; workers started
        // after TerminateAll are seen with bRunAllowed false.
        TMultiThreaderElement::Execute();
        // A worker that may not run returns without work, leaving bWorked false, yet it still
        // passes through start and end.
        if (!bRunAllowed)
            return;
        // The exception's text ends up in wsFatalError, as AFailingWorkerStillEnds checks.
        if (bThrow)
            throw ECvnException(QStringLiteral("work failed"));
        bWorked = true;
        if (pConcurrent) {
            // Raise the maximum without a lock: with now=2 and seen=1 the exchange stores 2; if
            // another thread stored 3 first, the failed exchange reloads seen=3 and the loop stops
            // since 2 < 3. The weak form may fail spuriously, hence the loop.
            const int now = ++*pConcurrent;
            int seen = pMaxConcurrent->load();
            while (now > seen && !pMaxConcurrent->compare_exchange_weak(seen, now)) {
            }
        }
        bInWork = true;
        // The spin ends on release or, unless bIgnoreStop, once CheckPause returns false.
        while (!bRelease.load() && (bIgnoreStop || CheckPause()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bInWork = false;
        // Decrementing on the way out makes maxConcurrent count only workers that overlap in their
        // work.
        if (pConcurrent)
            --*pConcurrent;
    }
};

/// A pool with gate workers and a record of its events.
struct TPoolFixture
{
    TMultiThreader pool{QStringLiteral("test")};
    std::vector<TGateWorker*> workers;
    // Only written from OnThreadTerminate, which the handler asserts runs on the main thread.
    std::vector<int> ended; // worker numbers in the order their end reached the main thread
    // Each test expects exactly one firing per run, after all workers have ended.
    int terminateAllFired = 0;
    std::atomic<int> concurrent{0};
    std::atomic<int> maxConcurrent{0};

    // With freeOnTerminate the pool frees each worker at its end, so pointers kept in `workers`
    // must not be read after that.
    explicit TPoolFixture(int count, bool freeOnTerminate = true)
    {
        pool.bFreeThreadsOnTerminate = freeOnTerminate;
        pool.OnThreadTerminate = [this](TMultiThreaderElement* w) {
            EXPECT_TRUE(IsMainThread());
            // The cast holds because the fixture adds only TGateWorker instances.
            ended.push_back(static_cast<TGateWorker*>(w)->iNumber);
        };
        pool.OnTerminateAll = [this](TMultiThreader* sender) {
            EXPECT_EQ(sender, &pool);
            EXPECT_TRUE(IsMainThread());
            ++terminateAllFired;
        };
        for (int i = 0; i < count; ++i) {
            auto w = std::make_unique<TGateWorker>(i);
            w->pConcurrent = &concurrent;
            w->pMaxConcurrent = &maxConcurrent;
            workers.push_back(w.get());
            // Add hands ownership to the pool; the raw pointer is kept for the test to steer the
            // worker.
            EXPECT_EQ(pool.Add(std::move(w)), i);
        }
    }

    // Returns false after 5 s, so callers ASSERT on it to stop before touching a worker that never
    // started.
    bool WaitInWork(int i)
    {
        return WaitPumping([&] { return workers[size_t(i)]->bInWork.load(); }, 5000);
    }
    bool WaitEnded(size_t n)
    {
        return WaitPumping([&] { return ended.size() >= n; }, 5000);
    }
};

TEST(TMultiThreader, LimitStartsWorkersInOrderOfAddAndReportsOneEnd)
{
    TPoolFixture f(5);
    // Workers are freed at their end; read what they did before that.
    std::vector<bool> worked(5, false);
    f.pool.OnThreadTerminate = [&](TMultiThreaderElement* w) {
        auto* g = static_cast<TGateWorker*>(w);
        worked[size_t(g->iNumber)] = g->bWorked.load();
        f.ended.push_back(g->iNumber);
    };
    // False means the limit was accepted; the same call made while workers run returns true, a
    // refusal.
    EXPECT_FALSE(f.pool.SetMaxThreadsRun(2));
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitInWork(0));
    ASSERT_TRUE(f.WaitInWork(1));
    EXPECT_EQ(f.pool.RunningCount(), 2);
    EXPECT_FALSE(f.workers[2]->Started());
    // Refused here, so the limit stays 2 for the rest of the test.
    EXPECT_TRUE(f.pool.SetMaxThreadsRun(5)) << "refused while workers run";

    // Each end starts the next waiting worker, in the order of Add.
    for (int next = 2; next < 5; ++next) {
        TGateWorker* nextWorker = f.workers[size_t(next)];
        // Release the worker two places back: next=2 frees 0 and starts 2, next=3 frees 1 and
        // starts 3, next=4 frees 2 and starts 4, leaving 3 and 4 held.
        f.workers[size_t(next - 2)]->bRelease = true;
        ASSERT_TRUE(WaitPumping([&] { return nextWorker->bInWork.load(); }, 5000)) << next;
        for (int later = next + 1; later < 5; ++later)
            EXPECT_FALSE(f.workers[size_t(later)]->Started()) << later;
        EXPECT_EQ(f.terminateAllFired, 0);
    }
    f.workers[3]->bRelease = true;
    f.workers[4]->bRelease = true;
    // WaitForAll covers the threads; the end reports reach the main thread separately, hence
    // WaitEnded.
    ASSERT_TRUE(f.pool.WaitForAll(5000));
    ASSERT_TRUE(f.WaitEnded(5));
    EXPECT_EQ(f.terminateAllFired, 1);
    // At most two workers ever overlapped, so the limit held throughout.
    EXPECT_LE(f.maxConcurrent.load(), 2);
    EXPECT_EQ(worked, std::vector<bool>(5, true));
    EXPECT_EQ(f.pool.Count(), 0) << "workers that free themselves leave the list";
}

TEST(TMultiThreader, WithoutLimitStartAllStartsEveryWorker)
{
    // Neither -1 nor 0 nor 9 (more than the 4 workers) holds any worker back.
    for (const int limit : {-1, 0, 9}) {
        TPoolFixture f(4);
        EXPECT_FALSE(f.pool.SetMaxThreadsRun(limit));
        f.pool.StartAll();
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(f.WaitInWork(i)) << limit << " " << i;
        EXPECT_EQ(f.pool.RunningCount(), 4);
        // A second StartAll while they run changes nothing.
        f.pool.StartAll();
        EXPECT_EQ(f.pool.RunningCount(), 4);
        for (TGateWorker* w : f.workers)
            w->bRelease = true;
        ASSERT_TRUE(f.WaitEnded(4));
        EXPECT_EQ(f.terminateAllFired, 1) << limit;
    }
}

TEST(TMultiThreader, EventsRunInTheirThreads)
{
    TPoolFixture f(2);
    // Atomic because OnThreadStart increments it from worker threads; syncs is a plain int since
    // OnSync runs on the main thread.
    std::atomic<int> startsInWorker{0};
    int syncs = 0;
    f.pool.OnThreadStart = [&](TMultiThreaderElement*) {
        if (!IsMainThread())
            ++startsInWorker;
    };
    f.pool.OnSync = [&](TMultiThreader* sender) {
        EXPECT_EQ(sender, &f.pool);
        EXPECT_TRUE(IsMainThread());
        ++syncs;
    };
    f.pool.StartAll();
    for (TGateWorker* w : f.workers)
        w->bRelease = true;
    ASSERT_TRUE(f.WaitEnded(2));
    EXPECT_EQ(startsInWorker.load(), 2);
    // OnSync fires once per worker start that is reported.
    EXPECT_EQ(syncs, 2);
}

TEST(TMultiThreader, TerminateAllPassesEveryWorkerThroughStartAndEndWithoutWork)
{
    TPoolFixture f(5, /*freeOnTerminate=*/false);
    int started = 0;
    // OnSync counts reported starts; workers started after the stop report none.
    f.pool.OnSync = [&](TMultiThreader*) { ++started; };
    f.pool.SetMaxThreadsRun(2);
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitInWork(0));
    ASSERT_TRUE(f.WaitInWork(1));
    // Issued while workers 0 and 1 work and 2 to 4 still wait.
    f.pool.TerminateAll();
    ASSERT_TRUE(f.pool.WaitForAll(5000));
    ASSERT_TRUE(f.WaitEnded(5));
    EXPECT_EQ(f.terminateAllFired, 1);
    EXPECT_EQ(started, 2) << "workers started after the stop request report no start";
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(f.workers[size_t(i)]->Started()) << i;
        EXPECT_EQ(f.workers[size_t(i)]->bWorked.load(), i < 2) << i;
        // The three waiting workers are still started, but with bRunAllowed false they pass
        // Execute without working.
        EXPECT_EQ(f.workers[size_t(i)]->bRunAllowed.load(), i < 2) << i;
    }
    EXPECT_EQ(f.pool.Count(), 5) << "kept when they do not free themselves";
    // The walk over the kept workers.
    int n = 0;
    // First and Next walk the kept workers in the order of Add and give null after the last.
    for (TMultiThreaderElement* w = f.pool.First(); w; w = f.pool.Next(w))
        EXPECT_EQ(static_cast<TGateWorker*>(w)->iNumber, n++);
    EXPECT_EQ(n, 5);
}

TEST(TMultiThreader, AStopReachesTheWaitingWorkersAtOnce)
{
    // Whoever looks at a waiting worker after the stop (its queue, a walk it shares) sees it stopped,
    // before the pool gets round to starting it.
    TPoolFixture f(4, false);
    // A limit of 1 keeps workers 1 to 3 waiting behind worker 0.
    f.pool.SetMaxThreadsRun(1);
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitInWork(0));
    ASSERT_FALSE(f.workers[2]->Started());
    f.pool.TerminateAll();
    // The stop is marked on every worker at once, including those not yet started.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(f.workers[size_t(i)]->Terminated()) << i;
    ASSERT_TRUE(f.WaitEnded(4));
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(f.workers[size_t(i)]->bWorked.load()) << i;
    EXPECT_EQ(f.terminateAllFired, 1);
}

TEST(TMultiThreader, StopRequestSurvivesPauseAndResume)
{
    TPoolFixture f(3, false);
    f.pool.SetMaxThreadsRun(1);
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitInWork(0));
    f.pool.TerminateAll();
    // Suspend and resume after the stop must not bring the waiting workers back to work.
    f.pool.SuspendAll();
    f.pool.ResumeAll();
    ASSERT_TRUE(f.WaitEnded(3));
    EXPECT_FALSE(f.workers[1]->bWorked.load());
    EXPECT_FALSE(f.workers[2]->bWorked.load());
    EXPECT_EQ(f.terminateAllFired, 1);
}

TEST(TMultiThreader, PauseIsCooperativeAndStopReleasesAPausedWorker)
{
    TMultiThreader pool;
    std::atomic<int> steps{0};
    class TLoopWorker : public TMultiThreaderElement
    {
    public:
        std::atomic<int>* pSteps = nullptr;

    protected:
        void Execute() override
        {
            TMultiThreaderElement::Execute();
            while (CheckPause()) {
                ++*pSteps;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    auto w = std::make_unique<TLoopWorker>();
    w->pSteps = &steps;
    TMultiThreaderElement* worker = w.get();
    // The pool owns the worker; `worker` stays usable because it is not freed before the pool.
    pool.Add(std::move(w));
    bool allEnded = false;
    pool.OnTerminateAll = [&](TMultiThreader*) { allEnded = true; };
    pool.StartAll();
    ASSERT_TRUE(WaitPumping([&] { return steps.load() > 3; }, 5000));
    pool.SuspendAll();
    EXPECT_TRUE(worker->Suspended());
    (void)WaitPumping([] { return false; }, 30);
    const int paused = steps.load();
    (void)WaitPumping([] { return false; }, 50);
    // One extra step is tolerated: paused=40 and 41 after 50 ms still passes.
    EXPECT_LE(steps.load() - paused, 1) << "a paused worker makes no progress";
    pool.ResumeAll();
    EXPECT_TRUE(WaitPumping([&] { return steps.load() > paused + 3; }, 5000));
    pool.SuspendAll();
    // A stop issued while paused must end the CheckPause loop, otherwise WaitForAll would time
    // out.
    pool.TerminateAll(); // while paused
    EXPECT_TRUE(pool.WaitForAll(5000));
    EXPECT_TRUE(WaitPumping([&] { return allEnded; }, 5000));
}

TEST(TMultiThreader, DeleteRefusesARunningWorker)
{
    TPoolFixture f(2, false);
    f.pool.SetMaxThreadsRun(1);
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitInWork(0));
    try {
        // Index 0 is working, so Delete throws an error naming that index.
        f.pool.Delete(0);
        FAIL() << "no exception";
    } catch (const EMultiThreaderError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TMultiThreader: Unable to delete running thread #0"));
    }
    // With two workers, 2 is out of range and so is -1; both give false without throwing.
    EXPECT_FALSE(f.pool.Delete(2));
    EXPECT_FALSE(f.pool.Delete(-1));
    EXPECT_TRUE(f.pool.Delete(1)) << "a waiting worker may go";
    EXPECT_EQ(f.pool.Count(), 1);
    f.workers[0]->bRelease = true;
    ASSERT_TRUE(f.WaitEnded(1));
    EXPECT_EQ(f.terminateAllFired, 1);
    EXPECT_TRUE(f.pool.Delete(0)) << "an ended worker may go";
    EXPECT_EQ(f.pool.Count(), 0);
}

TEST(TMultiThreader, ClearServesTheWorkersWhileItWaits)
{
    // Workers that report to the main thread all the time: a clear that slept without serving
    // their calls could never see them end.
    TMultiThreader pool;
    // Plain ints, since the Synchronize calls and the end reports run on the main thread.
    int calls = 0;
    int ends = 0;
    class TChattyWorker : public TMultiThreaderElement
    {
    public:
        int* pCalls = nullptr;

    protected:
        void Execute() override
        {
            TMultiThreaderElement::Execute();
            while (CheckPause())
                Synchronize([this] { ++*pCalls; });
        }
    };
    for (int i = 0; i < 3; ++i) {
        auto w = std::make_unique<TChattyWorker>();
        w->pCalls = &calls;
        pool.Add(std::move(w));
    }
    pool.OnThreadTerminate = [&](TMultiThreaderElement*) { ++ends; };
    pool.StartAll();
    ASSERT_TRUE(WaitPumping([&] { return calls > 10; }, 5000));
    EXPECT_NO_THROW(pool.Clear());
    // Clear has already reported every end when it returns, with no further waiting.
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_FALSE(pool.IsRunning());
}

TEST(TMultiThreader, ClearRaisesWhenAWorkerDoesNotEnd)
{
    TPoolFixture f(1, false);
    // The worker keeps spinning after the stop until released, so Clear's 100 ms wait runs out.
    f.workers[0]->bIgnoreStop = true;
    f.pool.iClearWaitMs = 100;
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitInWork(0));
    try {
        f.pool.Clear();
        FAIL() << "no exception";
    } catch (const EMultiThreaderError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TMultiThreader: Unable to clear running threads"));
    }
    EXPECT_EQ(f.pool.Count(), 1) << "nothing removed";
    f.workers[0]->bRelease = true;
    // Once released the worker ends, the second Clear succeeds, and the run's single
    // OnTerminateAll fires.
    EXPECT_NO_THROW(f.pool.Clear());
    EXPECT_EQ(f.pool.Count(), 0);
    EXPECT_EQ(f.terminateAllFired, 1);
}

TEST(TMultiThreader, AFailingWorkerStillEnds)
{
    TPoolFixture f(2, false);
    f.workers[0]->bThrow = true;
    // Released in advance, so worker 1 ends straight after its start.
    f.workers[1]->bRelease = true;
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitEnded(2));
    EXPECT_EQ(f.workers[0]->wsFatalError, QStringLiteral("work failed"));
    EXPECT_TRUE(f.workers[1]->wsFatalError.isEmpty());
    EXPECT_EQ(f.terminateAllFired, 1);
}

TEST(TMultiThreader, AnEmptyRunEndsAtOnce)
{
    TMultiThreader pool;
    int fired = 0;
    pool.OnTerminateAll = [&](TMultiThreader*) { ++fired; };
    pool.StartAll();
    // An empty run fires OnTerminateAll within StartAll itself, with no wait.
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(pool.bTerminateAllFired);
    // A null worker is refused with -1.
    EXPECT_EQ(pool.Add(nullptr), -1);
}

TEST(TMultiThreader, DestroyingAPoolStopsItsWorkers)
{
    std::atomic<bool> ended{false};
    {
        auto pool = std::make_unique<TMultiThreader>();
        auto w = std::make_unique<TGateWorker>(0);
        TGateWorker* worker = w.get();
        // The hook is set on the element, not the pool; bRelease is never set, so only the stop
        // from the pool's destruction can end the spin.
        w->OnElementTerminate = [&](TMultiThreaderElement*) { ended = true; };
        pool->Add(std::move(w));
        pool->StartAll();
        ASSERT_TRUE(WaitPumping([&] { return worker->bInWork.load(); }, 5000));
    }
    // Checked after the scope, so destroying the pool waited for the worker's end.
    EXPECT_TRUE(ended.load());
}

TEST(TMultiThreader, PoolIsReusableAfterARun)
{
    TPoolFixture f(2);
    for (TGateWorker* w : f.workers)
        w->bRelease = true;
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitEnded(2));
    // The first two workers freed themselves, so the new worker is the only one the second
    // StartAll runs.
    auto w = std::make_unique<TGateWorker>(7);
    w->bRelease = true;
    f.pool.Add(std::move(w));
    f.pool.StartAll();
    ASSERT_TRUE(f.WaitEnded(3));
    EXPECT_EQ(f.ended.back(), 7);
    // Each run over the same pool fires its own OnTerminateAll.
    EXPECT_EQ(f.terminateAllFired, 2);
}

} // namespace
