/*
 * Sorts the same entries into six groupings at once, and each grouping places an entry in at most
 * one of its groups. Each grouping adds an entry by asking its subclass for a group index, appends
 * a reference to that group and records the group, list node and the grouping's stamp in the
 * entry's `GroupPlaces` slot for its kind. Removing an entry reads that slot and deletes the node
 * directly. The slot counts only while its stamp equals the grouping's, so clearing or regrouping
 * drops every old place at once by taking a new stamp. `TGroupsAll` owns the six groupings in kind
 * order and sends each add, remove and clear to all of them.
 */
#include "engine/uEntriesGroups.h"

#include <atomic>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// TEntriesGroup

TEntriesGroup::~TEntriesGroup()
{
    // Releases the captions and any attached objects, then empties the list; every item goes
    // through `FreeItem`, which drops only the reference.
    Caption.clear();
    Description.clear();
    ClearObjects();
    TMyList::Clear();
}

bool TEntriesGroup::FreeItem(void*& data, void*& obj)
{
    // Nulls the item's data before the base call, so the entry pointer is never handed on to
    // `TMyList::FreeItem`; the entry itself is untouched.
    data = nullptr;
    return TMyList::FreeItem(data, obj);
}

int TEntriesGroup::GetCheckedCount() const
{
    int n = 0;
    // Skips null items, so a group holding three entries with two of them checked gives 2.
    for (void* p : *this) {
        const auto* e = static_cast<const TEntry*>(p);
        if (e && e->Checked)
            ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// TEntriesGroupSet

namespace {

/// Stamps of the groupings' places: never the same twice in one process.
std::atomic<std::uint64_t> g_lastStamp{0};

} // namespace

TEntriesGroupSet::TEntriesGroupSet(std::uint8_t Kind_) : m_kind(Kind_)
{
    // Every grouping starts with its own stamp, so no slot filled by another grouping or an
    // earlier object can match it.
    NewStamp();
}

TEntriesGroupSet::~TEntriesGroupSet() = default;

void TEntriesGroupSet::NewStamp() noexcept
{
    // Adds before returning, so the first stamp is 1 and 0 never belongs to a live grouping; a
    // slot reset to 0 can never match.
    m_stamp = g_lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

TEntryGroupPlace* TEntriesGroupSet::PlaceOf(TEntry* Entry) const noexcept
{
    // An out-of-range kind would index past `GroupPlaces`, so it is refused before the array is
    // touched.
    if (!Entry || m_kind >= GroupSetCount)
        return nullptr;
    TEntryGroupPlace& place = Entry->GroupPlaces[m_kind];
    // A slot left from a cleared or regrouped state carries an old stamp and counts as no place,
    // whatever its pointers still hold.
    if (place.Stamp != m_stamp || !place.Group || !place.Node)
        return nullptr;
    return &place;
}

bool TEntriesGroupSet::AddEntry(TEntry* Entry)
{
    if (!Entry)
        return false;
    // The index comes from the subclass; an index outside the groups makes `AddEntryToGroup`
    // refuse, and the entry then stays in no group of this grouping.
    return AddEntryToGroup(GroupIndexOfEntry(Entry), Entry);
}

TEntriesGroup* TEntriesGroupSet::AddGroup()
{
    auto g = std::make_unique<TEntriesGroup>();
    g->Kind = m_kind;
    // The index is the group's position in `m_groups` and matches the value `GroupIndexOfEntry`
    // returns for its entries.
    g->Index = int(m_groups.size());
    m_groups.push_back(std::move(g));
    return m_groups.back().get();
}

TEntriesGroup* TEntriesGroupSet::GetGroup(int Index) const
{
    // Null for a negative index or one at or past the group count.
    if (Index < 0 || Index >= int(m_groups.size()))
        return nullptr;
    return m_groups[std::size_t(Index)].get();
}

TEntriesGroup* TEntriesGroupSet::GetVisibleGroup(int N) const
{
    // Counts down over visible groups only: with visibility [yes, no, yes] and N = 1, the first
    // group brings N to 0, the hidden one is skipped and the third is returned.
    if (N < 0)
        return nullptr;
    for (const auto& g : m_groups) {
        if (!g->Visible)
            continue;
        if (N == 0)
            return g.get();
        --N;
    }
    return nullptr;
}

bool TEntriesGroupSet::AddEntryToGroup(int Index, TEntry* Entry)
{
    TEntriesGroup* target = GetGroup(Index);
    if (!target || !Entry || m_kind >= GroupSetCount)
        return false;
    // Moving within a grouping: the old place is removed first, so an entry already in group 0 and
    // added to group 2 ends only in group 2, and the count goes 5 → 4 → 5.
    RemoveEntryFromAllGroups(Entry);
    target->Add(Entry);
    TEntryGroupPlace& place = Entry->GroupPlaces[m_kind];
    place.Group = target;
    // The node just appended is the last one, and keeping it lets a later removal delete it
    // without searching the list.
    place.Node = target->GetLastNode();
    place.Stamp = m_stamp;
    // Paired with the decrement in `RemoveEntryFromAllGroups`, this keeps `m_entryCount` equal to
    // the number of live places.
    ++m_entryCount;
    return true;
}

bool TEntriesGroupSet::RemoveEntryFromGroup(int Index, TEntry* Entry)
{
    TEntriesGroup* g = GetGroup(Index);
    // The place must belong to the group at that index; an entry that sits in another group of
    // this grouping is left there and false is returned.
    TEntryGroupPlace* place = g ? PlaceOf(Entry) : nullptr;
    if (!place || place->Group != g)
        return false;
    RemoveEntryFromAllGroups(Entry);
    return true;
}

void TEntriesGroupSet::RemoveEntryFromAllGroups(TEntry* Entry)
{
    // Does nothing for a null entry or one with no live place here, so removing twice is harmless
    // and the count is not lowered twice.
    TEntryGroupPlace* place = PlaceOf(Entry);
    if (!place)
        return;
    TMyListNode* node = place->Node;
    (void)place->Group->DeleteNode(node);
    place->Group = nullptr;
    place->Node = nullptr;
    // Stamp 0 is never a grouping's stamp, so the slot reads as empty from now on.
    place->Stamp = 0;
    --m_entryCount;
}

void TEntriesGroupSet::ClearGroups()
{
    // Group objects, captions and indices stay; only their lists are emptied.
    for (auto& g : m_groups)
        g->Clear();
    // The entries may be gone already: their places are let go by a new stamp, not one by one.
    NewStamp();
    m_entryCount = 0;
}

void TEntriesGroupSet::Regroup()
{
    // These two groupings depend on nothing that changes while an entry lives, so their membership
    // stays as it is.
    if (m_kind == gkOne || m_kind == gkCategory)
        return;
    std::vector<TEntry*> collected;
    // Sized from the live count, which here equals the number of references about to be collected.
    collected.reserve(std::size_t(m_entryCount));
    // Walks the groups from the last to the first, taking each group's entries in list order, and
    // empties each group after reading it.
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it) {
        TEntriesGroup& g = **it;
        for (void* p : g)
            collected.push_back(static_cast<TEntry*>(p));
        g.Clear();
        g.Changed = false;
    }
    // The new stamp makes every collected entry's old place stale, so the
    // `RemoveEntryFromAllGroups` inside `AddEntry` finds nothing to delete for the nodes already
    // freed.
    NewStamp();
    m_entryCount = 0;
    // Each entry is placed by its present state and the count is rebuilt from zero by the adds.
    for (TEntry* e : collected)
        AddEntry(e);
}

// ---------------------------------------------------------------------------------------------
// The six kinds

namespace {

// Group i receives index i from `AddGroup`, so the group count fixes the range `GroupIndexOfEntry`
// must stay within.
void AddGroups(TEntriesGroupSet& set, int count)
{
    for (int i = 0; i < count; ++i)
        set.AddGroup();
}

} // namespace

TEntriesGroupsOne::TEntriesGroupsOne() : TEntriesGroupSet(gkOne)
{
    // A single group holds every entry.
    AddGroups(*this, 1);
}

TEntriesGroup* TEntriesGroupsOne::GroupOfEntry(const TEntry* /*Entry*/) const
{
    // Always group 0, even for a null entry.
    return GetGroup(0);
}

int TEntriesGroupsOne::GroupIndexOfEntry(const TEntry* /*Entry*/) const
{
    return 0;
}

TEntriesGroupsCategory::TEntriesGroupsCategory() : TEntriesGroupSet(gkCategory)
{
    // One group per entry type, so the type's numeric value is the group index.
    AddGroups(*this, EntryTypeCount);
}

TEntriesGroup* TEntriesGroupsCategory::GroupOfEntry(const TEntry* Entry) const
{
    return Entry ? GetGroup(GroupIndexOfEntry(Entry)) : nullptr;
}

int TEntriesGroupsCategory::GroupIndexOfEntry(const TEntry* Entry) const
{
    // -1 for null lies outside the groups, so a null entry can never be placed.
    return Entry ? int(Entry->EntryType) : -1;
}

TEntriesGroupsRisk::TEntriesGroupsRisk() : TEntriesGroupSet(gkRisk)
{
    AddGroups(*this, RiskLevelCount);
}

TEntriesGroup* TEntriesGroupsRisk::GroupOfEntry(const TEntry* Entry) const
{
    return Entry ? GetGroup(GroupIndexOfEntry(Entry)) : nullptr;
}

bool TEntriesGroupsRisk::RemoveEntry(TRiskLevel Level, TEntry* Entry)
{
    // The level's numeric value is the group index; false when the entry is not in that level's
    // group.
    return RemoveEntryFromGroup(int(Level), Entry);
}

int TEntriesGroupsRisk::GroupIndexOfEntry(const TEntry* Entry) const
{
    return Entry ? int(Entry->RiskLevel) : -1;
}

TEntriesGroupsFilter::TEntriesGroupsFilter() : TEntriesGroupSet(gkFilter)
{
    // Group 0 holds the entries not filtered out, group 1 those filtered out.
    AddGroups(*this, 2);
}

TEntriesGroup* TEntriesGroupsFilter::GroupOfEntry(const TEntry* Entry) const
{
    return Entry ? GetGroup(GroupIndexOfEntry(Entry)) : nullptr;
}

int TEntriesGroupsFilter::GroupIndexOfEntry(const TEntry* Entry) const
{
    // An entry that is not filtered out goes to group 0, one that is goes to group 1.
    return Entry ? (Entry->FilteredOut ? 1 : 0) : -1;
}

TEntriesGroupsCorrection::TEntriesGroupsCorrection() : TEntriesGroupSet(gkCorrection)
{
    // Five groups; the selected correction action's numeric value picks the group.
    AddGroups(*this, 5);
}

TEntriesGroup* TEntriesGroupsCorrection::GroupOfEntry(const TEntry* Entry) const
{
    return Entry ? GetGroup(GroupIndexOfEntry(Entry)) : nullptr;
}

int TEntriesGroupsCorrection::GroupIndexOfEntry(const TEntry* Entry) const
{
    // Follows the selection, so a change of selection takes effect in the grouping only after a
    // `Regroup`.
    return Entry ? int(GetEntrySelectedCorrectionAction(Entry)) : -1;
}

TEntriesGroupsCorrAvailable::TEntriesGroupsCorrAvailable() : TEntriesGroupSet(gkCorrAvailable)
{
    AddGroups(*this, 4);
}

TEntriesGroup* TEntriesGroupsCorrAvailable::GroupOfEntry(const TEntry* Entry) const
{
    return Entry ? GetGroup(GroupIndexOfEntry(Entry)) : nullptr;
}

int TEntriesGroupsCorrAvailable::GroupIndexOfEntry(const TEntry* Entry) const
{
    // The availability value is used directly as the group index, so it has to stay below the
    // group count.
    return Entry ? GetEntryCorrectionAvailability(Entry) : -1;
}

// ---------------------------------------------------------------------------------------------
// TGroupsAll

TGroupsAll::TGroupsAll()
{
    // The array is filled in kind order, so `m_sets[k]` is the grouping of kind k and every slot
    // is set before any other method runs.
    m_sets[gkOne] = std::make_unique<TEntriesGroupsOne>();
    m_sets[gkCategory] = std::make_unique<TEntriesGroupsCategory>();
    m_sets[gkRisk] = std::make_unique<TEntriesGroupsRisk>();
    m_sets[gkFilter] = std::make_unique<TEntriesGroupsFilter>();
    m_sets[gkCorrection] = std::make_unique<TEntriesGroupsCorrection>();
    m_sets[gkCorrAvailable] = std::make_unique<TEntriesGroupsCorrAvailable>();
}

TGroupsAll::~TGroupsAll() = default;

TEntriesGroupSet* TGroupsAll::GetGroupSet(int Index) const
{
    if (Index < 0 || Index >= GroupSetCount)
        return nullptr;
    return m_sets[std::size_t(Index)].get();
}

TEntriesGroup* TGroupsAll::GetGroupOfEntry(int Index, const TEntry* Entry) const
{
    const TEntriesGroupSet* s = GetGroupSet(Index);
    return s ? s->GroupOfEntry(Entry) : nullptr;
}

void TGroupsAll::AddEntry(TEntry* Entry)
{
    // Each grouping computes its own group from the entry's state at this moment.
    for (auto& s : m_sets)
        s->AddEntry(Entry);
}

void TGroupsAll::RemoveEntry(TEntry* Entry)
{
    // Each grouping looks only at its own slot of `GroupPlaces`, so an entry that was never added
    // is skipped in all six.
    for (auto& s : m_sets)
        s->RemoveEntryFromAllGroups(Entry);
}

void TGroupsAll::ClearAll()
{
    for (auto& s : m_sets)
        s->ClearGroups();
}

void TGroupsAll::Regroup(int Index)
{
    // Out-of-range indices are ignored; kinds 0 and 1 return at once inside `Regroup`.
    if (TEntriesGroupSet* s = GetGroupSet(Index))
        s->Regroup();
}

TEntriesGroup* TGroupsAll::GetOneGroup() const
{
    // Indexes the array directly, since the constructor fills every slot.
    return m_sets[gkOne]->GetGroup(0);
}

TEntriesGroup* TGroupsAll::GetCategoryGroup(TEntryType Type) const
{
    return m_sets[gkCategory]->GetGroup(int(Type));
}

TEntriesGroup* TGroupsAll::GetRiskGroup(TRiskLevel Level) const
{
    return m_sets[gkRisk]->GetGroup(int(Level));
}

TEntriesGroup* TGroupsAll::GetFilterGroup(int Index) const
{
    return m_sets[gkFilter]->GetGroup(Index);
}

TEntriesGroup* TGroupsAll::GetCorrectionGroup(int Action) const
{
    return m_sets[gkCorrection]->GetGroup(Action);
}

TEntriesGroup* TGroupsAll::GetCorrAvailableGroup(int Index) const
{
    return m_sets[gkCorrAvailable]->GetGroup(Index);
}

// Computes membership from the entry's present fields, not from its recorded place, so after a
// state change and before `Regroup` it can disagree with the group that really holds the entry.
bool TGroupsAll::IsEntryInGroup(const TEntry* Entry, const TEntriesGroup* Group) const
{
    if (!Entry || !Group)
        return false;
    switch (Group->Kind) {
    case gkOne:
        return Group->Index == 0;
    case gkCategory:
        return Group->Index == int(Entry->EntryType);
    case gkRisk:
        return Group->Index == int(Entry->RiskLevel);
    case gkFilter:
        return Group->Index == (Entry->FilteredOut ? 1 : 0);
    case gkCorrection:
        return Group->Index == int(GetEntrySelectedCorrectionAction(Entry));
    case gkCorrAvailable:
        return Group->Index == GetEntryCorrectionAvailability(Entry);
    default:
        return false;
    }
}

} // namespace cvn
