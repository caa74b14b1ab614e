// One category's walk shared by several walkers, findings in the order of one walk.

#include "engine/uWalkShare.h"

#include <utility>

namespace cvn {

TWalkShare::TWalkShare(int splitLevel) : m_splitLevel(splitLevel < 1 ? 1 : splitLevel)
{
    m_leaderPiece = NewPieceLocked();
}

TWalkShare::~TWalkShare()
{
    // Branches nobody took (the walk was stopped) still hold their parent's handle.
    for (TBranch& b : m_branches)
        if (b.hParent)
            RegCloseKey(b.hParent);
}

int TWalkShare::NewPieceLocked()
{
    m_pieces.emplace_back();
    return m_firstPiece + int(m_pieces.size()) - 1;
}

int TWalkShare::LeaderPiece() const
{
    std::lock_guard lock(m_lock);
    return m_leaderPiece;
}

void TWalkShare::MarkDoneLocked(int piece)
{
    const int at = piece - m_firstPiece;
    if (at >= 0 && std::size_t(at) < m_pieces.size())
        m_pieces[std::size_t(at)].done = true;
}

int TWalkShare::QueueBranch(TBranch branch)
{
    int next = 0;
    {
        std::lock_guard lock(m_lock);
        MarkDoneLocked(m_leaderPiece);
        branch.iPiece = NewPieceLocked();
        m_leaderPiece = next = NewPieceLocked();
        m_branches.push_back(std::move(branch));
    }
    m_branchQueued.notify_one();
    return next;
}

void TWalkShare::LeaderDone()
{
    {
        std::lock_guard lock(m_lock);
        m_leaderDone = true;
        MarkDoneLocked(m_leaderPiece);
    }
    m_branchQueued.notify_all();
}

bool TWalkShare::TakeBranch(TBranch& branch)
{
    std::unique_lock lock(m_lock);
    m_branchQueued.wait(lock, [this] { return m_stopped || m_leaderDone || !m_branches.empty(); });
    if (m_stopped || m_branches.empty())
        return false;
    branch = std::move(m_branches.front());
    m_branches.pop_front();
    return true;
}

void TWalkShare::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
    }
    m_branchQueued.notify_all();
}

void TWalkShare::QueueMany(int piece, std::vector<TWork>& works)
{
    if (works.empty())
        return;
    std::vector<TWork> run = std::move(works);
    works.clear();
    {
        std::lock_guard lock(m_lock);
        const int at = piece - m_firstPiece;
        if (at >= 0 && std::size_t(at) < m_pieces.size()) {
            m_queued += run.size();
            m_pieces[std::size_t(at)].runs.push_back(std::move(run));
            return;
        }
    }
    // A piece already handed out whole cannot get works while it is walked; were it so, they are
    // freed here, outside the lock.
}

void TWalkShare::PieceDone(int piece)
{
    std::lock_guard lock(m_lock);
    MarkDoneLocked(piece);
}

std::vector<TWalkShare::TWork> TWalkShare::TakeReady(std::size_t most)
{
    // Whole runs are taken under the lock while fewer than `most` works are taken (a run may take
    // a few more); the works are laid out and the emptied pieces freed after it.
    std::vector<std::vector<TWork>> runs;
    std::vector<TPiece> finished;
    std::size_t taken = 0;
    {
        std::lock_guard lock(m_lock);
        while (!m_pieces.empty()) {
            TPiece& first = m_pieces.front();
            while (first.next < first.runs.size() && taken < most) {
                taken += first.runs[first.next].size();
                runs.push_back(std::move(first.runs[first.next]));
                ++first.next;
            }
            if (!first.done || first.next < first.runs.size())
                break;
            finished.push_back(std::move(first));
            m_pieces.pop_front();
            ++m_firstPiece;
        }
        m_queued -= taken;
    }
    std::vector<TWork> ready;
    ready.reserve(taken);
    for (std::vector<TWork>& run : runs)
        for (TWork& w : run)
            ready.push_back(std::move(w));
    return ready;
}

std::size_t TWalkShare::Queued() const
{
    std::lock_guard lock(m_lock);
    return m_queued;
}

void TWalkShare::ClearQueued()
{
    // Freed outside the lock: the works hold findings, and walkers may still be queueing.
    std::vector<std::vector<std::vector<TWork>>> dropped;
    std::lock_guard lock(m_lock);
    dropped.reserve(m_pieces.size());
    for (TPiece& p : m_pieces) {
        dropped.push_back(std::exchange(p.runs, {}));
        p.next = 0;
    }
    m_queued = 0;
}

} // namespace cvn
