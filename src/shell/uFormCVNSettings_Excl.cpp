// The settings dialog's exclusion and scan-path lists: the working copies of every category's
// exclusions, the entries list of a category, the editing commands of the excluded registry
// entries page and the check lists written to the exclusions file.

#include "controls/PictureListBox.h"
#include "engine/uRegFixClass.h"
#include "foundation/lang.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "pagekit/uServices.h"
#include "shell/uExcludedDialog_cvn.h"
#include "shell/uFormCVNSettings.h"
#include "shell/uFormCVNSettings_Rf.h"
#include "shell/uProcAgent.h"
#include "shell/uShellState.h"

#include <QListWidget>

#include <stdexcept>

namespace cvn {

// ---- the exclusion list routines ------------------------------------------------------------

TEntryType procsetGetExcludedEntryTypeByIndex(int index)
{
    // Rows 0..14 of the category list map to entry types with type 1 skipped: row 0 is type 0 and
    // row i is type i+1, so row 3 is type 4. Any row outside 0..14, such as the -1 of an empty
    // selection, gives etInvalidPath.
    if (index < 0 || index > 14)
        return TEntryType::etInvalidPath;
    return static_cast<TEntryType>(index == 0 ? 0 : index + 1);
}

// This is the inverse of the row-to-type mapping: type 4 gives row 3 and type 0 gives row 0.
// etEmptyKey and types above 15 have no row and give -1.
int procsetGetExcludedIndexByEntryType(TEntryType category)
{
    const int c = int(category);
    if (category == TEntryType::etEmptyKey || c > 15)
        return -1;
    return c == 0 ? 0 : c - 1;
}

// Counts the rows the entries list shows for the category, which are the same rows
// procsetRefreshLBoxExcludedEntries adds. A category without a user list counts 0, and its default
// list is then never touched.
int procsetGetExcludedEntriesCount(TCvnServices& services, const TExclWorkLists& excl, TEntryType category)
{
    const int c = int(category);
    if (!excl.wslExclUser[c])
        return 0;
    return excl.wslExclUser[c]->GetCount() +
           (ShellState(services).bShowDefaultExcludedKeys ? excl.wslExclDefault[c]->GetCount() : 0);
}

QString procsetGetExcludedCategoryCaption(TCvnServices& services, const TExclWorkLists& excl, TEntryType category)
{
    const QString title = setrf::CategoryTitle(services, category);
    // Message 471 takes two arguments: message 69 filled with the category title, and the entry
    // count, so the caption follows whether default entries are shown.
    return FormatWinW(LangI(services, 471), {FormatWinW(LangI(services, 69), {title}),
                                             procsetGetExcludedEntriesCount(services, excl, category)});
}

// Rebuilds target as a copy of source. An entry gets info in target only where source has info for
// it. Source and target must be distinct lists, because target is cleared first.
void procsetCloneExcludedRegKeysLists(const TEntriesInfoList& source, TEntriesInfoList& target)
{
    TTraceScope trace("procsetCloneExcludedRegKeysLists");
    target.Clear();
    for (int i = 0; i < source.GetCount(); ++i) {
        const int n = target.Add(source.Strings(i));
        if (const TRecKeyInfo* info = source.Info(i))
            *target.EnsureInfo(n) = *info;
    }
}

void procsetFillSettingsListFromExcludedRegKeys(TExclWorkLists& excl, TRegFixClass& engine, TEntryType category)
{
    TTraceScope trace("procsetFillSettingsListFromExcludedRegKeys");
    // Loads the engine's default and user exclusions of one category into the dialog's working
    // copies. Both working lists of the category must exist.
    procsetCloneExcludedRegKeysLists(engine.Exclusions().DefaultExcludedEntries(category),
                                     *excl.wslExclDefault[int(category)]);
    procsetCloneExcludedRegKeysLists(engine.Exclusions().UserExcludedEntries(category),
                                     *excl.wslExclUser[int(category)]);
}

void procsetFillExcludedRegKeysFromSettingsList(const TExclWorkLists& excl, TRegFixClass& engine, TEntryType category)
{
    TTraceScope trace("procsetFillExcludedRegKeysFromSettingsList");
    // Copies the working lists back into the engine in the opposite direction. The same
    // precondition holds: both working lists of the category must exist.
    procsetCloneExcludedRegKeysLists(*excl.wslExclDefault[int(category)],
                                     engine.Exclusions().DefaultExcludedEntries(category));
    procsetCloneExcludedRegKeysLists(*excl.wslExclUser[int(category)],
                                     engine.Exclusions().UserExcludedEntries(category));
}

void procsetRefreshLBoxExcludedEntries(TCvnServices& services, const TExclWorkLists& excl, QListWidget* box,
                                       TEntryType category)
{
    TTraceScope trace("procsetRefreshLBoxExcludedEntries");
    const int c = int(category);
    // The row order is the default entries first, only when they are shown, then the user entries.
    // AddExclusion, the edit and remove commands and ShowSelectedEntryInfo all turn a row into a
    // list index with this order.
    box->clear();
    if (!excl.wslExclUser[c])
        return;
    if (ShellState(services).bShowDefaultExcludedKeys)
        for (int i = 0; i < excl.wslExclDefault[c]->GetCount(); ++i)
            box->addItem(excl.wslExclDefault[c]->Strings(i));
    for (int i = 0; i < excl.wslExclUser[c]->GetCount(); ++i)
        box->addItem(excl.wslExclUser[c]->Strings(i));
}

void procsetSaveExcludedRegEntries(const TExclWorkLists& excl, TRegFixClass& engine, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procsetSaveExcludedRegEntries");
    // Only categories that have a user working list are copied back, and etEmptyKey never is. The
    // engine then writes every category to the storage in one pass.
    for (int c = 0; c < 16; ++c)
        if (excl.wslExclUser[c] && static_cast<TEntryType>(c) != TEntryType::etEmptyKey)
            procsetFillExcludedRegKeysFromSettingsList(excl, engine, static_cast<TEntryType>(c));
    engine.SaveExcludedRegEntriesToSettings(&storage);
}

namespace {

// Adds Text to the user list of c by the covering rule; the row to select, or -1 after a refusal.
int AddExclusion(TCvnServices& services, TExclWorkLists& excl, TEntryType c, const QString& text,
                 const QString& comment)
{
    const int ci = int(c);
    // A text that a default exclusion already covers is refused with a warning naming that
    // default. The return value selects the covering row only when default rows are visible.
    const int d = FindCoveringItem(*excl.wslExclDefault[ci], text);
    if (d >= 0) {
        procagent_MsgDlg(services, FormatWinW(LangM(services, 35), {excl.wslExclDefault[ci]->Strings(d)}),
                         MB_ICONWARNING, 0);
        // Rows to select are encoded as -2 - row, so -1 stays free to mean "nothing to select".
        // For example, default item 3 gives -5, and the caller decodes -2 - (-5) = 3.
        return ShellState(services).bShowDefaultExcludedKeys ? -2 - d : -1;
    }
    int q = -1;
    // q receives the index of the covering user item or of the added item, depending on the
    // result.
    const TCoverAdd how = AddByCoveringRule(*excl.wslExclUser[ci], text, q);
    const int defaults = ShellState(services).bShowDefaultExcludedKeys ? excl.wslExclDefault[ci]->GetCount() : 0;
    if (how == TCoverAdd::caCovered) {
        procagent_MsgDlg(services, FormatWinW(LangM(services, 35), {excl.wslExclUser[ci]->Strings(q)}), MB_ICONWARNING,
                         0);
        // The covering user item sits after the visible default rows. With 4 defaults shown and q
        // = 2, the function returns -2 - 6 = -8, which the caller decodes to row 6.
        return -2 - (defaults + q);
    }
    if (how == TCoverAdd::caRefused)
        return -1;
    TRecKeyInfo* info = excl.wslExclUser[ci]->EnsureInfo(q);
    // A new entry carries its own comment text, and comment index -1.
    info->iCommentIndex = -1;
    info->wsCommentText = comment;
    return defaults + q;
}

} // namespace

namespace {

/// The category of the selected row of the category list.
TEntryType SelectedCategory(const TFormCVNSettings& dialog)
{
    return procsetGetExcludedEntryTypeByIndex(dialog.PListBoxExclCategories->ItemIndex());
}

/// The number of rows the category's default exclusions take in the entries list.
int DefaultRows(TCvnServices& services, const TExclWorkLists& excl, TEntryType c)
{
    return ShellState(services).bShowDefaultExcludedKeys ? excl.wslExclDefault[int(c)]->GetCount() : 0;
}

/// Writes a check list into its section of the exclusions file; false without the file's storage
/// or when the section could not be written.
bool SaveCheckListToExclSettings(TCvnServices& services, QListWidget* box, const QString& section)
{
    // Returns false both when there is no box and when the exclusions file has no storage. The
    // caller only traces the failure.
    if (!box || !services.Settings().ExclSettings)
        return false;
    return setrf::SaveCheckList(*services.Settings().ExclSettings, section, box);
}

} // namespace

void procsetAddExcludedEntry(TCvnServices& services, TFormCVNSettings& dialog)
{
    TTraceScope trace("procsetAddExcludedEntry");
    TExclWorkLists& excl = dialog.ExclWorkLists();
    // The dialog may change c, so the category list is moved to the row of the category that was
    // actually chosen before adding.
    TEntryType c = SelectedCategory(dialog);
    QString text, comment;
    if (!GetExcludedEntryDialog(services, &dialog, c, true, text, comment))
        return;
    const int i = procsetGetExcludedIndexByEntryType(c);
    TPictureListBox* categories = dialog.PListBoxExclCategories;
    if (i >= 0 && i < categories->GetItemCount() && i != categories->ItemIndex())
        categories->SetItemIndex(i);
    const int row = AddExclusion(services, excl, c, text, comment);
    procsetRefreshLBoxExcludedEntries(services, excl, dialog.LBoxExcludedEntries, c);
    // On success the last row of the box is selected. A negative result below -1 is decoded back
    // into the row of the covering entry.
    if (row >= 0)
        dialog.LBoxExcludedEntries->setCurrentRow(dialog.LBoxExcludedEntries->count() - 1);
    else if (row < -1)
        dialog.LBoxExcludedEntries->setCurrentRow(-2 - row);
}

void procsetEditExcludedEntry(TCvnServices& services, TFormCVNSettings& dialog, TRegFixClass& engine)
{
    TTraceScope trace("procsetEditExcludedEntry");
    QListWidget* box = dialog.LBoxExcludedEntries;
    const int r = box->currentRow();
    if (r < 0)
        return;
    TExclWorkLists& excl = dialog.ExclWorkLists();
    const TEntryType c = SelectedCategory(dialog);
    TEntriesInfoList& list = *excl.wslExclUser[int(c)];
    // Only user entries can be edited. A row inside the default block, or past the user list,
    // throws.
    const int p = r - DefaultRows(services, excl, c);
    if (p < 0 || p >= list.GetCount())
        throw std::runtime_error("No item in _wslExcludedRegKeys");
    const QString oldText = list.Strings(p);
    TRecKeyInfo oldInfo;
    if (const TRecKeyInfo* info = list.Info(p))
        oldInfo = *info;
    // An entry's own comment text wins over the engine's comment looked up by index.
    QString comment = oldInfo.wsCommentText.isEmpty() ? engine.Exclusions().GetExclusionComment(oldInfo.iCommentIndex)
                                                      : oldInfo.wsCommentText;
    QString text = oldText;
    TEntryType category = c;
    if (!GetExcludedEntryDialog(services, &dialog, category, false, text, comment))
        return;
    // The old entry is removed before re-adding, so it cannot count as covering its own
    // replacement. Without this, an edit that leaves the text unchanged would be refused as
    // already covered.
    list.Delete(p);
    const int row = AddExclusion(services, excl, c, text, comment);
    // Any negative result, whether a refusal (-1) or a covered text (below -1), puts the old entry
    // back at index p with its old info and reselects the row that was edited.
    if (row < 0) {
        // Refused as covered: the old exclusion goes back where it was.
        list.Insert(p, oldText);
        *list.EnsureInfo(p) = oldInfo;
        procsetRefreshLBoxExcludedEntries(services, excl, box, c);
        box->setCurrentRow(r);
    } else {
        procsetRefreshLBoxExcludedEntries(services, excl, box, c);
        box->setCurrentRow(box->count() - 1);
    }
}

void procsetRemoveExcludedEntry(TCvnServices& services, TFormCVNSettings& dialog)
{
    TTraceScope trace("procsetRemoveExcludedEntry");
    QListWidget* box = dialog.LBoxExcludedEntries;
    const int r = box->currentRow();
    if (r < 0)
        return;
    TExclWorkLists& excl = dialog.ExclWorkLists();
    const TEntryType c = SelectedCategory(dialog);
    // Default rows cannot be removed, and such a row returns silently without asking.
    const int p = r - DefaultRows(services, excl, c);
    if (p < 0 || p >= excl.wslExclUser[int(c)]->GetCount())
        return;
    if (procagent_MsgDlg(services, FormatWinW(LangM(services, 32), {box->item(r)->text()}), MB_ICONQUESTION | MB_YESNO,
                         0) != IDYES)
        return;
    // The user list and the box are changed in step, so the rows keep matching the list without a
    // full refresh.
    excl.wslExclUser[int(c)]->Delete(p);
    delete box->takeItem(r);
}

void procsetRestoreDefaultExcludedRegEntriesMsg(TCvnServices& services, TFormCVNSettings& dialog)
{
    TTraceScope trace("procsetRestoreDefaultExcludedRegEntriesMsg");
    TPictureListBox* categories = dialog.PListBoxExclCategories;
    // The question joins message 29 and message 4 with a blank line between them, and is filled
    // with the selected category's caption.
    const QString q = FormatWinW(LangM(services, 29) + QStringLiteral("\r\n\r\n") + LangM(services, 4),
                                 {categories->GetItemCaptionW(categories->ItemIndex())});
    if (procagent_MsgDlg(services, q, MB_ICONQUESTION | MB_YESNO, 0) != IDYES)
        return;
    const TEntryType c = SelectedCategory(dialog);
    // Only the user exclusions of the selected category are dropped, and the default exclusions
    // stay.
    dialog.ExclWorkLists().wslExclUser[int(c)]->Clear();
    procsetRefreshLBoxExcludedEntries(services, dialog.ExclWorkLists(), dialog.LBoxExcludedEntries, c);
}

bool procsetSaveExclStrings(TCvnServices& services, QListWidget* box)
{
    // Each section name here matches the one FillCheckList reads for the same list.
    return SaveCheckListToExclSettings(services, box, QStringLiteral("Excluded_drvs"));
}

bool procsetSaveScanPaths(TCvnServices& services, QListWidget* box)
{
    return SaveCheckListToExclSettings(services, box, QStringLiteral("Searching_paths"));
}

bool procsetSaveExclScanPaths(TCvnServices& services, QListWidget* box)
{
    return SaveCheckListToExclSettings(services, box, QStringLiteral("Excluded_paths"));
}

} // namespace cvn
