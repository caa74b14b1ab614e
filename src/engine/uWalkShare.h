#pragma once
// One category's walk shared by several walkers, with the findings kept in the order of one walk.
//
// The first walker (the leader) walks the start keys and every key above the split level itself;
// each key at the split level becomes a branch, queued with a handle of its parent, that any
// walker of the share takes and walks whole. The findings are kept per piece of the walk (the
// leader's own findings between two queued branches, and each branch) and handed out in the order
// of the pieces, which is the order one walker alone would have made them in: a scan gives the same
// list however many threads walked it.

#include "platform/uWinReg.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace cvn {

class TWalkShare
{
public:
    /// A key at the split level, with what the walk knew on its way down to it.
    struct TBranch
    {
        HKEY hParent = 0; ///< a handle of its parent key, owned by the branch
        QString wsName;   ///< its name below the parent, as the registry gives it
        int iStartIndex = 0;
        int iLevel = 0;
        int iAbsoluteLevel = 0;
        QString wsRegPath;
        HKEY hNormRootKey = 0;
        QString wsNormPath;
        int iNormLevel = -1;
        std::uint8_t ReportSet = 0;
        std::intptr_t BranchTag = 0;
        int iLinkDepth = 0;
        int iPiece = 0; ///< the piece its findings belong to
    };
    using TWork = std::function<void()>;

    /// `splitLevel`: the level below a start key whose keys become branches (1 or deeper).
    explicit TWalkShare(int splitLevel);
    ~TWalkShare();
    TWalkShare(const TWalkShare&) = delete;
    TWalkShare& operator=(const TWalkShare&) = delete;

    [[nodiscard]] int SplitLevel() const noexcept { return m_splitLevel; }

    /// The leader's piece while it walks above the split level.
    [[nodiscard]] int LeaderPiece() const;
    /// Leader: queues a branch (its piece is made here) and returns the leader's next own piece.
    int QueueBranch(TBranch branch);
    /// Leader: its walk above the split level is over; no branch comes any more.
    void LeaderDone();
    /// Takes the next queued branch; waits while none is queued and the leader may still queue
    /// one. False when there is none left or the share was stopped.
    [[nodiscard]] bool TakeBranch(TBranch& branch);
    /// Wakes every walker waiting for a branch and makes `TakeBranch` return false from now on.
    void Stop();

    /// Findings' works for piece `piece`, in order, as one run; `works` is left empty.
    void QueueMany(int piece, std::vector<TWork>& works);
    /// Piece `piece` will get no finding any more.
    void PieceDone(int piece);
    /// Main thread: the works that may run now, in order (those of the first pieces, up to the
    /// first piece still being walked, whose works so far are included), taken in the runs they
    /// were queued in until `most` are taken: the last run may bring a few more.
    [[nodiscard]] std::vector<TWork> TakeReady(std::size_t most);
    /// Works queued and not yet taken.
    [[nodiscard]] std::size_t Queued() const;
    /// Drops every queued work.
    void ClearQueued();

private:
    /// A piece's works, in the runs they were queued in; `next` is the first run not yet taken.
    /// Runs are moved in and out whole: nothing is allocated or freed under the lock for a work.
    struct TPiece
    {
        std::vector<std::vector<TWork>> runs;
        std::size_t next = 0;
        bool done = false;
    };
    int NewPieceLocked();
    void MarkDoneLocked(int piece);

    const int m_splitLevel;
    mutable std::mutex m_lock;
    std::condition_variable m_branchQueued;
    std::deque<TBranch> m_branches;
    bool m_leaderDone = false;
    bool m_stopped = false;
    int m_leaderPiece = 0;
    std::deque<TPiece> m_pieces; ///< m_pieces[0] is piece m_firstPiece
    int m_firstPiece = 0;
    std::size_t m_queued = 0;
};

} // namespace cvn
