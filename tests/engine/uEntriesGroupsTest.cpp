/*
 * Tests how TGroupsAll sorts the entries of a TEntries list into several groupings at once. Each
 * grouping is a TEntriesGroupSet: one for all entries, one per category, risk level, filter state,
 * selected correction and availability of corrections. The tests check that an added entry sits in
 * exactly one group of each grouping. They check that Regroup moves entries whose selection, risk
 * or filter changed and clears the group's Changed flag. They also check that removing entries or
 * clearing the groups never touches the list that owns the entries.
 */
#include "engine/uEntriesGroups.h"

#include <gtest/gtest.h>

using namespace cvn;
using enum TCorrectionAction;
using enum TCorrectionTypeDescr;
using enum TErrorType;

namespace {

// Offers leave, delete and replace in that order, so a selection index of 0, 1 or 2 picks one of
// those actions and -1 picks none.
TEntry* NewEntry(TEntries& list, TEntryType type, TRiskLevel risk)
{
    TEntry* e = list.AddNewEntry();
    e->EntryType = type;
    e->RiskLevel = risk;
    e->ErrorSet = TErrorSet{itInvalidValueData};
    AddEntryCorrection(e, caLeave, tcsLeaveAsIs);
    AddEntryCorrection(e, caDelete, tcsDeleteSimpl);
    AddEntryCorrection(e, caReplace, tcsNone, "x");
    return e;
}

/// In how many groups of the grouping the entry sits.
int Memberships(const TEntriesGroupSet& set, const TEntry* e)
{
    // Scans every group of the grouping with IndexOf, so an entry listed twice or missing shows up
    // as a count other than 1.
    int n = 0;
    for (int g = 0; g < set.GetGroupCount(); ++g)
        if (set.GetGroup(g)->IndexOf(e) >= 0)
            ++n;
    return n;
}

} // namespace

TEST(EntriesGroups, EveryEntryIsInExactlyOneGroupOfEachGrouping)
{
    TEntries list;
    TGroupsAll groups;
    std::vector<TEntry*> entries;
    // Each property cycles with i: type and risk by their counts, every third entry filtered out,
    // selection i % 4 - 1 giving -1, 0, 1, 2, and every fifth without write access; for example i
    // = 0 is filtered out, has nothing selected and cannot be written.
    for (int i = 0; i < 40; ++i) {
        TEntry* e = NewEntry(list, TEntryType(i % EntryTypeCount), TRiskLevel(i % RiskLevelCount));
        e->FilteredOut = i % 3 == 0;
        SetEntrySelectedCorrection(e, i % 4 - 1);
        if (i % 5 == 0)
            e->HasWriteAccess = false;
        groups.AddEntry(e);
        entries.push_back(e);
    }
    for (TEntry* e : entries) {
        for (int s = 0; s < GroupSetCount; ++s) {
            EXPECT_EQ(Memberships(*groups.GetGroupSet(s), e), 1) << "grouping " << s;
            EXPECT_TRUE(groups.IsEntryInGroup(e, groups.GetGroupOfEntry(s, e)));
            EXPECT_GE(groups.GetGroupOfEntry(s, e)->IndexOf(e), 0);
        }
    }
    // The single group of gkOne holds every added entry, whatever its properties.
    EXPECT_EQ(groups.GetOneGroup()->GetCount(), 40);
    // Nothing selected: the fifth correction group.
    EXPECT_EQ(groups.GetCorrectionGroup(int(caNone))->IndexOf(entries[0]), 0);
    // entries[0] has no write access, which puts it in availability group 3; it is at index 0
    // because it was added first.
    EXPECT_EQ(groups.GetCorrAvailableGroup(3)->IndexOf(entries[0]), 0); // no write access
    // entries[1] can be written and is offered delete and replace, which puts it in availability
    // group 0.
    EXPECT_GE(groups.GetCorrAvailableGroup(0)->IndexOf(entries[1]), 0);
}

TEST(EntriesGroups, ChangingTheSelectionMovesTheEntryOnRegroup)
{
    TEntries list;
    TGroupsAll groups;
    TEntry* e = NewEntry(list, TEntryType::etRunEntries, TRiskLevel::rlLow);
    SetEntrySelectedCorrection(e, 0);
    groups.AddEntry(e);
    // The flag is set by hand so the regroup below can be seen to clear it.
    groups.GetCorrectionGroup(int(caLeave))->Changed = true;
    // Index 1 is the delete correction, so the entry now belongs in the delete group.
    SetEntrySelectedCorrection(e, 1);
    // Without a regroup it stays where it was.
    EXPECT_EQ(groups.GetCorrectionGroup(int(caLeave))->IndexOf(e), 0);
    // IsEntryInGroup judges by the entry's current selection, not by the group's list, so it
    // already says no while IndexOf still finds the entry.
    EXPECT_FALSE(groups.IsEntryInGroup(e, groups.GetCorrectionGroup(int(caLeave))));
    // Regrouping moves the entry from the leave group to the delete group and resets the Changed
    // flag of the group it left.
    groups.Regroup(gkCorrection);
    EXPECT_EQ(groups.GetCorrectionGroup(int(caLeave))->GetCount(), 0);
    EXPECT_FALSE(groups.GetCorrectionGroup(int(caLeave))->Changed);
    EXPECT_EQ(groups.GetCorrectionGroup(int(caDelete))->IndexOf(e), 0);
    EXPECT_EQ(Memberships(*groups.GetGroupSet(gkCorrection), e), 1);

    // Risk and filter follow the same way.
    e->RiskLevel = TRiskLevel::rlHigh;
    e->FilteredOut = true;
    // Each grouping is regrouped on its own; regrouping the corrections would not move the risk or
    // filter change.
    groups.Regroup(gkRisk);
    groups.Regroup(gkFilter);
    EXPECT_EQ(groups.GetRiskGroup(TRiskLevel::rlHigh)->IndexOf(e), 0);
    // Filter group 1 holds the filtered-out entries and group 0 the others.
    EXPECT_EQ(groups.GetFilterGroup(1)->IndexOf(e), 0);
    EXPECT_EQ(groups.GetFilterGroup(0)->GetCount(), 0);
}

TEST(EntriesGroups, CategoryRegroupChangesNothingAndKeepsFlags)
{
    TEntries list;
    TGroupsAll groups;
    TEntry* e = NewEntry(list, TEntryType::etInvalidFont, TRiskLevel::rlLow);
    groups.AddEntry(e);
    TEntriesGroup* g = groups.GetCategoryGroup(TEntryType::etInvalidFont);
    g->Changed = true;
    e->EntryType = TEntryType::etRunEntries; // cannot happen while an entry lives; shows the regroup does nothing
    // A category regroup leaves the entry in its old group and the flag set, even though EntryType
    // now names another category.
    groups.Regroup(gkCategory);
    EXPECT_TRUE(g->Changed);
    EXPECT_EQ(g->IndexOf(e), 0);
}

TEST(EntriesGroups, RemovingLeavesTheEntryInItsList)
{
    TEntries list;
    TGroupsAll groups;
    TEntry* e = NewEntry(list, TEntryType::etInvalidPath, TRiskLevel::rlMedium);
    groups.AddEntry(e);
    // The risk grouping's own RemoveEntry takes the level, and it returns false when the entry is
    // not in that level's group.
    auto* risk = static_cast<TEntriesGroupsRisk*>(groups.GetGroupSet(gkRisk));
    EXPECT_FALSE(risk->RemoveEntry(TRiskLevel::rlLow, e));
    EXPECT_TRUE(risk->RemoveEntry(TRiskLevel::rlMedium, e));
    // The entry is already out of the risk grouping, and removing it from all groupings still
    // leaves no membership anywhere.
    groups.RemoveEntry(e);
    for (int s = 0; s < GroupSetCount; ++s)
        EXPECT_EQ(Memberships(*groups.GetGroupSet(s), e), 0);
    // The groups only refer to entries: the list still owns the entry at index 0 with its risk
    // unchanged.
    EXPECT_EQ(list.IndexOf(e), 0);
    EXPECT_EQ(e->RiskLevel, TRiskLevel::rlMedium);
    groups.AddEntry(e);
    groups.ClearAll();
    EXPECT_EQ(groups.GetOneGroup()->GetCount(), 0);
    EXPECT_EQ(list.GetCount(), 1);
    // A null entry is refused, found in no group, and no group tested as null contains anything.
    EXPECT_FALSE(groups.GetGroupSet(gkOne)->AddEntry(nullptr));
    EXPECT_EQ(groups.GetGroupOfEntry(gkRisk, nullptr), nullptr);
    EXPECT_FALSE(groups.IsEntryInGroup(e, nullptr));
}

// Each entry keeps its own place in each grouping: a removal takes out exactly that entry, from
// the middle of a group too; after the groups were emptied (their entries may be freed by then) an
// entry's old place counts for nothing; and a copy of an entry is in no group.
TEST(EntriesGroups, PlacesFollowTheirOwnEntryOnly)
{
    TEntries list;
    TGroupsAll groups;
    std::vector<TEntry*> entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back(NewEntry(list, TEntryType::etInvalidPath, TRiskLevel::rlLow));
        groups.AddEntry(entries.back());
    }
    TEntriesGroup* one = groups.GetOneGroup();
    // Removing from the middle closes the gap and keeps the others in their order.
    groups.RemoveEntry(entries[2]);
    ASSERT_EQ(one->GetCount(), 4);
    EXPECT_EQ(one->GetEntry(0), entries[0]);
    EXPECT_EQ(one->GetEntry(1), entries[1]);
    EXPECT_EQ(one->GetEntry(2), entries[3]);
    EXPECT_EQ(one->GetEntry(3), entries[4]);
    groups.RemoveEntry(entries[2]); // not in any group any more: nothing happens
    EXPECT_EQ(one->GetCount(), 4);

    TEntry copy = *entries[0];
    // The copy has the same fields at another address, and removing it leaves the original in
    // place at index 0.
    groups.RemoveEntry(&copy);
    EXPECT_EQ(one->IndexOf(entries[0]), 0);

    groups.ClearAll();
    // entries[1] now takes place 0, the same place entries[0] had before ClearAll, so removing
    // entries[0] must not take it out.
    groups.AddEntry(entries[1]);
    groups.RemoveEntry(entries[0]); // placed before the groups were emptied
    EXPECT_EQ(one->GetCount(), 1);
    EXPECT_EQ(one->GetEntry(0), entries[1]);
    auto* risk = static_cast<TEntriesGroupsRisk*>(groups.GetGroupSet(gkRisk));
    // entries[3] was only placed before the clear, so the risk grouping reports it absent.
    EXPECT_FALSE(risk->RemoveEntry(TRiskLevel::rlLow, entries[3]));
    EXPECT_TRUE(risk->RemoveEntry(TRiskLevel::rlLow, entries[1]));
    EXPECT_EQ(groups.GetRiskGroup(TRiskLevel::rlLow)->GetCount(), 0);
}

TEST(EntriesGroups, VisibleGroupsSkipHiddenOnes)
{
    TGroupsAll groups;
    TEntriesGroupSet* set = groups.GetGroupSet(gkRisk);
    // GetVisibleGroup(n) counts only visible groups: with group 0 hidden, 0 gives group 1, 1 gives
    // group 2, and 2 runs past the three risk groups to null.
    set->GetGroup(0)->Visible = false;
    EXPECT_EQ(set->GetVisibleGroup(0), set->GetGroup(1));
    EXPECT_EQ(set->GetVisibleGroup(1), set->GetGroup(2));
    EXPECT_EQ(set->GetVisibleGroup(2), nullptr);
    for (int i = 0; i < set->GetGroupCount(); ++i)
        set->GetGroup(i)->Visible = false;
    EXPECT_EQ(set->GetVisibleGroup(0), nullptr);
    EXPECT_EQ(set->GetGroup(0)->Kind, gkRisk);
    EXPECT_EQ(set->GetGroup(2)->Index, 2);
    // The category grouping has one group per entry type; the correction grouping has five,
    // caNone's group among them.
    EXPECT_EQ(groups.GetGroupSet(gkCategory)->GetGroupCount(), EntryTypeCount);
    EXPECT_EQ(groups.GetGroupSet(gkCorrection)->GetGroupCount(), 5);
}
