// The registry-tree library's comparison: two trees into a third that holds what differs, each key
// and value marked by the side it was found on.

#include "platform/uRegTreeLib.h"

#include "platform/uRegTreeLib_Internal.h"

namespace cvn {

using enum TRegTreeItemKind;

namespace {

class TComparer
{
public:
    // The ticker is shared by every `Diff` call of one comparison, so the stop flag and the
    // progress steps cover all key pairs together.
    TComparer(TRegKeyTree& result, const TRegTreeProgress* progress) : m_result(result), m_ticker(progress, 0) {}

    /// Fills `out` with the differences of `a` and `b`; false when nothing differs or a stop came.
    bool Diff(const TRegTreeKey& a, const TRegTreeKey& b, TRegTreeKey& out);
    /// Copies `from` with everything below it into `out`, every key and item with `state`.
    void Copy(const TRegTreeKey& from, TRegTreeKey& out, int state);
    bool Stopped() const { return m_stopped; }

private:
    // The copy keeps the original's kind, name, type, data, line and `Source`, but takes the given
    // state and a fresh sequence number from the result tree, so copied items are ordered as they
    // were copied.
    void CopyItem(const TRegTreeItem& item, TRegTreeKey& out, int state)
    {
        TRegTreeItem copy = item;
        copy.State = state;
        copy.Sequence = m_result.NextSequence();
        out.AddItem(std::move(copy));
    }
    /// The set value of that name (the last one when a file sets it twice); null when none.
    static const TRegTreeItem* FindSetValue(const TRegTreeKey& key, const QString& name);

    TRegKeyTree& m_result;
    regtree::TTicker m_ticker;
    bool m_stopped = false;
};

// Deletion lines are passed over; when a file sets "X" twice, the second item is returned, because
// later matches overwrite `found`.
const TRegTreeItem* TComparer::FindSetValue(const TRegTreeKey& key, const QString& name)
{
    const TRegTreeItem* found = nullptr;
    for (int i = 0; i < key.ValueCount(); ++i) {
        const TRegTreeItem* v = key.Value(i);
        if (v->Kind == rtiValue && v->ValueName.compare(name, Qt::CaseInsensitive) == 0)
            found = v;
    }
    return found;
}

// Only key lines and set values are copied: deletion lines of keys and values are dropped. Subkeys
// go in through `AddSubKey`, so two subkeys of one name stay two keys.
void TComparer::Copy(const TRegTreeKey& from, TRegTreeKey& out, int state)
{
    out.SetState(state);
    for (const TRegTreeItem& it : from.Items())
        if (it.Kind == rtiKey || it.Kind == rtiValue)
            CopyItem(it, out, state);
    for (int i = 0; i < from.SubKeyCount(); ++i) {
        const TRegTreeKey* sub = from.SubKey(i);
        Copy(*sub, *out.AddSubKey(sub->Name()), state);
    }
}

// Each key pair advances the ticker once. A false result means either a stop or no difference;
// callers tell them apart through `m_stopped`.
bool TComparer::Diff(const TRegTreeKey& a, const TRegTreeKey& b, TRegTreeKey& out)
{
    if (m_stopped || !m_ticker.Advance()) {
        m_stopped = true;
        return false;
    }
    bool any = false;
    for (int i = 0; i < a.ValueCount(); ++i) {
        const TRegTreeItem* va = a.Value(i);
        // Only the last set item of each name in `a` is compared, so an earlier, overwritten
        // setting of the same name never shows as a difference.
        if (va->Kind != rtiValue || FindSetValue(a, va->ValueName) != va)
            continue;
        const TRegTreeItem* vb = FindSetValue(b, va->ValueName);
        if (!vb) {
            CopyItem(*va, out, -1);
            any = true;
        } else if (vb->Type != va->Type || vb->Data != va->Data) {
            // A changed value shows as its old and its new item.
            CopyItem(*va, out, -1);
            CopyItem(*vb, out, 1);
            any = true;
        }
    }
    // Values set in `b` whose name `a` never sets appear with state 1.
    for (int i = 0; i < b.ValueCount(); ++i) {
        const TRegTreeItem* vb = b.Value(i);
        if (vb->Kind == rtiValue && FindSetValue(b, vb->ValueName) == vb && !FindSetValue(a, vb->ValueName)) {
            CopyItem(*vb, out, 1);
            any = true;
        }
    }
    for (int i = 0; i < a.SubKeyCount(); ++i) {
        const TRegTreeKey* sa = a.SubKey(i);
        // Only the first subkey of each name takes part; later subkeys of the same name are left
        // out of the comparison.
        if (a.FindSubKey(sa->Name()) != sa)
            continue;
        // The child is built detached and adopted only when it holds a difference; on no
        // difference it is discarded, and on a stop the whole call returns false at once.
        auto child = std::make_unique<TRegTreeKey>(sa->Name(), nullptr);
        const TRegTreeKey* sb = b.FindSubKey(sa->Name());
        if (!sb) {
            Copy(*sa, *child, -1);
        } else if (!Diff(*sa, *sb, *child)) {
            if (m_stopped)
                return false;
            continue;
        }
        out.AdoptSubKey(std::move(child));
        any = true;
    }
    // Subkeys of `b` whose name `a` lacks are copied whole with state 1.
    for (int i = 0; i < b.SubKeyCount(); ++i) {
        const TRegTreeKey* sb = b.SubKey(i);
        if (b.FindSubKey(sb->Name()) != sb || a.FindSubKey(sb->Name()))
            continue;
        Copy(*sb, *out.AddSubKey(sb->Name()), 1);
        any = true;
    }
    return any;
}

/// The top keys to pair: the container's subkeys, or the key itself.
std::vector<const TRegTreeKey*> TopKeys(const TRegTreeKey& key)
{
    std::vector<const TRegTreeKey*> tops;
    if (!key.IsContainer()) {
        tops.push_back(&key);
        return tops;
    }
    for (int i = 0; i < key.SubKeyCount(); ++i)
        tops.push_back(key.SubKey(i));
    return tops;
}

// Two top keys are paired when they have the same root handle and the same path, without regard to
// case.
bool SamePlace(const TRegTreeKey& a, const TRegTreeKey& b)
{
    return a.RootHandle() == b.RootHandle() && a.Path().compare(b.Path(), Qt::CaseInsensitive) == 0;
}

} // namespace

bool RegTreeCompare(const TRegTreeKey& A, const TRegTreeKey& B, TRegKeyTree& result, TRegTreeKey* Into,
                    const TRegTreeProgress* Progress)
{
    // Whatever `into` held before is removed, so a result holds one comparison only.
    TRegTreeKey* into = Into ? Into : result.Container();
    into->ClearChildren();
    TComparer cmp(result, Progress);
    const std::vector<const TRegTreeKey*> as = TopKeys(A);
    const std::vector<const TRegTreeKey*> bs = TopKeys(B);
    auto newTop = [](const TRegTreeKey& like) {
        auto top = std::make_unique<TRegTreeKey>(like.Name(), nullptr);
        top->SetTop(like.RootHandle(), like.Path());
        return top;
    };
    // Each top key of `A` pairs with the first top key of `B` at the same place; unpaired ones are
    // copied whole with state -1.
    for (const TRegTreeKey* a : as) {
        const TRegTreeKey* pair = nullptr;
        for (const TRegTreeKey* b : bs)
            if (!pair && SamePlace(*a, *b))
                pair = b;
        auto top = newTop(*a);
        if (!pair)
            cmp.Copy(*a, *top, -1);
        else if (!cmp.Diff(*a, *pair, *top))
            top.reset();
        // A stop discards every top key made so far, so the result is empty.
        if (cmp.Stopped()) {
            into->ClearChildren();
            return false;
        }
        if (top)
            into->AdoptSubKey(std::move(top));
    }
    // Top keys of `B` at a place no top key of `A` has are copied with state 1.
    for (const TRegTreeKey* b : bs) {
        bool paired = false;
        for (const TRegTreeKey* a : as)
            paired = paired || SamePlace(*a, *b);
        if (paired)
            continue;
        auto top = newTop(*b);
        cmp.Copy(*b, *top, 1);
        into->AdoptSubKey(std::move(top));
    }
    // True also when nothing differs; `into` then has no subkeys.
    return true;
}

} // namespace cvn
