// The page's side of a fix: binds the hooks of the page's request to the engine's fix routine and
// returns what the page shows of its outcome. See the header for the rules that keep every change undoable.

#include "pages/uCorrectionDriver.h"

#include "engine/uEntries.h"
#include "engine/uRegFixClass.h"
#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "platform/uCvnException.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <set>
#include <vector>

namespace cvn {

namespace {

void Pump()
{
    // Paint and timer events keep the window alive; clicks and keys wait for the end of the fix.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

/// The engine's callbacks, forwarded to the request's hooks.
TFixCallbacks EngineCallbacks(const TCorrectionHooks& hooks)
{
    TFixCallbacks cb;
    cb.Started = [hooks](int steps) {
        hooks.ResetProgress();
        hooks.SetProgressMax(steps);
    };
    cb.Step = [hooks] {
        hooks.StepProgress(0);
        Pump();
    };
    cb.EntryRemoved = hooks.EntryRemoved;
    cb.EntrySkipped = hooks.EntrySkipped;
    cb.Error = hooks.Error;
    return cb;
}

/// Whether an entry is checked, as the whole of its target, with a correction that changes nothing
/// it could make (none chosen): the check pass fails it without any reason told.
bool CheckedWithoutChange(const TEntry* e)
{
    if (!e->Checked || !IsEntryTargetChecked(e))
        return false;
    const TEntry* lead = GetEntryTargetLead(e);
    const TCorrectionAction a = GetEntrySelectedCorrectionAction(lead ? lead : e);
    return a == TCorrectionAction::caNone;
}

} // namespace

void RF_RememberScannedValues(const TRegFixClass& Engine)
{
    RememberScannedValues(Engine);
}

void RF_ForgetScannedValues()
{
    ForgetScannedValues();
}

bool RF_CorrectionListsLocked() noexcept
{
    return IsFixRunning();
}

TCorrectionReport ChangeKeys1(TRegFixClass& Engine, const TFixRequest& Request)
{
    // Refused while a fix runs even when nothing is checked (its confirmed entries have left).
    if (QString why; !MayStartFix(&why))
        throw ECvnException(why);
    if (Engine.GetTotalCheckedEntriesCount() > 0)
        return CorrectAll(Engine, Request);
    return TCorrectionReport();
}

TCorrectionReport CorrectAll(TRegFixClass& Engine, const TFixRequest& Request)
{
    TTraceScope trace("CorrectAll");
    // A copy: a hook that changes the caller's request during the fix does not pull it away under it.
    const TCorrectionHooks hooks = Request.Hooks;
    if (!hooks.ProgressVisible || !hooks.SetProgressMax || !hooks.StepProgress || !hooks.ResetProgress ||
        !hooks.EntryRemoved || !hooks.CloseFrame)
        throw ECvnException(QStringLiteral("Correction vars were not initialized."));
    // Asked before any hook runs: a refused call must leave the running fix's busy flag and progress
    // alone. The engine's fix asks the same guard for its other callers.
    if (QString why; !MayStartFix(&why))
        throw ECvnException(why);

    TCorrectionReport report;
    TFixRunResult result;
    // Every entry the fix failed to correct, told once with its reason after the fix.
    std::vector<const TEntry*> failed;
    TFixCallbacks callbacks = EngineCallbacks(hooks);
    callbacks.EntryFailed = [&failed, hooks](const TEntry* entry, const QString& why) {
        failed.push_back(entry);
        if (hooks.EntryFailed)
            hooks.EntryFailed(entry, why);
    };
    {
        if (hooks.SetBusy)
            hooks.SetBusy(true);
        struct TFinal
        {
            const TCorrectionHooks& hooks;
            ~TFinal()
            {
                if (hooks.SetBusy)
                    hooks.SetBusy(false);
                hooks.ResetProgress();
            }
        } final{hooks};
        (void)Engine.FixCheckedEntries(Request.UndoFile, Request.OverwriteUndoFile, result, callbacks);
        report.CheckedOK = result.Corrected;
        report.CheckedFailed = result.CheckFailed;
        report.Together = result.OtherChange;
        // Failed: the entries told with a reason (a refused deletion, undo lines or a change that
        // could not be made, a change not found done), and those whose check failed for want of a
        // correction, which have no reason to tell. They all read "check failed" now, so that the
        // entries not changed can be saved as such.
        std::set<const TEntry*> told(failed.begin(), failed.end());
        int unchangeable = 0;
        for (int c = 0; c < EntryTypeCount; ++c) {
            TEntries* list = Engine.EntryList(TEntryType(c));
            if (!list)
                continue;
            for (void* p : *list) {
                auto* e = static_cast<TEntry*>(p);
                if (told.contains(e))
                    e->CheckStatus = TEntryCheckStatus::csCheckFailed;
                else if (e->CheckStatus == TEntryCheckStatus::csCheckFailed && CheckedWithoutChange(e))
                    ++unchangeable;
            }
        }
        report.Failed = std::int32_t(told.size()) + unchangeable;
        // The engine's counters follow the report: the pages' readers of the engine object see them.
        Engine.iModifyCheckedOK = report.CheckedOK;
        Engine.iModifyCheckedFailed = report.Failed;
        report.Ran = result.Ran;
        report.Skipped = result.Skipped;
        report.Cycles = result.Cycles;
        report.UndoWritten = result.UndoWritten;
        report.Aborted = result.Aborted;
        report.FlushFailed = result.FlushFailed;
        report.Error = result.Error;
        if (result.Ran)
            hooks.ProgressVisible(false);
    }
    if (result.Ran && hooks.GroupsChanged)
        // After the final block: the group check boxes follow the deleted entries.
        hooks.GroupsChanged();
    return report;
}

namespace {

bool NeedsCheck(const TEntry* e)
{
    return e->CheckStatus == TEntryCheckStatus::csNeedCheck;
}

/// Whether the change the entry asked for is in the registry: its list says so, or its key is gone,
/// or its value is gone from a key that is there (an empty name stands for the default value).
bool ChangeConfirmed(TEntries& List, TEntry* e)
{
    if (List.IsCorrected(e))
        return true;
    const QString path = e->KeyPath.section(u'\\', 0, -1, QString::SectionSkipEmpty);
    if (!RegKeyExistsW(e->RootKey, path))
        return true;
    return !RegValueExistsW(e->RootKey, path, e->ValueName);
}

} // namespace

bool DoAllPass(TRegFixClass& Engine, std::uint8_t Kind, bool ReportProgress, const TFixRequest& Request, QString* Error)
{
    static const char* const kStart[] = {"- Starting Correct All", "- Starting Backup All",
                                         "- Starting Check Modify All"};
    static const char* const kEnd[] = {"- Correct all finished", "- Backup all finished",
                                       "- Check modify all finished"};
    if (Kind > cpCheckModified || IsFixRunning())
        return false;
    if (Kind == cpBackup && Request.UndoFile.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("No undo file was given.");
        return false;
    }
    TraceMsg(kStart[Kind]);
    TWStrList combined;
    std::vector<TEntry*> prepared;
    for (int c = 0; c < EntryTypeCount; ++c) {
        TraceMsgInt("Category ", c);
        TEntries* list = Engine.EntryList(TEntryType(c));
        TMyListNode* node = nullptr;
        TEntry* entry = list ? list->GetFirstChecked(node) : nullptr;
        if (!entry)
            continue;
        if (Kind == cpBackup)
            list->UndoLines()->Clear();
        while (entry) {
            // The next one first: a confirmed entry leaves the list.
            TEntry* next = list->GetNextChecked(node);
            try {
                if (IsEntryDueForFix(entry)) {
                    TraceMsgW(QStringLiteral("Entry ") + entry->DisplayPath + QStringLiteral("\\") + entry->ValueName +
                              QLatin1Char('=') + entry->ValueData);
                    if (Kind == cpBackup) {
                        if (list->Correct(entry, cmUndoLines))
                            prepared.push_back(entry);
                    } else if (Kind == cpCorrect) {
                        const bool undone = entry->CheckStatus == TEntryCheckStatus::csNeedCheck ||
                                            entry->CheckStatus == TEntryCheckStatus::csCheckFailed;
                        if (undone || !Engine.NeedBackup) {
                            entry->CheckStatus = TEntryCheckStatus::csNeedCheck;
                            (void)list->Correct(entry, cmChangeRegistry);
                        }
                    } else if (NeedsCheck(entry)) {
                        if (ChangeConfirmed(*list, entry)) {
                            entry->CheckStatus = TEntryCheckStatus::csCheckOK;
                            ++Engine.iModifyCheckedOK;
                            TraceMsg(" ModifyCheckedOK");
                            if (Request.Hooks.EntryRemoved)
                                Request.Hooks.EntryRemoved(entry);
                            Engine.RemoveEntry(entry);
                        } else {
                            entry->CheckStatus = TEntryCheckStatus::csCheckFailed;
                            ++Engine.iModifyCheckedFailed;
                            TraceMsg(" ModifyCheckedFailed");
                        }
                    }
                }
                entry = next;
                if (ReportProgress && Request.Hooks.StepProgress)
                    Request.Hooks.StepProgress(0);
                Pump();
            } catch (const std::exception&) {
                TraceMsgW(QStringLiteral("CorrectEntry error: ") + QString::fromUtf8(list->PopLastError()));
                break;
            }
        }
        if (Kind == cpBackup) {
            const TWStrList* lines = list->UndoLines();
            // One header for the whole file.
            for (int i = combined.GetCount() == 0 ? 0 : 1; i < lines->GetCount(); ++i)
                combined.Add(lines->Strings(i));
        }
    }
    bool ok = true;
    if (Kind == cpBackup && !prepared.empty()) {
        TraceMsg("Write Backup To File");
        ok = RF_WriteUndoFile(combined, Request.UndoFile, Request.OverwriteUndoFile, Error);
        if (ok)
            for (TEntry* e : prepared)
                e->CheckStatus = TEntryCheckStatus::csNeedCheck;
    }
    TraceMsg(kEnd[Kind]);
    return ok;
}

bool RF_WriteUndoFile(const TWStrList& Lines, const QString& FileName, bool Overwrite, QString* Error)
{
    return WriteUndoFileReadBack(Lines, FileName, Overwrite, Error);
}

QString RF_CorrectionResultText(TCvnServices& services, std::int32_t CheckedOK, std::int32_t CheckedFailed,
                                std::int32_t Together)
{
    QString text = RF_FormatCounts(RF_TextM(services, 15), {CheckedOK});
    if (Together > 0)
        text += QStringLiteral("   ") + RF_FormatCounts(RF_TextM(services, 164), {Together});
    if (CheckedFailed > 0)
        text += QStringLiteral("   ") + RF_FormatCounts(RF_TextM(services, 140), {CheckedFailed});
    return text;
}

} // namespace cvn
