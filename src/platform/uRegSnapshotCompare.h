#pragma once
// The comparison of two registry snapshots: a tree of the keys and values added and removed between
// an older and a newer snapshot. A value whose type or data changed stands twice, as its old item
// (removed) and its new item (added). Names compare without regard to case, so a key or value whose
// name changed only in case is the same item.
//
// Both snapshots keep their subkeys in name order, so the children of two keys are compared in one
// ordered pass (a merge): the time grows with the number of keys. Values are matched by name within
// each key. Qt Core only; one thread at a time.

#include "platform/uRegSnapshot.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace cvn {

/// On which side of a comparison an item exists.
enum class TSnapState : std::int8_t
{
    ssRemoved = -1, ///< in the older snapshot only
    ssSame = 0,     ///< in both (a key that only holds changes below it, or an unchanged item)
    ssAdded = 1     ///< in the newer snapshot only
};

/// One value of the result.
struct TSnapDiffValue
{
    QString Name;
    std::uint32_t Type = 0;
    QByteArray Data;
    TSnapState State = TSnapState::ssSame;
};

/// One key of the result. An added or removed key holds its whole branch, every item in the same state.
/// Subkeys stand in name order; values: first the removed ones, then the added ones, each in the order
/// of their snapshot (unchanged ones, when kept, in the newer snapshot's order among them).
struct TSnapDiffKey
{
    QString Name;
    TSnapState State = TSnapState::ssSame;
    std::vector<TSnapDiffValue> Values;
    std::vector<TSnapDiffKey> SubKeys;

    /// The subkey of that name without regard to case; null when none.
    const TSnapDiffKey* FindSubKey(const QString& name) const;
};

/// How many items a result (or a branch of it) marks.
struct TSnapDiffCounts
{
    std::int64_t AddedKeys = 0;
    std::int64_t RemovedKeys = 0;
    std::int64_t AddedValues = 0;
    std::int64_t RemovedValues = 0;

    bool operator==(const TSnapDiffCounts&) const = default;
};

/// The result of a comparison: the container key, whose subkeys are the roots.
class TRegSnapshotDiff
{
public:
    TSnapDiffKey& Root() noexcept { return m_root; }
    const TSnapDiffKey& Root() const noexcept { return m_root; }

    void Clear() { m_root = TSnapDiffKey(); }
    /// No change at all.
    [[nodiscard]] bool IsEmpty() const noexcept;

    /// Compares `older` with `newer`. Without `keepUnchanged` only the branches that hold a change are
    /// kept; with it every key and value of both sides is (the full tree), unchanged ones in state
    /// ssSame. False when the progress asked to stop; the result is then empty.
    [[nodiscard]] bool Compare(const TRegSnapshot& older, const TRegSnapshot& newer, bool keepUnchanged = false,
                               const TSnapProgress* progress = nullptr);

    /// The key of a full path ("HKEY_LOCAL_MACHINE\Software\X") without regard to case; null when the
    /// result holds none (no change below it). An empty path gives the container.
    [[nodiscard]] const TSnapDiffKey* FindKey(const QString& fullPath) const;
    /// What `key` and everything below it mark (the key itself included).
    static TSnapDiffCounts CountBranch(const TSnapDiffKey& key);
    /// What the whole result marks.
    [[nodiscard]] TSnapDiffCounts Counts() const { return CountBranch(m_root); }

private:
    TSnapDiffKey m_root;
};

} // namespace cvn
