// The undo-list writer and the fix pass that writes the undo file before any correction runs.
//
// An undo file that cannot restore the registry is the worst fault this program can have, so the
// writer only ever writes text it has parsed back whole, replaces the file atomically, and reports
// every failure; and the fix pass applies no correction whose undo lines are not in the file.

#include "engine/uEntries.h"

#include "engine/uEntries_Internal.h"
#include "foundation/Fileman.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uRegTreeLib.h"

namespace cvn {

using enum TCorrectionAction;
using enum TEntryCheckStatus;

namespace {

const QString HeaderV4 = QStringLiteral("REGEDIT4");
const QString HeaderV5 = QStringLiteral("Windows Registry Editor Version 5.00");

/// The first line that is not blank; empty when there is none.
QString FirstLine(const TWStrList& lines)
{
    for (const QString& l : lines)
        if (!l.trimmed().isEmpty())
            return l.trimmed();
    return {};
}

/// The registry-editor entry of one tree item.
TRegExportEntry EntryOfItem(const TRegTreeKey& key, const TRegTreeItem& item)
{
    const QString rootName = key.RootNode()->Name();
    const QString path = key.Path();
    switch (item.Kind) {
    case TRegTreeItemKind::rtiKey:
        return TRegExportEntry::Key(rootName, path);
    case TRegTreeItemKind::rtiDeleteKey:
        return TRegExportEntry::DeleteKey(rootName, path);
    case TRegTreeItemKind::rtiDeleteValue:
        return TRegExportEntry::DeleteValue(rootName, path, item.ValueName);
    case TRegTreeItemKind::rtiValue:
        break;
    }
    TRegExportEntry e = TRegExportEntry::Key(rootName, path);
    e.ValueName = item.ValueName;
    // Version 5.00 text holds every type and every byte.
    (void)RegExportSetValueData(e, item.Type, item.Data, TRegFileType::rftRegEdit5);
    return e;
}

/// Registry-editor lines as version 5.00 text: REGEDIT4 text is parsed and written anew (its
/// strings of hex(1), hex(2) and hex(7) are ANSI bytes, which version 5.00 reads as UTF-16), version
/// 5.00 text is checked to parse. An empty list stays empty. False with a reason otherwise.
bool ToRegEdit5(TWStrList& lines, QString& why)
{
    const QString first = FirstLine(lines);
    if (first.isEmpty()) {
        lines.Clear();
        return true;
    }
    if (first != HeaderV4 && first != HeaderV5) {
        why = QStringLiteral("no registry-editor header");
        return false;
    }
    TRegKeyTree tree;
    if (!tree.ParseText(lines.Text(), &why))
        return false;
    if (first == HeaderV5)
        return true;
    lines.Clear();
    lines.Add(HeaderV5);
    lines.Add(QString());
    bool firstBlock = true;
    for (const TRegKeyTree::TOrderedItem& o : tree.ItemsInOrder()) {
        QStringList block;
        if (!RegExportFormatEntry(EntryOfItem(*o.Key, *o.Item), TRegFileType::rftRegEdit5, block)) {
            why = QStringLiteral("line %1 cannot be written as version 5.00 text").arg(o.Item->Line);
            return false;
        }
        if (!firstBlock)
            lines.Add(QString());
        firstBlock = false;
        for (const QString& l : block)
            lines.Add(l);
    }
    return true;
}

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

void MergeRegLines(TWStrList* Dest, TWStrList* Source)
{
    if (!Dest || !Source || Source->GetCount() == 0)
        return;
    for (int i = 0; i < Source->GetCount(); ++i) {
        bool removed = false;
        if (Source->Strings(i) == HeaderV4) {
            Source->Delete(i);
            removed = true;
        }
        if (i < Source->GetCount() && Source->Strings(i) == HeaderV5) {
            Source->Delete(i);
            removed = true;
        }
        if (removed)
            break;
    }
    Dest->AddStrings(Source);
}

bool WriteBackupList(const TWStrList* List, const QString& FileName, bool Overwrite, bool NewFirst,
                     std::uint8_t /*Format*/, QString* Error)
{
    if (!List)
        return Fail(Error, QStringLiteral("no undo lines were given"));
    if (FileName.isEmpty())
        return Fail(Error, QStringLiteral("no undo file name was given"));
    TWStrList lines;
    lines.AddStrings(List);
    QString why;
    if (!ToRegEdit5(lines, why))
        return Fail(Error, QStringLiteral("the undo lines are no registry-editor text: %1").arg(why));
    const bool merging = !Overwrite && FileExistsW(FileName);
    if (merging) {
        TWStrList old;
        if (!old.LoadFromFile(FileName))
            return Fail(Error, QStringLiteral("the undo file \"%1\" cannot be read").arg(FileName));
        // Only text of the same flavour is added to: a REGEDIT4 file stays as its maker wrote it
        // (`UndoMergeTarget` names the file to use beside it).
        if (FirstLine(old) == HeaderV4)
            return Fail(Error, QStringLiteral("the undo file \"%1\" is REGEDIT4 text; version 5.00 lines are not "
                                              "added to it")
                                   .arg(FileName));
        // Merging into text the restore cannot read would bury the new lines with it.
        if (!ToRegEdit5(old, why))
            return Fail(Error, QStringLiteral("the undo file \"%1\" is no registry-editor text it can be added to: %2")
                                   .arg(FileName, why));
        if (old.GetCount() > 0) {
            if (lines.GetCount() == 0) {
                lines.AddStrings(&old);
            } else if (NewFirst) {
                MergeRegLines(&lines, &old);
            } else {
                MergeRegLines(&old, &lines);
                lines.Clear();
                lines.AddStrings(&old);
            }
        }
    }
    if (lines.GetCount() > 0) {
        TRegKeyTree check;
        if (!check.ParseText(lines.Text(), &why))
            return Fail(Error, QStringLiteral("the merged undo text does not parse: %1").arg(why));
    }
    // A new undo file is only created, never put over one another writer made meanwhile: that one is
    // added to instead.
    bool madeMeanwhile = false;
    if (!RegExportWriteFile(lines, FileName, TRegFileType::rftRegEdit5, &why, Overwrite || merging, &madeMeanwhile))
        return madeMeanwhile ? WriteBackupList(List, FileName, false, NewFirst, 0, Error)
                             : Fail(Error, QStringLiteral("the undo file could not be written: %1").arg(why));
    return true;
}

QString UndoMergeTarget(const QString& FileName)
{
    if (FileName.isEmpty() || !FileExistsW(FileName))
        return FileName;
    TWStrList old;
    if (old.LoadFromFile(FileName) && (old.GetCount() == 0 || FirstLine(old) == HeaderV5))
        return FileName;
    const QString folder = ExtractFilePathW(FileName);
    const QString ext = ExtractFileExtW(FileName);
    const QString base = ExtractFileNameW(FileName).chopped(ext.size());
    for (int n = 2;; ++n) {
        const QString candidate = folder + base + QStringLiteral(" (%1)").arg(n) + ext;
        if (!FileExistsW(candidate))
            return candidate;
    }
}

bool BackupAndCorrectEntries(const std::vector<TEntries*>& Lists, const QString& UndoFile, bool Overwrite,
                             TFixPassResult& Result,
                             const std::function<bool(const QString& UndoFile, QString& Why)>& UndoWritten)
{
    Result = TFixPassResult();
    struct TPrepared
    {
        TEntries* list;
        TEntry* entry;
    };
    std::vector<TPrepared> prepared;
    TWStrList collected;
    for (TEntries* list : Lists) {
        if (!list)
            continue;
        list->UndoLines()->Clear();
        TMyListNode* node = nullptr;
        for (TEntry* e = list->GetFirstChecked(node); e; e = list->GetNextChecked(node)) {
            if (!IsEntryDueForFix(e))
                continue;
            if (e->CheckStatus == csCheckOK || IsEntryDeletionDone(e)) {
                // Nothing to change, so nothing to undo: a line re-creating what someone else
                // removed would bring it back on an import.
                e->CheckStatus = csCheckOK;
                ++Result.AlreadyDone;
                continue;
            }
            if (list->Correct(e, cmUndoLines))
                prepared.push_back({list, e});
            else
                ++Result.Failed;
        }
        TWStrList* lines = list->UndoLines();
        for (int i = collected.GetCount() == 0 ? 0 : 1; i < lines->GetCount(); ++i)
            collected.Add(lines->Strings(i));
    }
    Result.Prepared = int(prepared.size());
    if (prepared.empty())
        return true;
    if (!WriteBackupList(&collected, UndoFile, Overwrite, true, std::uint8_t(TRegFileType::rftRegEdit5),
                         &Result.Error)) {
        // Not one change without its way back.
        Result.Failed += Result.Prepared;
        return false;
    }
    if (UndoWritten && !UndoWritten(UndoFile, Result.Error)) {
        Result.Failed += Result.Prepared;
        return false;
    }
    for (const TPrepared& p : prepared) {
        if (p.list->Correct(p.entry, cmChangeRegistry))
            ++Result.Corrected;
        else
            ++Result.Failed;
        p.entry->CheckStatus = csNeedCheck;
    }
    return true;
}

int CheckCorrectedEntries(const std::vector<TEntries*>& Lists)
{
    int ok = 0;
    for (TEntries* list : Lists) {
        if (!list)
            continue;
        for (void* p : *list) {
            auto* e = static_cast<TEntry*>(p);
            if (e->CheckStatus != csNeedCheck)
                continue;
            if (list->IsCorrected(e)) {
                e->CheckStatus = csCheckOK;
                ++ok;
            } else {
                e->CheckStatus = csCheckFailed;
            }
        }
    }
    return ok;
}

} // namespace cvn
