/*
 * Tests registry walks run in worker threads of a TMultiThreader pool against a temporary machine
 * that SetUp rebuilds and opens for every test. Each test wraps a walker (a TClassScanReg or its
 * string-matching subclass) in a TThreadScanReg or TThreadCountReg, hands it over with
 * SetClassScanReg, sets the callbacks and calls ConnectClassScanReg before adding the thread to
 * the pool and starting it. Findings are checked against the same walk run directly on the main
 * thread. Counters filled in the callbacks are checked once the pool has ended. The cases cover
 * relayed and queued findings, key counts by level, stopping, pausing, a walker that refuses to
 * start and a missing walker.
 */
#include "engine/uRegistryScan.h"

#include "foundation/uSynchronize.h"
#include "platform/uCvnException.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace cvn;

namespace {

// Builds 400 keys Software\Bulk\K<a>\S<b>, with a and b each from 0 to 19, and gives each one
// value whose data contains "match". It adds one matching key name in the system hive, a user key
// whose name and value both match, and a matching key name in the default user's hive. The totals
// asserted below are built from exactly these entries.
void BuildThreadMachine(test::TTempMachine& m)
{
    QString system;
    // Enough keys that a walk takes a while and a stop lands in the middle of it.
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 20; ++b)
            system += QStringLiteral("[Software\\\\Bulk\\\\K%1\\\\S%2] 1700000000\n\"Name%2\"=\"match %1 %2\"\n")
                          .arg(a)
                          .arg(b);
    system += QStringLiteral("[Software\\\\Vendor\\\\MatchKey] 1700000000\n\"Other\"=\"no\"\n");
    m.System(system);
    m.User(QStringLiteral("[Software\\\\UserMatch] 1700000000\n\"v\"=\"match in user\"\n"));
    m.UserDefault(QStringLiteral("[Software\\\\DefaultMatch] 1700000000\n"));
}

class TRegistryThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildThreadMachine(m_machine);
        m_machine.Open();
    }

    /// A search walker for `match`, everywhere.
    static std::unique_ptr<TClassScanRegForStrMatches> NewSearch()
    {
        // The search string is upper case while the data is lower case, so the totals asserted
        // below hold only if matching ignores case.
        auto w = std::make_unique<TClassScanRegForStrMatches>();
        w->SearchStrings.Add(QStringLiteral("MATCH"));
        w->SearchIn = TSearchInSet::All();
        return w;
    }

    // Joins where the finding was, the full key path, the value name and the matched substring
    // with tabs, so findings from different walkers can be sorted and compared as plain strings.
    static QString Line(const TClassScanReg* s)
    {
        return SearchInName(s->tsiWhere) + QLatin1Char('\t') + s->wsRegRootKey + QLatin1Char('\\') + s->wsRegPath +
               QLatin1Char('\t') + s->wsRegValueName + QLatin1Char('\t') + s->wsInvalidSubString;
    }

    test::TTempMachine m_machine;
};

TEST_F(TRegistryThreads, ThreadedAndMainThreadSearchesFindTheSame)
{
    // One walker in the main thread over the default roots...
    auto single = NewSearch();
    QStringList inMain;
    single->OnFound = [&](TClassScanReg* s) { inMain << Line(s); };
    single->AddSearchRoots(false);
    single->Scan();
    // The 404 findings are the 400 Bulk values, the MatchKey name, the UserMatch key name and its
    // value, and the DefaultMatch key name.
    ASSERT_EQ(inMain.size(), 400 + 1 + 2 + 1);

    // ...and one thread per root, two at a time.
    TMultiThreader pool;
    // At most two of the three threads run at once, so the third waits for a free slot.
    pool.SetMaxThreadsRun(2);
    QStringList threaded;
    // Plain counters are enough here because the sync callbacks are expected on the main thread,
    // which allInMain checks.
    int ends = 0;
    bool allComplete = true;
    bool allInMain = true;
    for (int root = 0; root < 3; ++root) {
        auto t = std::make_unique<TThreadScanReg>();
        auto walker = NewSearch();
        walker->AddSearchRoots(false);
        // Keep only this thread's root.
        for (int i = 2; i >= 0; --i)
            if (i != root)
                walker->KeysToScan.Delete(i);
        t->SetClassScanReg(std::move(walker));
        t->OnSyncFound = [&](TThreadScanReg* s) {
            allInMain = allInMain && IsMainThread();
            threaded << Line(s->ClassScanReg.get());
        };
        t->OnSyncEnd = [&](TThreadScanReg* s) {
            ++ends;
            allComplete = allComplete && s->ClassScanReg->bScanComplete;
        };
        t->ConnectClassScanReg();
        pool.Add(std::move(t));
    }
    bool poolEnded = false;
    // WaitPumping polls this flag while the main thread keeps taking events, which the sync
    // callbacks need in order to run during the wait.
    pool.OnTerminateAll = [&](TMultiThreader*) { poolEnded = true; };
    pool.StartAll();
    ASSERT_TRUE(WaitPumping([&] { return poolEnded; }, 20000));
    EXPECT_EQ(ends, 3);
    EXPECT_TRUE(allComplete);
    EXPECT_TRUE(allInMain);
    // The order in which threads finish is not fixed, so both lists are sorted before they are
    // compared.
    std::sort(inMain.begin(), inMain.end());
    std::sort(threaded.begin(), threaded.end());
    EXPECT_EQ(threaded, inMain);
}

TEST_F(TRegistryThreads, CountThreadsCountKeys)
{
    struct TCase
    {
        int level;
        std::int64_t want;
        // A count that must open every key (here: one that wants write access) counts the same
        // keys as a plain one, which takes the last level from the parents' subkey counts.
        bool openEveryKey;
    };
    // Software\Bulk, 20 K keys, 400 S keys.
    for (const TCase c : {TCase{0, 1, false}, TCase{1, 21, false}, TCase{1, 21, true}, TCase{2, 421, false},
                          TCase{2, 421, true}, TCase{-1, 421, false}}) {
        TMultiThreader pool;
        auto t = std::make_unique<TThreadCountReg>();
        t->iMaxLevel = c.level;
        // bOnlyWritableKeys stands for the count that must open every key.
        t->ClassScanReg->bOnlyWritableKeys = c.openEveryKey;
        t->ClassScanReg->AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\bulk"), QString(), TSearchInSet::All());
        t->ConnectClassScanReg();
        std::int64_t counted = -1;
        std::int64_t opened = -1;
        // The values are read inside OnThreadTerminate. This pool keeps the default for
        // bFreeThreadsOnTerminate, which other tests turn off to keep the thread object alive.
        pool.OnThreadTerminate = [&](TMultiThreaderElement* w) {
            auto* ct = static_cast<TThreadCountReg*>(w);
            counted = ct->iKeysCounted.load();
            opened = ct->iRegistryCount();
        };
        pool.Add(std::move(t));
        pool.StartAll();
        ASSERT_TRUE(pool.WaitForAll(20000));
        EXPECT_EQ(counted, c.want) << c.level << c.openEveryKey;
        // Both the keys counted and the registry opens must equal the expected count, whether the
        // last level is taken from subkey totals or from opening each key.
        EXPECT_EQ(opened, c.want) << c.level << c.openEveryKey;
    }
}

TEST_F(TRegistryThreads, AThreadOfAStoppingPoolOnlyEnds)
{
    TMultiThreader pool;
    // Only one thread runs at a time, so the other two have not started when the stop comes, yet
    // each must still deliver its end.
    pool.SetMaxThreadsRun(1);
    int found = 0;
    int keys = 0;
    int ends = 0;
    std::vector<bool> complete;
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<TThreadScanReg>();
        t->SetClassScanReg(NewSearch());
        t->ClassScanReg->AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software"), QString(), TSearchInSet::All());
        t->OnSyncFound = [&](TThreadScanReg* s) {
            ++found;
            if (found == 1)
                s->MultiThreader.load()->TerminateAll(); // the first finding stops everything
        };
        t->OnSyncKey = [&](TThreadScanReg*) { ++keys; };
        t->OnSyncEnd = [&](TThreadScanReg* s) {
            ++ends;
            complete.push_back(s->ClassScanReg->bScanComplete);
        };
        t->ConnectClassScanReg();
        pool.Add(std::move(t));
    }
    pool.StartAll();
    ASSERT_TRUE(pool.WaitForAll(20000));
    EXPECT_EQ(found, 1) << "no finding after the stop request, though the walker was in the middle of a key";
    EXPECT_EQ(ends, 3) << "every thread delivers its end";
    // No walk completes: the running one is stopped in the middle, and the waiting ones end
    // without walking to completion.
    EXPECT_EQ(complete, std::vector<bool>({false, false, false}));
    // Software holds more than 400 keys, so fewer than 30 reported keys shows the walks stopped
    // early.
    EXPECT_LT(keys, 30);
}

/// A search thread over HKEY_LOCAL_MACHINE\Software whose findings are made in the worker (their
/// line) and queued; the main thread's part appends the line to `delivered`.
std::unique_ptr<TThreadScanReg> NewQueueingThread(QStringList& delivered, std::atomic<int>& made,
                                                  const std::function<void(const QString&)>& onDeliver = {})
{
    auto t = std::make_unique<TThreadScanReg>();
    auto w = std::make_unique<TClassScanRegForStrMatches>();
    w->SearchStrings.Add(QStringLiteral("MATCH"));
    w->SearchIn = TSearchInSet::All();
    w->AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software"), QString(), TSearchInSet::All());
    t->SetClassScanReg(std::move(w));
    // This runs in the worker. It builds the line there, while the walker still points at the
    // finding, and returns a closure for the thread to queue. The closure holds the line by value
    // and delivered by reference.
    t->OnThreadMakeFound = [&delivered, &made, onDeliver](TThreadScanReg* s) -> std::function<void()> {
        ++made;
        const TClassScanReg* r = s->ClassScanReg.get();
        const QString line = SearchInName(r->tsiWhere) + u'\t' + r->wsRegPath + u'\t' + r->wsRegValueName;
        return [&delivered, line, onDeliver] {
            EXPECT_TRUE(IsMainThread());
            delivered << line;
            if (onDeliver)
                onDeliver(line);
        };
    };
    // With OnThreadMakeFound set, this per-finding relay must stay unused.
    t->OnSyncFound = [](TThreadScanReg*) { ADD_FAILURE() << "a queued finding is not relayed one by one"; };
    return t;
}

TEST_F(TRegistryThreads, QueuedFindingsArriveInOrderBeforeTheEndAndTheWalkNeverWaits)
{
    // The same walk in the main thread gives the order.
    auto single = std::make_unique<TClassScanRegForStrMatches>();
    single->SearchStrings.Add(QStringLiteral("MATCH"));
    single->SearchIn = TSearchInSet::All();
    single->AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software"), QString(), TSearchInSet::All());
    QStringList inMain;
    single->OnFound = [&](TClassScanReg* r) {
        inMain << SearchInName(r->tsiWhere) + u'\t' + r->wsRegPath + u'\t' + r->wsRegValueName;
    };
    single->Scan();
    // The 401 findings are the 400 Bulk values and the MatchKey name; the user hives lie outside
    // HKEY_LOCAL_MACHINE\Software.
    ASSERT_EQ(inMain.size(), 401);

    QStringList delivered;
    std::atomic<int> made{0};
    TMultiThreader pool;
    // The pool keeps the thread object after it ends, so t stays valid for QueuedFound and
    // DeliverFound after WaitForAll.
    pool.bFreeThreadsOnTerminate = false;
    auto owned = NewQueueingThread(delivered, made);
    TThreadScanReg* t = owned.get();
    int deliveredAtEnd = -1;
    // Records how many findings had arrived when the end came, to show that the end follows every
    // finding.
    t->OnSyncEnd = [&](TThreadScanReg*) { deliveredAtEnd = int(delivered.size()); };
    t->ConnectClassScanReg();
    pool.Add(std::move(owned));
    pool.StartAll();
    // The main thread takes no event: a walk that waited for it per finding would stop at the first.
    for (int i = 0; i < 2000 && t->QueuedFound() < 401; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(t->QueuedFound(), 401u) << "every finding is queued while the main thread is busy";
    EXPECT_TRUE(delivered.isEmpty());
    // A delivery with a budget spent at once takes one batch and leaves the rest for later.
    bool spent = false;
    // A budget of 0 is used up at once, yet one full batch of FoundBatch findings still goes out,
    // and spent reports that the budget ran out.
    EXPECT_EQ(t->DeliverFound(0, &spent), int(TThreadScanReg::FoundBatch));
    EXPECT_TRUE(spent);
    EXPECT_EQ(t->QueuedFound(), 401u - TThreadScanReg::FoundBatch);
    // The remaining 401 minus FoundBatch findings are delivered on the main thread during this
    // wait, before the end.
    ASSERT_TRUE(pool.WaitForAll(20000));
    EXPECT_EQ(delivered, inMain) << "in the walk's order";
    EXPECT_EQ(deliveredAtEnd, 401) << "all of them before the end";
    // The queue is empty, so a further delivery returns 0.
    EXPECT_EQ(t->DeliverFound(), 0);
}

TEST_F(TRegistryThreads, AStopDropsTheQueuedFindingsAndAFailingOneKeepsItsMessage)
{
    struct TCase
    {
        const char* what;
        int stopAt;  // the delivery that asks the thread to stop; 0: none
        int throwAt; // the delivery that throws; 0: none
        int want;    // deliveries that run
    };
    // A stop at the third delivery drops the findings still queued, leaving 3 deliveries. A throw
    // at the fifth lets delivery carry on through all 401 and keeps the message once in
    // DeliveryErrors.
    for (const TCase c : {TCase{"stopped at the third", 3, 0, 3}, TCase{"the fifth throws", 0, 5, 401}}) {
        QStringList delivered;
        std::atomic<int> made{0};
        TMultiThreader pool;
        // t is filled in after the thread is made, because the delivery lambda captures it by
        // reference.
        TThreadScanReg* t = nullptr;
        auto owned = NewQueueingThread(delivered, made, [&](const QString&) {
            if (delivered.size() == c.stopAt)
                t->Terminate();
            if (delivered.size() == c.throwAt)
                throw ECvnException(QStringLiteral("finding failed"));
        });
        t = owned.get();
        int ends = 0;
        t->OnSyncEnd = [&](TThreadScanReg*) { ++ends; };
        pool.bFreeThreadsOnTerminate = false;
        t->ConnectClassScanReg();
        pool.Add(std::move(owned));
        pool.StartAll();
        // Waits until at least 20 findings are queued, so the stop at the third delivery falls
        // while findings are still waiting.
        for (int i = 0; i < 2000 && t->QueuedFound() < 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(pool.WaitForAll(20000)) << c.what;
        EXPECT_EQ(delivered.size(), c.want) << c.what;
        EXPECT_EQ(ends, 1) << c.what;
        // The queue ends empty in both cases: dropped after the stop, delivered otherwise.
        EXPECT_EQ(t->QueuedFound(), 0u) << c.what;
        EXPECT_EQ(t->DeliveryErrors, c.throwAt ? QStringList{QStringLiteral("finding failed")} : QStringList())
            << c.what;
    }
}

TEST_F(TRegistryThreads, PauseHoldsTheWalkAtItsNextKey)
{
    TMultiThreader pool;
    auto t = std::make_unique<TThreadScanReg>();
    // Count mode over Software\Bulk visits 421 keys: Bulk itself, 20 K keys and 400 S keys.
    t->bCountMode = true;
    t->ClassScanReg->AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\bulk"), QString(), TSearchInSet::All());
    std::atomic<int> seen{0};
    std::atomic<bool> hold{true};
    // Slow the walk down in the worker so that the pause lands in the middle.
    t->OnThreadKey = [&](TThreadScanReg*) {
        ++seen;
        while (hold.load() && seen.load() == 10)
            std::this_thread::yield();
    };
    t->ConnectClassScanReg();
    pool.Add(std::move(t));
    pool.StartAll();
    ASSERT_TRUE(WaitPumping([&] { return seen.load() == 10; }, 5000));
    // The pause is requested before the hold is released, so the walk meets it at its next key.
    pool.SuspendAll();
    hold = false;
    (void)WaitPumping([] { return false; }, 50);
    const int paused = seen.load();
    (void)WaitPumping([] { return false; }, 50);
    EXPECT_EQ(seen.load(), paused);
    // At most two keys after the held tenth may pass before the pause takes hold.
    EXPECT_LE(paused, 12);
    pool.ResumeAll();
    ASSERT_TRUE(pool.WaitForAll(20000));
    EXPECT_EQ(seen.load(), 421);
}

TEST_F(TRegistryThreads, AWalkerThatRefusesToStartStillEndsOnce)
{
    TMultiThreader pool;
    auto t = std::make_unique<TThreadScanReg>();
    t->ClassScanReg->AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software"), QString(), TSearchInSet::All());
    // Toggling once leaves the walker paused before its thread starts.
    t->ClassScanReg->TogglePause(); // a paused walker does not start
    int keys = 0;
    int ends = 0;
    t->OnSyncKey = [&](TThreadScanReg*) { ++keys; };
    t->OnSyncEnd = [&](TThreadScanReg*) { ++ends; };
    t->ConnectClassScanReg();
    pool.Add(std::move(t));
    pool.StartAll();
    ASSERT_TRUE(pool.WaitForAll(5000));
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(ends, 1);
}

TEST_F(TRegistryThreads, MissingWalker)
{
    TThreadScanReg t;
    // With no walker the registry count reads 0.
    t.SetClassScanReg(nullptr);
    EXPECT_EQ(t.iRegistryCount(), 0);
    try {
        t.ConnectClassScanReg();
        FAIL() << "no exception";
    } catch (const ECvnException& e) {
        // The message begins with the thread's id and a space.
        EXPECT_EQ(e.Message(),
                  QString::number(t.ThreadID()) + QStringLiteral(" TThreadScanReg: ClassScanReg is not defined"));
    }
    // Run without a walker: the thread ends with the same message and the pool still hears of it.
    TMultiThreader pool;
    auto w = std::make_unique<TThreadScanReg>();
    // ConnectClassScanReg is not called here, so the failure comes from running the thread itself,
    // and it is reported through wsFatalError.
    w->SetClassScanReg(nullptr);
    QString fatal;
    pool.OnThreadTerminate = [&](TMultiThreaderElement* e) { fatal = e->wsFatalError; };
    pool.Add(std::move(w));
    pool.StartAll();
    ASSERT_TRUE(pool.WaitForAll(5000));
    // Only the suffix is checked, because the id of the moved thread is not kept.
    EXPECT_TRUE(fatal.endsWith(QStringLiteral(" TThreadScanReg: ClassScanReg is not defined")));
}

} // namespace
