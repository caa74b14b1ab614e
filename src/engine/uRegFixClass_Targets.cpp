// What the user chooses for a target: the entries of a scan that name the same key or value are
// linked into one target as they are found, and the check box, the correction menu and the
// exclusion of the result view apply to every entry of it.

#include "engine/uRegFixClass.h"

#include "engine/analyz_reg_common.h"
#include "engine/uEntriesGroups.h"
#include "engine/uRegFixExclusions.h"
#include "foundation/uUnicodeStringList.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace cvn {

void TRegFixClass::LinkEntryTarget(TEntry* Entry, bool AutoChecked, TQueuedFinding* Found)
{
    if (!Entry)
        return;
    auto [it, isNew] = m_targets.try_emplace(Found ? std::move(Found->TargetKey) : TEntryTargetKey(Entry));
    std::shared_ptr<TEntryTarget>& target = it->second;
    if (isNew)
        target = Found && Found->NewTarget ? std::move(Found->NewTarget) : std::make_shared<TEntryTarget>();
    if (target->Entries.empty()) {
        target->Entries.push_back(Entry);
        target->AutoChecked = AutoChecked;
        Entry->Target = target;
        SetEntryChecked(Entry, AutoChecked);
        return;
    }
    const bool wasChecked = target->Entries.front()->Checked;
    target->Entries.push_back(Entry);
    Entry->Target = target;
    if (target->AutoChecked != AutoChecked) {
        // One category would fix it unasked and another would not: the user decides.
        target->AutoChecked = false;
        SetEntryChecked(Entry, false);
        return;
    }
    // The target keeps what it had (the user may have changed it while the scan ran).
    SetEntryChecked(Entry, wasChecked);
}

void TRegFixClass::SetEntryChecked(TEntry* Entry, bool Value)
{
    cvn::SetEntryChecked(Entry, Value);
}

void TRegFixClass::SelectEntryCorrection(TEntry* Entry, int Index)
{
    if (!Entry || Index < -1 || Index >= GetEntryCorrectionCount(Entry))
        return;
    SetTargetSelectedCorrection(Entry, Index);
}

int TRegFixClass::SelectEntryCorrectionByAction(TEntry* Entry, TCorrectionAction Action)
{
    const int index = FindEntryCorrectionByAction(Entry, Action);
    if (index >= 0)
        SelectEntryCorrection(Entry, index);
    return index;
}

void TRegFixClass::SelectEntryDefaultCorrection(TEntry* Entry)
{
    if (Entry && Entry->DefaultCorrection >= 0)
        SelectEntryCorrection(Entry, Entry->DefaultCorrection);
}

bool TRegFixClass::ExcludeEntryTarget(TEntry* Entry, const QString& Comment, TNTSettingsStorageW* ExclusionsStorage,
                                      QStringList& Texts)
{
    Texts.clear();
    if (!Entry)
        return false;
    std::vector<TEntry*> entries{Entry};
    for (TEntry* twin : GetEntryTwins(Entry))
        entries.push_back(twin);
    std::array<bool, EntryTypeCount> touched{};
    bool added = false;
    for (TEntry* e : entries) {
        QString text;
        if (!AddEntryToExcludedRegEntries(e, Comment, text))
            continue;
        added = true;
        Texts << text;
        touched[std::size_t(e->EntryType)] = true;
        if (ExclusionsStorage)
            (void)SaveStringToRegIniSection(ExclusionsStorage, m_exclusions->UserExclSections(e->EntryType), text,
                                            Comment);
    }
    // Excluded or covered already: none of its entries may change it now.
    SetEntryChecked(Entry, false);
    // A user's exclusion reaches every category, not only the one it is kept under.
    if (std::find(touched.begin(), touched.end(), true) != touched.end())
        for (int c = 0; c < EntryTypeCount; ++c)
            FillRegKeysToExcludeListsType(TEntryType(c));
    return added;
}

QString TRegFixClass::EntryAlsoListedText(const TEntry* Entry) const
{
    QStringList names;
    for (TEntryType c : GetEntryOtherCategories(Entry)) {
        const TEntriesGroup* group = m_groupsAll->GetCategoryGroup(c);
        names << (group && !group->Caption.isEmpty() ? group->Caption : CategoryPrefix(c));
    }
    if (names.isEmpty())
        return {};
    return QStringLiteral("Also listed under: ") + names.join(QStringLiteral(", "));
}

} // namespace cvn
