// The scan-and-fix page's state and wizard steps: which controls are enabled, the three steps' clicks
// and captions, the scan options summary, the Next and Back buttons.
#include "engine/uFileSearchW.h"
#include "foundation/Fileman.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/lang.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"
#include "pagekit/uServices.h"
#include "pages/uRegFix.h"
#include "pages/uRegFix_Controls.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace cvn {

// Runs the registry scan-and-fix page as a three-step wizard: choosing categories, viewing the
// scan results, and the backup prompt before the fix. The step on screen is read from panel state:
// categories panel shown means step 1, backup panel expanded means step 3, otherwise step 2.
// iCurrentStep only drives the step bar and the step captions. The Next and Back handlers route
// through Step1Click, Step2Click and Step3Click, which swap panels, reinitialise the page and
// refresh captions. The scan-option controls write into the engine and settings, after which the
// summary text is rebuilt. The flags bBusy, bScanRegRunning, bScanDirsRunning and bFixDone gate
// enabling, busy captions and what Next does.
void TCVN_RegFix::SetEnabledItems()
{
    TTraceScope trace("TCVN_RegFix.SetEnabledItems");
    Wizard->BitBtnBack->setEnabled(!bBusy);
    BitBtnHelpBtn->setEnabled(!bBusy);
    EZXPBtnItemMenu->setEnabled(!PListBoxRegItems->selectedItems().isEmpty());
    ComboBoxViewBy->setEnabled(!bBusy);
}

// Step is 0-based (0 categories, 1 results, 2 backup prompt), unlike iCurrentStep. Controls
// outside the given step get NoFocus, so Tab never lands on a control of another step.
void TCVN_RegFix::EnableTabStops(int Step)
{
    auto tab = [](QWidget* w, bool on) { w->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); };
    // The scan-option controls are tab stops only while their details widget is open on step 1;
    // LabelScanOptClick calls back here after toggling it.
    const bool optOpen = !SpkExpandPanelScanOpt->findChild<QWidget*>(QStringLiteral("ScanOptDetails"))->isHidden();
    tab(PListBoxSelCategories, Step == 0);
    tab(EZXPBtnScanSettings, Step == 0);
    for (QWidget* w : std::initializer_list<QWidget*>{CBoxPeriodFullRegBackup, ChBoxFullRegBackupAuto,
                                                      EZXPBtnPathSettings, RBScanCurUsr, RBScanAllUsr})
        tab(w, Step == 0 && optOpen);
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBoxViewBy, EZXPBtnFilter, EZXPBtnItemMenu, EZXPBtnLegend,
                                                      PListBoxGroups, PListBoxRegItems})
        tab(w, Step == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{ChBoxSaveUndo, EditUndoFile, BitBtnUndoFile})
        tab(w, Step == 2);
}

// Swaps the results panel for the categories panel. RefreshStepCaptions comes last because step
// 1's caption quotes the Next button's caption, which InitializeSelCategoriesPage has just set.
void TCVN_RegFix::Step1Click()
{
    TTraceScope trace("TCVN_RegFix.Step1Click");
    iCurrentStep = 1;
    PaintBoxSteps->update();
    PanelResults->hide();
    SpkExpandPanelCategories->show();
    SetPListBoxGroupsAlign();
    InitializeSelCategoriesPage();
    RefreshStepCaptions();
}

// The categories panel being visible means the call comes from step 1 and starts a scan. Otherwise
// it comes back from the fix step, and only the backup panel is collapsed.
void TCVN_RegFix::Step2Click()
{
    TTraceScope trace("TCVN_RegFix.Step2Click");
    const bool fromStep1 = !SpkExpandPanelCategories->isHidden();
    if (fromStep1) {
        // The step bar moves only once step 1's choices are taken: behind the message that
        // refuses them it still shows step 1.
        if (!AcceptStep1Options())
            return;
        iCurrentStep = 2;
        PaintBoxSteps->update();
        RefreshStepCaptions();
        InitializeRegViewPage();
        SpkExpandPanelCategories->hide();
        PanelResults->show();
        // The scan starts only after the results page is set up and shown.
        StartScan();
    } else {
        iCurrentStep = 2;
        PaintBoxSteps->update();
        if (SpkExpandPanelBackup->ExpandState() == TExpandState::esExpanded) {
            RefreshStepCaptions();
            SpkExpandPanelBackup->SetExpandState(TExpandState::esCollapsed);
        }
    }
    // Refreshed again after StartScan or the collapse, so the step 2 caption reflects the flags as
    // they stand now.
    RefreshStepCaptions();
}

// Expanding the backup panel is what BitBtnNextClick and BitBtnBackClick later read as being on
// step 3.
void TCVN_RegFix::Step3Click()
{
    TTraceScope trace("TCVN_RegFix.Step3Click");
    iCurrentStep = 3;
    RefreshStepCaptions();
    PaintBoxSteps->update();
    if (SpkExpandPanelBackup->ExpandState() == TExpandState::esCollapsed)
        SpkExpandPanelBackup->SetExpandState(TExpandState::esExpanded);
}

// Expanding the backup panel sets up the fix prompt: undo file, button faces and status lines.
void TCVN_RegFix::SpkExpandPanelBackupExpanded()
{
    InitializeBackupPrompt();
}

// Only on the results step (categories hidden) are Next and Back restored. Next is enabled only
// when the engine exists and holds at least one entry: with 0 entries it stays disabled.
void TCVN_RegFix::SpkExpandPanelBackupCollapsed()
{
    TTraceScope trace("TCVN_RegFix.SpkExpandPanelBackupCollapsed");
    if (SpkExpandPanelCategories->isHidden()) {
        SetNextButtonNext(m_engine && m_engine->GetTotalEntriesCount() > 0);
        Wizard->SetFace(Wizard->BitBtnBack, TWizardFace::wfBack, RF_TextI(Services(), 422));
    }
    // Tab stops go back to the results controls, whichever step the collapse came from.
    EnableTabStops(1);
}

// Clears all three labels and shows only the current step's label. Any value other than 1 or 2
// falls to the step 3 text.
void TCVN_RegFix::RefreshStepCaptions()
{
    TTraceScope trace("TCVN_RegFix.RefreshStepCaptions");
    TCvnServices& services = Services();
    LabelInnerStep1->clear();
    LabelInnerStep2->clear();
    LabelInnerStep3->clear();
    LabelInnerStep1->setVisible(iCurrentStep == 1);
    LabelInnerStep2->setVisible(iCurrentStep == 2);
    LabelInnerStep3->setVisible(iCurrentStep == 3);
    switch (iCurrentStep) {
    case 1:
        // The Next caption is quoted without its hotkey marker.
        LabelInnerStep1->setText(FormatWinW(RF_TextI(services, 28), {StripHotkeyW(Wizard->BitBtnNext->CaptionW())}));
        break;
    case 2:
        // A refused pass did not run (the box says why, also while the page still counts as busy);
        // while a scan runs the registry is not scanned yet.
        if (bScanRefused)
            LabelInnerStep2->setText(RF_TextI(services, 1898));
        else if (bBusy && (bScanRegRunning || bScanDirsRunning))
            LabelInnerStep2->setText(RF_TextI(services, 1801));
        else if (bScanStopped || (m_engine && m_engine->bStoppedAtLimit))
            // Stopped by the user or at the found-entry limit: what is listed is no whole scan.
            LabelInnerStep2->setText(RF_TextI(services, 2016) + QStringLiteral("\r\n") + RF_TextI(services, 13));
        else if (bFolderPassRefused)
            LabelInnerStep2->setText(RF_TextI(services, 2017) + QStringLiteral("\r\n") + RF_TextI(services, 13));
        else
            LabelInnerStep2->setText(RF_TextI(services, 30) + QStringLiteral("\r\n") + RF_TextI(services, 13));
        break;
    default:
        LabelInnerStep3->setText(RF_TextI(services, 40));
        break;
    }
    LabelInnerStepChangeBounds();
}

// The auto-scan request is cleared both in the shell and in the engine; the engine may be absent.
void TCVN_RegFix::ClearAutoScan()
{
    TTraceScope trace("TCVN_RegFix.ClearAutoScan");
    Services().Shell().bAutoScan = false;
    if (m_engine)
        m_engine->bAutoScan = false;
}

// Next's meaning is chosen in this order: stop a running scan, close after a finished fix, start
// the scan from step 1, fix from step 3, or go from step 2 to step 3. Busy is checked first, so
// Next always stops a running pass whichever panel is open. Starting the scan is the only path
// that keeps the auto-scan flags.
void TCVN_RegFix::BitBtnNextClick()
{
    TTraceScope trace("TCVN_RegFix.BitBtnNextClick");
    if (bBusy) {
        ClearAutoScan();
        StopScanAll();
    } else if (bFixDone) {
        ClearAutoScan();
        CloseFrame();
    } else if (!SpkExpandPanelCategories->isHidden()) {
        Step2Click();
    } else if (SpkExpandPanelBackup->ExpandState() == TExpandState::esExpanded) {
        ClearAutoScan();
        // A failed Heal leaves bFixDone false and the prompt open; only a successful fix turns
        // Next into an enabled Finish button.
        bFixDone = Heal();
        if (bFixDone)
            SetNextButtonFinish(true);
    } else {
        ClearAutoScan();
        Step3Click();
    }
}

// Back always cancels a pending auto scan and forgets a finished fix. From step 3 it returns to
// the results, from step 2 to step 1 (recording that the user went back), and from step 1 it
// closes the page.
void TCVN_RegFix::BitBtnBackClick()
{
    TTraceScope trace("TCVN_RegFix.BitBtnBackClick");
    ClearAutoScan();
    bFixDone = false;
    if (SpkExpandPanelBackup->ExpandState() == TExpandState::esExpanded) {
        Step2Click();
    } else if (SpkExpandPanelCategories->isHidden()) {
        Services().Correction().bWentBackToStep1 = true;
        Step1Click();
    } else {
        CloseFrame();
    }
}

void TCVN_RegFix::InitializeSelCategoriesPage()
{
    TTraceScope trace("TCVN_RegFix.InitializeSelCategoriesPage");
    HelpContext = 100;
    Wizard->BitBtnNext->setEnabled(true);
    // On step 1 Back closes the page, so it wears the Finish face.
    Wizard->SetFace(Wizard->BitBtnBack, TWizardFace::wfFinish, RF_TextI(Services(), 269));
    Wizard->SetFace(Wizard->BitBtnNext, TWizardFace::wfNext, RF_TextI(Services(), 7));
    SetLangCaptions(this);
    m_pendingEntries.clear();
    PListBoxRegItems->clear();
    PListBoxGroups->Clear();
    iGroupSelectedIndex = -1;
    // The engine keeps the entries of its last pass until the next pass holds the scan mutexes: a
    // scan that cannot run shows them again.
    if (m_engine)
        m_engine->ResetGroupsVisibleFlag();
    // The found entries are off the screen: so are their counts.
    Status->SetStatusText1Only(QString());
    Status->SetStatusText(2, QString());
    FillCategoryList();
    SpkExpandPanelScanOpt->findChild<QWidget*>(QStringLiteral("ScanOptDetails"))->hide();
    Progress->EnableProgressBar(false);
    if (SpkExpandPanelBackup->ExpandState() != TExpandState::esCollapsed)
        SpkExpandPanelBackup->SetExpandState(TExpandState::esCollapsed);
    SetScanOptionsControls();
    RefreshScanOptionsInfo();
    EnableTabStops(0);
    SetEnabledItems();
}

// Rebuilds the category check list from the engine's ScanFor set. Check boxes can be changed only
// while no scan or fix runs. Without an engine the list is left empty.
void TCVN_RegFix::FillCategoryList()
{
    TTraceScope trace("TCVN_RegFix.FillCategoryList");
    // The colours chosen for the result lists, without a selected row's own background: the
    // check boxes say what is chosen.
    ApplyListColors(PListBoxSelCategories, RF_Colors(Services()));
    PListBoxSelCategories->ColorBkgSelected = PListBoxSelCategories->Color();
    PListBoxSelCategories->Clear();
    PListBoxSelCategories->CheckAllowChange = !bBusy && !bScanRegRunning && !bScanDirsRunning;
    // Row height grows with DPI from a base of 16: at 96 dpi it is 16 + 8 = 24, and at 144 dpi it
    // is 16 + 1152/96 = 28.
    PListBoxSelCategories->SetItemHeight(16 + 8 * int(iDpi(Services())) / 96);
    if (!m_engine)
        return;
    for (int c = 0; c < EntryTypeCount; ++c) {
        const TEntryType t = TEntryType(c);
        if (!IsCategoryListed(t))
            continue;
        QString title;
        RF_GetCategoryTitleW(Services(), title, t);
        // Each row's data holds the entry type's index, which FillScanRegistryForChecked casts
        // back to TEntryType.
        const int i = PListBoxSelCategories->AddItemW(title, RF_GetCategoryImageIndex(t),
                                                      reinterpret_cast<void*>(std::uintptr_t(c)));
        PListBoxSelCategories->SetItemCheckState(i, m_engine->ScanFor.Has(t) ? plb_TCheckBoxState::plb_Checked
                                                                             : plb_TCheckBoxState::plb_Unchecked);
    }
    // Two columns of even length: the list is as high as half its rows.
    const int rows = (PListBoxSelCategories->GetItemCount() + 1) / 2;
    // (The list lays its rows out leaving room for the scroll bar it shows when needed.)
    PListBoxSelCategories->setFixedHeight(
        rows * PListBoxSelCategories->ItemHeight() + 2 * PListBoxSelCategories->frameWidth() +
        PListBoxSelCategories->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                    PListBoxSelCategories->horizontalScrollBar()) +
        1);
    UpdateSelAllCheckBox();
}

// A null list is ignored. The hot-track and selected borders both take the selected background
// colour, and both gradients end in white. The viewport is repainted so the new colours show at
// once.
void TCVN_RegFix::ApplyListColors(TPictureListBox* List, const TEntryColorTable& Table)
{
    if (!List)
        return;
    using enum TEntryColors;
    const TColor selected = EntryColor(Table, ciBkgrndColorSelected);
    List->SetColor(EntryColor(Table, ciBkgrndColor));
    List->SetColorBkgHotTrack(EntryColor(Table, ciBkgrndColorHotTrack));
    List->SetColorBkgHotTrackGrd(clWhite);
    List->ColorBkgSelected = selected;
    List->SetColorBkgSelectedGrd(clWhite);
    List->SetColorHotTrackBorder(selected);
    List->SetColorSelectedBorder(selected);
    List->SetColorText(EntryColor(Table, ciTextColor));
    List->ColorTextSelected = EntryColor(Table, ciTextColorSelected);
    List->viewport()->update();
}

// Wrapper kept for tracing; the work is in FillScanRegistryForChecked.
bool TCVN_RegFix::FillScanRegistryFor()
{
    TTraceScope trace("TCVN_RegFix.FillScanRegistryFor");
    return FillScanRegistryForChecked();
}

// Overwrites the engine's ScanFor with exactly the checked rows, even when none is checked. It
// returns false for an empty set or a missing engine.
bool TCVN_RegFix::FillScanRegistryForChecked()
{
    if (!m_engine)
        return false;
    TEntryTypeSet set;
    for (int i = 0; i < PListBoxSelCategories->GetItemCount(); ++i)
        if (PListBoxSelCategories->GetItemCheckState(i) == plb_TCheckBoxState::plb_Checked)
            set.Include(TEntryType(std::uintptr_t(PListBoxSelCategories->GetItemData(i))));
    m_engine->ScanFor = set;
    return !set.Empty();
}

// With no category checked, the user gets a warning, focus returns to the list, and Step2Click
// stays on step 1.
bool TCVN_RegFix::AcceptStep1Options()
{
    TTraceScope trace("TCVN_RegFix.AcceptStep1Options");
    if (FillScanRegistryFor())
        return true;
    procagent_MsgDlg(Services(), RF_TextM(Services(), 30), MB_ICONWARNING, 0);
    PListBoxSelCategories->setFocus();
    return false;
}

void TCVN_RegFix::PListBoxSelCategoriesStateChanged(int, plb_TCheckBoxState)
{
    UpdateSelAllCheckBox();
}

// Toggles the details widget and then runs the matching handler, so the tab stops follow the new
// visibility.
void TCVN_RegFix::LabelScanOptClick()
{
    TTraceScope trace("TCVN_RegFix.LabelScanOptClick");
    QWidget* details = SpkExpandPanelScanOpt->findChild<QWidget*>(QStringLiteral("ScanOptDetails"));
    const bool expand = details->isHidden();
    details->setVisible(expand);
    if (expand)
        SpkExpandPanelScanOptExpanded();
    else
        SpkExpandPanelScanOptCollapsed();
}

void TCVN_RegFix::SpkExpandPanelScanOptExpanded()
{
    EnableTabStops(0);
}

void TCVN_RegFix::SpkExpandPanelScanOptCollapsed()
{
    EnableTabStops(0);
}

// The CodeChange property marks toggles made by UpdateSelAllCheckBox itself; those return at once
// instead of rechecking every row.
void TCVN_RegFix::ChBoxSelAllChange()
{
    TTraceScope trace("TCVN_RegFix.ChBoxSelAllChange");
    if (ChBoxSelAll->property("CodeChange").toBool())
        return;
    const bool on = ChBoxSelAll->isChecked();
    for (int i = 0; i < PListBoxSelCategories->GetItemCount(); ++i)
        PListBoxSelCategories->SetItemCheckState(i, on ? plb_TCheckBoxState::plb_Checked
                                                       : plb_TCheckBoxState::plb_Unchecked);
    UpdateSelAllCheckBox();
}

// The box is checked only when the list is non-empty and every row is checked: 3 of 5 leaves it
// unchecked with a caption showing 3 and 5. CodeChange is raised around setChecked so
// ChBoxSelAllChange ignores this toggle.
void TCVN_RegFix::UpdateSelAllCheckBox()
{
    const int checked = PListBoxSelCategories->GetCheckedCount();
    const int count = PListBoxSelCategories->GetItemCount();
    ChBoxSelAll->setText(RF_FormatCounts(RF_TextI(Services(), 127), {checked, count}));
    ChBoxSelAll->setProperty("CodeChange", true);
    ChBoxSelAll->setChecked(count > 0 && checked == count);
    ChBoxSelAll->setProperty("CodeChange", false);
}

// Returns an empty string when the system has no backups, the date is invalid, or its day number
// is at most 3000.
QString TCVN_RegFix::LastBackupDateText() const
{
    // Only a real backup date is shown, in the user's short date form.
    const QDate last = RF_Settings(Services()).DateLastFullBackup;
    if (!RF_IsBackupSystem() || !last.isValid() || DateToDayNumber(last) <= 3000)
        return QString();
    return FormatWinW(RF_TextI(Services(), 241), {QLocale().toString(last, QLocale::ShortFormat)});
}

// Sets the option controls from the engine and settings without writing anything back. The
// all-users choice needs both an admin user and the engine's LoadScanUserHives flag.
void TCVN_RegFix::SetScanOptionsControls()
{
    TTraceScope trace("TCVN_RegFix.SetScanOptionsControls");
    TCvnServices& services = Services();
    // Other users' hives exist on the NT platform only, and only an administrator may read them.
    RBScanCurUsr->setVisible(IsWinNT);
    RBScanAllUsr->setVisible(IsWinNT);
    RBScanAllUsr->setEnabled(UserIsAdmin);
    {
        // RBScanAllUsr's signals are blocked while both radios are set from stored state.
        const QSignalBlocker block(RBScanAllUsr);
        const bool all = UserIsAdmin && m_engine && m_engine->LoadScanUserHives;
        RBScanAllUsr->setChecked(all);
        RBScanCurUsr->setChecked(!all);
    }
    // The backups before a scan exist on the systems that have them.
    const bool backup = RF_IsBackupSystem();
    LCreateFullRegBackups->setVisible(backup);
    CBoxPeriodFullRegBackup->setVisible(backup);
    LabelDateLastBackup->setVisible(backup);
    if (backup) {
        const int period = RF_Settings(services).CreateFullBackup ? RF_Settings(services).PeriodFullRegBackup : 0;
        // Index 0 means no full backups. A stored period outside 0..30 shows as index 1: a stored
        // 45 selects 1.
        CBoxPeriodFullRegBackup->setCurrentIndex(period >= 0 && period <= 30 ? period : 1);
    }
    LabelDateLastBackup->setText(LastBackupDateText());
    // The automatic system backup: not while a scan or a fix runs.
    const bool autoBackup = RF_IsAutoBackupSystem();
    const bool busy = bBusy || bScanRegRunning || bScanDirsRunning;
    ChBoxFullRegBackupAuto->setVisible(autoBackup);
    ChBoxFullRegBackupAuto->setEnabled(autoBackup && !busy);
    ChBoxFullRegBackupAuto->setChecked(autoBackup && RF_Settings(services).AutoCreateSysBackup && !busy);
}

// Writes the option controls back into the engine and settings, then rebuilds the summary. The
// user-hive choice changes only on NT.
void TCVN_RegFix::OnScanOptionChange()
{
    TTraceScope trace("TCVN_RegFix.OnScanOptionChange");
    TCvnServices& services = Services();
    if (!m_engine)
        return;
    if (IsWinNT)
        m_engine->LoadScanUserHives = UserIsAdmin && RBScanAllUsr->isChecked();
    if (RF_IsBackupSystem()) {
        // Choosing 7 sets CreateFullBackup and period 7. Choosing 0 turns backups off but keeps
        // the stored 7 untouched.
        const int period = CBoxPeriodFullRegBackup->currentIndex();
        RF_Settings(services).CreateFullBackup = period > 0;
        if (period > 0)
            RF_Settings(services).PeriodFullRegBackup = period;
    }
    // A box kept back while a pass runs leaves the setting as it was.
    if (ChBoxFullRegBackupAuto->isEnabled() || !RF_IsAutoBackupSystem())
        RF_Settings(services).AutoCreateSysBackup = RF_IsAutoBackupSystem() && ChBoxFullRegBackupAuto->isChecked();
    RefreshScanOptionsInfo();
}

// Fills Text with each folder the folder pass would enter, each followed by three spaces. LeftOut,
// when given, receives the roots it would not enter. Both outputs are cleared first, and with no
// engine they stay empty.
void TCVN_RegFix::GetScanPathsText(QString& Text, QStringList* LeftOut)
{
    Text.clear();
    if (LeftOut)
        LeftOut->clear();
    if (!m_engine)
        return;
    if (Services().Settings().ExclSettings)
        m_engine->LoadSearchingPaths(Services().Settings().ExclSettings.get());
    // The folders the folder pass enters: a search set up with the pass's roots and excluded
    // folders runs once without looking into any folder, and names each root it would search.
    // A root the exclusions cover (Z:\ by default) is left out.
    TFileSearchW probe;
    probe.SetExcludedFolders(m_engine->ExcludedPaths.get());
    (void)probe.AddRootPaths(m_engine->SearchingPaths.get());
    probe.wsMask = QStringLiteral("*");
    probe.ReportKind = TSearchReportSet{};
    probe.bRecursive = false;
    QStringList entered;
    probe.OnStartDir = [&Text, &entered](TFileSearchW* s) {
        Text += s->wsFolder + QStringLiteral("   ");
        entered << s->wsFolderLower;
    };
    probe.Search();
    if (!LeftOut)
        return;
    // A scan folder the pass did not enter is one the excluded folders cover (a missing folder is
    // entered and found empty).
    const TWStrList& roots = *m_engine->SearchingPaths;
    for (int i = 0; i < roots.GetCount(); ++i) {
        const QString root = roots.Strings(i).trimmed();
        if (root.isEmpty())
            continue;
        // Roots are compared lower-case with a trailing backslash, as the search reports them. A
        // root listed twice is reported once, ignoring case.
        const QString folder = IncludeTrailingBackslashW(root);
        if (!entered.contains(LowerCaseW(folder)) && !LeftOut->contains(folder, Qt::CaseInsensitive))
            *LeftOut << folder;
    }
}

// Builds the scan-folders sentence. When folders are left out, a singular or plural sentence
// naming them is appended, chosen by their count.
QString TCVN_RegFix::ScanPathsLine()
{
    TCvnServices& services = Services();
    QString folders;
    QStringList leftOut;
    GetScanPathsText(folders, &leftOut);
    QString line = FormatWinW(RF_TextI(services, 479), {folders});
    if (!leftOut.isEmpty())
        line += FormatWinW(RF_CountTextI(services, leftOut.size(), 1831, 1832), {leftOut.join(QStringLiteral(", "))});
    return line;
}

// Rebuilds the options summary, one line per option joined by newlines. The folders line is also
// shown in its own label.
void TCVN_RegFix::RefreshScanOptionsInfo()
{
    TTraceScope trace("TCVN_RegFix.RefreshScanOptionsInfo");
    TCvnServices& services = Services();
    // The scan folders, whose registry files are read, the full backups and the system backup.
    const QString paths = ScanPathsLine();
    LabelScanPathsSettings->setText(paths);
    QStringList lines;
    lines << paths;
    if (IsWinNT)
        lines << RF_TextI(services, 546) + QLatin1Char(' ') +
                     StripHotkeyW(
                         RF_TextI(services, UserIsAdmin && m_engine && m_engine->LoadScanUserHives ? 275 : 276));
    if (RF_IsBackupSystem()) {
        // Clamped as in SetScanOptionsControls, so the summary and the combo box agree: 0 gives
        // the no-backup text, any other value the text with the period in days.
        int period = RF_Settings(services).CreateFullBackup ? RF_Settings(services).PeriodFullRegBackup : 0;
        if (period < 0 || period > 30)
            period = 1;
        lines << RF_TextI(services, 180) + QLatin1Char(' ') +
                     (period == 0 ? RF_TextI(services, 181) : FormatWinW(RF_TextI(services, 182), {period}));
        if (const QString last = LastBackupDateText(); !last.isEmpty())
            lines << last;
    }
    if (RF_IsAutoBackupSystem())
        lines << RF_TextI(services, 547) + QLatin1Char(' ') +
                     (RF_Settings(services).AutoCreateSysBackup
                          ? StripHotkeyW(RF_TextI(services, RF_IsSystemStateSystem() ? 366 : 364))
                          : RF_TextI(services, 548)) +
                     QStringLiteral(". ");
    StaticTextScanOpt->setText(lines.join(QLatin1Char('\n')));
}

// Prepares the results step: help context, Back face, the view-by combo taken from the engine's
// group view, the tree, and the results tab stops.
void TCVN_RegFix::InitializeRegViewPage()
{
    TTraceScope trace("TCVN_RegFix.InitializeRegViewPage");
    LoadIniGroupView();
    HelpContext = 140;
    Wizard->SetFace(Wizard->BitBtnBack, TWizardFace::wfBack, RF_TextI(Services(), 422));
    SetGroupViewComboBoxSelected(m_engine->iGroupView);
    InitializeTree();
    EnableTabStops(1);
}

// Sets up step 3. The undo check box follows the engine's NeedBackup, and the undo file edit and
// browse button are enabled only with it.
void TCVN_RegFix::InitializeBackupPrompt()
{
    TTraceScope trace("TCVN_RegFix.InitializeBackupPrompt");
    TCvnServices& services = Services();
    HelpContext = 150;
    const bool need = m_engine && m_engine->NeedBackup;
    ChBoxSaveUndo->setChecked(need);
    EditUndoFile->setEnabled(need);
    BitBtnUndoFile->setEnabled(need);
    // The default backup folder is stored once, only when no undo path has been saved; a saved
    // path is never replaced here.
    if (RF_Settings(services).UndoPath.isEmpty()) {
        // No undo folder stored yet: the program's default backup folder.
        QString folder;
        procmain_SetInitBackupPath(services, folder);
        RF_SetUndoPath(services, folder);
    }
    EditUndoFile->setText(PathJoinW(RF_Settings(services).UndoPath, RF_GetUndoFileName()));
    RefreshFixWarning();
    // Next becomes the Fix button and Back leaves the fix step.
    Wizard->SetFace(Wizard->BitBtnNext, TWizardFace::wfFix, RF_TextI(services, 378));
    Wizard->SetFace(Wizard->BitBtnBack, TWizardFace::wfBack, RF_TextI(services, 16));
    QFont f = LabelEntriesSelected->font();
    f.setBold(true);
    LabelEntriesSelected->setFont(f);
    RefreshStatusLines();
    EnableTabStops(2);
}

// The bytes are decoded with the local 8-bit code page.
void TCVN_RegFix::SetStatusTextA(int Line, const QByteArray& Text)
{
    SetStatusText(Line, QString::fromLocal8Bit(Text));
}

// Updates the status bar counts and, on the open fix prompt, the selected-entries label. Without
// an engine nothing changes.
void TCVN_RegFix::RefreshStatusLines()
{
    TCvnServices& services = Services();
    if (!m_engine)
        return;
    const int n = m_engine->GetTotalEntriesCount();
    const bool idle = !bBusy && !bScanRegRunning && !bScanDirsRunning;
    // Said only while the list still holds as many entries as the limit: after a fix the scan's
    // stop at the limit no longer explains the count.
    if (idle && m_engine->bStoppedAtLimit && n == m_engine->iWarningTotalFoundEntries)
        Status->SetStatusText(0, RF_FormatCounts(RF_TextI(services, 227), {n}));
    else
        Status->SetStatusText(0, RF_FormatCounts(RF_TextI(services, 45), {n}));
    if (!bScanDirsRunning && !bScanRegRunning) {
        Status->SetStatusText(1, RF_FormatCounts(RF_TextI(services, 142), {m_engine->GetTotalCheckedEntriesCount()}));
        if (m_engine->HasChangedGroups())
            Status->SetStatusText(2, QStringLiteral("* ") + RF_TextI(services, 528));
        const bool fixOpen = SpkExpandPanelBackup->ExpandState() == TExpandState::esExpanded;
        if (fixOpen)
            LabelEntriesSelected->setText(Status->Text(1));
        // After a finished fix the page returns to the results. bFixDone is cleared first, so Next
        // does not close the page there.
        if (bFixDone && fixOpen && !bBusy) {
            bFixDone = false;
            Step2Click();
        }
    }
}

// Next becomes Finish, enabled as asked, and the next click closes the page only once bFixDone is
// set.
void TCVN_RegFix::SetNextButtonFinish(bool Enabled)
{
    Wizard->SetFace(Wizard->BitBtnNext, TWizardFace::wfFinish, RF_TextI(Services(), 368));
    Wizard->BitBtnNext->setEnabled(Enabled);
}

// Next gets its plain Next face, enabled as asked.
void TCVN_RegFix::SetNextButtonNext(bool Enabled)
{
    Wizard->SetFace(Wizard->BitBtnNext, TWizardFace::wfNext, RF_TextI(Services(), 19));
    Wizard->BitBtnNext->setEnabled(Enabled);
}

} // namespace cvn
