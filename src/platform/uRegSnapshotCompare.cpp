/*
 * Builds the tree of differences between two registry snapshots by walking both key trees at once.
 * TComparer holds the shared state: whether unchanged items are kept, the progress callback, the
 * count of steps and a stop flag. Its CompareKey recurses through subkeys merged by name, copies a
 * branch found on one side only as a whole, and matches values key by key through CompareValues.
 * TRegSnapshotDiff::Compare runs one comparer from the two containers and keeps the tree only when
 * no stop was asked for. FindKey and FindSubKey search the result by name, and CountInto tallies
 * what it marks.
 */
#include "platform/uRegSnapshotCompare.h"

#include "platform/uRegTree.h"

#include <algorithm>

namespace cvn {

namespace {

// Progress is reported only when the step count crosses a multiple of this, so OnStep runs about
// once per 4096 keys rather than once per key.
constexpr std::int64_t kStepEvery = 4096;

// Names are not compared here: callers have already paired the values by name, so a value counts
// as unchanged when its type and raw bytes match.
bool SameValue(const TSnapValue& a, const TSnapValue& b)
{
    return a.Type == b.Type && a.Data == b.Data;
}

TSnapDiffValue DiffValue(const TSnapValue& v, TSnapState state)
{
    return TSnapDiffValue{v.Name, v.Type, v.Data, state};
}

class TComparer
{
public:
    TComparer(bool keepUnchanged, const TSnapProgress* progress) : m_keep(keepUnchanged), m_progress(progress) {}

    /// Fills `out` with the differences of two keys of one name; true when it holds a change.
    bool CompareKey(const TSnapKey& a, const TSnapKey& b, TSnapDiffKey& out)
    {
        // The result takes the newer side's spelling of the name, so a key renamed only in case
        // shows its new case.
        out.Name = b.Name;
        out.State = TSnapState::ssSame;
        bool changed = CompareValues(a, b, out);
        // The two keys count one step each. After a stop the partial result is returned, and
        // Compare discards it.
        if (!Step(2))
            return changed;
        const auto& as = a.SubKeys;
        const auto& bs = b.SubKeys;
        std::size_t i = 0;
        std::size_t j = 0;
        // One ordered pass over both lists of subkeys.
        while ((i < as.size() || j < bs.size()) && !m_stopped) {
            // Both lists are in name order, and once one side runs out every key left on the other
            // side is one-sided. For example, older [a, c] against newer [b, c] gives removed a,
            // then added b, then c compared below.
            int c = 0;
            if (i == as.size())
                c = 1;
            else if (j == bs.size())
                c = -1;
            else
                c = reg::CompareNames(as[i].Name, bs[j].Name);
            if (c < 0) {
                out.SubKeys.emplace_back();
                CopyBranch(as[i++], TSnapState::ssRemoved, out.SubKeys.back());
                changed = true;
            } else if (c > 0) {
                out.SubKeys.emplace_back();
                CopyBranch(bs[j++], TSnapState::ssAdded, out.SubKeys.back());
                changed = true;
            } else {
                TSnapDiffKey child;
                const bool childChanged = CompareKey(as[i++], bs[j++], child);
                // Without keepUnchanged an unchanged branch is dropped whole, so the result holds
                // only paths that lead to a change.
                if (childChanged || m_keep)
                    out.SubKeys.push_back(std::move(child));
                changed = changed || childChanged;
            }
        }
        return changed;
    }

    bool Stopped() const noexcept { return m_stopped; }

private:
    bool Step(std::int64_t keys)
    {
        m_done += keys;
        // Example: with 4095 steps done, a pair of keys brings the count to 4097. Since 4097/4096
        // is 1 and 4095/4096 is 0, OnStep is called, and a false answer sets the stop flag for
        // good.
        if (m_progress && m_progress->OnStep && m_done / kStepEvery != (m_done - keys) / kStepEvery &&
            !m_progress->OnStep(m_done))
            m_stopped = true;
        return !m_stopped;
    }

    void CopyBranch(const TSnapKey& k, TSnapState state, TSnapDiffKey& out)
    {
        out.Name = k.Name;
        out.State = state;
        out.Values.reserve(k.Values.size());
        for (const TSnapValue& v : k.Values)
            out.Values.push_back(DiffValue(v, state));
        // The subkeys are sized first and then filled in place, so each recursive call writes into
        // an element whose address no longer moves.
        out.SubKeys.resize(k.SubKeys.size());
        (void)Step(1);
        for (std::size_t n = 0; n < k.SubKeys.size(); ++n)
            CopyBranch(k.SubKeys[n], state, out.SubKeys[n]);
    }

    /// The values of two keys of one name, matched by name; true when any differs.
    bool CompareValues(const TSnapKey& a, const TSnapKey& b, TSnapDiffKey& out)
    {
        const auto& av = a.Values;
        const auto& bv = b.Values;
        // Most keys hold the same names in the same order: one pass then.
        bool aligned = av.size() == bv.size();
        for (std::size_t n = 0; aligned && n < av.size(); ++n)
            aligned = reg::SameName(av[n].Name, bv[n].Name);
        std::vector<const TSnapValue*> removed;
        std::vector<std::pair<const TSnapValue*, TSnapState>> kept; // the newer side's values
        if (aligned) {
            for (std::size_t n = 0; n < av.size(); ++n) {
                // On the aligned path a changed value yields its old item as removed and its new
                // item as added.
                if (SameValue(av[n], bv[n])) {
                    if (m_keep)
                        kept.emplace_back(&bv[n], TSnapState::ssSame);
                } else {
                    removed.push_back(&av[n]);
                    kept.emplace_back(&bv[n], TSnapState::ssAdded);
                }
            }
        } else {
            auto byName = [](const TSnapValue* x, const TSnapValue* y) {
                return reg::CompareNames(x->Name, y->Name) < 0;
            };
            std::vector<const TSnapValue*> as;
            std::vector<const TSnapValue*> bs;
            as.reserve(av.size());
            bs.reserve(bv.size());
            for (const TSnapValue& v : av)
                as.push_back(&v);
            for (const TSnapValue& v : bv)
                bs.push_back(&v);
            // Stable sorts keep values of equal names in their original relative order.
            std::stable_sort(as.begin(), as.end(), byName);
            std::stable_sort(bs.begin(), bs.end(), byName);
            // Every newer value starts as added. A match with equal data turns it to ssSame, found
            // by its index in bv, which is the pointer's offset.
            std::vector<TSnapState> bState(bv.size(), TSnapState::ssAdded);
            std::size_t i = 0;
            std::size_t j = 0;
            // Example: older {A=1, B=2} against newer {b=3, A=1, C=4} sorts to A,B against A,b,C.
            // A matches unchanged. B and b match with different data, so B is removed and b stays
            // added. C stays added.
            while (i < as.size() || j < bs.size()) {
                int c = 0;
                if (i == as.size())
                    c = 1;
                else if (j == bs.size())
                    c = -1;
                else
                    c = reg::CompareNames(as[i]->Name, bs[j]->Name);
                if (c < 0) {
                    removed.push_back(as[i++]);
                } else if (c > 0) {
                    ++j;
                } else {
                    if (SameValue(*as[i], *bs[j]))
                        bState[std::size_t(bs[j] - bv.data())] = TSnapState::ssSame;
                    else
                        removed.push_back(as[i]);
                    ++i;
                    ++j;
                }
            }
            // Removed values in the older key's order, the newer ones in theirs.
            std::sort(removed.begin(), removed.end());
            // Sorting the removed pointers by address restores the older key's order, since they
            // all point into one vector. This loop then walks the newer key in its own order, so
            // the example yields removed B, then added b and C.
            for (std::size_t n = 0; n < bv.size(); ++n)
                if (bState[n] == TSnapState::ssAdded || m_keep)
                    kept.emplace_back(&bv[n], bState[n]);
        }
        // A key's values count as changed when anything was removed or any kept item is not
        // ssSame.
        bool changed = !removed.empty();
        out.Values.reserve(removed.size() + kept.size());
        for (const TSnapValue* v : removed)
            out.Values.push_back(DiffValue(*v, TSnapState::ssRemoved));
        for (const auto& [v, state] : kept) {
            out.Values.push_back(DiffValue(*v, state));
            changed = changed || state != TSnapState::ssSame;
        }
        return changed;
    }

    bool m_keep;
    const TSnapProgress* m_progress;
    std::int64_t m_done = 0;
    bool m_stopped = false;
};

void CountInto(const TSnapDiffKey& key, TSnapDiffCounts& c)
{
    // Keys in state ssSame are not counted themselves, but their values and subkeys are.
    if (key.State == TSnapState::ssAdded)
        ++c.AddedKeys;
    else if (key.State == TSnapState::ssRemoved)
        ++c.RemovedKeys;
    for (const TSnapDiffValue& v : key.Values) {
        if (v.State == TSnapState::ssAdded)
            ++c.AddedValues;
        else if (v.State == TSnapState::ssRemoved)
            ++c.RemovedValues;
    }
    for (const TSnapDiffKey& k : key.SubKeys)
        CountInto(k, c);
}

} // namespace

const TSnapDiffKey* TSnapDiffKey::FindSubKey(const QString& name) const
{
    // This binary search relies on the subkeys being in name order, which the ordered merge
    // produces.
    auto it = std::lower_bound(SubKeys.begin(), SubKeys.end(), name, [](const TSnapDiffKey& k, const QString& n) {
        return reg::CompareNames(k.Name, n) < 0;
    });
    if (it == SubKeys.end() || reg::CompareNames(it->Name, name) != 0)
        return nullptr;
    return &*it;
}

bool TRegSnapshotDiff::IsEmpty() const noexcept
{
    // With keepUnchanged the tree may be full and still count as empty, since only added and
    // removed items are counted.
    return Counts() == TSnapDiffCounts();
}

bool TRegSnapshotDiff::Compare(const TRegSnapshot& older, const TRegSnapshot& newer, bool keepUnchanged,
                               const TSnapProgress* progress)
{
    Clear();
    // The total is the key count of both snapshots, since each key of either side advances the
    // steps.
    if (progress && progress->OnTotal)
        progress->OnTotal(older.KeyCount() + newer.KeyCount());
    TComparer comparer(keepUnchanged, progress);
    TSnapDiffKey root;
    (void)comparer.CompareKey(older.Root(), newer.Root(), root);
    // On a stop the partial tree is dropped and m_root stays as Clear left it, so the result is
    // empty.
    if (comparer.Stopped())
        return false;
    // The container's name is cleared whatever the newer snapshot's container holds.
    root.Name.clear();
    m_root = std::move(root);
    return true;
}

const TSnapDiffKey* TRegSnapshotDiff::FindKey(const QString& fullPath) const
{
    const TSnapDiffKey* key = &m_root;
    // Empty parts are skipped, so "\HKEY_USERS\\X\" finds the same key as "HKEY_USERS\X".
    for (const QString& part : fullPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        key = key->FindSubKey(part);
        if (!key)
            return nullptr;
    }
    return key;
}

TSnapDiffCounts TRegSnapshotDiff::CountBranch(const TSnapDiffKey& key)
{
    TSnapDiffCounts c;
    CountInto(key, c);
    return c;
}

} // namespace cvn
