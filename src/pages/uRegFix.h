#pragma once
// TCVN_RegFix: the scan-and-fix page of the main window, a three-step wizard. Step 1 picks the
// categories and the scan options, step 2 runs the scan through the page's engine object and shows
// the found entries grouped in two lists, step 3 takes the undo file and runs the fix.
//
// The building blocks the search page uses as well live here too: the wizard buttons with their faces, the
// three status lines, the progress display and the result view (grouping choice, group list and
// entry list).
//
// Main thread only. The engine's workers reach the page through the engine's queued calls, so
// every hook handler runs between two events of the main loop. The page never pumps events
// inside a handler: a close during a scan stops the scan and waits on a timer (bounded), and the
// main window destroys the page from its own event loop after the close message.
//
// Found entries are known to the lists by a page-wide id kept in the entry's `ViewTag`; an
// entry-list item is always removed when its entry goes, so no freed entry is ever painted.

#include "engine/uRegFixClass.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uPageFrame.h"
#include "pages/uCorrectionDriver.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPainter;
class QProgressBar;
class QRadioButton;
class QSplitter;
class QTimer;

namespace cvn {

class TCvnServices;
class TEZXPBtn;
class TFileSearchW;
class TFlatPanel;
class TFormFilter;
class TFormLegend;
class TGradientFill;
class TIconList;
class TPictureListBox;
class TSpkExpandPanel;
class TPanelOndraw;
class TShellPass;
enum class plb_TCheckBoxState : std::int32_t;

inline constexpr int iPanelBackupSizeMin = 105;
/// The header's least height (band, page picture and step bar with two lines of description).
inline constexpr int kHeaderMinHeight = 96;
/// The group list's least width when it stands at the left.
inline constexpr int kGroupListMinWidth = 200;
/// Groups shown side by side when the group list stands at the top.
inline constexpr int kGroupColumnsAtTop = 4;

// ---------------------------------------------------------------------------------------------
// Shared building blocks

/// Two sentences of the language file as one status text: a full stop is put between them unless
/// the first one already ends in a punctuation mark.
QString JoinSentences(const QString& First, const QString& Second);
/// An image button in the look of the wizard pages.
TEZXPBtn* MakeButton(QWidget* parent);
/// Gives a button its glyphs: normal, mouse over and pressed, disabled.
void SetGlyphs(TEZXPBtn* Button, const TIconList* List, int Normal, int Over, int Disabled);
/// The shared 20-pixel button icons as an icon list.
std::unique_ptr<TIconList> ButtonGlyphs(TCvnServices& services);

/// The faces of the wizard buttons.
enum class TWizardFace : std::uint8_t
{
    wfNext = 0,   ///< arrow right
    wfBack = 1,   ///< arrow left
    wfFinish = 2, ///< the page closes
    wfStop = 3,   ///< the running pass stops
    wfFix = 4     ///< the fix runs
};

/// Back and Next of a wizard page.
class TWizardButtons
{
public:
    /// The button faces come from the services' shared 20-pixel button icons.
    TWizardButtons(TCvnServices& services, QWidget* Parent);
    ~TWizardButtons();
    void SetFace(TEZXPBtn* Button, TWizardFace Face, const QString& Caption);
    TWizardFace FaceOf(const TEZXPBtn* Button) const;
    TEZXPBtn* BitBtnBack = nullptr;
    TEZXPBtn* BitBtnNext = nullptr;

private:
    std::unique_ptr<TIconList> m_glyphs;
    TWizardFace m_backFace = TWizardFace::wfFinish;
    TWizardFace m_nextFace = TWizardFace::wfNext;
};

/// The three status lines of a page bottom.
class TStatusLines
{
public:
    explicit TStatusLines(QWidget* Parent);
    /// Line 0, 1, any other value the third line.
    void SetStatusText(int Line, const QString& Text);
    void SetStatusText1Only(const QString& Text);
    QString Text(int Line) const;
    QLabel* LblStatus1 = nullptr;
    QLabel* LblStatus2 = nullptr;
    QLabel* LblStatus3 = nullptr;
};

/// The progress bar with its percent and phase labels, the taskbar progress and the title text.
class TProgressDisplay
{
public:
    /// Shows its percent and phase in the title of the services' main window.
    TProgressDisplay(QWidget* Parent, TCvnServices& Services);
    /// Count above 0: normal bar of that range; otherwise marquee (maximum 100000). Shown while
    /// `Running` says a pass runs.
    void SetProgressMax(std::int64_t Count, bool Running);
    /// The counter goes one step on; outside the marquee style the bar and the taskbar button
    /// show it. False when the bar has no range (marquee): then nothing counts.
    bool AdvanceProgress();
    /// One step (`AdvanceProgress`); the percent label and the titles follow. False when the bar
    /// does not advance. Beyond 100 percent the label shows "0%".
    bool StepProgress();
    /// The counter set to Done (keys of a pass scanned so far, say): outside the marquee style the
    /// bar, the taskbar button, the percent label and the titles show it (as `StepProgress`), the
    /// bar and the percent stopping at their ends. False when the bar has no range (marquee).
    bool SetProgressPosition(std::int64_t Done);
    /// `procResetProgress` when the bar exists.
    void ResetProgressBar();
    /// The bar back to its start: position 0 in the normal (not marquee) style, the step counter
    /// 0 and the taskbar button without progress. The recorded state (`ProgressState`) stays.
    void procResetProgress();
    void EnableProgressBar(bool Enable);
    /// 0 none, 1 indeterminate (marquee), 2 normal, 4 error, 8 paused: the bar's style and the
    /// taskbar button follow; while the recorded state is paused or error only the record changes.
    void procSetProgressState(std::uint8_t State);
    /// The end of a pause: while the recorded state is paused or error, State is recorded and
    /// applied; otherwise the recorded state is applied again (a pause asked during a pause is
    /// only recorded, and this call then applies the state it is given).
    void procUnPauseProgressState(std::uint8_t State);
    std::uint8_t ProgressState() const { return m_state; }
    std::int64_t Counter() const { return m_counter; }
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* LabelProgress = nullptr;
    QLabel* LabelPhase = nullptr;

private:
    /// The percent text in the label and, with the phase, in the main window's title.
    void ShowPercent(const QString& Text);
    TCvnServices* m_services;
    std::int64_t m_counter = 0;
    double m_percentStep = 1000;
    std::uint8_t m_state = 0;
};

// ---------------------------------------------------------------------------------------------
// The page

class TCVN_RegFix : public TPageFrame
{
    Q_OBJECT
public:
    /// The page working with the given services object (the composition root's, or a test's).
    explicit TCVN_RegFix(TCvnServices& services, QWidget* parent = nullptr);
    ~TCVN_RegFix() override;

    /// What a page built on this one changes: its settings section (layout, grouping, filter
    /// window) and the key of its end-of-pass hint.
    struct TVariant
    {
        QString Section = QStringLiteral("RegFix");
        QString WarningKey = QStringLiteral("ShowWarningOnEndScan");
        QString ObjectName = QStringLiteral("CVN_RegFix");
        int TaskIcon = 0; ///< the page icon of the header (index among the task icons)
        /// The page writes the scan settings of section "RegFix" (its categories among them); a
        /// page that only reads them leaves them as the scan-and-fix page keeps them.
        bool SavesScanSettings = true;
        /// The page keeps the scan's last-run record (date, entries found and corrected) that the
        /// home page shows; a page built on this one keeps its own record, or none.
        bool RecordsLastScan = true;
    };
    const TVariant& Variant() const { return m_variant; }

    // Page protocol.
    void CreateFrame(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    void OnSettingsChanged(QObject* sender) override;
    void ShowFrame(QObject* sender) override { OnShowFrame(sender); }
    /// True when the page may go. During a scan the answer is no, but the scan is stopped and the
    /// main window is closed once it has ended; a fix is never interrupted.
    bool GetCanClose() override;
    void OnAfterBackupBeforeScan() override;
    void SetRegItemsHeight() override;
    void CloseFrame() override;

    // Frame and wizard.
    void OnShowFrame(QObject* sender);
    void OnFrameClose();
    void OnFrameDestroy();
    /// Frees the page's image lists; the lists that showed them hold none afterwards.
    void FreeIcons();
    virtual void LoadIni();
    virtual void SaveIni();
    void LoadIniGroupView();
    void SaveIniGroupView();
    void SetEnabledItems();
    void EnableTabStops(int Step);
    void Step1Click();
    void Step2Click();
    void Step3Click();
    virtual void RefreshStepCaptions();
    void BitBtnNextClick();
    void BitBtnBackClick();
    void ClearAutoScan();
    virtual void InitializeSelCategoriesPage();
    /// The engine's category set from step 1 (`FillScanRegistryForChecked`); false when it is empty.
    [[nodiscard]] virtual bool FillScanRegistryFor();
    /// The engine's category set := the checked categories of the category list; true when it is
    /// not empty.
    [[nodiscard]] bool FillScanRegistryForChecked();
    /// A category item's check box changed: the select-all box follows (`UpdateSelAllCheckBox`).
    void PListBoxSelCategoriesStateChanged(int Index, plb_TCheckBoxState State);
    /// The scan options' title: the option details open when they are closed, and close otherwise.
    void LabelScanOptClick();
    /// The option details opened or closed: the tab stops of step 1 follow.
    void SpkExpandPanelScanOptExpanded();
    void SpkExpandPanelScanOptCollapsed();
    /// Step 1's choices reach the engine; false keeps the page on step 1 (the user was told why).
    [[nodiscard]] virtual bool AcceptStep1Options();
    virtual void InitializeRegViewPage();
    /// Asked once the undo file is settled, before a fix changes anything; false stops the fix.
    [[nodiscard]] virtual bool ConfirmCorrection() { return true; }
    void InitializeBackupPrompt();
    void SetStatusText(int Line, const QString& Text) { Status->SetStatusText(Line, Text); }
    /// `SetStatusText` with a text in the system's 8-bit code page.
    void SetStatusTextA(int Line, const QByteArray& Text);
    void RefreshStatusLines();
    void SetNextButtonFinish(bool Enabled);
    void SetNextButtonNext(bool Enabled);
    void ChBoxSelAllChange();
    /// The select-all box from the category list: checked when every item is, captioned with the
    /// checked and total counts; its change handler is kept out meanwhile.
    void UpdateSelAllCheckBox();
    void OnScanOptionChange();
    /// The option controls of step 1 from the settings, by the system's release and the user's
    /// rights: the other users' hives (NT, administrator), the backups before a scan.
    void SetScanOptionsControls();
    /// Text 241 with the last full backup's date in the short date form; empty without one.
    QString LastBackupDateText() const;
    /// The summary of the scan options (scan folders, users' hives, full backups, system backup).
    void RefreshScanOptionsInfo();
    /// The folders the folder pass searches as one line, each followed by three spaces: the scan
    /// folders (the engine reloads them from the exclusions storage first) less those its excluded
    /// folders cover. Empty without an engine. `LeftOut`, when given, receives the scan folders the
    /// pass leaves out because the excluded folders cover them, in list order.
    void GetScanPathsText(QString& Text, QStringList* LeftOut = nullptr);
    /// The scan folders line of step 1: text 479 with the folders searched, then the folders left
    /// out and why.
    QString ScanPathsLine();
    void SpkExpandPanelBackupExpanded();
    void SpkExpandPanelBackupCollapsed();
    void FrameResize();
    /// The results area changed its size: the group list gives way so that the entry list keeps
    /// its least width (`FitGroupListWidth`); with the groups at the top the entries take all the
    /// room below their row (`FitGroupRowHeight`).
    void PanelResultsResize();
    /// A key released in the group list or the entry list: F5 without modifier keys regroups and
    /// rebuilds the group list (`RefreshView`). True when the key was handled.
    bool PListBoxGroupsKeyUp(int Key, Qt::KeyboardModifiers Shift);
    /// The page icon of the header (the variant's task icon) at the paint box's origin.
    void PaintBoxTopPaint(QPainter& Canvas);
    /// The step bar: the step captions with the current step marked, in the header's colours.
    void PaintBoxStepsPaint(QPainter& Canvas);
    /// The bottom bar filled with its own background colour (its canvas while it paints).
    void PanelBottomPaint(QObject* Sender);
    /// Fits the header to the current step's description: the header grows beyond its least
    /// height when the wrapped text needs it (and shrinks back when it no longer does). Returns
    /// the description label of the current step.
    QLabel* LabelInnerStepChangeBounds();
    /// The header's height for a step description: Text word-wrapped to the width of Rect, in the
    /// header's font, below the band and the step bar (at least the header's least height).
    void FitHeaderToStepText(const QString& Text, const QRect& Rect);

    // Lists.
    void InitializeTree();
    void FillEntriesView();
    /// Queues the entry; the queue is shown in one go a moment later (or at the end of the pass).
    void AddEntryToView(TEntry* Entry);
    /// Shows the queued entries that belong to the chosen group.
    void FlushPendingEntries();
    void RemoveEntryFromView(TEntry* Entry);
    void Set_iGroupSelectedIndex(int Index);
    TEntriesGroup* GetGroupEntries(int Index) const;
    /// The first group item whose group holds entries (0 when none does).
    int FirstGroupWithEntries() const;
    void SetPListBoxGroupsAlign();
    /// Shows the group clicked; at the top, a click on the first or the fourth column shown scrolls
    /// one column that way.
    void PListBoxGroupsClick();
    /// Moves the group list between the left and the top (unless an entry is being added).
    void PListBoxGroupsDblClick();
    /// The group list's width: the stored width, widened so that the captions fit on one line
    /// while the list takes at most a third of the results area; a width the user set with the
    /// splitter in this run stays as set. The entry list keeps at least its minimum width.
    void FitGroupListWidth();
    /// With the groups at the top: the row keeps its own height and the entry list takes the rest of
    /// the results area. Nothing with the groups at the left.
    void FitGroupRowHeight();
    /// The user moved the splitter: the group list's width is the user's.
    void SplitterRegistryMoved();
    void RefreshView();
    void RefreshGroupCheckState(int Index);
    void RefreshEntryGroupCheckState(TEntry* Entry);
    void RefreshAllGroupCheckStates();
    void RefreshEntryItems();
    void SetGroupEntriesChecked(int Index, bool Checked);
    /// The caption of a group item: the group's caption, a blank and text 71 in parentheses with
    /// the group's checked and entry counts, and "*" after a group marked changed. Without a group
    /// the caption is made of an empty caption and two zero counts.
    QString PListBoxGroupsGetItemCaptionW(int Index) const;
    QString GroupItemCaption(int Index) const { return PListBoxGroupsGetItemCaptionW(Index); }
    /// Draws a group item's caption in the text rectangle the list gives it: wrapped within its width,
    /// the count never split across lines, the name shortened where the lines do not fit
    /// (`RF_GroupCaptionShown`), centred in the item's height.
    void PListBoxGroupsDrawItemText(int Index, const TRect& Rect);
    /// What the group list last drew for an item: the text rectangle and the caption as drawn.
    struct TGroupCaptionDrawn
    {
        QRect Rect;
        QString Text;
    };
    TGroupCaptionDrawn GroupCaptionDrawn(int Index) const { return m_groupCaptionsDrawn.value(Index); }
    /// A group item's check box changed: every entry of the group follows it.
    void PListBoxGroupsStateChanged(int Index, plb_TCheckBoxState State);
    void ComboBoxViewByChange();
    /// The grouping (0..5) of the grouping choice's selected item; false while an entry is being
    /// added, when nothing is selected or when the item carries no grouping.
    [[nodiscard]] bool GetGroupViewComboBoxSelected(int& Grouping) const;
    /// Selects the first item of the grouping choice that carries the grouping (no change event);
    /// nothing changes when none does.
    void SetGroupViewComboBoxSelected(int Grouping);
    /// The group list's item height: three lines of the result-list font with their gaps.
    void SetGroupListItemHeight();
    /// One typed character of the entry list's type-ahead: the characters typed within
    /// `kTypeAheadIntervalMs` of each other make the text; from its second character on, the
    /// entry item whose key path, value name, value data or invalid part begins with it (case
    /// ignored) is highlighted alone. True when an item was found.
    bool TypeAheadKey(QChar Key);
    /// Whether a type-ahead text is being typed: its last character came within
    /// `kTypeAheadIntervalMs`. A space typed then belongs to the text; otherwise Space toggles
    /// the check box of the highlighted entry.
    bool TypeAheadPending() const;
    /// Highlights alone the first entry item, from the first highlighted one on (then back up),
    /// whose entry begins with the text as `TypeAheadKey` says; without a match nothing stays
    /// highlighted. False when none matches.
    bool TypeAheadSearch(const QString& Text);
    static constexpr std::int64_t kTypeAheadIntervalMs = 2000;
    static constexpr int kTypeAheadMinChars = 2;
    /// The millisecond clock of the type-ahead (tests set it; empty: the steady clock).
    std::function<std::int64_t()> TypeAheadClock;
    /// The stable id of an entry in the lists (given on first sight).
    std::uint64_t EntryViewId(TEntry* Entry);
    /// The entry of an entry-list item; null when its entry has gone.
    TEntry* EntryOfRow(int Row) const;
    /// The result-list colours of a colour table for one of the page's entry lists (background,
    /// hot-track and selected backgrounds, text colours); nothing without a list or a table.
    void ApplyEntryColors(QListWidget* List, const TEntryColorTable* Table);
    /// The item height of one of the page's entry lists for entries of Lines lines, with the link
    /// widths measured in the list's font; nothing for a list that draws no entries or Lines < 1.
    void SetEntryItemHeight(QListWidget* List, int Lines);

    // The entry list's events.
    /// A click: the item-menu button follows the highlight; a click on the link of the selected
    /// entry opens its corrections menu (nothing while a fix runs).
    void PListBoxRegItemsClick();
    /// Draws the entry text of an item with the page's colour table.
    void PListBoxRegItemsDrawItemText(int Index, QPainter& Canvas, const QRect& Rect, bool Selected);
    /// A printable key: one character of the type-ahead search (`TypeAheadKey`). True when used.
    bool PListBoxRegItemsKeyPress(QChar Key);
    /// The hand cursor over an entry's correction link, the default cursor elsewhere.
    void PListBoxRegItemsMouseMove(int X, int Y);
    /// The mouse left the list: the default cursor (`ResetLinkCursor`).
    void PListBoxRegItemsMouseLeave();
    /// The entry list's cursor back to the default one.
    void ResetLinkCursor();
    /// An entry item's check box changed: its entry follows (while no fix holds the entries;
    /// otherwise the item goes back to the entry's state), then its twins in the list, the shown
    /// group's check box and the status lines.
    void PListBoxRegItemsStateChanged(int Index, Qt::CheckState State);
    /// A double click on an entry: the registry editor opens at the first highlighted entry (the
    /// entry menu's "open the key" command; nothing while the lists are locked).
    void PListBoxRegItemsDblClick();
    /// An item of the corrections menu of an entry's link was chosen: when the entry's correction
    /// changed, the shown group is marked changed in the grouping by selected correction, and its
    /// check box and the status lines follow.
    void OnCorrectionChosen(QAction* Action);

    // The entry menu, the filter window and the legend (uRegFix_Peers; nothing while the page has
    // no engine).
    /// Binds the entry commands to the items of the shared entry menu and its enable rules
    /// (`PMenuRegistryPopup`) to its opening; binding again replaces the earlier binding.
    void BindPopupMenuHandlers();
    /// The item-menu button: the entry menu at the button's lower left corner (nothing while the
    /// lists are locked or empty).
    void EZXPBtnItemMenuClick(QObject* Sender);
    /// The filter button: the view goes to the filter grouping and the filter window opens, or
    /// closes when it is shown. Only for the filter button as sender; nothing while a pass runs.
    void EZXPBtnFilterClick(QObject* Sender);
    /// The legend button: the legend opens afresh.
    void EZXPBtnLegendClick(QObject* Sender);
    /// The filter window exists, is visible and is not closing.
    bool IsFilterFormShown() const;
    /// The filter button says whether the filter window is shown (text 345) or not (text 336), and
    /// fits its width to that caption.
    void UpdateFilterButtonCaption();
    /// An edit or pick list of the filter window changed: the filter applies while the window is
    /// ready (nothing without a window).
    void FilterInputChange();

    // Export.
    /// Writes the found entries of the selection (bit n: check status n; 0 all) as text.
    [[nodiscard]] bool procSaveEntriesToTextFile(std::uint8_t Selection, const QString& FileName);
    /// Asks for a file, then saves; true when saved.
    [[nodiscard]] bool procSaveFoundEntriesAsText(std::uint8_t Selection, QString& FileName);

    // Scan and fix runs.
    virtual void StartScan();
    /// The backup before a scan when one is due, then the scan; a page that makes none starts at once.
    virtual void StartBackupBeforeScan();
    void StartScanAfterBackup();
    /// The other users' hives listed to be loaded are copied into the undo folder (the default
    /// backup folder before the first fix); false, after telling the user, when they may not be
    /// loaded. Nothing to load is no failure.
    bool BackupUserHives();
    /// The stored undo folder, or before the first fix the program's default backup folder, made
    /// when missing (whether that worked, the caller asks the folder itself).
    QString UndoFolderOrDefault();
    void FinishScanReg();
    void FinishScanFiles();
    /// The hint at the end of a scan that found entries: what to do next, with a check box that
    /// keeps it (the page's warning key) and Help.
    virtual void ShowEndOfScanHint();
    /// The content of the question asked after the full backup before a scan (whether to scan
    /// all the same); empty when the backup needs no question.
    QString AfterBackupQuestion() const;
    /// What a change of the coming fix can be undone by without a complete full backup: the restore
    /// point (or system backup) of today, when the files show one, and the fix's undo file.
    QString UndoRoadsWithoutFullBackup() const;
    /// Why the full-backup page refused to start the backup before a scan; empty when it gave none.
    QString AutoBackupRefusal() const;
    /// The full backup before a scan could not start (`Refusal` says why): asks whether to scan
    /// without it; an unattended scan asks nobody and goes on. False: the user chose not to scan.
    bool ScanWithoutFullBackup(const QString& Refusal);
    /// Stops every running pass: `StopScanReg`, then `StopScanDirs`; the scan counts as stopped.
    void StopScanAll();
    /// Stops the key counting when it runs and the registry pass when it runs.
    void StopScanReg();
    /// Stops the folder counting when it runs and the folder search when it runs.
    void StopScanDirs();
    /// The engine reports the end of its registry pass: `FinishScanReg` runs once the report has
    /// returned (from the main loop; nothing when the page has gone by then).
    void ScanRegFinished();
    /// The same for the folder pass and `FinishScanFiles`.
    void ScanDirsFinished();
    /// The registry pass holds the scan mutexes: the view lets go of the last pass's entries
    /// before the engine frees them, and the categories of the results to come are kept.
    void ForgetShownEntries();
    /// The registry pass was refused: the status lines, the step's text and the titles say that the
    /// scan did not run, and the list shows the last results again as they were.
    void ShowScanRefused();
    /// The folder pass met another scan after the registry pass had run in full: the status says
    /// that the registry was scanned and the search for missing files did not run.
    void ShowFolderPassRefused();
    void OnScanRegFinished() { ScanRegFinished(); }
    void OnScanDirsFinished() { ScanDirsFinished(); }
    /// A key is being scanned: with "ShowScanRegKeys" on, status line 2 shows it (text 10, the
    /// root key in brackets and the path). Bound only while the keys are shown.
    void ShowScanKey(TClassScanReg* Walker);
    /// A found entry was added: with "ShowRegKeysAdding" on it goes to the entry list
    /// (`AddEntryToView`); otherwise the group list is repainted, whose captions show the counts.
    void ShowEntryAdded(TEntry* Entry);
    /// The end of the full backup before a scan: the page message of that end (WM_USER+303, with 0
    /// and 1) goes to the main window, which hands it to `OnAfterBackupBeforeScan`.
    void OnEndAutoBackup();
    [[nodiscard]] bool Heal();
    /// Why the last fix that tried the entry left it as it was, as a sentence; empty for none.
    [[nodiscard]] QString FixFailureReason(const TEntry* Entry) const { return m_failReasons.value(Entry); }
    /// The checked entries the scan found while the registry was read-only, now that it is writable:
    /// their only correction left them as they are, and a fix would try nothing on them.
    [[nodiscard]] std::vector<TEntry*> CheckedEntriesFoundReadOnly() const;
    /// Scans again from the categories of step 1, after a fix that found entries listed while the
    /// registry was read-only: the new scan lists them, and nothing is corrected until the next fix.
    void RescanForWriteAccess();
    /// Counts the entries found while the registry was read-only as not corrected, each with why.
    void TellFoundReadOnly(const std::vector<TEntry*>& Entries);
    /// After a fix that left entries as they were: offers to save them as a text file.
    void OfferEntriesNotChanged();
    /// The user checked or unchecked "Save undo file": unchecking warns that the fix cannot be
    /// taken back, and the fix panel's text says what the fix will leave behind.
    void ChBoxSaveUndoChange();
    void RefreshFixWarning();
    void BitBtnUndoFileClick();
    /// The fix itself: the correction driver on the checked entries, with the page's hooks added
    /// to the request.
    [[nodiscard]] bool RunCorrection(TFixRequest Request);
    /// Binds the page's side of a fix to the hooks: the progress bar, its maximum, step and reset,
    /// the removal of a confirmed entry from the view, the group check boxes afterwards, the
    /// page's close, its busy flag and the reports of skipped entries and failures.
    void BindCorrectionHooks(TCorrectionHooks& Hooks);
    /// What the last fix did.
    const TCorrectionReport& LastCorrection() const { return m_lastCorrection; }

    TRegFixClass* Engine() const { return m_engine.get(); }

    // State.
    bool bCanClose = false;
    int iGroupSelectedIndex = -1;
    int iCurrentStep = 1;
    int iStepCount = 3;
    QStringList StepCaptions;
    bool bAutoBackupShown = false;
    bool bSysBackupFailed = false;
    /// The full-backup page put in this page's place for the backup before a scan.
    QPointer<TPageFrame> m_autoBackup;
    /// A note the entry list shows alone, centred, instead of its entries (the system backup
    /// before a scan); empty: the entries.
    const QString& EntryListNote() const noexcept { return m_entryListNote; }
    void SetEntryListNote(const QString& Text);
    bool CreateAutoBackup();
    void DestroyAutoBackup();
    bool bFixDone = false;
    bool bFillingView = false;
    bool bAddingEntry = false;
    bool bRemovingEntry = false;
    bool bResetLastScanCounts = false;
    /// The scan ended by a stop request.
    bool bScanStopped = false;
    /// A pass of the scan was refused (a scan mutex held elsewhere, the definitions not loaded, a
    /// registry that cannot be read whole): the scan did not run, or not to its end.
    bool bScanRefused = false;
    /// The registry pass ran in full, and then another scan held the scan mutexes: the search for
    /// missing files did not run.
    bool bFolderPassRefused = false;
    /// A scan, a backup before a scan, a search or a fix runs.
    bool bBusy = false;
    /// The registry pass of a scan (or a search) runs.
    bool bScanRegRunning = false;
    /// The file-system pass of a scan runs.
    bool bScanDirsRunning = false;
    /// The message at the end of a scan that found entries is shown (a setting of the page).
    bool bShowWarningOnEndScan = true;
    /// The last fix reached its correcting cycles (the result of `Heal`).
    bool bCorrectionRan = false;
    /// Confirmed and failed entries of the last fix.
    int iModifyCheckedOK = 0;
    int iModifyCheckedFailed = 0;

    // Controls (public for the page's tests and the peer units' hooks).
    TFlatPanel* FlatPanelTop = nullptr;
    TGradientFill* GradientFillTop = nullptr;
    QLabel* LabelTop = nullptr;
    QWidget* PaintBoxTop = nullptr;
    QWidget* PaintBoxSteps = nullptr;
    QLabel* LabelInnerStep1 = nullptr;
    QLabel* LabelInnerStep2 = nullptr;
    QLabel* LabelInnerStep3 = nullptr;
    TEZXPBtn* BitBtnHelpBtn = nullptr;
    TFlatPanel* FlatPanelCenter = nullptr;
    TSpkExpandPanel* SpkExpandPanelCategories = nullptr;
    TPictureListBox* PListBoxSelCategories = nullptr;
    QCheckBox* ChBoxSelAll = nullptr;
    TSpkExpandPanel* SpkExpandPanelScanOpt = nullptr;
    QLabel* LabelScanOpt = nullptr;
    QLabel* StaticTextScanOpt = nullptr;
    TEZXPBtn* EZXPBtnScanSettings = nullptr;
    QLabel* LabelScanPathsSettings = nullptr;
    TEZXPBtn* EZXPBtnPathSettings = nullptr;
    QRadioButton* RBScanCurUsr = nullptr;
    QRadioButton* RBScanAllUsr = nullptr;
    QLabel* LCreateFullRegBackups = nullptr;
    QComboBox* CBoxPeriodFullRegBackup = nullptr;
    QLabel* LabelDateLastBackup = nullptr;
    QCheckBox* ChBoxFullRegBackupAuto = nullptr;
    QWidget* PanelResults = nullptr;
    /// The bar above the result lists: the grouping choice and the filter, item-menu and legend
    /// buttons.
    QWidget* PanelRegistryTop = nullptr;
    QLabel* LabelViewBy = nullptr;
    QComboBox* ComboBoxViewBy = nullptr;
    TEZXPBtn* EZXPBtnFilter = nullptr;
    TEZXPBtn* EZXPBtnItemMenu = nullptr;
    TEZXPBtn* EZXPBtnLegend = nullptr;
    QSplitter* SplitterRegistry = nullptr;
    TFlatPanel* FltPanGroups = nullptr;
    TPictureListBox* PListBoxGroups = nullptr;
    TFlatPanel* FltPanRegEntries = nullptr;
    QListWidget* PListBoxRegItems = nullptr;
    TSpkExpandPanel* SpkExpandPanelBackup = nullptr;
    QLabel* LabelEntriesSelected = nullptr;
    QCheckBox* ChBoxSaveUndo = nullptr;
    QLineEdit* EditUndoFile = nullptr;
    TEZXPBtn* BitBtnUndoFile = nullptr;
    QLabel* StaticTextFixWarning = nullptr;
    TPanelOndraw* PanelBottom = nullptr;
    std::unique_ptr<TWizardButtons> Wizard;
    std::unique_ptr<TStatusLines> Status;
    std::unique_ptr<TProgressDisplay> Progress;
    QMenu* PMenuFixCorrections = nullptr;
    /// The group list stands above the results instead of at their left ("PListBoxGroupsAtTop").
    bool bPListBoxGroupsAtTop = false;

    /// The answer of the file dialogs in tests (empty: the dialog is shown).
    std::function<QString(const QString& Folder, const QString& Name)> SaveDialogHook;

protected:
    /// A page built on this one (its own variant of sections and names).
    TCVN_RegFix(TCvnServices& services, TVariant variant, QWidget* parent);
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<int, TGroupCaptionDrawn> m_groupCaptionsDrawn;
    friend class TRegFixPeers;
    void CreateControls();
    void BindEngineHooks();
    void LoadIcons();
    void FillCategoryList();
    /// The result lists' colours of the settings on a picture list: background, hot-track and
    /// selection backgrounds (white as their gradients' second colour, the selection colour on the
    /// borders) and the text colours.
    static void ApplyListColors(TPictureListBox* List, const TEntryColorTable& Table);
    void AddEntryItem(TEntry* Entry);
    void ShowScanCounts();
    /// A folder of the folder pass is being searched: shown when "ShowScanDirs" is on, and a step of
    /// the progress when the folders are counted and it lies within the counted depth.
    void ShowScanDir(TFileSearchW* Search);
    /// Gives the engine back the user's "ShowReadOnlyEntries" after a pass that showed the entries
    /// of a registry that cannot be written.
    void RestoreReadOnlyChoice();
    /// Writes "DateLastFullBackup" and "DateLastSysBackup" to the settings file now.
    void SaveBackupDates();
    void OnEntryRemoved(TEntry* Entry);
    void AfterCloseWait();

    TVariant m_variant;
    std::unique_ptr<TRegFixClass> m_engine;
    /// The user's "ShowReadOnlyEntries" while a pass on a read-only registry shows those entries.
    std::optional<bool> m_showReadOnlyOfUser;
    /// "DateLastFullBackup" before the backup before a scan began.
    QDate m_fullBackupDateBefore;
    /// The group list's width while it stands at the left.
    int iGroupListWidth = kGroupListMinWidth;
    /// The status line of the running pass, repeated in the main window's title.
    QString wsStatusText;
    TCorrectionReport m_lastCorrection;
    /// The last entry the fix left alone or failed to correct, with why (or why its save failed).
    QString m_fixNote;
    /// Why a fix left each entry it failed on as it was, until the next scan.
    QHash<const TEntry*, QString> m_failReasons;
    /// The registry was read-only when the last scan began: its entries were listed to be left as
    /// they are.
    bool m_scannedReadOnly = false;
    void LoadRiskLevelImages();
    void SetButtonImages();

    std::unique_ptr<TIconList> hImgCategory32;
    std::unique_ptr<TIconList> hImgCategory16;
    std::unique_ptr<TIconList> hImgRisk32;
    std::unique_ptr<TIconList> hImgRisk16;
    std::unique_ptr<TIconList> hImgFilter32;
    std::unique_ptr<TIconList> hImgCorrection32;
    std::unique_ptr<TIconList> m_btnGlyphs;
    std::unique_ptr<TShellPass> m_pass;
    QTimer* m_closeTimer = nullptr;
    int m_closeWaitMs = 0;
    std::uint64_t m_nextViewId = 0;
    bool m_groupWidthUserSet = false;
    bool m_closeWindowAfterScan = false;
    QString m_entryListNote;
    void PaintEntryListNote(QWidget& Viewport);
    QString m_typeAheadText;
    std::int64_t m_typeAheadLastKey = std::numeric_limits<std::int64_t>::min() / 2;
    bool m_typeAheadBusy = false;
    std::vector<TEntry*> m_pendingEntries;
    QTimer* m_flushTimer = nullptr;
    /// The categories of the pass whose entries the engine holds (none before the page's first
    /// pass): a refused pass shows them again in their own groups.
    std::optional<TEntryTypeSet> m_resultsScanFor;
};

/// The entry menu, the filter window and the legend joined to the page (uRegFix_Peers):
/// attached once the page has its engine, detached before the engine goes.
void AttachRegFixPeers(TCVN_RegFix& Page);
void DetachRegFixPeers(TCVN_RegFix& Page);
void SetRegFixPeersCaptions(TCVN_RegFix& Page);
/// Saves the page's found entries of the selection (bit n: check status n; 0 all) as text through
/// the file dialog (`procSaveFoundEntriesAsText`, which reports the file in status line 1). True
/// when saved.
bool SaveFoundEntriesToFile(TCVN_RegFix& Page, std::uint8_t Selection);
/// The page's filter window and legend while they exist (null otherwise).
TFormFilter* RegFixFilterWindow(const TCVN_RegFix& Page);
TFormLegend* RegFixLegendWindow(const TCVN_RegFix& Page);

} // namespace cvn
