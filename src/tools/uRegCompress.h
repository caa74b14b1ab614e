#pragma once
// TCVN_RegCompress: the hive compaction page, a three-step wizard over the machine's hive list.
// Step 1 lists the hives with their sizes and lets the user check the ones to compact, step 2
// compacts them in the hive list's worker thread with progress and Stop, step 3 shows the space
// saved per hive and in total and records the replacement of the hive files by their compacted
// copies, which the next opening of the machine carries out; the page then offers to restart the
// program (never the host).
//
// Main thread only: the hive list's item and finish events arrive through the event loop. Only
// hives the replacement really recorded are marked replaced, and after a replacement a new
// compaction must run before the next one.

#include "foundation/uHiveListDllHandler.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uProcMain.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QRect;
class QResizeEvent;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvn {

class TWStrList;

class TCvnServices;
class TNTSettingsStorageW;
class TToolHeader;

/// Saved bytes and their share of the size before, rounded to the nearest percent (halves to even).
struct TSavedBytes
{
    std::int64_t Saved = 0;
    std::int64_t Percent = 0;
};

/// Before - After and the percentage; the percentage is 0 when Before is below 2.
TSavedBytes RC_CalcSaved(std::int64_t Before, std::int64_t After);
/// "1,234 / 5%"; a listed result that saved something below one percent reads "1,234 / <1%" unless
/// `Exact` asks for the plain percentage (the result of a run that has just ended).
QString RC_SavedText(std::int64_t Before, std::int64_t After, bool Exact);
/// A byte count with thousands separators.
QString RC_BytesText(std::int64_t Bytes);
/// A stored column width at 96 DPI, kept between 20 and 2000 pixels; `Default` when out of range.
int RC_ClampColumnWidth(int Stored, int Default);

/// What the last replacement of hive files by their compacted copies recorded (section
/// "RegDefrag" of the main settings), as the home page shows it.
struct TRegDefragResults
{
    /// When hive files were last replaced (days since 1899-12-30, local time); 0: never.
    double DateLastRegDefrag = 0;
    /// The bytes the replaced copies saved, and the summed size of all listed hives.
    std::int64_t LastRegDefragSavedBytes = 0;
    std::int64_t LastRegDefragTotalBytes = 0;
};
/// Reads the last results from section "RegDefrag": the date defaults to 0, the two byte counts to
/// the values `Results` holds. Raises `ESettingsException` "NTSettingsStorageW not defined" without
/// a storage; nothing is read then.
void RC_LoadPrevSessionResults(TNTSettingsStorageW* Settings, TRegDefragResults& Results);
/// Writes the three values under the keys the reader reads and writes the file. Raises as the
/// reader does without a storage; nothing is written then.
void RC_SavePrevSessionResults(TNTSettingsStorageW* Settings, const TRegDefragResults& Results);
/// The settings migration's sections of the compaction page: appends "RegDefrag".
void RC_GetSectionNames(TWStrList& Sections);

/// Starts the compaction of the selected hives in the list's worker: when a save still runs there
/// it is asked to stop and nothing starts (false, `OnBeforeStart` not called); else `OnBeforeStart`
/// (when bound) runs first, then the save. False also when the save could not start
/// (`THiveListDll::LastError` says why).
bool procStartCompress(THiveListDll& List, const THiveListDll::TNotifyEvent& OnBeforeStart);
/// Asks the list's running save to stop after its current hive; it ends through the finish event.
void procStopCompress(THiveListDll& List);

class TCVN_RegCompress : public TPageFrame
{
    Q_OBJECT
public:
    explicit TCVN_RegCompress(TCvnServices& services, QWidget* parent = nullptr);
    ~TCVN_RegCompress() override;

    void FrameCreate(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    void ShowFrame(QObject* sender) override;
    bool GetCanClose() override;
    void CloseFrame() override;

    // State, read by the tests.
    [[nodiscard]] bool IsBusy() const noexcept { return RC_Busy; }
    [[nodiscard]] bool IsReadyToReplace() const noexcept { return RC_ReadyToReplace; }
    [[nodiscard]] bool IsCompressDone() const noexcept { return RC_CompressDone; }
    [[nodiscard]] int CurrentStep() const noexcept { return m_step; }
    [[nodiscard]] THiveListDll* HiveList() const noexcept { return RC_HiveListDll.get(); }
    [[nodiscard]] std::int64_t FailedCount() const noexcept { return RC_FailedCount; }
    [[nodiscard]] std::int64_t TotalBytes() const noexcept { return LastRegDefragTotalBytes; }
    [[nodiscard]] std::int64_t TotalBytesAfter() const noexcept { return RC_TotalBytesAfter; }
    [[nodiscard]] std::int64_t SavedBytes() const noexcept { return LastRegDefragSavedBytes; }
    /// Number of hive rows (the totals row not counted).
    [[nodiscard]] int RC_GetHiveRowCount() const;
    /// Number of checked hive rows.
    [[nodiscard]] int RC_GetCheckedCount() const;
    /// The caption of the first status label.
    [[nodiscard]] QString RC_GetStatusText() const;
    /// The help button's own click: nothing (the main window binds the button to its help).
    void BitBtnHelpClick();

    /// The header click: sorts by the column in the pending direction and flips the direction, so
    /// the first sort is descending. The totals row stays last.
    void RC_ListViewHivesColumnClick(int Column);
    void SortByColumn(int Column) { RC_ListViewHivesColumnClick(Column); }
    /// The sort order of two rows by the sort column, reversed while the pending direction is
    /// descending: negative when `Item1` goes first. A row without a hive (the totals row) goes
    /// after every hive row in both directions; the same row, or a missing one, gives 0.
    [[nodiscard]] int RC_ListViewHivesCompare(const QTreeWidgetItem* Item1, const QTreeWidgetItem* Item2) const;

    /// The width the step text has in the header: the header's width less the text's left edge and
    /// a margin of 8 pixels.
    [[nodiscard]] int GetStepPanelWidth() const;
    /// The header height `Text` needs word-wrapped in the width of `Rect`: the top of the step text,
    /// the text's height and a margin of 8 pixels. When that passes the bottom of the page icon the
    /// header grows to it; the header never shrinks.
    int FitHeaderToStepText(const QString& Text, const QRect& Rect);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    /// Makes the page's hive list (a list made before is freed first) and binds its three events;
    /// false when the machine has no hive list to give.
    [[nodiscard]] bool RC_CreateHiveList(THiveListDll::TNotifyEvent OnItemStart, THiveListDll::TNotifyEvent OnItemDone,
                                         THiveListDll::TNotifyEvent OnFinish);
    /// Unbinds the list's events, stops its save, clears `RC_HiveListDll` and then frees the list, so
    /// no event that the freeing still serves reaches a half-freed list.
    void RC_DestroyHiveList();
    void InitializeHiveView();
    /// Sets up the hive list and its columns.
    void RC_CreateListViewHivesColumns();
    /// Fills the list from the hive list (one row per hive, then the totals row).
    void RC_ShowHives();
    /// One row for a listed hive (checked unless it was replaced already).
    void RC_ShowHiveOnAdd(THiveListDll::TItem Item, const QString& KeyPath, const QString& FileName, std::int64_t Size,
                          std::int64_t SizeAfter);
    /// A hive's compaction starts: its row reads "being compacted", the status line names the hive.
    void RC_ShowHiveOnStartCompress(THiveListDll::TItem Item, const QString& KeyPath, const QString& FileName,
                                    std::int64_t Size, std::int64_t SizeAfter);
    /// A hive's compaction ended: its row shows the result, checked only when the copy saves bytes;
    /// a failure counts in `RC_FailedCount`.
    void RC_ShowHiveAfterCompress(THiveListDll::TItem Item, const QString& KeyPath, const QString& FileName,
                                  std::int64_t Size, std::int64_t SizeAfter);
    /// Marks the row of a hive whose replacement was recorded.
    void RC_ShowHiveOnReplace(THiveListDll::TItem Item);
    /// Recounts the total size, the size after and the saved bytes over the hives: those in
    /// `Compacted` count with their compacted size (the selected ones when it is null).
    void RC_SetSummaryValues(const std::vector<THiveListDll::TItem>* Compacted = nullptr);
    /// Fills the totals row and the second status label.
    void RC_ShowTotals();
    /// The select-all caption with `Count` checked rows (a negative count: counted now).
    void RC_ShowSelectedCount(int Count);
    void SetEnabledItems();
    void SetStep(int Step, const QString& Text);
    /// The wizard's steps: the step bar marks the step and the header shows `Text`.
    void Step1Click(const QString& Text);
    void Step2Click(const QString& Text);
    void Step3Click(const QString& Text);
    /// The page's resize: the header fits the step text in the new width.
    void FrameResize();
    /// Runs `FitHeaderToStepText` with the step text as it stands.
    void LabelInnerStepChangeBounds();
    /// Sets the first (`Index` 0) or the second status label.
    void RC_SetStatus(int Index, const QString& Text);
    /// Sets the first status label and empties the second.
    void RC_SetStatusText(const QString& Text);
    void LoadIni();
    void SaveIni();
    void ShowPendingNotice();

    void BitBtnNextClick();
    void BitBtnStopClick();
    void BitBtnBackClick();
    /// The checks before a start, then the start of the hive list's worker.
    void RC_StartCompress();
    /// Records the replacement of the selected hives by their compacted copies in the machine's
    /// queue (`QueueCompaction`); what the queue refuses is told. `abNeedReboot` tells whether a
    /// hive was recorded that the next opening of the machine replaces.
    void RC_ReplaceHives(bool& abNeedReboot);
    /// Before the worker starts: counts the selected hives for the progress bar and marks the run.
    void RC_OnBeforeStartSave(THiveListDll* Sender);
    /// The list's item, item-done and finish events (main thread).
    void RC_OnItemStart(THiveListDll* Sender);
    void RC_OnItemDone(THiveListDll* Sender);
    void RC_OnFinishCompress(THiveListDll* Sender);
    /// A row's check changed: selects or deselects its hive and recounts.
    void RC_ListViewHivesChange(QTreeWidgetItem* Row, int Column);
    /// The select-all box: checks or unchecks every hive row that may be checked.
    void RC_ChBoxSelAllClick();

    /// The index of the row of `Item`; -1 when none.
    [[nodiscard]] int RC_FindHiveRow(THiveListDll::TItem Item) const;
    /// The hive row of `Item`, found by `RC_FindHiveRow` and below `RC_GetHiveRowCount`; null when none.
    [[nodiscard]] QTreeWidgetItem* HiveRowOf(THiveListDll::TItem Item) const;
    /// The totals row (the last row, without a hive); made when `Create` asks for it.
    QTreeWidgetItem* RC_GetTotalsRow(bool Create);
    /// Gives the totals row its own look (bold, without a picture); hive rows keep the list's.
    void RC_ListViewHivesAdvancedCustomDrawItem(QTreeWidgetItem* Row);
    void FillRow(QTreeWidgetItem* Row, const QString& Status, std::int64_t Size, std::int64_t After, bool ShowAfter,
                 bool Exact);
    void SetRowImage(QTreeWidgetItem* Row, int Image);
    void SetRowCheck(QTreeWidgetItem* Row, bool Checked);

    std::unique_ptr<THiveListDll> RC_HiveListDll;
    QList<QIcon> m_hivePictures;
    bool m_canClose = false;
    /// A compaction runs (from the before-start event to the finish event).
    TBusyPass RC_Busy{Services()};
    /// The last compaction saved a hive: Next replaces instead of compacting.
    bool RC_ReadyToReplace = false;
    /// A compaction ended since the list was filled: only compacted hives may be checked.
    bool RC_CompressDone = false;
    bool m_replaceDone = false;
    bool bRowUpdate = false;
    bool bInListChange = false;
    /// The direction of the next sort.
    bool RC_SortDescending = true;
    int m_sortColumn = -1;
    int m_step = 1;
    /// Hives whose compaction failed in the current run, and the hives selected when it started.
    std::int64_t RC_FailedCount = 0;
    std::int64_t RC_SelectedCount = 0;
    /// Summed size of all listed hives, and the bytes the compaction saved over the selected ones.
    std::int64_t LastRegDefragTotalBytes = 0;
    /// Summed size after compaction: each compacted hive's new size plus the others' sizes.
    std::int64_t RC_TotalBytesAfter = 0;
    std::int64_t LastRegDefragSavedBytes = 0;

    TToolHeader* m_header = nullptr;
    QLabel* m_labelTop = nullptr;
    QLabel* m_labelStep = nullptr;
    QTreeWidget* m_view = nullptr;
    QCheckBox* m_selAll = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_help = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_labelProgress = nullptr;
    QLabel* m_status1 = nullptr;
    QLabel* m_status2 = nullptr;
};

/// The settings migration's section lister of the compaction page (`RC_GetSectionNames`).
void MigrationSectionsRegCompress(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

} // namespace cvn
