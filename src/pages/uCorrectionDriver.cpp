// The correction driver: undo file first, then correct, flush and check in cycles. See the header
// for the rules that keep every change undoable.

#include "pages/uCorrectionDriver.h"

#include "engine/uEntries.h"
#include "engine/uRegFixClass.h"
#include "engine/uRegistryScan.h"
#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "platform/uCvnException.h"
#include "platform/uRegTreeLib.h"
#include "platform/uWinReg.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>

#include <algorithm>
#include <vector>

namespace cvn {

using enum TCorrectionAction;
using enum TEntryCheckStatus;

QString wsUndoFileName;
bool bOverwriteUndoFile = true;

namespace {

TCorrectionHooks g_hooks;
/// Counts the bindings, so that only the binding that holds the hooks unbinds them.
std::uint64_t g_hooksGeneration = 0;
TCorrectionReport g_report;
bool g_locked = false;

/// A value as it was when the scan ended, for the entry at that address with that place.
struct TScannedValue
{
    HKEY Root = 0;
    QString Path;
    QString Name;
    DWORD Type = 0;
    QByteArray Data;
};
QHash<const TEntry*, TScannedValue> g_scanned;

/// One entry of the frozen work set, with what was chosen for it when the fix started.
struct TWork
{
    TEntries* List = nullptr;
    TEntry* Entry = nullptr;
    int Category = 0;
    int Selected = -1;
    TCorrectionAction Action = caNone;
    QString Text;          ///< the chosen correction's text (replacements)
    bool Changes = false;  ///< the chosen correction is not "leave as is"
    bool Applies = false;  ///< and it is one that can be applied (none chosen cannot)
    bool Undoable = false; ///< its undo lines are in the undo file (or no undo file is asked for)
    bool Removed = false;  ///< confirmed and deleted
    bool Skipped = false;  ///< left alone for good (changed value, re-targeted)
    bool Touched = false;  ///< handled in the current correct pass, to be checked
};

void Pump()
{
    // Paint and timer events keep the window alive; clicks and keys wait for the end of the fix.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Step()
{
    g_hooks.StepProgress(0);
    Pump();
}

void ReportError(const QString& text)
{
    TraceMsgW(text);
    if (g_hooks.Error)
        g_hooks.Error(text);
}

/// The value's present state: false when the key or the value is missing (or cannot be read).
bool ReadValue(HKEY root, const QString& path, const QString& name, DWORD& type, QByteArray& data, bool& gone)
{
    gone = false;
    HKEY key = 0;
    const LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        gone = rc == ERROR_FILE_NOT_FOUND;
        return false;
    }
    DWORD size = 0;
    LONG q = RegQueryValueExW(key, name, &type, nullptr, &size);
    if (q == ERROR_SUCCESS) {
        data.resize(qsizetype(size));
        q = RegQueryValueExW(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        data.resize(qsizetype(size));
    }
    RegCloseKey(key);
    gone = q == ERROR_FILE_NOT_FOUND;
    return q == ERROR_SUCCESS;
}

/// Text data as the scan shows it: a string without its terminating NUL, a multi-string as its
/// items each followed by " | ".
QString DisplayText(DWORD type, const QByteArray& data)
{
    if (type == REG_MULTI_SZ)
        return data.isEmpty() ? QString() : StringsToDisplayText(MultiSzBytesToStrings(data));
    qsizetype chars = data.size() / 2;
    const auto* units = reinterpret_cast<const char16_t*>(data.constData());
    if (chars > 0 && units[chars - 1] == u'\0')
        --chars;
    return QString::fromUtf16(units, chars);
}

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
    vsGone
};

TValueState CompareWithScan(const TWork& w)
{
    const TEntry* e = w.Entry;
    if (!TargetsValue(e, w.Action))
        return RegKeyIsGoneW(e->RootKey, e->KeyPath) ? TValueState::vsGone : TValueState::vsUnchanged;
    DWORD type = 0;
    QByteArray data;
    bool gone = false;
    if (!ReadValue(e->RootKey, e->KeyPath, e->ValueName, type, data, gone))
        return gone ? TValueState::vsGone : TValueState::vsUnchanged;
    // What the scan read: its text, when it kept the data as text.
    if (!e->ValueData.isEmpty() && (!IsTextType(type) || DisplayText(type, data) != e->ValueData))
        return TValueState::vsChanged;
    // What the value was when the scan ended: type and bytes.
    const auto it = g_scanned.constFind(e);
    if (it != g_scanned.constEnd() && it->Root == e->RootKey && it->Path == e->KeyPath && it->Name == e->ValueName &&
        (it->Type != type || it->Data != data))
        return TValueState::vsChanged;
    return TValueState::vsUnchanged;
}

/// Whether the change the entry's correction was meant to make is there, as the entry's list checks
/// it by the action it took (the key gone, the value gone, the data equal to the new data), or the
/// entry's key no longer exists at all (another entry of the fix may have removed it). Nothing
/// else counts: a key that still exists is never taken as deleted because a value of it is missing.
bool Confirmed(const TWork& w)
{
    TEntry* e = w.Entry;
    if (!EntryHiveThere(e))
        return false;
    return w.List->IsCorrected(e) || RegKeyIsGoneW(e->RootKey, e->KeyPath);
}

/// The entry is still what the fix started with: checked, with the same chosen correction.
bool StillAsFrozen(const TWork& w)
{
    return w.Entry->Checked && GetEntrySelectedCorrectionIndex(w.Entry) == w.Selected &&
           GetEntrySelectedCorrectionAction(w.Entry) == w.Action &&
           GetEntryCorrectionText(w.Entry, w.Selected) == w.Text;
}

void Skip(TWork& w, const QString& why)
{
    w.Skipped = true;
    ++g_report.Skipped;
    TraceMsgW(QStringLiteral("Entry skipped: ") + why);
    if (g_hooks.EntrySkipped)
        g_hooks.EntrySkipped(w.Entry, why);
}

QString EntryTraceText(const TEntry* e)
{
    return QStringLiteral("Entry ") + e->DisplayPath + QStringLiteral("\\\\") + e->ValueName + u'=' + e->ValueData;
}

/// The undo pass: the undo lines of every entry that changes something, one undo file, read back.
/// False (nothing may change) when the file could not be made safe.
bool BackupPass(TRegFixClass& Engine, std::vector<TWork>& work)
{
    TraceMsg("- Starting Backup All");
    TWStrList combined;
    int undoable = 0;
    for (int c = 0; c < EntryTypeCount; ++c) {
        TEntries* list = Engine.EntryList(TEntryType(c));
        bool any = false;
        for (const TWork& w : work)
            any = any || w.Category == c;
        if (!list || !any)
            continue;
        TraceMsgW(QStringLiteral("Category ") + QString::number(c));
        list->UndoLines()->Clear();
        bool broken = false;
        for (TWork& w : work) {
            if (w.Category != c)
                continue;
            if (broken) {
                // The rest of a category after an error gets no undo lines and so never changes.
                Step();
                continue;
            }
            try {
                if (w.Changes && !StillAsFrozen(w)) {
                    Skip(w, QStringLiteral("the entry was unchecked or given another correction during the fix"));
                } else if (w.Changes && !w.Applies) {
                    // Nothing will be written for it: it is only checked, and so reported.
                    w.Undoable = true;
                } else if (w.Changes) {
                    TraceMsgW(EntryTraceText(w.Entry));
                    // Only an entry whose lines were made completely may change later.
                    w.Undoable = list->Correct(w.Entry, cmUndoLines);
                    if (!w.Undoable)
                        TraceMsgW(QStringLiteral("No undo lines: ") + QString::fromUtf8(list->PopLastError()));
                    undoable += w.Undoable ? 1 : 0;
                }
                Step();
            } catch (const std::exception& ex) {
                TraceMsgW(QStringLiteral("CorrectEntry error: ") + QString::fromUtf8(list->PopLastError()) + u' ' +
                          QString::fromUtf8(ex.what()));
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
    const QString file = RF_Settings().UndoPath + wsUndoFileName;
    QString why;
    // Only a full path says for sure where the undo file lands.
    const bool named = !wsUndoFileName.isEmpty() && !RF_Settings().UndoPath.isEmpty();
    if (!named || !RF_WriteUndoFile(combined, file, bOverwriteUndoFile, &why)) {
        if (!named)
            why = QStringLiteral("no undo folder or file name was given");
        g_report.Aborted = true;
        g_report.Error =
            QStringLiteral("The undo file \"%1\" could not be written, so nothing was changed: %2").arg(file, why);
        ReportError(g_report.Error);
        return false;
    }
    g_report.UndoWritten = true;
    TraceMsg("- Backup all finished");
    return true;
}

/// One correct pass over the frozen work set. First: every undoable entry; later: those whose last
/// check failed.
void CorrectPass(std::vector<TWork>& work, bool first)
{
    TraceMsg("- Starting Correct All");
    int brokenCategory = -1;
    for (TWork& w : work) {
        w.Touched = false;
        if (w.Removed)
            continue;
        if (w.Category == brokenCategory) {
            Step();
            continue;
        }
        try {
            const bool due = w.Changes && w.Undoable && !w.Skipped && (first || w.Entry->CheckStatus == csCheckFailed);
            if (due) {
                TraceMsgW(EntryTraceText(w.Entry));
                if (!StillAsFrozen(w)) {
                    Skip(w, QStringLiteral("the entry was unchecked or given another correction during the fix"));
                } else {
                    const TValueState state = CompareWithScan(w);
                    if (state == TValueState::vsChanged) {
                        Skip(w, QStringLiteral("the value changed since the scan"));
                    } else {
                        // From here on the entry is checked, also when the correction raises.
                        w.Touched = true;
                        w.Entry->CheckStatus = csNeedCheck;
                        // A value or key that is gone already needs no change, only the check.
                        if (state == TValueState::vsUnchanged && w.Applies)
                            (void)w.List->Correct(w.Entry, cmChangeRegistry);
                        TraceMsg("Set Status to check Modify");
                    }
                }
                TraceMsg("- Entry done");
            }
            Step();
        } catch (const std::exception& ex) {
            TraceMsgW(QStringLiteral("CorrectEntry error: ") + QString::fromUtf8(w.List->PopLastError()) + u' ' +
                      QString::fromUtf8(ex.what()));
            brokenCategory = w.Category;
        }
    }
    TraceMsg("- Correct all finished");
}

void CheckPass(TRegFixClass& Engine, std::vector<TWork>& work)
{
    TraceMsg("- Starting Check Modify All");
    for (TWork& w : work) {
        if (w.Removed)
            continue;
        if (w.Touched) {
            // Counted before the hooks run, so a page event that raises loses no count.
            w.Touched = false;
            if (Confirmed(w)) {
                w.Entry->CheckStatus = csCheckOK;
                ++Engine.iModifyCheckedOK;
                TraceMsg(" ModifyCheckedOK");
                TraceMsg("RemoveEntry");
                TEntry* e = w.Entry;
                g_scanned.remove(e);
                w.Entry = nullptr;
                w.Removed = true;
                try {
                    g_hooks.EntryRemoved(e);
                } catch (const std::exception& ex) {
                    TraceMsgW(QStringLiteral("CorrectEntry error: ") + QString::fromUtf8(ex.what()));
                }
                TraceMsg("DeleteEntry");
                Engine.RemoveEntry(e);
            } else {
                w.Entry->CheckStatus = csCheckFailed;
                ++Engine.iModifyCheckedFailed;
                TraceMsg(" ModifyCheckedFailed");
            }
        }
        try {
            Step();
        } catch (const std::exception& ex) {
            TraceMsgW(QStringLiteral("CorrectEntry error: ") + QString::fromUtf8(ex.what()));
        }
    }
    TraceMsg("- Check modify all finished");
}

bool Flush()
{
    bool ok = true;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
        ok = RegFlushKey(root) == ERROR_SUCCESS && ok;
    return ok;
}

/// The fix proper over the frozen work set, inside the busy and lock flags. False when the undo
/// file could not be made safe (nothing was changed).
bool RunFix(TRegFixClass& Engine, std::vector<TWork>& work)
{
    const auto count = std::int32_t(work.size());
    g_locked = true;
    if (g_hooks.SetBusy)
        g_hooks.SetBusy(true);
    struct TFinal
    {
        ~TFinal()
        {
            g_locked = false;
            if (g_hooks.SetBusy)
                g_hooks.SetBusy(false);
            g_hooks.ResetProgress();
        }
    } final;

    g_hooks.ResetProgress();
    g_hooks.SetProgressMax(Engine.NeedBackup ? 3 * count : 2 * count);

    if (Engine.NeedBackup) {
        TraceMsg("- Before backup all -");
        if (!BackupPass(Engine, work))
            return false;
    }
    g_report.Ran = true;

    TraceMsg("- Before correct all -");
    Engine.iModifyCheckedOK = 0;
    const std::int32_t maxCycles = std::max<std::int32_t>(1, Engine.MaxCheckModifyCycles);
    for (;;) {
        Engine.iModifyCheckedFailed = 0;
        CorrectPass(work, g_report.Cycles == 0);
        if (!Flush()) {
            g_report.FlushFailed = true;
            g_report.Error = QStringLiteral("The registry could not be written to its files.");
            ReportError(g_report.Error);
        }
        CheckPass(Engine, work);
        ++g_report.Cycles;
        if (Engine.iModifyCheckedFailed == 0 || g_report.Cycles >= maxCycles)
            break;
    }

    TRegFixSettings& settings = RF_Settings();
    settings.LastScanEntriesCorrected =
        std::max<std::int32_t>(0, settings.LastScanEntriesCorrected) + Engine.iModifyCheckedOK;
    g_hooks.ProgressVisible(false);
    return true;
}

} // namespace

void BindCorrectionHooks(const TCorrectionHooks& Hooks)
{
    g_hooks = Hooks;
    ++g_hooksGeneration;
}

TCorrectionHooksBinding::TCorrectionHooksBinding(const TCorrectionHooks& Hooks)
{
    BindCorrectionHooks(Hooks);
    m_generation = g_hooksGeneration;
}

TCorrectionHooksBinding::~TCorrectionHooksBinding()
{
    if (Bound()) {
        g_hooks = TCorrectionHooks();
        ++g_hooksGeneration;
    }
}

bool TCorrectionHooksBinding::Bound() const noexcept
{
    return m_generation == g_hooksGeneration;
}

const TCorrectionHooks& CorrectionHooks()
{
    return g_hooks;
}

const TCorrectionReport& LastCorrectionReport()
{
    return g_report;
}

void RF_RememberScannedValues(const TRegFixClass& Engine)
{
    g_scanned.clear();
    for (int c = 0; c < EntryTypeCount; ++c) {
        const TEntries* list = Engine.EntryList(TEntryType(c));
        if (!list)
            continue;
        for (void* p : *list) {
            const auto* e = static_cast<const TEntry*>(p);
            if (!e->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName}))
                continue;
            TScannedValue v;
            bool gone = false;
            if (!ReadValue(e->RootKey, e->KeyPath, e->ValueName, v.Type, v.Data, gone))
                continue;
            v.Root = e->RootKey;
            v.Path = e->KeyPath;
            v.Name = e->ValueName;
            g_scanned.insert(e, v);
        }
    }
}

void RF_ForgetScannedValues()
{
    g_scanned.clear();
}

bool RF_CorrectionListsLocked() noexcept
{
    return g_locked;
}

TCorrectionReport ChangeKeys1(TRegFixClass& Engine)
{
    // A page event during a fix cannot start another one over the same entries.
    if (g_locked)
        throw ECvnException(QStringLiteral("A fix is running already."));
    if (Engine.GetTotalCheckedEntriesCount() > 0)
        return CorrectAll(Engine);
    return TCorrectionReport();
}

TCorrectionReport CorrectAll(TRegFixClass& Engine)
{
    TTraceScope trace("CorrectAll");
    if (!g_hooks.ProgressVisible || !g_hooks.SetProgressMax || !g_hooks.StepProgress || !g_hooks.ResetProgress ||
        !g_hooks.EntryRemoved || !g_hooks.CloseFrame)
        throw ECvnException(QStringLiteral("Correction vars were not initialized."));
    if (g_locked)
        throw ECvnException(QStringLiteral("A fix is running already."));

    g_report = TCorrectionReport();
    // The work set is fixed here: what is checked later, or given another correction, is not part
    // of this fix.
    std::vector<TWork> work;
    for (int c = 0; c < EntryTypeCount; ++c) {
        TEntries* list = Engine.EntryList(TEntryType(c));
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
            // An entry without a chosen correction is checked like the others but never changed.
            w.Changes = w.Action != caLeave;
            w.Applies = w.Changes && w.Action != caNone;
            w.Undoable = !Engine.NeedBackup;
            work.push_back(std::move(w));
        }
    }
    if (RunFix(Engine, work) && g_hooks.GroupsChanged)
        // After the final block: the group check boxes follow the deleted entries.
        g_hooks.GroupsChanged();
    return g_report;
}

bool RF_WriteUndoFile(const TWStrList& Lines, const QString& FileName, bool Overwrite, QString* Error)
{
    QString why;
    if (!WriteBackupList(&Lines, FileName, Overwrite, true, std::uint8_t(TRegFileType::rftRegEdit5), &why)) {
        if (Error)
            *Error = why;
        return false;
    }
    // Read back what is now at the final path: it must parse and start with the new lines.
    TWStrList back;
    if (!back.LoadFromFile(FileName)) {
        if (Error)
            *Error = QStringLiteral("the undo file cannot be read back");
        return false;
    }
    TRegKeyTree tree;
    if (!tree.ParseText(back.Text(), &why)) {
        if (Error)
            *Error = QStringLiteral("the undo file read back does not parse: %1").arg(why);
        return false;
    }
    int last = Lines.GetCount();
    while (last > 0 && Lines.Strings(last - 1).trimmed().isEmpty())
        --last;
    // Older-format lines are written anew as version 5.00 text: then their items must all be there.
    if (last > 0 && Lines.Strings(0) != QStringLiteral("Windows Registry Editor Version 5.00")) {
        TRegKeyTree wanted;
        if (!wanted.ParseText(Lines.Text(), &why) || tree.ItemsInOrder().size() < wanted.ItemsInOrder().size()) {
            if (Error)
                *Error = QStringLiteral("the undo file read back lacks lines that were written");
            return false;
        }
        return true;
    }
    int b = 0;
    for (int i = 0; i < last; ++i, ++b) {
        if (b >= back.GetCount() || back.Strings(b) != Lines.Strings(i)) {
            if (Error)
                *Error = QStringLiteral("the undo file read back differs from what was written at line %1").arg(b + 1);
            return false;
        }
    }
    return true;
}

QString RF_CorrectionResultText(std::int32_t CheckedOK, std::int32_t CheckedFailed)
{
    QString text = FormatWinW(RF_TextM(15), {CheckedOK});
    if (CheckedFailed > 0)
        text += QStringLiteral("   ") + FormatWinW(RF_TextM(140), {CheckedFailed});
    return text;
}

} // namespace cvn
