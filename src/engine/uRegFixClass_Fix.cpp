// The fix of the checked entries: the undo file first, then the corrections, a flush, and a
// re-check of every changed entry; confirmed entries leave the lists, the others are corrected and
// checked again, up to the cycle limit.
//
// Not one change without its way back: an entry whose undo lines could not be made, or whose
// lines did not reach the undo file, is never corrected, in the first cycle or any later one.

#include "engine/uRegFixClass.h"

#include "engine/analyz_reg_common.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"

#include <algorithm>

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

/// Whether a value is certainly gone: its key is gone, or the key opens and the value is missing.
bool ValueGone(HKEY root, const QString& path, const QString& name)
{
    HKEY key = 0;
    const LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS)
        return false;
    const LONG q = RegQueryValueExW(key, name, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return q == ERROR_FILE_NOT_FOUND;
}

/// The registry no longer holds what the entry was about (another entry of the same fix may have
/// removed it): its key is gone, or, for a finding in a value's name or data, that value is gone.
/// A key finding is never taken as done because its key has no default value.
bool EntryGone(const TEntry* e)
{
    if (RegKeyIsGoneW(e->RootKey, e->KeyPath))
        return true;
    return e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName}) &&
           ValueGone(e->RootKey, e->KeyPath, e->ValueName);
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
    const bool gone =
        !keyFinding && Fresh.QueryValue(key, e->ValueName, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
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
                                  IsCutRemainderEmpty(GetEntryCutFromData(e)));
            if (deletes && !IsEntryDeletionDone(e) && GoneOnDisk(fresh, sid, e))
                e->CheckStatus = csCheckOK;
        }
    }
}

int TRegFixClass::CorrectPass(bool FirstCycle)
{
    TTraceScope trace("TRegFixClass.CorrectPass");
    int corrected = 0;
    for (auto& list : m_lists) {
        if (!list)
            continue;
        TMyListNode* node = nullptr;
        for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node)) {
            // A later cycle retries only what was corrected before and not confirmed: those
            // entries have their undo lines in the undo file.
            const bool due = FirstCycle ? e->CheckStatus != csCheckOK : e->CheckStatus == csCheckFailed;
            if (due && IsEntryDueForFix(e)) {
                if (FirstCycle && IsEntryDeletionDone(e)) {
                    // Someone else did it already: nothing to change, nothing to count.
                    e->CheckStatus = csCheckOK;
                    if (OnFixStep)
                        OnFixStep();
                    continue;
                }
                if (list->Correct(e, cmChangeRegistry))
                    ++corrected;
                e->CheckStatus = csNeedCheck;
            }
            if (OnFixStep)
                OnFixStep();
        }
    }
    return corrected;
}

int TRegFixClass::CheckPass(TFixRunResult& Result)
{
    TTraceScope trace("TRegFixClass.CheckPass");
    int failed = 0;
    // Decided first, removed after: a confirmed entry takes the other entries of its target with
    // it, and they may stand anywhere in the lists.
    std::vector<TEntry*> confirmed;
    for (auto& list : m_lists) {
        if (!list)
            continue;
        TMyListNode* node = nullptr;
        for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node)) {
            if (e->CheckStatus == csNeedCheck) {
                if (EntryHiveThere(e) && (list->IsCorrected(e) || EntryGone(e))) {
                    e->CheckStatus = csCheckOK;
                    confirmed.push_back(e);
                } else {
                    e->CheckStatus = csCheckFailed;
                    ++failed;
                }
            }
            if (OnFixStep)
                OnFixStep();
        }
    }
    std::vector<TEntry*> removed;
    for (TEntry* e : confirmed) {
        if (std::find(removed.begin(), removed.end(), e) == removed.end())
            removed.push_back(e);
        // The target was changed once, through this entry: its other entries are done with it.
        for (TEntry* twin : GetEntryTwins(e))
            if (twin->Checked && std::find(removed.begin(), removed.end(), twin) == removed.end()) {
                twin->CheckStatus = csCheckOK;
                removed.push_back(twin);
            }
    }
    for (TEntry* e : removed) {
        ++Result.Corrected;
        if (OnEntryRemoved)
            OnEntryRemoved(e);
        RemoveEntry(e);
    }
    return failed;
}

void TRegFixClass::RemoveAlreadyDone(TFixRunResult& Result)
{
    // Entries found corrected before their change: their target leaves the lists uncounted.
    std::vector<TEntry*> done;
    for (auto& list : m_lists) {
        if (!list)
            continue;
        TMyListNode* node = nullptr;
        for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node))
            if (e->CheckStatus == csCheckOK && IsEntryDueForFix(e)) {
                done.push_back(e);
                for (TEntry* twin : GetEntryTwins(e))
                    if (twin->Checked)
                        done.push_back(twin);
            }
    }
    std::sort(done.begin(), done.end());
    done.erase(std::unique(done.begin(), done.end()), done.end());
    for (TEntry* e : done) {
        ++Result.AlreadyDone;
        if (OnEntryRemoved)
            OnEntryRemoved(e);
        RemoveEntry(e);
    }
}

bool TRegFixClass::FixCheckedEntries(const QString& UndoFile, bool OverwriteUndoFile, TFixRunResult& Result)
{
    TTraceScope trace("TRegFixClass.FixCheckedEntries");
    Result = TFixRunResult();
    Result.Checked = GetTotalCheckedEntriesCount();
    iModifiedCount = 0;
    if (Result.Checked == 0)
        return true;

    // A machine the fix cannot read whole or cannot write is not touched: with a hive missing,
    // entries elsewhere that refer to it look invalid.
    QString unusable = RegistryLoadError();
    if (!unusable.isEmpty()) {
        unusable = QStringLiteral("The registry cannot be read whole, so nothing was changed: %1").arg(unusable);
    } else if (TMachine::HasCurrent()) {
        const QString readOnly = TMachine::Current().Registry().ReadOnlyReason();
        if (!readOnly.isEmpty())
            unusable = QStringLiteral("The registry is read-only, so nothing was changed: %1").arg(readOnly);
    }
    if (!unusable.isEmpty()) {
        Result.Error = unusable;
        Result.Failed = Result.Checked;
        ReportError(unusable);
        return false;
    }

    // Entries of other users' hives are corrected in those hives: they are loaded again for the
    // fix, or nothing is done (a hive that is not there would make its entries look corrected).
    bool reloaded = false;
    const auto refuse = [&] {
        Result.Error = QStringLiteral("The hives of the other users cannot be loaded again for the fix: %1")
                           .arg(m_hiveList->LastError());
        Result.Failed = Result.Checked;
        ReportError(Result.Error);
        // Nothing stays mounted that the fix cannot use.
        (void)UnloadHives();
        return false;
    };
    if (m_scanLoadedHives && m_hiveList && !m_hiveList->ReadHivesToLoad())
        return refuse();
    // Any hive of the scan that is not loaded now (unloaded at the end of the pass, all or some) is
    // loaded again.
    if (m_scanLoadedHives && m_hiveList && !m_hiveList->HivesToLoad().isEmpty()) {
        // They were collected and backed up for the scan; unloading them made them collectable again.
        const bool loaded = m_hiveList->LoadUserHives();
        ClearUserHives();
        if (!loaded)
            return refuse();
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

    std::vector<TEntries*> lists;
    for (auto& l : m_lists)
        lists.push_back(l.get());
    MarkGoneOnDisk();

    if (NeedBackup) {
        TFixPassResult pass;
        if (!BackupAndCorrectEntries(lists, UndoFile, OverwriteUndoFile, pass, OnUndoFileWritten)) {
            Result.Error = pass.Error;
            Result.Failed = Result.Checked;
            ReportError(QStringLiteral("The undo file cannot be written, so nothing was changed: %1").arg(pass.Error));
            return false;
        }
        Result.UndoWritten = pass.Prepared > 0;
        if (OnFixStep)
            for (int i = 0; i < Result.Checked; ++i)
                OnFixStep();
    } else {
        (void)CorrectPass(true);
    }
    RemoveAlreadyDone(Result);

    const int maxCycles = std::max(1, MaxCheckModifyCycles);
    for (;;) {
        bool flushed = true;
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
            flushed = RegFlushKey(root) == ERROR_SUCCESS && flushed;
        if (!flushed) {
            // Changes that did not reach the hive files are not done, whatever the registry in
            // memory says: nothing of this cycle is confirmed, and the fix stops.
            Result.Error = QStringLiteral("The registry could not be written to its files.");
            ReportError(Result.Error);
            for (auto& list : m_lists) {
                if (!list)
                    continue;
                TMyListNode* node = nullptr;
                for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node))
                    if (e->CheckStatus == csNeedCheck)
                        e->CheckStatus = csCheckFailed;
            }
            ++Result.Cycles;
            break;
        }
        iModifiedCount = CheckPass(Result);
        ++Result.Cycles;
        if (iModifiedCount == 0 || Result.Cycles >= maxCycles)
            break;
        (void)CorrectPass(false);
    }

    // What is left checked with a change to make was not done.
    for (auto& list : m_lists) {
        if (!list)
            continue;
        TMyListNode* node = nullptr;
        for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node))
            if (TargetAsked(e))
                ++Result.Failed;
    }
    iCorrectedCount += Result.Corrected;
    return Result.Error.isEmpty();
}

} // namespace cvn
