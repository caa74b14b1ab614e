#pragma once
// The groups of the result view: six ways of grouping the found entries (one group for all, by
// category, by risk, by filter result, by chosen correction, by the corrections available), each
// holding every entry in exactly one of its groups, so that switching between them is instant.
// Groups never own entries. Each entry keeps its place in each grouping (`TEntry::GroupPlaces`), so
// an entry is in the groupings of one holder at a time, and moving or removing it takes no search.
// Main thread only.

#include "engine/uEntries.h"
#include "foundation/uMyList.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace cvn {

/// The kinds of grouping; the number is the grouping's index in `TGroupsAll`.
inline constexpr std::uint8_t gkOne = 0;
inline constexpr std::uint8_t gkCategory = 1;
inline constexpr std::uint8_t gkRisk = 2;
inline constexpr std::uint8_t gkFilter = 3;
inline constexpr std::uint8_t gkCorrection = 4;
inline constexpr std::uint8_t gkCorrAvailable = 5;

/// One group: a list of references to entries (not owned).
class TEntriesGroup : public TMyList
{
public:
    TEntriesGroup() = default;
    ~TEntriesGroup() override;

    int Index = -1;        ///< position in its grouping; -1 until added
    std::uint8_t Kind = 0; ///< the kind of its grouping
    QString Caption;       ///< filled by the engine
    QString Description;   ///< filled by the engine
    std::uint64_t Tag = 0; ///< the view's; zero here
    bool Visible = true;
    int ImageIndex = -1;
    bool Changed = false; ///< set by the engine when the content changed; cleared by a regroup

    /// A group never creates items.
    void* NewItem() override { return nullptr; }
    /// Drops the reference (the entry lives on in its list).
    bool FreeItem(void*& data, void*& obj) override;

    TEntry* GetEntry(int Index_) const { return static_cast<TEntry*>(GetItem(Index_)); }
    /// Number of its entries whose `Checked` is true.
    int GetCheckedCount() const;
};

/// One grouping. Its groups' contents are changed only through it.
class TEntriesGroupSet
{
public:
    explicit TEntriesGroupSet(std::uint8_t Kind_);
    virtual ~TEntriesGroupSet();
    TEntriesGroupSet(const TEntriesGroupSet&) = delete;
    TEntriesGroupSet& operator=(const TEntriesGroupSet&) = delete;

    std::uint8_t Kind() const noexcept { return m_kind; }

    /// The entry's group in this grouping; null for a null entry.
    virtual TEntriesGroup* GroupOfEntry(const TEntry* Entry) const = 0;
    /// Puts the entry into its group (out of any other of this grouping); false for null.
    virtual bool AddEntry(TEntry* Entry);

    /// Creates a group of this kind, appends it and stores its position.
    TEntriesGroup* AddGroup();
    /// Null out of range.
    TEntriesGroup* GetGroup(int Index) const;
    int GetGroupCount() const noexcept { return int(m_groups.size()); }
    /// The N-th visible group (from 0); null when there is none.
    TEntriesGroup* GetVisibleGroup(int N) const;
    /// For a valid index: removes the entry from every group of this grouping, then appends it
    /// to the group. True when appended.
    bool AddEntryToGroup(int Index, TEntry* Entry);
    /// True when the entry was in that group and is removed.
    bool RemoveEntryFromGroup(int Index, TEntry* Entry);
    /// Removes the entry from every group.
    void RemoveEntryFromAllGroups(TEntry* Entry);
    /// Empties every group (no entry is freed).
    void ClearGroups();
    /// Puts every entry into the group its present state gives (risk, filter flag, selection,
    /// availability) and clears the groups' `Changed`; nothing for the one-group and category
    /// groupings, whose membership cannot change while an entry lives.
    void Regroup();

protected:
    /// The group index of an entry; -1 when it has none.
    virtual int GroupIndexOfEntry(const TEntry* Entry) const = 0;

private:
    /// The entry's place in this grouping; null when it is in none of its groups.
    TEntryGroupPlace* PlaceOf(TEntry* Entry) const noexcept;
    /// Forgets every place handed out so far: a new stamp.
    void NewStamp() noexcept;

    std::uint8_t m_kind;
    std::vector<std::unique_ptr<TEntriesGroup>> m_groups;
    /// The stamp of the places this grouping hands out; unique among all groupings of the process.
    std::uint64_t m_stamp = 0;
    /// How many entries its groups hold.
    int m_entryCount = 0;
};

class TEntriesGroupsOne : public TEntriesGroupSet
{
public:
    TEntriesGroupsOne();
    TEntriesGroup* GroupOfEntry(const TEntry* Entry) const override;

protected:
    int GroupIndexOfEntry(const TEntry* Entry) const override;
};

class TEntriesGroupsCategory : public TEntriesGroupSet
{
public:
    TEntriesGroupsCategory();
    TEntriesGroup* GroupOfEntry(const TEntry* Entry) const override;

protected:
    int GroupIndexOfEntry(const TEntry* Entry) const override;
};

class TEntriesGroupsRisk : public TEntriesGroupSet
{
public:
    TEntriesGroupsRisk();
    TEntriesGroup* GroupOfEntry(const TEntry* Entry) const override;
    /// Removes the entry from the group of that level.
    bool RemoveEntry(TRiskLevel Level, TEntry* Entry);

protected:
    int GroupIndexOfEntry(const TEntry* Entry) const override;
};

class TEntriesGroupsFilter : public TEntriesGroupSet
{
public:
    TEntriesGroupsFilter();
    TEntriesGroup* GroupOfEntry(const TEntry* Entry) const override;

protected:
    int GroupIndexOfEntry(const TEntry* Entry) const override;
};

class TEntriesGroupsCorrection : public TEntriesGroupSet
{
public:
    TEntriesGroupsCorrection();
    TEntriesGroup* GroupOfEntry(const TEntry* Entry) const override;

protected:
    int GroupIndexOfEntry(const TEntry* Entry) const override;
};

class TEntriesGroupsCorrAvailable : public TEntriesGroupSet
{
public:
    TEntriesGroupsCorrAvailable();
    TEntriesGroup* GroupOfEntry(const TEntry* Entry) const override;

protected:
    int GroupIndexOfEntry(const TEntry* Entry) const override;
};

/// The six groupings, index 0 to 5 in kind order.
class TGroupsAll
{
public:
    TGroupsAll();
    ~TGroupsAll();
    TGroupsAll(const TGroupsAll&) = delete;
    TGroupsAll& operator=(const TGroupsAll&) = delete;

    /// Null out of range.
    TEntriesGroupSet* GetGroupSet(int Index) const;
    /// The entry's group in that grouping.
    TEntriesGroup* GetGroupOfEntry(int Index, const TEntry* Entry) const;
    /// `AddEntry` on all six groupings; call after the entry's corrections, risk and filter state
    /// are set.
    void AddEntry(TEntry* Entry);
    /// Removes the entry from every group of all six (before the entry itself is deleted).
    void RemoveEntry(TEntry* Entry);
    void ClearAll();
    void Regroup(int Index);

    TEntriesGroup* GetOneGroup() const;
    TEntriesGroup* GetCategoryGroup(TEntryType Type) const;
    TEntriesGroup* GetRiskGroup(TRiskLevel Level) const;
    TEntriesGroup* GetFilterGroup(int Index) const;
    TEntriesGroup* GetCorrectionGroup(int Action) const;
    TEntriesGroup* GetCorrAvailableGroup(int Index) const;

    /// Whether the entry's value for the group's kind is the group's index; false for null or an
    /// unknown kind.
    bool IsEntryInGroup(const TEntry* Entry, const TEntriesGroup* Group) const;

private:
    std::array<std::unique_ptr<TEntriesGroupSet>, GroupSetCount> m_sets;
};

} // namespace cvn
