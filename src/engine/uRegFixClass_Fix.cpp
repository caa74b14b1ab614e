// The fix of the checked entries, the one routine behind every page and command that corrects
// found entries: the undo file first, then the corrections, a save, and a re-check of every
// changed entry; confirmed entries leave the lists, the others are corrected and checked again, up
// to the cycle limit.
//
// Not one change without its way back:
// - the work set (entry, list, chosen correction) is fixed before the undo pass; an entry checked
//   or given another correction while the fix runs is not touched;
// - an entry is changed only when its undo lines were made and the undo file holding them was
//   written at its final path and read back; otherwise nothing at all is changed;
// - a value whose type or data differ from what the scan saw is skipped and reported, never
//   overwritten with a correction computed for the old data;
// - an entry that a new scan with the exclusions as they stand when the fix starts would leave
//   out, under any name of its key (an exclusion made after the scan included), is left alone and
//   reported;
// - a change counts as confirmed only by what its action was meant to do: the key gone, the value
//   gone, or the data equal to the new data;
// - keys are renamed after every change at and below them was made and checked, so that a path
//   gone by a rename is never taken for a change done;
// - a save that fails takes the changes of its cycle back from memory, so that nothing counts as
//   corrected that is not in the files, and the machine turns read-only with the reason.

#include "engine/uRegFixClass.h"

#include "engine/analyz_reg_common.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uSynchronize.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <tuple>

namespace cvn {

using enum TEntryCheckStatus;

namespace {

/// Whether the entry's selected correction changes something.
bool ChangesSomething(const TEntry* e)
{
    const TCorrectionAction a = GetEntrySelectedCorrectionAction(e);
    return a != TCorrectionAction::caLeave && a != TCorrectionAction::caNone;
}

/// Whether a fix was asked to change the entry's target: the whole target is checked and its
/// lead's correction changes something.
bool TargetAsked(const TEntry* e)
{
    return IsEntryTargetChecked(e) && ChangesSomething(GetEntryTargetLead(e));
}

/// Whether the files hold the entry's target no more although the registry in memory still does:
/// another instance of the program (or another program) removed it after this one read the hives.
/// Only the machine's own hives are asked; a key that cannot be read counts as there.
bool GoneOnDisk(TRegistryStore& Fresh, const QString& Sid, const TEntry* e)
{
    if (e->RootKey == HKEY_USERS) {
        const QString hive = e->KeyPath.section(u'\\', 0, 0, QString::SectionSkipEmpty);
        if (hive.compare(QStringLiteral(".DEFAULT"), Qt::CaseInsensitive) != 0 &&
            hive.compare(Sid, Qt::CaseInsensitive) != 0 &&
            hive.compare(Sid + QStringLiteral("_Classes"), Qt::CaseInsensitive) != 0)
            return false;
    } else if (e->RootKey != HKEY_LOCAL_MACHINE && e->RootKey != HKEY_CURRENT_USER && e->RootKey != HKEY_CLASSES_ROOT) {
        return false;
    }
    const QString path = e->KeyPath.section(u'\\', 0, -1, QString::SectionSkipEmpty);
    HKEY key = 0;
    const LONG rc = Fresh.OpenKey(e->RootKey, path, 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS)
        return false;
    const bool keyFinding = e->ErrorSet.Has(TErrorType::itInvalidKeyName) &&
                            !e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName});
    // A key without a default value is no key whose default value was deleted: some lists delete
    // the whole key for such a finding. Only a named value that is missing counts.
    const bool gone = !keyFinding && !e->ValueName.isEmpty() &&
                      Fresh.QueryValue(key, e->ValueName, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
    Fresh.CloseKey(key);
    return gone;
}

} // namespace

void TRegFixClass::MarkGoneOnDisk()
{
    if (!TMachine::HasCurrent())
        return;
    // The hive files as they are now, read apart from the registry this process holds.
    TRegistryStore fresh(TMachine::Current().Folder());
    const QString sid = TMachine::Current().Registry().UserSid();
    for (auto& list : m_lists) {
        if (!list)
            continue;
        TMyListNode* node = nullptr;
        for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node)) {
            if (e->CheckStatus == csCheckOK || !IsEntryDueForFix(e))
                continue;
            const TCorrectionAction a = GetEntrySelectedCorrectionAction(e);
            const bool deletes = a == TCorrectionAction::caDelete ||
                                 (a == TCorrectionAction::caCut && e->ErrorSet.Has(TErrorType::itInvalidValueData) &&
                                  !CutKeepsEmptiedData(e) && IsCutRemainderEmpty(GetEntryCutFromData(e)));
            if (deletes && !IsEntryDeletionDone(e) && GoneOnDisk(fresh, sid, e))
                e->CheckStatus = csCheckOK;
        }
    }
}

namespace {

using enum TCorrectionAction;

bool g_fixRunning = false;

/// The values as they were when the scan ended, of the entries at those addresses that were not
/// read by their scan thread.
QHash<const TEntry*, std::shared_ptr<const TScannedValue>> g_scanned;

bool IsTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

/// Whether the correction works on a value (its name or data) rather than on the key, as the list's
/// correction routines choose it.
bool TargetsValue(const TEntry* e, TCorrectionAction action)
{
    const bool inValue = e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName});
    if (action == caDelete)
        return !e->ErrorSet.Has(TErrorType::itInvalidKeyName) && inValue;
    return inValue;
}

/// What the value looks like compared with the scan. Unchanged also when the entry is about no
/// value or the scan kept no data of it (only text data is kept).
enum class TValueState : std::uint8_t
{
    vsUnchanged,
    vsChanged,
    vsGone,
    /// The bytes are the scan's, but the entry's text is not what they show: a cut or replacement
    /// of the data, computed from that text, would write something else than the list offers.
    vsOtherText
};

/// One entry of the frozen work set, with what was chosen for it when the fix started.
struct TWork
{
    TEntries* List = nullptr;
    TEntry* Entry = nullptr;
    int Category = 0;
    int Selected = -1;
    TCorrectionAction Action = caNone;
    QString Text; ///< the chosen correction's text (replacements)
    /// The work item of the target's lead when this entry only follows it (-1: it is a lead or
    /// stands alone); a follower is never changed or checked itself.
    int Lead = -1;
    std::vector<int> Followers;
    /// A follower whose own choice is the change its lead makes; one that chose another change
    /// leaves with its lead (its target changed) but is not counted corrected.
    bool SameChangeAsLead = false;
    bool Changes = false;     ///< the chosen correction is not "leave as is"
    bool Applies = false;     ///< and it is one that can be applied (none chosen cannot)
    bool Undoable = false;    ///< its undo lines are in the undo file (or no undo file is asked for)
    bool AlreadyDone = false; ///< the target was in the corrected state before the fix changed it
    bool Removed = false;     ///< confirmed (or found done) and deleted
    bool Skipped = false;     ///< left alone for good (changed value, re-targeted)
    bool Touched = false;     ///< handled in the current correct pass, to be checked
    /// Checked in the current correct pass already, before a key at or above its own was renamed
    /// (`PreConfirmed` the result): afterwards its change could not be told by its old path.
    bool PreChecked = false;
    bool PreConfirmed = false;
    /// With `PreConfirmed`: the rename of its own key it made, as it stood then (`RenamedKey`).
    bool PreRenamed = false;
    HKEY RenamedRoot = 0;
    QString RenamedFrom, RenamedTo;
    /// Found done only after its undo lines were written: an earlier change of this fix took its
    /// target along; it counts as handled together with that change.
    bool DoneInFix = false;
    /// The work items of a search's matches of one value or key whose changes this one makes
    /// together with its own, itself first (`TEntries::CorrectSearchMatches`); empty for any
    /// other item.
    std::vector<int> MatchParts;
};

/// What the entry's value was when the scan read it: type and bytes, or missing from its key. Null
/// when the scan kept no record of it.
const TScannedValue* ScannedOf(const TEntry* e)
{
    const TScannedValue* seen = e->Scanned.get();
    if (!seen) {
        const auto it = g_scanned.constFind(e);
        seen = it != g_scanned.constEnd() ? it->get() : nullptr;
    }
    if (seen && (seen->Root != e->RootKey || seen->Path != e->KeyPath || seen->Name != e->ValueName))
        seen = nullptr;
    return seen;
}

/// Whether a cut or replacement of the item's data left the value as the scan read it, byte for
/// byte: a correction that changed nothing is no correction, whatever its text compares equal to.
bool DataAsScanned(const TWork& w)
{
    const TEntry* e = w.Entry;
    if ((w.Action != caCut && w.Action != caReplace) || !e->ErrorSet.Has(TErrorType::itInvalidValueData))
        return false;
    const TScannedValue* seen = ScannedOf(e);
    if (!seen || seen->Missing)
        return false;
    DWORD type = 0;
    QByteArray data;
    bool gone = false;
    return ReadRegValueNow(e->RootKey, e->KeyPath, e->ValueName, type, data, gone) && type == seen->Type &&
           data == seen->Data;
}

TValueState CompareWithScan(const TWork& w)
{
    const TEntry* e = w.Entry;
    if (!TargetsValue(e, w.Action))
        return RegKeyIsGoneW(e->RootKey, e->KeyPath) ? TValueState::vsGone : TValueState::vsUnchanged;
    const TScannedValue* seen = ScannedOf(e);
    DWORD type = 0;
    QByteArray data;
    bool gone = false;
    if (!ReadRegValueNow(e->RootKey, e->KeyPath, e->ValueName, type, data, gone)) {
        if (!gone)
            return TValueState::vsUnchanged;
        // An entry about a value its key never held is corrected like any other while the key is
        // there and the value still missing.
        if (seen && seen->Missing && !RegKeyIsGoneW(e->RootKey, e->KeyPath))
            return TValueState::vsUnchanged;
        return TValueState::vsGone;
    }
    // A value written since the scan found it missing.
    if (seen && seen->Missing)
        return TValueState::vsChanged;
    const bool sameText = e->ValueData.isEmpty() || (IsTextType(type) && StringDataAsShown(type, data) == e->ValueData);
    // Changed since the scan means other bytes than the scan read. Without them, the entry's text is
    // the record: the value as the list shows it now.
    if (seen ? seen->Type != type || seen->Data != data : !sameText)
        return TValueState::vsChanged;
    const bool writesText =
        (w.Action == caCut || w.Action == caReplace) && e->ErrorSet.Has(TErrorType::itInvalidValueData);
    return writesText && !sameText ? TValueState::vsOtherText : TValueState::vsUnchanged;
}

/// Whether the change the entry's correction was meant to make is there, as the entry's list checks
/// it by the action it took (the key gone, the value gone, the data equal to the new data), or the
/// entry's key no longer exists at all (another entry of the fix may have removed it). Nothing
/// else counts: a key that still exists is never taken as deleted because a value of it is missing.
bool Confirmed(const TWork& w)
{
    TEntry* e = w.Entry;
    if (!EntryHiveThere(e) || DataAsScanned(w))
        return false;
    return w.List->IsCorrected(e) || RegKeyIsGoneW(e->RootKey, e->KeyPath);
}

/// Whether the target is in the state the entry's correction would give it already (another
/// instance, or another entry of this fix through another path of the same key, did it): the
/// deletion done, or the data a cut or replacement of the data would write there already.
bool InCorrectedState(const TWork& w)
{
    TEntry* e = w.Entry;
    if (IsEntryDeletionDone(e))
        return true;
    if ((w.Action != caReplace && w.Action != caCut) || !e->ErrorSet.Has(TErrorType::itInvalidValueData) ||
        e->ValueData.isEmpty() || !EntryHiveThere(e))
        return false;
    DWORD type = 0;
    QByteArray data;
    bool gone = false;
    if (!ReadRegValueNow(e->RootKey, e->KeyPath, e->ValueName, type, data, gone) || !IsTextType(type))
        return false;
    const QString wanted = w.Action == caReplace ? w.Text : GetEntryCutFromData(e);
    return !wanted.isEmpty() && wanted != e->ValueData && StringDataAsShown(type, data) == wanted;
}

/// The entry is still what the fix started with: checked with its whole target, the target's lead,
/// with the same chosen correction.
bool StillAsFrozen(const TWork& w)
{
    return IsEntryTargetChecked(w.Entry) && GetEntryTargetLead(w.Entry) == w.Entry &&
           GetEntrySelectedCorrectionIndex(w.Entry) == w.Selected &&
           GetEntrySelectedCorrectionAction(w.Entry) == w.Action &&
           GetEntryCorrectionText(w.Entry, w.Selected) == w.Text;
}

/// Whether a new scan with the list's excluded keys as they stand now would leave the entry out: its
/// key or value, in the form the walk compares (a user hive as the current user, classes as
/// HKEY_CLASSES_ROOT, a numbered control set as the current one), under the name it was found by
/// and, where that name crosses link keys, under the key's own path. A fix never changes what the
/// user excluded after the scan under another name of it.
bool ExcludedByScanRule(const TEntries& list, const TEntry* e)
{
    const TListRegEntries* excluded = list.ExcludedKeys();
    if (!excluded || excluded->GetCount() == 0)
        return false;
    std::vector<std::pair<HKEY, QString>> names{{e->RootKey, e->KeyPath}};
    HKEY ownRoot = 0;
    QString ownPath;
    if (ResolveKeyLinks(e->RootKey, e->KeyPath, ownRoot, ownPath))
        names.emplace_back(ownRoot, ownPath);
    const QString valueName = LowerCaseW(e->ValueName);
    for (auto& [root, path] : names) {
        QString lower = LowerCaseW(TrimCharW(path, u'\\'));
        EnsureKeyPathBackslashes(lower);
        int depth = -1;
        (void)NormalizeUserHivePath(root, lower, depth);
        (void)NormalizeClassesPath(root, lower, depth);
        (void)NormalizeControlSetPath(root, lower, depth);
        if (excluded->HasMatch(-1, root, lower, QString(), true) ||
            (!valueName.isEmpty() && excluded->HasMatch(-1, root, lower, valueName, true)))
            return true;
    }
    return false;
}

QString EntryTraceText(const TEntry* e)
{
    return QStringLiteral("Entry ") + e->DisplayPath + QStringLiteral("\\\\") + e->ValueName + u'=' + e->ValueData;
}

QString ExceptionText(const std::exception& ex, TEntries* list)
{
    return QStringLiteral("CorrectEntry error: ") + (list ? QString::fromUtf8(list->PopLastError()) : QString()) +
           u' ' + QString::fromUtf8(ex.what());
}

/// The passes of one fix over its frozen work set.
class TFixPasses
{
public:
    TFixPasses(TRegFixClass& Engine, TFixRunResult& Result, const TFixCallbacks& Callbacks)
        : m_engine(Engine), m_result(Result), m_cb(Callbacks)
    {
    }

    std::vector<TWork> Work;
    /// What the fix keeps of the keys its corrections would take along; set up after `Freeze`.
    std::shared_ptr<TTakeAlongKeeps> Keeps;

    void Freeze();
    /// Leaves alone, before anything is backed up or changed, every item that a new scan with the
    /// exclusions as they stand now would not list, under any name of the items it changes.
    void RefuseExcluded();
    /// Sets up `Keeps` on every list: the exclusions and high-risk lists of every category, and
    /// every entry the fix leaves as it is.
    void SetUpKeeps(const TFixCallbacks& Callbacks);
    /// Joins the checked matches of a search in one value (or one key) into one change made by the
    /// first of them.
    void JoinSearchMatches();
    bool BackupPass(const QString& UndoFile, bool Overwrite);
    void CorrectPass(bool First);
    void CheckPass();
    /// A failed save: the changes of this cycle are taken back and count as failed.
    void SaveFailed(const QString& Why);
    void Report(const QString& Text);
    /// After the fix: the search's matches still listed on a value or key this fix changed are read
    /// again, so that each shows (and a later fix works on) what is there now; a match the change
    /// took away (its value or key gone, its text no longer there) leaves the lists.
    void FollowChangedPlaces();

private:
    /// A value or key that a confirmed change of a search's match changed, as it is after the change.
    struct TChangedPlace
    {
        HKEY Root = 0;
        QString Path; ///< the key, without outer backslashes; follows the renames of it or a key above
        bool Key = false;
        QString OldPath; ///< a key: its path before its own change
        QString Name;    ///< a value: its name before the change
        QString NewName; ///< a value: the name its change gave it (Name when it was not renamed)
    };
    std::vector<TChangedPlace> m_changed;
    /// Records the place of a confirmed item before it leaves the lists (NewPath: the path a rename
    /// of its key gave it).
    void NoteChangedPlace(const TWork& w, bool Renamed, const QString& NewPath);
    /// The match on a changed value, read again there; false when it is no match any more.
    bool FollowValue(TEntry* e, const TChangedPlace& Place);
    /// The match in the own name of a renamed key, marked again there; false when it is no match
    /// any more.
    bool FollowKeyName(TEntry* e, const TChangedPlace& Place);
    /// A replacement holds the whole text it was made from: one made from the text before this fix
    /// would write that text back. Such replacements are no longer offered; a match that had one
    /// chosen is left as it is and unchecked, until the user gives the text again.
    void ForgetOldTexts(TEntry* e);
    /// The entry leaves the lists: a match of this fix as handled together with the change that took
    /// its value or key (when it asked for a change), any other uncounted.
    void DropTakenMatch(TEntry* e);

    void Step()
    {
        if (m_cb.Step)
            m_cb.Step();
    }
    void Skip(TWork& w, const QString& why);
    /// Records why the item (and its followers) failed, unless a reason is known already, and keeps
    /// its key from being taken along.
    void Failed(TWork& w, const QString& why);
    /// Removes the item and its followers; Counted adds them to the corrected ones.
    void Remove(TWork& w, bool Counted);
    void RemoveOne(TWork& w, bool Counted);
    void RemoveOne(TWork& w, int& Counter);
    /// The entry leaves the view and the lists.
    void Unlist(TEntry* e);
    /// Marks the item and its followers still listed as failed at the check, and counts them.
    void MarkCheckFailed(TWork& w);
    std::vector<TEntry*> PartEntries(const TWork& w) const;
    /// `StillAsFrozen` of the item and of every match whose change it makes.
    bool AsFrozen(const TWork& w) const;
    /// The item's correction (or the change of its target's matches) with Mode.
    bool Apply(TWork& w, std::uint8_t Mode);
    /// `InCorrectedState` and `Confirmed` of the item, for the change of its target's matches too.
    bool InCorrectedState(const TWork& w) const;
    bool Confirmed(const TWork& w) const;
    /// Before the item renames its key: checks the items of this pass at and below that key while
    /// their paths still lead to them. Returns the items checked.
    std::vector<std::size_t> PreCheckBelow(const TWork& w);
    /// After a confirmed rename of a key: every entry still listed at or below its old path (and
    /// a key's replacement text there) follows it to the new path, so that the lists show where
    /// they are now and a later fix neither works on the old path nor takes it gone for done.
    void FollowRename(HKEY Root, const QString& OldPath, const QString& NewPath);

    TRegFixClass& m_engine;
    TFixRunResult& m_result;
    const TFixCallbacks& m_cb;
};

void TFixPasses::Report(const QString& Text)
{
    m_engine.wsLastError = Text;
    TraceMsgW(Text);
    if (m_cb.Error)
        m_cb.Error(Text);
}

void TFixPasses::Freeze()
{
    for (int c = 0; c < EntryTypeCount; ++c) {
        TEntries* list = m_engine.EntryList(TEntryType(c));
        if (!list)
            continue;
        TMyListNode* node = nullptr;
        for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node)) {
            TWork w;
            w.List = list;
            w.Entry = e;
            w.Category = c;
            w.Selected = GetEntrySelectedCorrectionIndex(e);
            w.Action = GetEntrySelectedCorrectionAction(e);
            w.Text = GetEntryCorrectionText(e, w.Selected);
            // A target one of whose entries the user unchecked is left as it is.
            const bool asked = IsEntryTargetChecked(e);
            // An entry without a chosen correction is checked like the others but never changed.
            w.Changes = asked && w.Action != caLeave;
            w.Applies = w.Changes && w.Action != caNone;
            w.Undoable = !m_engine.NeedBackup;
            Work.push_back(std::move(w));
        }
    }
    // A search's matches in values are changed before its matches in key paths, and the matches in
    // keys deepest first: a key moved or deleted first would leave the changes below it nothing to
    // work on, and its old path gone would read as their deletion done.
    const auto order = [](const TWork& w) {
        const bool keyMatch =
            w.Entry->EntryType == TEntryType::etSrchMatch &&
            !w.Entry->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName});
        const qsizetype depth = keyMatch ? w.Entry->KeyPath.split(u'\\', Qt::SkipEmptyParts).size() : 0;
        return std::make_tuple(w.Category, keyMatch, -depth);
    };
    std::stable_sort(Work.begin(), Work.end(), [&](const TWork& a, const TWork& b) { return order(a) < order(b); });
    // The other entries of a target follow its lead: the target is changed once, through it, and
    // not at all when the lead leaves it as it is.
    for (int i = 0; i < int(Work.size()); ++i) {
        TWork& w = Work[std::size_t(i)];
        TEntry* lead = GetEntryTargetLead(w.Entry);
        if (lead == w.Entry)
            continue;
        w.Changes = false;
        w.Applies = false;
        for (int j = 0; j < int(Work.size()); ++j)
            if (Work[std::size_t(j)].Entry == lead) {
                if (Work[std::size_t(j)].Changes) {
                    w.Lead = j;
                    w.SameChangeAsLead = IsSameTargetChange(w.Entry, lead);
                    Work[std::size_t(j)].Followers.push_back(i);
                }
                break;
            }
    }
    JoinSearchMatches();
    // A key's cut or replacement that would leave it no usable name is refused here, and told,
    // before anything is backed up or changed.
    for (TWork& w : Work) {
        if (!w.Applies || w.Lead >= 0 || (w.Action != caCut && w.Action != caReplace) ||
            !w.Entry->ErrorSet.Has(TErrorType::itInvalidKeyName) ||
            w.Entry->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName}))
            continue;
        const std::vector<TEntry*> parts = w.MatchParts.empty() ? std::vector<TEntry*>{w.Entry} : PartEntries(w);
        if (!GetSearchMatchesChange(parts).NoName)
            continue;
        Skip(w, QStringLiteral("the key \"%1\" would be left without a usable name").arg(w.Entry->KeyPath));
        w.Changes = false;
        w.Applies = false;
    }
}

void TFixPasses::JoinSearchMatches()
{
    // The matches of a search in a value's name and in its data (or of two strings in one text)
    // are changes of their own to one value or key: made one after the other, the second would
    // find the value changed under it or gone by its old name. They are made as one change by
    // the first of them; each is counted with it, as its own part took its change.
    QHash<QString, std::vector<int>> byTarget;
    std::vector<QString> order;
    for (int i = 0; i < int(Work.size()); ++i) {
        const TWork& w = Work[std::size_t(i)];
        const TEntry* e = w.Entry;
        if (e->EntryType != TEntryType::etSrchMatch || !w.Applies || w.Lead >= 0)
            continue;
        if (!e->ErrorSet.Meets(
                {TErrorType::itInvalidValueData, TErrorType::itInvalidValueName, TErrorType::itInvalidKeyName}))
            continue;
        const QString target = EntryPlaceKey(e);
        auto it = byTarget.find(target);
        if (it == byTarget.end()) {
            it = byTarget.insert(target, {});
            order.push_back(target);
        }
        it->push_back(i);
    }
    for (const QString& target : order) {
        const std::vector<int>& items = byTarget[target];
        if (items.size() < 2)
            continue;
        std::vector<TEntry*> parts;
        for (int i : items)
            parts.push_back(Work[std::size_t(i)].Entry);
        std::vector<TEntry*> left;
        (void)GetSearchMatchesChange(parts, &left);
        std::vector<int> joined;
        for (int i : items) {
            TWork& w = Work[std::size_t(i)];
            if (std::find(left.begin(), left.end(), w.Entry) == left.end()) {
                joined.push_back(i);
                continue;
            }
            // Made after the others it would find its target changed: it is left as it is.
            Skip(w, QStringLiteral("it cannot be made together with the other corrections of its value or key (its "
                                   "text is not there to cut, or another replacement of the same text is chosen)"));
            w.Changes = false;
            w.Applies = false;
        }
        if (joined.size() < 2)
            continue;
        TWork& lead = Work[std::size_t(joined.front())];
        lead.MatchParts = joined;
        for (std::size_t k = 1; k < joined.size(); ++k) {
            TWork& part = Work[std::size_t(joined[k])];
            part.Changes = false;
            part.Applies = false;
            part.Lead = joined.front();
            part.SameChangeAsLead = true;
            lead.Followers.push_back(joined[k]);
        }
    }
}

void TFixPasses::RefuseExcluded()
{
    // An exclusion made on the page after the scan reaches the lists' excluded keys at once, but
    // an entry of the same value under another name (a user's classes under the hive's name and
    // under its "_Classes" key) stays checked: it is compared here, as the scan would compare it.
    for (TWork& w : Work) {
        if (!w.Changes || w.Skipped || w.Removed)
            continue;
        // The item changes its own target and those of the entries that follow it.
        bool excluded = ExcludedByScanRule(*w.List, w.Entry);
        for (std::size_t k = 0; !excluded && k < w.Followers.size(); ++k) {
            const TWork& f = Work[std::size_t(w.Followers[k])];
            excluded = ExcludedByScanRule(*f.List, f.Entry);
        }
        if (!excluded)
            continue;
        Skip(w, QStringLiteral("an exclusion covers it (under this or another name of its key)"));
        w.Changes = false;
        w.Applies = false;
    }
}

std::vector<TEntry*> TFixPasses::PartEntries(const TWork& w) const
{
    std::vector<TEntry*> out;
    for (int i : w.MatchParts)
        out.push_back(Work[std::size_t(i)].Entry);
    return out;
}

bool TFixPasses::AsFrozen(const TWork& w) const
{
    if (!StillAsFrozen(w))
        return false;
    for (int i : w.MatchParts)
        if (!StillAsFrozen(Work[std::size_t(i)]))
            return false;
    return true;
}

bool TFixPasses::Apply(TWork& w, std::uint8_t Mode)
{
    if (w.MatchParts.empty())
        return w.List->Correct(w.Entry, Mode);
    return w.List->CorrectSearchMatches(PartEntries(w), Mode);
}

bool TFixPasses::InCorrectedState(const TWork& w) const
{
    if (w.MatchParts.empty())
        return cvn::InCorrectedState(w);
    // A change of the data whose bytes are still the scan's was made by nobody.
    return EntryHiveThere(w.Entry) && !DataAsScanned(w) && w.List->AreSearchMatchesCorrected(PartEntries(w));
}

bool TFixPasses::Confirmed(const TWork& w) const
{
    if (w.MatchParts.empty())
        return cvn::Confirmed(w);
    TEntry* e = w.Entry;
    if (!EntryHiveThere(e) || DataAsScanned(w))
        return false;
    return w.List->AreSearchMatchesCorrected(PartEntries(w)) || RegKeyIsGoneW(e->RootKey, e->KeyPath);
}

/// Whether the confirmed item renamed its key: the old path gone, the new one there. Root, OldPath
/// and NewPath (without outer backslashes) say where.
bool RenamedKey(const TWork& w, HKEY& Root, QString& OldPath, QString& NewPath);

std::vector<std::size_t> TFixPasses::PreCheckBelow(const TWork& w)
{
    std::vector<std::size_t> checked;
    const TEntry* e = w.Entry;
    if ((w.Action != caCut && w.Action != caReplace) || !e->ErrorSet.Has(TErrorType::itInvalidKeyName) ||
        e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName}))
        return checked;
    const QString key = TrimCharW(e->KeyPathLower, u'\\');
    for (std::size_t i = 0; i < Work.size(); ++i) {
        TWork& u = Work[i];
        if (&u == &w || u.Removed || !u.Touched || u.PreChecked || u.Entry->RootKey != e->RootKey)
            continue;
        const QString path = TrimCharW(u.Entry->KeyPathLower, u'\\');
        if (path != key && !path.startsWith(key + u'\\'))
            continue;
        u.PreChecked = true;
        u.PreConfirmed = Confirmed(u);
        // A rename it made is known by its paths only while they still lead to it.
        u.PreRenamed = u.PreConfirmed && RenamedKey(u, u.RenamedRoot, u.RenamedFrom, u.RenamedTo);
        checked.push_back(i);
    }
    return checked;
}

bool RenamedKey(const TWork& w, HKEY& Root, QString& OldPath, QString& NewPath)
{
    const TEntry* e = w.Entry;
    if ((w.Action != caCut && w.Action != caReplace) || !e->ErrorSet.Has(TErrorType::itInvalidKeyName) ||
        e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName}))
        return false;
    QString parent, name;
    SplitKeyName(e->KeyPath, parent, name);
    const QString newName = KeyNameOfNewPath(e->KeyPath, e->NewText);
    if (IsKeyNameUnusable(newName) || newName == name)
        return false;
    Root = e->RootKey;
    OldPath = TrimCharW(e->KeyPath, u'\\');
    NewPath = TrimCharW(parent + newName, u'\\');
    return RegKeyIsGoneW(Root, OldPath) && RegKeyExistsW(Root, NewPath);
}

void TFixPasses::FollowRename(HKEY Root, const QString& OldPath, const QString& NewPath)
{
    const QString below = OldPath + u'\\';
    const auto moved = [&](const QString& path, QString& out) {
        const QString trimmed = TrimCharW(path, u'\\');
        if (trimmed.compare(OldPath, Qt::CaseInsensitive) != 0 && !trimmed.startsWith(below, Qt::CaseInsensitive))
            return false;
        out = (path.startsWith(u'\\') ? QStringLiteral("\\") : QString()) + NewPath + trimmed.mid(OldPath.size());
        return true;
    };
    for (int c = 0; c < EntryTypeCount; ++c) {
        TEntries* list = m_engine.EntryList(TEntryType(c));
        if (!list)
            continue;
        for (void* p : *list) {
            auto* e = static_cast<TEntry*>(p);
            QString path;
            if (e->RootKey != Root || !moved(e->KeyPath, path))
                continue;
            // A key's replacement holds its whole new path: the renamed part of it follows too.
            if (e->ErrorSet.Has(TErrorType::itInvalidKeyName) &&
                !e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName}))
                for (int i = 0; i < GetEntryCorrectionCount(e); ++i) {
                    const TCorrection* corr = GetEntryCorrection(e, i);
                    QString text;
                    if (!corr || corr->Action != caReplace || !moved(corr->Text, text) ||
                        TrimCharW(corr->Text, u'\\').compare(OldPath, Qt::CaseInsensitive) == 0)
                        continue;
                    const QString before = corr->Text;
                    (void)SetEntryCorrection(e, i, corr->Action, corr->Kind, text);
                    for (TWork& w : Work)
                        if (!w.Removed && w.Entry == e && w.Selected == i && w.Text == before)
                            w.Text = text;
                }
            const QString oldPath = e->KeyPath;
            InitEntry(e, 0, {}, path, {}, {}, {}, {}, {}, ieKeyPath);
            e->Description.Filled = false;
            // What the scan read of its value is that value still, under the key's new name: a
            // later fix compares its bytes with it as before.
            const auto follow = [&](std::shared_ptr<const TScannedValue>& seen) {
                if (!seen || seen->Root != Root || seen->Path != oldPath)
                    return;
                auto renamed = std::make_shared<TScannedValue>(*seen);
                renamed->Path = e->KeyPath;
                seen = std::move(renamed);
            };
            follow(e->Scanned);
            if (const auto it = g_scanned.find(e); it != g_scanned.end())
                follow(it.value());
        }
    }
    for (TChangedPlace& place : m_changed) {
        QString path;
        if (place.Root == Root && moved(place.Path, path))
            place.Path = path;
    }
}

void TFixPasses::Skip(TWork& w, const QString& why)
{
    // The entries that follow it are left alone with it.
    std::vector<TWork*> items{&w};
    for (int f : w.Followers)
        items.push_back(&Work[std::size_t(f)]);
    for (TWork* item : items) {
        if (item->Removed || item->Skipped)
            continue;
        item->Skipped = true;
        ++m_result.Skipped;
        if (Keeps)
            Keeps->AddLeftEntry(item->Entry);
        TraceMsgW(QStringLiteral("Entry skipped: ") + why);
        if (m_cb.EntrySkipped)
            m_cb.EntrySkipped(item->Entry, why);
    }
}

void TFixPasses::RemoveOne(TWork& w, bool Counted)
{
    RemoveOne(w, Counted ? m_result.Corrected : m_result.AlreadyDone);
}

void TFixPasses::RemoveOne(TWork& w, int& Counter)
{
    if (w.Removed)
        return;
    TEntry* e = w.Entry;
    e->CheckStatus = csCheckOK;
    // Counted before the callbacks run, so a page event that raises loses no count.
    ++Counter;
    w.Entry = nullptr;
    w.Removed = true;
    Unlist(e);
}

void TFixPasses::Unlist(TEntry* e)
{
    g_scanned.remove(e);
    try {
        if (m_cb.EntryRemoved)
            m_cb.EntryRemoved(e);
    } catch (const std::exception& ex) {
        TraceMsgW(ExceptionText(ex, nullptr));
    }
    m_engine.RemoveEntry(e);
}

void TFixPasses::Remove(TWork& w, bool Counted)
{
    RemoveOne(w, Counted);
    for (int f : w.Followers) {
        TWork& follower = Work[std::size_t(f)];
        // A follower that chose another change saw its target changed, but not as it asked.
        if (Counted && !follower.SameChangeAsLead)
            RemoveOne(follower, m_result.OtherChange);
        else
            RemoveOne(follower, Counted);
    }
}

bool TFixPasses::BackupPass(const QString& UndoFile, bool Overwrite)
{
    TraceMsg("- Starting Backup All");
    TWStrList combined;
    int undoable = 0;
    for (int c = 0; c < EntryTypeCount; ++c) {
        TEntries* list = m_engine.EntryList(TEntryType(c));
        bool any = false;
        for (const TWork& w : Work)
            any = any || w.Category == c;
        if (!list || !any)
            continue;
        list->UndoLines()->Clear();
        bool broken = false;
        for (TWork& w : Work) {
            if (w.Category != c)
                continue;
            if (broken) {
                // The rest of a category after an error gets no undo lines and so never changes.
                Step();
                continue;
            }
            try {
                if (w.Changes && !AsFrozen(w)) {
                    Skip(w, QStringLiteral("the entry was unchecked or given another correction during the fix"));
                } else if (w.Changes && !w.Applies) {
                    // Nothing will be written for it: it is only checked, and so reported.
                    w.Undoable = true;
                } else if (w.Changes && (w.Entry->CheckStatus == csCheckOK || InCorrectedState(w))) {
                    // Nothing to change, so nothing to undo: a line re-creating what someone else
                    // removed would bring it back on an import.
                    w.AlreadyDone = true;
                } else if (w.Changes) {
                    TraceMsgW(EntryTraceText(w.Entry));
                    // Only an entry whose lines were made completely may change later.
                    w.Undoable = Apply(w, cmUndoLines);
                    if (!w.Undoable) {
                        const QString why = QString::fromUtf8(list->PopLastError());
                        TraceMsgW(QStringLiteral("No undo lines: ") + why);
                        Failed(w, why.isEmpty() ? QStringLiteral("its undo lines could not be made") : why);
                    }
                    undoable += w.Undoable ? 1 : 0;
                }
                Step();
            } catch (const std::exception& ex) {
                TraceMsgW(ExceptionText(ex, list));
                broken = true;
            }
        }
        TWStrList* lines = list->UndoLines();
        for (int i = combined.GetCount() == 0 ? 0 : 1; i < lines->GetCount(); ++i)
            combined.Add(lines->Strings(i));
    }
    if (undoable == 0) {
        TraceMsg("- Backup all finished (nothing to back up)");
        return true;
    }
    TraceMsg("Write Backup To File");
    QString why;
    bool safe = !UndoFile.isEmpty() && WriteUndoFileReadBack(combined, UndoFile, Overwrite, &why);
    if (UndoFile.isEmpty())
        why = QStringLiteral("no undo folder or file name was given");
    else if (safe && m_cb.UndoWritten)
        safe = m_cb.UndoWritten(UndoFile, why);
    if (!safe) {
        m_result.Error =
            QStringLiteral("The undo file \"%1\" could not be written, so nothing was changed: %2").arg(UndoFile, why);
        Report(m_result.Error);
        return false;
    }
    m_result.UndoWritten = true;
    TraceMsg("- Backup all finished");
    return true;
}

void TFixPasses::CorrectPass(bool First)
{
    TraceMsg("- Starting Correct All");
    int brokenCategory = -1;
    for (TWork& w : Work) {
        w.Touched = false;
        w.PreChecked = false;
    }
    for (TWork& w : Work) {
        if (w.Removed)
            continue;
        if (w.Category == brokenCategory) {
            Step();
            continue;
        }
        try {
            if (First && w.Changes && w.Applies && w.Undoable && !w.Skipped && !w.AlreadyDone &&
                (w.Entry->CheckStatus == csCheckOK || InCorrectedState(w) ||
                 (Keeps && Keeps->WentAlong(w.Entry->RootKey, w.Entry->KeyPath)))) {
                // Done since the undo pass (or there was none): by another instance, or by an entry
                // before it that reached the same value through another path of its key or took
                // its key along.
                w.AlreadyDone = true;
                w.DoneInFix = m_engine.NeedBackup;
            }
            const bool due = w.Changes && w.Undoable && !w.Skipped && !w.AlreadyDone &&
                             (First || w.Entry->CheckStatus == csCheckFailed);
            if (due) {
                TraceMsgW(EntryTraceText(w.Entry));
                if (!AsFrozen(w)) {
                    Skip(w, QStringLiteral("the entry was unchecked or given another correction during the fix"));
                } else {
                    const TValueState state = CompareWithScan(w);
                    if (state == TValueState::vsChanged) {
                        Skip(w, QStringLiteral("the value changed since the scan"));
                    } else if (state == TValueState::vsOtherText) {
                        Skip(w, QStringLiteral("the entry's text is not the value's text"));
                    } else {
                        // From here on the entry is checked, also when the correction raises.
                        w.Touched = true;
                        w.Entry->CheckStatus = csNeedCheck;
                        // A value or key that is gone already needs no change, only the check.
                        if (state == TValueState::vsUnchanged && w.Applies) {
                            const std::vector<std::size_t> below = PreCheckBelow(w);
                            if (!Apply(w, cmChangeRegistry)) {
                                const QString why = QString::fromUtf8(w.List->PopLastError());
                                Failed(w, why.isEmpty() ? QStringLiteral("its change could not be made") : why);
                            }
                            // Not renamed after all: the items below are checked where they are.
                            if (!below.empty() && !RegKeyIsGoneW(w.Entry->RootKey, w.Entry->KeyPath))
                                for (std::size_t i : below)
                                    Work[i].PreChecked = false;
                        }
                    }
                }
            }
            Step();
        } catch (const std::exception& ex) {
            TraceMsgW(ExceptionText(ex, w.List));
            brokenCategory = w.Category;
        }
    }
    TraceMsg("- Correct all finished");
}

void TFixPasses::CheckPass()
{
    TraceMsg("- Starting Check Modify All");
    m_result.CheckFailed = 0;
    // Every entry that started the pass has its step, also one that leaves with its lead.
    std::vector<bool> inPass;
    for (const TWork& w : Work)
        inPass.push_back(!w.Removed);
    for (std::size_t i = 0; i < Work.size(); ++i) {
        TWork& w = Work[i];
        if (!inPass[i])
            continue;
        if (w.Removed) {
            // Left with its lead, earlier in this pass.
        } else if (w.Touched) {
            w.Touched = false;
            if (w.PreChecked ? w.PreConfirmed : Confirmed(w)) {
                HKEY root = w.RenamedRoot;
                QString oldPath = w.RenamedFrom, newPath = w.RenamedTo;
                const bool renamed = w.PreChecked ? w.PreRenamed : RenamedKey(w, root, oldPath, newPath);
                NoteChangedPlace(w, renamed, newPath);
                Remove(w, true);
                // Deepest first, as they were made: a key below a renamed one follows both.
                if (renamed)
                    FollowRename(root, oldPath, newPath);
            } else {
                MarkCheckFailed(w);
                // Its path leads nowhere now: another try would find it gone and take that for done.
                if (w.PreChecked)
                    Skip(w, QStringLiteral("its change was not made when another correction of this fix "
                                           "renamed or removed its key or a key above it; search again"));
            }
        } else if (w.AlreadyDone && w.DoneInFix) {
            // Its undo lines are in the undo file and this fix removed its target.
            RemoveOne(w, m_result.OtherChange);
            for (int f : w.Followers)
                RemoveOne(Work[std::size_t(f)], m_result.OtherChange);
        } else if (w.AlreadyDone) {
            // Someone else did it already: it leaves the lists, uncounted.
            Remove(w, false);
        }
        try {
            Step();
        } catch (const std::exception& ex) {
            TraceMsgW(ExceptionText(ex, nullptr));
        }
    }
    TraceMsg("- Check modify all finished");
}

void TFixPasses::SaveFailed(const QString& Why)
{
    // Changes that did not reach the hive files are not done, whatever the registry in memory
    // said: memory is given the files' content back, and nothing of this cycle is confirmed.
    m_result.FlushFailed = true;
    QString text = QStringLiteral("The registry could not be written to its files: %1").arg(Why);
    if (TMachine::HasCurrent()) {
        TRegistryStore& store = TMachine::Current().Registry();
        QString reloadError;
        if (!store.RevertChanges(QStringLiteral("the registry could not be written to its files (%1)").arg(Why),
                                 &reloadError))
            text += QStringLiteral("\nThe hive files could not be read again: %1").arg(reloadError);
        text += QStringLiteral("\nThe changes were taken back; the machine is read-only now: %1")
                    .arg(store.ReadOnlyReason());
    }
    m_result.Error = text;
    m_result.CheckFailed = 0;
    for (TWork& w : Work) {
        if (w.Removed || !w.Touched)
            continue;
        w.Touched = false;
        MarkCheckFailed(w);
    }
    Report(text);
}

void TFixPasses::Failed(TWork& w, const QString& why)
{
    std::vector<TWork*> items{&w};
    for (int f : w.Followers)
        items.push_back(&Work[std::size_t(f)]);
    for (TWork* item : items) {
        if (item->Removed || !item->Entry)
            continue;
        if (!m_result.FailReasons.contains(item->Entry))
            m_result.FailReasons.insert(item->Entry, why);
        if (Keeps)
            Keeps->AddLeftEntry(item->Entry);
    }
}

void TFixPasses::SetUpKeeps(const TFixCallbacks& Callbacks)
{
    Keeps = std::make_shared<TTakeAlongKeeps>();
    for (int c = 0; c < EntryTypeCount; ++c)
        Keeps->Lists[std::size_t(c)] = m_engine.EntryList(TEntryType(c));
    Keeps->TakenAlong = Callbacks.KeyTakenAlong;
    for (int c = 0; c < EntryTypeCount; ++c) {
        TEntries* list = m_engine.EntryList(TEntryType(c));
        if (!list)
            continue;
        for (void* p : *list) {
            const auto* e = static_cast<const TEntry*>(p);
            if (!TargetAsked(e))
                Keeps->AddLeftEntry(e);
        }
    }
    for (TWork& w : Work)
        if (w.Skipped && w.Entry)
            Keeps->AddLeftEntry(w.Entry);
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntries* list = m_engine.EntryList(TEntryType(c)))
            list->SetTakeAlongKeeps(Keeps);
}

void TFixPasses::MarkCheckFailed(TWork& w)
{
    Failed(w, QStringLiteral("its change was not found done"));
    w.Entry->CheckStatus = csCheckFailed;
    ++m_result.CheckFailed;
    for (int f : w.Followers)
        if (!Work[std::size_t(f)].Removed) {
            Work[std::size_t(f)].Entry->CheckStatus = csCheckFailed;
            ++m_result.CheckFailed;
        }
}

/// Whether Field (a key's own name, a value's name, or its data up to a NUL) still holds what the
/// search found there for the entry, compared as the search compares: its own string, or every
/// string of a search for all of them. Mark gets the text to mark, as the search marks it: the first
/// occurrence of the entry's string without regard to case, in the field's letter case.
bool SearchFieldMatches(const TRegFixClass& Engine, const TEntry* e, const QString& Field, QString& Mark)
{
    const QString lower = LowerCaseW(Field);
    const qsizetype at = e->InvalidSubStringLower.isEmpty() ? -1 : lower.indexOf(e->InvalidSubStringLower);
    if (at < 0)
        return false;
    Mark = Field.mid(at, e->InvalidSubStringLower.size());
    QStringList strings;
    if (const TWStrList* list = Engine.SearchStringsList.get())
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->Objects(i) == reinterpret_cast<void*>(std::intptr_t(1)) && !list->Strings(i).isEmpty())
                strings << list->Strings(i);
    const auto holds = [&](const QString& text) {
        return Engine.bSearchCaseSensitive ? Field.contains(text) : lower.contains(LowerCaseW(text));
    };
    if (Engine.bSearchAll)
        return std::all_of(strings.cbegin(), strings.cend(), holds);
    for (const QString& text : strings)
        if (LowerCaseW(text) == e->InvalidSubStringLower)
            return holds(text);
    return true;
}

/// The text that names a key without case, through the link keys on its way: a match listed under
/// another name of the same key lies on it too.
QString OwnKeyText(HKEY Root, const QString& Path)
{
    HKEY root = Root;
    QString path;
    (void)ResolveKeyLinks(Root, TrimCharW(Path, u'\\'), root, path);
    return QString::number(quintptr(root)) + u'|' + LowerCaseW(path);
}

void TFixPasses::NoteChangedPlace(const TWork& w, bool Renamed, const QString& NewPath)
{
    const TEntry* e = w.Entry;
    if (!e || e->EntryType != TEntryType::etSrchMatch)
        return;
    TChangedPlace place;
    place.Root = e->RootKey;
    place.Path = TrimCharW(e->KeyPath, u'\\');
    if (!e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName})) {
        place.Key = true;
        place.OldPath = place.Path;
        if (Renamed)
            place.Path = NewPath;
    } else {
        place.Name = e->ValueName;
        place.NewName = e->ValueName;
        // A rename is made by a match in the name: the name it wrote (none when it deleted the value).
        std::vector<const TEntry*> parts{e};
        for (int i : w.MatchParts)
            parts.push_back(Work[std::size_t(i)].Entry);
        for (const TEntry* part : parts)
            if (part && part->ErrorSet.Has(TErrorType::itInvalidValueName) &&
                !part->ErrorSet.Has(TErrorType::itInvalidValueData) && !part->NewText.isEmpty())
                place.NewName = part->NewText;
    }
    m_changed.push_back(std::move(place));
}

void TFixPasses::FollowChangedPlaces()
{
    TEntries* list = m_engine.EntryList(TEntryType::etSrchMatch);
    if (m_changed.empty() || !list)
        return;
    QHash<QString, std::vector<std::size_t>> values;
    QHash<QString, std::size_t> keys;
    for (std::size_t i = 0; i < m_changed.size(); ++i) {
        const QString text = OwnKeyText(m_changed[i].Root, m_changed[i].Path);
        if (m_changed[i].Key)
            keys.insert(text, i);
        else
            values[text].push_back(i);
    }
    std::vector<TEntry*> taken;
    for (void* p : *list) {
        auto* e = static_cast<TEntry*>(p);
        const bool keyFinding = !e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName});
        const QString own = OwnKeyText(e->RootKey, e->KeyPath);
        bool gone = false;
        // The changed keys at its key and above it: gone with one, or its own name renamed.
        for (qsizetype end = own.size(); end > 0 && !gone; end = own.lastIndexOf(u'\\', end - 1)) {
            const auto it = keys.constFind(own.left(end));
            if (it == keys.constEnd())
                continue;
            if (RegKeyIsGoneW(e->RootKey, e->KeyPath))
                gone = true;
            else if (end == own.size() && keyFinding)
                gone = !FollowKeyName(e, m_changed[it.value()]);
        }
        if (!gone && !keyFinding)
            for (std::size_t i : values.value(own))
                if (e->ValueName.compare(m_changed[i].Name, Qt::CaseInsensitive) == 0) {
                    gone = !FollowValue(e, m_changed[i]);
                    break;
                }
        if (gone)
            taken.push_back(e);
    }
    for (TEntry* e : taken)
        DropTakenMatch(e);
}

bool TFixPasses::FollowValue(TEntry* e, const TChangedPlace& Place)
{
    DWORD type = 0;
    QByteArray data;
    bool gone = false;
    QString name = e->ValueName;
    bool read = ReadRegValueNow(e->RootKey, e->KeyPath, name, type, data, gone);
    if (!read && gone && Place.NewName.compare(name, Qt::CaseInsensitive) != 0 &&
        !RegKeyIsGoneW(e->RootKey, e->KeyPath)) {
        name = Place.NewName;
        read = ReadRegValueNow(e->RootKey, e->KeyPath, name, type, data, gone);
    }
    // A value that cannot be read now stays listed as it was: a later fix compares it with that.
    if (!read)
        return !gone;
    const bool renamed = name != e->ValueName;
    QString field;
    bool fieldChanged = renamed;
    QString text;
    if (e->ErrorSet.Has(TErrorType::itInvalidValueData)) {
        if (!IsTextType(type))
            return false;
        text = StringDataAsShown(type, data);
        fieldChanged = text != e->ValueData;
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        field = nul < 0 ? text : text.left(nul);
    } else {
        field = name;
    }
    QString mark;
    if (!SearchFieldMatches(m_engine, e, field, mark))
        return false;
    std::uint8_t mask = ieInvalidSubString;
    if (renamed)
        mask |= ieValueName;
    if (e->ErrorSet.Has(TErrorType::itInvalidValueData))
        mask |= ieValueData;
    InitEntry(e, 0, {}, {}, name, text, mark, {}, {}, mask);
    if (fieldChanged)
        ForgetOldTexts(e);
    e->Description.Filled = false;
    // What a later fix compares the value with: as this fix left it.
    g_scanned.remove(e);
    e->Scanned = ReadScannedValue(e);
    return true;
}

bool TFixPasses::FollowKeyName(TEntry* e, const TChangedPlace& Place)
{
    QString parent, name, oldParent, oldName;
    SplitKeyName(e->KeyPath, parent, name);
    SplitKeyName(Place.OldPath, oldParent, oldName);
    if (name == oldName)
        return true;
    QString mark;
    if (!SearchFieldMatches(m_engine, e, name, mark))
        return false;
    InitEntry(e, 0, {}, {}, {}, {}, mark, {}, {}, ieInvalidSubString);
    ForgetOldTexts(e);
    e->Description.Filled = false;
    return true;
}

void TFixPasses::ForgetOldTexts(TEntry* e)
{
    const auto stale = [](const TCorrection* c) {
        return c && c->Action == caReplace && c->Kind == TCorrectionTypeDescr::tcsReplaceToUserStrDefined;
    };
    bool any = false;
    for (const TCorrection& c : e->Corrections)
        any = any || stale(&c);
    if (!any || !e->Owner)
        return;
    const TCorrection* chosen = GetEntrySelectedCorrection(e);
    const bool chosenStale = stale(chosen);
    const TCorrectionAction action = chosen ? chosen->Action : caNone;
    TEntriesGroup* group = m_engine.GetGroupOfEntry(e);
    ResetEntryCorrections(e);
    e->Owner->FillCorrections(e);
    if (chosenStale) {
        SetEntryChecked(e, false);
        // Grouped by the chosen correction, its group says it changed until the view is sorted again.
        if (m_engine.iGroupView == 4 || m_engine.iGroupView == 5)
            TRegFixClass::SetGroupChangedFlag(group, true);
    } else if (const int index = FindEntryCorrectionByAction(e, action); index >= 0) {
        SetTargetSelectedCorrection(e, index);
    }
}

void TFixPasses::DropTakenMatch(TEntry* e)
{
    for (TWork& w : Work)
        if (!w.Removed && w.Entry == e) {
            int uncounted = 0;
            RemoveOne(w, w.Changes ? m_result.OtherChange : uncounted);
            return;
        }
    Unlist(e);
}

/// Writes every changed hive; false with the reason when a save failed.
bool SaveRegistry(QString& why)
{
    if (TMachine::HasCurrent())
        return TMachine::Current().Registry().Flush(&why);
    bool ok = true;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
        ok = RegFlushKey(root) == ERROR_SUCCESS && ok;
    if (!ok)
        why = QStringLiteral("a hive file could not be replaced");
    return ok;
}

} // namespace

bool IsFixRunning() noexcept
{
    return g_fixRunning;
}

bool MayStartFix(QString* Why)
{
    if (!g_fixRunning)
        return true;
    if (Why)
        *Why = QStringLiteral("A fix is running already.");
    return false;
}

void RememberScannedValues(const TRegFixClass& Engine)
{
    g_scanned.clear();
    for (int c = 0; c < EntryTypeCount; ++c) {
        const TEntries* list = Engine.EntryList(TEntryType(c));
        if (!list)
            continue;
        for (void* p : *list) {
            const auto* e = static_cast<const TEntry*>(p);
            // An entry its scan thread read keeps that record.
            if (e->Scanned)
                continue;
            if (auto v = ReadScannedValue(e))
                g_scanned.insert(e, std::move(v));
        }
    }
}

void ForgetScannedValues()
{
    g_scanned.clear();
}

bool TRegFixClass::FixCheckedEntries(const QString& UndoFile, bool OverwriteUndoFile, TFixRunResult& Result)
{
    TFixCallbacks callbacks;
    callbacks.Step = OnFixStep;
    callbacks.EntryRemoved = OnEntryRemoved;
    callbacks.Error = OnErrorMessage;
    callbacks.UndoWritten = OnUndoFileWritten;
    return FixCheckedEntries(UndoFile, OverwriteUndoFile, Result, callbacks);
}

bool TRegFixClass::FixCheckedEntries(const QString& UndoFile, bool OverwriteUndoFile, TFixRunResult& Result,
                                     const TFixCallbacks& Callbacks)
{
    TTraceScope trace("TRegFixClass.FixCheckedEntries");
    Result = TFixRunResult();
    Result.Checked = GetTotalCheckedEntriesCount();
    iModifiedCount = 0;
    if (Result.Checked == 0)
        return true;
    if (!MayStartFix(&Result.Error)) {
        Result.Aborted = true;
        return false;
    }
    g_fixRunning = true;
    struct TEnd
    {
        ~TEnd() { g_fixRunning = false; }
    } end;
    const bool ok = RunFix(UndoFile, OverwriteUndoFile, Result, Callbacks);
    // What is left checked with a change to make was not done.
    Result.Failed = 0;
    for (auto& list : m_lists) {
        if (!list)
            continue;
        TMyListNode* node = nullptr;
        for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node))
            if (TargetAsked(e)) {
                ++Result.Failed;
                if (Callbacks.EntryFailed && Result.FailReasons.contains(e))
                    Callbacks.EntryFailed(e, Result.FailReasons.value(e));
            }
    }
    iModifiedCount = Result.CheckFailed;
    iCorrectedCount += Result.Corrected;
    return ok;
}

bool TRegFixClass::RunFix(const QString& UndoFile, bool OverwriteUndoFile, TFixRunResult& Result,
                          const TFixCallbacks& Callbacks)
{
    TFixPasses fix(*this, Result, Callbacks);
    const auto refuse = [&](const QString& text) {
        Result.Error = text;
        Result.Aborted = true;
        fix.Report(text);
        return false;
    };
    // A machine the fix cannot read whole or cannot write is not touched: with a hive missing,
    // entries elsewhere that refer to it look invalid.
    QString unusable = RegistryLoadError();
    if (!unusable.isEmpty())
        return refuse(QStringLiteral("The registry cannot be read whole, so nothing was changed: %1").arg(unusable));
    if (TMachine::HasCurrent()) {
        const QString readOnly = TMachine::Current().Registry().ReadOnlyReason();
        if (!readOnly.isEmpty())
            return refuse(QStringLiteral("The registry is read-only, so nothing was changed: %1").arg(readOnly));
    }

    // Entries of other users' hives are corrected in those hives: they are loaded again for the
    // fix, or nothing is done (a hive that is not there would make its entries look corrected).
    bool reloaded = false;
    const auto refuseHives = [&] {
        const bool r = refuse(QStringLiteral("The hives of the other users cannot be loaded again for the fix: %1")
                                  .arg(m_hiveList->LastError()));
        // Nothing stays mounted that the fix cannot use.
        (void)UnloadHives();
        return r;
    };
    if (m_scanLoadedHives && m_hiveList && !m_hiveList->ReadHivesToLoad())
        return refuseHives();
    // Any hive of the scan that is not loaded now (unloaded at the end of the pass, all or some) is
    // loaded again.
    if (m_scanLoadedHives && m_hiveList && !m_hiveList->HivesToLoad().isEmpty()) {
        // They were collected and backed up for the scan; unloading them made them collectable again.
        const bool loaded = m_hiveList->LoadUserHives();
        ClearUserHives();
        if (!loaded)
            return refuseHives();
        reloaded = true;
    }
    struct TUnloadAtEnd
    {
        TRegFixClass* engine;
        bool active;
        ~TUnloadAtEnd()
        {
            if (active)
                (void)engine->UnloadHives();
        }
    } unloadAtEnd{this, reloaded};

    MarkGoneOnDisk();
    // The work set is fixed here: what is checked later, or given another correction, is not part
    // of this fix.
    fix.Freeze();
    // What the user said to keep is kept by every category's corrections: the exclusions and
    // high-risk lists of the categories this scan left out count too. Every category's excluded
    // keys are made again from the lists as they stand now: an exclusion made after the scan of a
    // key in another user's hive reaches them only while that hive is loaded again for the fix.
    for (int c = 0; c < EntryTypeCount; ++c) {
        if (!EntryList(TEntryType(c)))
            continue;
        FillRegKeysToExcludeListsType(TEntryType(c));
        if (!ScanFor.Has(TEntryType(c)))
            FillRegKeysToRiskListsType(TEntryType(c));
    }
    fix.SetUpKeeps(Callbacks);
    fix.RefuseExcluded();
    struct TDropKeeps
    {
        TRegFixClass* engine;
        ~TDropKeeps()
        {
            for (int c = 0; c < EntryTypeCount; ++c)
                if (TEntries* list = engine->EntryList(TEntryType(c)))
                    list->SetTakeAlongKeeps(nullptr);
        }
    } dropKeeps{this};
    const int count = int(fix.Work.size());
    if (Callbacks.Started)
        Callbacks.Started(NeedBackup ? 3 * count : 2 * count);

    if (NeedBackup && !fix.BackupPass(UndoFile, OverwriteUndoFile)) {
        Result.Aborted = true;
        return false;
    }
    Result.Ran = true;

    const int maxCycles = std::max(1, MaxCheckModifyCycles);
    for (;;) {
        fix.CorrectPass(Result.Cycles == 0);
        ++Result.Cycles;
        QString why;
        if (!SaveRegistry(why)) {
            fix.SaveFailed(why);
            break;
        }
        fix.CheckPass();
        if (Result.CheckFailed == 0 || Result.Cycles >= maxCycles)
            break;
    }
    fix.FollowChangedPlaces();
    return Result.Error.isEmpty();
}

} // namespace cvn
