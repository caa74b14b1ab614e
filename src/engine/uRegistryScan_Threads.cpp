// Scan and count threads: one walker per worker thread, its events relayed to the main thread.

#include "engine/uRegistryScan.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

namespace cvn {

namespace {

// How long a relay waits for the section before it looks at its stop flag again.
constexpr auto SectionPoll = std::chrono::milliseconds(5);

} // namespace

bool TScanRegSection::Enter(const std::function<bool()>& giveUp)
{
    std::unique_lock lock(m_lock);
    while (m_taken) {
        if (giveUp())
            return false;
        m_free.wait_for(lock, SectionPoll);
    }
    m_taken = true;
    return true;
}

void TScanRegSection::Leave()
{
    {
        std::lock_guard lock(m_lock);
        m_taken = false;
    }
    m_free.notify_one();
}

TScanRegSection& ScanRegSection()
{
    static TScanRegSection section;
    return section;
}

TThreadScanReg::TThreadScanReg() : ClassScanReg(std::make_unique<TClassScanReg>())
{
    ClassScanReg->iThreadID = ThreadID();
    ClassScanReg->bThreaded = true;
}

TThreadScanReg::~TThreadScanReg()
{
    // The walk uses the walker and the handlers: the thread must be gone before they are.
    EndThread();
}

void TThreadScanReg::RaiseNoWalker() const
{
    throw ECvnException(QString::number(ThreadID()) + QStringLiteral(" TThreadScanReg: ClassScanReg is not defined"));
}

void TThreadScanReg::SetClassScanReg(std::unique_ptr<TClassScanReg> walker)
{
    ClassScanReg = std::move(walker);
    if (ClassScanReg) {
        ClassScanReg->iThreadID = ThreadID();
        ClassScanReg->bThreaded = true;
    }
}

void TThreadScanReg::ConnectClassScanReg()
{
    if (!ClassScanReg)
        RaiseNoWalker();
    ClassScanReg->bThreaded = true;
    ClassScanReg->SetMode(
        bCountMode, iMaxLevel, [this](TClassScanReg*) { FoundRelay(); }, [this](TClassScanReg*) { KeyRelay(); },
        [this](TClassScanReg*) { EndRelay(); });
}

void TThreadScanReg::Terminate()
{
    if (ClassScanReg)
        ClassScanReg->Stop();
    TMultiThreaderElement::Terminate();
}

std::int64_t TThreadScanReg::iRegistryCount() const noexcept
{
    return ClassScanReg ? ClassScanReg->iKeysScanned.load() : 0;
}

void TThreadScanReg::Execute()
{
    TMultiThreaderElement::Execute();
    if (!bRunAllowed) {
        // The pool is stopping: nothing is walked, but the owner still hears of the end (and the
        // other walkers of a shared walk do not wait for this one).
        if (ClassScanReg && ClassScanReg->WalkShare && ClassScanReg->bWalkLeader)
            ClassScanReg->WalkShare->LeaderDone();
        EndRelay();
        return;
    }
    if (!ClassScanReg)
        RaiseNoWalker();
    ClassScanReg->PausePoint = [this] { return CheckPause(); };
    ClassScanReg->Scan();
    // A walker that refused to start (it was paused) fires no end of its own; the owner still
    // hears of it.
    EndRelay();
}

void TThreadScanReg::KeyRelay()
{
    Relay(OnThreadKey, OnSyncKey, true);
}

void TThreadScanReg::FoundRelay()
{
    if (!OnThreadMakeFound) {
        Relay(OnThreadFound, OnSyncFound, true);
        return;
    }
    if (Terminated())
        return;
    if (OnThreadFound)
        OnThreadFound(this);
    std::function<void()> work = OnThreadMakeFound(this);
    if (!work)
        return;
    if (ClassScanReg && ClassScanReg->WalkShare) {
        // A shared walk keeps the findings in the order of one walk (see TWalkShare).
        ClassScanReg->QueueWork(std::move(work));
        return;
    }
    std::lock_guard lock(m_foundLock);
    m_found.push_back(std::move(work));
}

std::vector<std::function<void()>> TThreadScanReg::TakeFound(std::size_t most)
{
    if (ClassScanReg && ClassScanReg->WalkShare)
        return ClassScanReg->WalkShare->TakeReady(most);
    std::vector<std::function<void()>> batch;
    std::lock_guard lock(m_foundLock);
    const std::size_t n = std::min(most, m_found.size());
    batch.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        batch.push_back(std::move(m_found.front()));
        m_found.pop_front();
    }
    return batch;
}

void TThreadScanReg::DropFound()
{
    // The works (and the findings they hold) are freed here, in the worker, so that a stop does
    // not keep the main thread freeing a long queue.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_foundLock);
        dropped.swap(m_found);
    }
    if (ClassScanReg && ClassScanReg->WalkShare)
        ClassScanReg->WalkShare->ClearQueued();
}

int TThreadScanReg::DeliverFound(std::int64_t budgetMs, bool* budgetSpent)
{
    if (budgetSpent)
        *budgetSpent = false;
    if (m_delivering)
        return 0;
    // After a stop nothing more is run; the worker drops the queue as it ends, or the main thread
    // does when the worker has ended already.
    if (Terminated()) {
        if (m_endDelivered.load())
            DropFound();
        return 0;
    }
    m_delivering = true;
    struct TDone
    {
        bool& flag;
        ~TDone() { flag = false; }
    } done{m_delivering};
    QElapsedTimer spent;
    spent.start();
    int ran = 0;
    // Taken in short batches: the workers go on queueing while a batch runs, and a budget is
    // looked at between batches.
    for (;;) {
        if (ran > 0 && budgetMs >= 0 && spent.elapsed() >= budgetMs) {
            if (budgetSpent)
                *budgetSpent = true;
            return ran;
        }
        std::vector<std::function<void()>> batch = TakeFound(FoundBatch);
        if (batch.empty())
            return ran;
        for (std::function<void()>& work : batch) {
            if (Terminated()) {
                // The rest of the batch is dropped with it.
                if (m_endDelivered.load())
                    DropFound();
                return ran;
            }
            try {
                work();
            } catch (...) {
                DeliveryErrors << CurrentExceptionText();
            }
            ++ran;
        }
    }
}

std::size_t TThreadScanReg::QueuedFound() const
{
    if (ClassScanReg && ClassScanReg->WalkShare)
        return ClassScanReg->WalkShare->Queued();
    std::lock_guard lock(m_foundLock);
    return m_found.size();
}

void TThreadScanReg::EndRelay()
{
    if (m_endDelivered.exchange(true))
        return;
    // Before the end is relayed: a delivery that sees the stop after this point drops the queue
    // itself (see DeliverFound).
    if (Terminated())
        DropFound();
    if (OnThreadMakeFound) {
        // The queued findings reach the main thread before the end does.
        Relay(
            OnThreadEnd,
            [this](TThreadScanReg*) {
                (void)DeliverFound();
                if (OnSyncEnd)
                    OnSyncEnd(this);
            },
            false);
        return;
    }
    Relay(OnThreadEnd, OnSyncEnd, false);
}

void TThreadScanReg::Relay(const TThreadEvent& inThread, const TThreadEvent& inMain, bool dropWhenStopped)
{
    if (dropWhenStopped && Terminated())
        return;
    if (inThread)
        inThread(this);
    if (!inMain)
        return;
    TScanRegSection& section = ScanRegSection();
    // A worker that waits for the section must still notice a stop request, so that no event of a
    // stopped thread reaches the main thread, however long it waited.
    if (!section.Enter([&] { return dropWhenStopped && Terminated(); }))
        return;
    struct TLeave
    {
        TScanRegSection& section;
        ~TLeave() { section.Leave(); }
    } leave{section};
    if (dropWhenStopped && Terminated())
        return;
    Synchronize([this, &inMain] { inMain(this); });
}

// ---------------------------------------------------------------------------------------------
// TThreadCountReg

TThreadCountReg::TThreadCountReg()
{
    OnThreadKey = [this](TThreadScanReg*) { ++iKeysCounted; };
    bCountMode = true;
    iMaxLevel = -1;
}

TThreadCountReg::~TThreadCountReg()
{
    EndThread();
}

void TThreadCountReg::Execute()
{
    iKeysCounted = 0;
    bCountMode = true;
    if (ClassScanReg) {
        ClassScanReg->iMaxLevel = iMaxLevel;
        ClassScanReg->iCountLevel = iMaxLevel;
    }
    OnThreadKey = [this](TThreadScanReg*) { ++iKeysCounted; };
    TThreadScanReg::Execute();
}

} // namespace cvn
