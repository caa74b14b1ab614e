// The settings dialog's four list pages (excluded strings, excluded registry entries, scan paths,
// excluded scan paths): filling, captions, commands and what OK takes from them.

#include "controls/PictureListBox.h"
#include "engine/uFileSearchW.h"
#include "engine/uRegFixClass.h"
#include "foundation/Fileman.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uProcMain.h"
#include "platform/uWinFiles.h"
#include "shell/uExcludedDialog_cvn.h"
#include "shell/uFormCVNSettings.h"
#include "shell/uFormCVNSettings_Internal.h"
#include "shell/uFormCVNSettings_Rf.h"
#include "shell/uProcAgent.h"
#include "shell/uShellState.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace cvn {

void TFormCVNSettings::InitPageExcludedStrings()
{
    TTraceScope trace("TFormCVNSettings.InitPageExcludedStrings");
    // FillCheckList prefers the exclusions file's section and falls back to the engine's list.
    FillCheckList(ChLBExcludedStr, QStringLiteral("Excluded_drvs"), m_engine->ExcludedDrives.get());
    EditExclStr->clear();
}

void TFormCVNSettings::InitPageScanPaths()
{
    TTraceScope trace("TFormCVNSettings.InitPageScanPaths");
    FillCheckList(ChLBScanPaths, QStringLiteral("Searching_paths"), m_engine->SearchingPaths.get());
    UpdateScanPathsLabel();
}

void TFormCVNSettings::InitPageExcludedScanPaths()
{
    TTraceScope trace("TFormCVNSettings.InitPageExcludedScanPaths");
    FillCheckList(ChLBExclScanPaths, QStringLiteral("Excluded_paths"), m_engine->ExcludedPaths.get());
    EditExclScanPaths->clear();
    // The scan paths line says which scan paths these leave out.
    UpdateScanPathsLabel();
}

void TFormCVNSettings::InitPageExcludedRegKeys()
{
    TTraceScope trace("TFormCVNSettings.InitPageExcludedRegKeys");
    TCvnServices& services = Services();
    for (int c = 0; c < 16; ++c)
        if (static_cast<TEntryType>(c) != TEntryType::etEmptyKey)
            procsetFillSettingsListFromExcludedRegKeys(m_excl, *m_engine, static_cast<TEntryType>(c));
    PListBoxExclCategories->Clear();
    // The 15 rows match the 15 valid indexes of procsetGetExcludedEntryTypeByIndex.
    for (int i = 0; i < 15; ++i) {
        const TEntryType c = procsetGetExcludedEntryTypeByIndex(i);
        PListBoxExclCategories->AddItemW(procsetGetExcludedCategoryCaption(services, m_excl, c),
                                         setrf::CategoryImage(c), nullptr);
    }
    PListBoxExclCategories->SetItemIndex(0);
}

void TFormCVNSettings::SetLangExclStrings()
{
    TTraceScope trace("TFormCVNSettings.SetLangExclStrings");
    TCvnServices& services = Services();
    StaticTextExclRegStr->setText(LangI(services, 36) + QStringLiteral(" ") + LangI(services, 65) +
                                  QStringLiteral("\n") + LangI(services, 37));
    BtnExclStrAdd->setText(LangI(services, 14));
    BtnExclStrRemove->setText(LangI(services, 15));
}

void TFormCVNSettings::SetLangExclRegKeys()
{
    TTraceScope trace("TFormCVNSettings.SetLangExclRegKeys");
    TCvnServices& services = Services();
    StaticTextExclRegKeys->setText(LangI(services, 68) + QStringLiteral(" ") + LangI(services, 73));
    BtnExcludedEntryAdd->setText(LangI(services, 14));
    BtnExcludedEntryEdit->setText(LangI(services, 103));
    BtnExcludedEntryRemove->setText(LangI(services, 15));
    BtnExcludedEntriesRestoreDefault->setText(LangI(services, 77));
}

void TFormCVNSettings::SetLangScanPaths()
{
    TTraceScope trace("TFormCVNSettings.SetLangScanPaths");
    TCvnServices& services = Services();
    StaticTextScanPaths->setText(LangI(services, 34) + QStringLiteral("\n") + LangI(services, 35));
    BtnScanPathsAdd->setText(LangI(services, 14));
    BtnScanPathsRemove->setText(LangI(services, 15));
    BtnScanPathsDefault->setText(LangI(services, 77));
}

void TFormCVNSettings::SetLangExclScanPaths()
{
    TTraceScope trace("TFormCVNSettings.SetLangExclScanPaths");
    TCvnServices& services = Services();
    StaticTextExclPaths->setText(LangI(services, 163) + QStringLiteral("\n\n") + LangI(services, 35));
    BtnExclScanPathsAdd->setText(LangI(services, 14));
    BtnExclScanPathsRemove->setText(LangI(services, 15));
    BtnExclScanPathsBrowse->setText(LangI(services, 2));
    BtnExclScanPathsDefault->setText(LangI(services, 77));
}

void TFormCVNSettings::AcceptExclStrings()
{
    TTraceScope trace("TFormCVNSettings.AcceptExclStrings");
    // The engine keeps only the checked items. The exclusions file gets the whole check list with
    // its marks. A failed write is only traced.
    AcceptCheckList(ChLBExcludedStr, m_engine->ExcludedDrives.get());
    if (!procsetSaveExclStrings(Services(), ChLBExcludedStr))
        TraceMsg("The excluded strings could not be written to the exclusions settings");
}

void TFormCVNSettings::AcceptScanPaths()
{
    TTraceScope trace("TFormCVNSettings.AcceptScanPaths");
    AcceptCheckList(ChLBScanPaths, m_engine->SearchingPaths.get());
    if (!procsetSaveScanPaths(Services(), ChLBScanPaths))
        TraceMsg("The scan paths could not be written to the exclusions settings");
}

void TFormCVNSettings::AcceptExclScanPaths()
{
    TTraceScope trace("TFormCVNSettings.AcceptExclScanPaths");
    AcceptCheckList(ChLBExclScanPaths, m_engine->ExcludedPaths.get());
    if (!procsetSaveExclScanPaths(Services(), ChLBExclScanPaths))
        TraceMsg("The excluded scan paths could not be written to the exclusions settings");
}

void TFormCVNSettings::AcceptExclRegKeys()
{
    TTraceScope trace("TFormCVNSettings.AcceptExclRegKeys");
    TCvnServices& services = Services();
    // Without the exclusions file's storage, nothing is saved, not even to the engine. UpdateFile
    // runs after the save so the written entries reach the file.
    if (services.Settings().ExclSettings) {
        procsetSaveExcludedRegEntries(m_excl, *m_engine, *services.Settings().ExclSettings);
        services.Settings().ExclSettings->UpdateFile();
    }
}

void TFormCVNSettings::FillCheckList(QListWidget* box, const QString& section, const TWStrList* engineList)
{
    TTraceScope trace("TFormCVNSettings.FillCheckList");
    TCvnServices& services = Services();
    box->clear();
    // A section present in the file wins, even when it cannot be read. Only when the section is
    // missing is the engine's list used, with every item checked because the check list given is
    // empty.
    if (services.Settings().ExclSettings && services.Settings().ExclSettings->SectionExists(section)) {
        if (!setrf::LoadCheckList(*services.Settings().ExclSettings, section, box))
            TraceMsg("A check list could not be read from the exclusions settings");
    } else if (engineList) {
        SetItems(box, *engineList, {});
    }
    // The box is sorted whichever source filled it.
    box->sortItems();
}

void TFormCVNSettings::AcceptCheckList(QListWidget* box, TWStrList* engineList)
{
    TTraceScope trace("TFormCVNSettings.AcceptCheckList");
    // With no engine list there is nothing to write, and the box is left as it is.
    if (!engineList)
        return;
    engineList->Clear();
    for (int i = 0; i < box->count(); ++i)
        if (box->item(i)->checkState() == Qt::Checked)
            engineList->Add(box->item(i)->text());
}

namespace {

/// The scan paths of `roots` that the excluded scan paths cover: the folder pass never enters them.
QStringList ScanPathsLeftOut(const TWStrList& roots, const TWStrList& excluded)
{
    // A search set up with the roots and the excluded folders runs once without looking into any
    // folder and names each root it would enter; a root it does not name is covered.
    TFileSearchW probe;
    probe.SetExcludedFolders(&excluded);
    (void)probe.AddRootPaths(&roots);
    // The mask "*", an empty report set and the non-recursive setting make the search only start
    // each root, without reporting anything.
    probe.wsMask = QStringLiteral("*");
    probe.ReportKind = TSearchReportSet{};
    probe.bRecursive = false;
    QStringList entered;
    // The folder names are collected in lower case, which is why each root is compared below
    // through LowerCaseW.
    probe.OnStartDir = [&entered](TFileSearchW* s) { entered << s->wsFolderLower; };
    probe.Search();
    QStringList leftOut;
    for (int i = 0; i < roots.GetCount(); ++i) {
        const QString root = roots.Strings(i).trimmed();
        if (root.isEmpty())
            continue;
        // Roots are compared with a trailing backslash and de-duplicated without regard to case.
        // For example, "C:\Data" and "c:\data\" yield one entry, "C:\Data\".
        const QString folder = IncludeTrailingBackslashW(root);
        if (!entered.contains(LowerCaseW(folder)) && !leftOut.contains(folder, Qt::CaseInsensitive))
            leftOut << folder;
    }
    return leftOut;
}

} // namespace

void TFormCVNSettings::UpdateScanPathsLabel()
{
    TTraceScope trace("TFormCVNSettings.UpdateScanPathsLabel");
    TCvnServices& services = Services();
    if (!LabelScanPathsSettings || !ChLBScanPaths)
        return; // the pages are still being built
    QString paths;
    TWStrList roots;
    // Only checked scan paths count, both for the shown text, where they are separated by three
    // blanks, and for the probe. The same holds for the excluded paths below.
    for (int i = 0; i < ChLBScanPaths->count(); ++i)
        if (ChLBScanPaths->item(i)->checkState() == Qt::Checked) {
            paths += ChLBScanPaths->item(i)->text() + QStringLiteral("   ");
            roots.Add(ChLBScanPaths->item(i)->text());
        }
    TWStrList excluded;
    // The excluded list can still be missing, and then the probe runs with no excluded folders.
    for (int i = 0; ChLBExclScanPaths && i < ChLBExclScanPaths->count(); ++i)
        if (ChLBExclScanPaths->item(i)->checkState() == Qt::Checked)
            excluded.Add(ChLBExclScanPaths->item(i)->text());
    QString line = FormatWinW(LangI(services, 479), {paths});
    // A scan path the excluded scan paths cover is listed, but the folder pass never enters it: the
    // line says so, as the scan page's does.
    if (const QStringList leftOut = ScanPathsLeftOut(roots, excluded); !leftOut.isEmpty())
        line += FormatWinW(RF_CountTextI(services, leftOut.size(), 1831, 1832), {leftOut.join(QStringLiteral(", "))});
    LabelScanPathsSettings->setText(line);
}

void TFormCVNSettings::AddToCheckList(QLineEdit* edit, QListWidget* box, int coveredMsg)
{
    TTraceScope trace("TFormCVNSettings.AddToCheckList");
    TCvnServices& services = Services();
    // The trimmed text is written back into the edit, so the user sees exactly what was tested.
    const QString text = edit->text().trimmed();
    edit->setText(text);
    if (!text.isEmpty()) {
        TWStrList items;
        // The items and their marks are taken in box order, so an index that AddPath returns for
        // items also indexes the box.
        ItemsOf(box, items);
        QList<bool> checks;
        for (int i = 0; i < box->count(); ++i)
            checks << (box->item(i)->checkState() == Qt::Checked);
        const int r = setrf::AddPath(items, text);
        if (r < 0) {
            // A negative result names the covering item as -r - 1, so -3 means item 2. That item
            // is checked and named in the warning, and the edit keeps its text.
            const int p = -r - 1;
            box->item(p)->setCheckState(Qt::Checked);
            procagent_MsgDlg(services, FormatWinW(LangM(services, coveredMsg), {box->item(p)->text()}), MB_ICONWARNING,
                             0);
        } else {
            // Keep the marks of the items that stayed; the new one is checked.
            QList<bool> newChecks;
            for (int i = 0; i < items.GetCount(); ++i) {
                // The new item is checked, and so is any item the box does not hold. Items already
                // there keep their marks, matched by fixed-string search.
                const auto found = box->findItems(items.Strings(i), Qt::MatchFixedString);
                newChecks << (i == r || found.isEmpty() || found.first()->checkState() == Qt::Checked);
            }
            SetItems(box, items, newChecks);
            box->sortItems();
            edit->clear();
        }
    }
    // Focus returns to the edit whether or not the text was added.
    edit->setFocus();
    SetEnabledItems();
}

namespace {

QString ChooseFolder(TCvnServices& services, QWidget* owner, const QString& title)
{
    // A hook set in the shell hooks replaces the folder dialog entirely. Otherwise the dialog
    // opens at C:\, and cancelling gives an empty string.
    if (const auto& hook = services.Shell().Hooks.SettingsFolderDialogHook)
        return hook(owner, title);
    QString chosen;
    return ChooseFolderW(services, owner, title, QStringLiteral("C:\\"), chosen) ? chosen : QString();
}

} // namespace

void TFormCVNSettings::BtnScanPathsAddClick()
{
    TTraceScope trace("TFormCVNSettings.BtnScanPathsAddClick");
    TCvnServices& services = Services();
    const QString folder = ChooseFolder(services, this, LangI(services, 11));
    if (!folder.isEmpty()) {
        // A temporary edit lets the chosen folder go through AddToCheckList's covering check,
        // using message 5 as the warning. The edit is deleted right after.
        auto* edit = new QLineEdit(folder, this);
        AddToCheckList(edit, ChLBScanPaths, 5);
        delete edit;
        // The scan paths changed, so the line naming them is rebuilt.
        UpdateScanPathsLabel();
    }
    SetEnabledItems();
}

void TFormCVNSettings::BtnExclScanPathsBrowseClick()
{
    TTraceScope trace("TFormCVNSettings.BtnExclScanPathsBrowseClick");
    TCvnServices& services = Services();
    const QString folder = ChooseFolder(services, this, LangI(services, 102));
    if (!folder.isEmpty())
        EditExclScanPaths->setText(folder.endsWith(QLatin1Char('\\')) ? folder : folder + QLatin1Char('\\'));
    SetEnabledItems();
}

void TFormCVNSettings::BtnExclStrAddClick()
{
    AddToCheckList(EditExclStr, ChLBExcludedStr, 35);
}

void TFormCVNSettings::BtnExclScanPathsAddClick()
{
    AddToCheckList(EditExclScanPaths, ChLBExclScanPaths, 5);
}

void TFormCVNSettings::RemoveSelected(QListWidget* box)
{
    TTraceScope trace("TFormCVNSettings.RemoveSelected");
    // Rows are walked from the end so that taking one out does not shift the rows still to be
    // visited.
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->item(i)->isSelected())
            delete box->takeItem(i);
    SetEnabledItems();
}

void TFormCVNSettings::PListBoxExclCategoriesClick()
{
    TTraceScope trace("TFormCVNSettings.PListBoxExclCategoriesClick");
    TCvnServices& services = Services();
    // Without the engine the working copies were never filled, so there is nothing to show.
    if (!m_engine)
        return;
    procsetRefreshLBoxExcludedEntries(services, m_excl, LBoxExcludedEntries,
                                      procsetGetExcludedEntryTypeByIndex(PListBoxExclCategories->ItemIndex()));
    // The new category has no current entry yet, so its comment line is hidden.
    StaticTextExclKeyInfo->clear();
    StaticTextExclKeyInfo->hide();
    SetEnabledItems();
}

void TFormCVNSettings::RefreshCategoryCaption(int row)
{
    TTraceScope trace("TFormCVNSettings.RefreshCategoryCaption");
    TCvnServices& services = Services();
    // Rows outside the category list are ignored.
    if (row < 0 || row >= PListBoxExclCategories->GetItemCount())
        return;
    PListBoxExclCategories->SetItemCaptionW(
        row, procsetGetExcludedCategoryCaption(services, m_excl, procsetGetExcludedEntryTypeByIndex(row)));
}

void TFormCVNSettings::RefreshSelectedCategoryCaption()
{
    RefreshCategoryCaption(PListBoxExclCategories->ItemIndex());
}

void TFormCVNSettings::RefreshAllCategoryCaptions()
{
    for (int i = 0; i < PListBoxExclCategories->GetItemCount(); ++i)
        RefreshCategoryCaption(i);
}

void TFormCVNSettings::ShowSelectedEntryInfo()
{
    TTraceScope trace("TFormCVNSettings.ShowSelectedEntryInfo");
    TCvnServices& services = Services();
    StaticTextExclKeyInfo->clear();
    StaticTextExclKeyInfo->hide();
    const int r = LBoxExcludedEntries->currentRow();
    if (r < 0)
        return;
    const int c = int(procsetGetExcludedEntryTypeByIndex(PListBoxExclCategories->ItemIndex()));
    // A row inside the visible default block reads the default list. Any later row reads the user
    // list: with 4 defaults shown, row 6 is user entry 2.
    const int defaults = ShellState(services).bShowDefaultExcludedKeys ? m_excl.wslExclDefault[c]->GetCount() : 0;
    const TEntriesInfoList& list = r < defaults ? *m_excl.wslExclDefault[c] : *m_excl.wslExclUser[c];
    const TRecKeyInfo* info = list.Info(r < defaults ? r : r - defaults);
    // An entry without info leaves the comment line cleared and hidden.
    if (!info)
        return;
    StaticTextExclKeyInfo->setText(info->wsCommentText.isEmpty()
                                       ? m_engine->Exclusions().GetExclusionComment(info->iCommentIndex)
                                       : info->wsCommentText);
    // The line is shown only when a comment was found.
    StaticTextExclKeyInfo->setVisible(!StaticTextExclKeyInfo->text().isEmpty());
}

void TFormCVNSettings::BtnExcludedEntryAddClick()
{
    TTraceScope trace("TFormCVNSettings.BtnExcludedEntryAddClick");
    TCvnServices& services = Services();
    procsetAddExcludedEntry(services, *this);
    // Every caption is refreshed because the add may have switched to another category, and counts
    // may change there.
    RefreshAllCategoryCaptions();
    ShowSelectedEntryInfo();
    SetEnabledItems();
}

void TFormCVNSettings::BtnExcludedEntryEditClick()
{
    TTraceScope trace("TFormCVNSettings.BtnExcludedEntryEditClick");
    TCvnServices& services = Services();
    procsetEditExcludedEntry(services, *this, *m_engine);
    ShowSelectedEntryInfo();
    SetEnabledItems();
}

void TFormCVNSettings::BtnExcludedEntryRemoveClick()
{
    TTraceScope trace("TFormCVNSettings.BtnExcludedEntryRemoveClick");
    TCvnServices& services = Services();
    procsetRemoveExcludedEntry(services, *this);
    // The count of the selected category may have dropped, so the captions and the comment line
    // are brought up to date.
    RefreshAllCategoryCaptions();
    ShowSelectedEntryInfo();
    SetEnabledItems();
}

void TFormCVNSettings::BtnExcludedEntryDefaultClick()
{
    TTraceScope trace("TFormCVNSettings.BtnExcludedEntryDefaultClick");
    TCvnServices& services = Services();
    procsetRestoreDefaultExcludedRegEntriesMsg(services, *this);
    // A confirmed restore empties the category's user entries, so its caption count changes.
    RefreshAllCategoryCaptions();
    ShowSelectedEntryInfo();
    SetEnabledItems();
}

} // namespace cvn
