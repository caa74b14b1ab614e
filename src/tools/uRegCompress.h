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
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvn {

class TWStrList;

class TCvnServices;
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
    [[nodiscard]] bool IsBusy() const noexcept { return m_busy; }
    [[nodiscard]] bool IsReadyToReplace() const noexcept { return m_readyToReplace; }
    [[nodiscard]] bool IsCompressDone() const noexcept { return m_compressDone; }
    [[nodiscard]] int CurrentStep() const noexcept { return m_step; }
    [[nodiscard]] THiveListDll* HiveList() const noexcept { return m_list.get(); }
    [[nodiscard]] std::int64_t TotalBytes() const noexcept { return LastRegDefragTotalBytes; }
    [[nodiscard]] std::int64_t TotalBytesAfter() const noexcept { return m_totalAfter; }
    [[nodiscard]] std::int64_t SavedBytes() const noexcept { return LastRegDefragSavedBytes; }
    /// Number of hive rows (the totals row not counted).
    [[nodiscard]] int RC_GetHiveRowCount() const;
    /// Number of checked hive rows.
    [[nodiscard]] int RC_GetCheckedCount() const;
    /// The help button's own click: nothing (the main window binds the button to its help).
    void BitBtnHelpClick();

    /// Sorts by a column in the pending direction and flips it (the header click).
    void SortByColumn(int Column);

private:
    void BuildControls();
    [[nodiscard]] bool CreateHiveList();
    void InitializeHiveView();
    /// Sets up the hive list and its columns.
    void RC_CreateListViewHivesColumns();
    /// Fills the list from the hive list (one row per hive, then the totals row).
    void RC_ShowHives();
    /// One row for a listed hive (checked unless it was replaced already).
    void RC_ShowHiveOnAdd(THiveListDll::TItem Item, const QString& KeyPath, const QString& FileName, std::int64_t Size,
                          std::int64_t SizeAfter);
    /// Marks the row of a hive whose replacement was recorded.
    void RC_ShowHiveOnReplace(THiveListDll::TItem Item);
    /// Recounts the total size, the size after and the saved bytes over the hives: those in
    /// `Compacted` count with their compacted size (the selected ones when it is null).
    void RC_SetSummaryValues(const std::vector<THiveListDll::TItem>* Compacted = nullptr);
    /// Fills the totals row and the second status label.
    void RC_ShowTotals();
    void ShowSelectedCount(int Count);
    void SetEnabledItems();
    void SetStep(int Step, const QString& Text);
    void SetStatus(int Index, const QString& Text);
    void SetStatusText(const QString& Text);
    void LoadIni();
    void SaveIni();
    void ShowPendingNotice();

    void NextClick();
    void StopClick();
    void BackClick();
    /// The checks before a start, then the start of the hive list's worker.
    void RC_StartCompress();
    /// Records the replacement of the selected hives by their compacted copies in the machine's
    /// queue (`QueueCompaction`); what the queue refuses is told. `abNeedReboot` tells whether a
    /// hive was recorded that the next opening of the machine replaces.
    void RC_ReplaceHives(bool& abNeedReboot);
    void OnItemStart();
    void OnItemDone();
    void OnFinishCompress();
    /// A row's check changed: selects or deselects its hive and recounts.
    void RC_ListViewHivesChange(QTreeWidgetItem* Row, int Column);
    void SelectAllClick();

    QTreeWidgetItem* FindHiveRow(THiveListDll::TItem Item) const;
    /// The totals row (the last row, without a hive); made when `Create` asks for it.
    QTreeWidgetItem* RC_GetTotalsRow(bool Create);
    void FillRow(QTreeWidgetItem* Row, const QString& Status, std::int64_t Size, std::int64_t After, bool ShowAfter,
                 bool Exact);
    void SetRowImage(QTreeWidgetItem* Row, int Image);
    void SetRowCheck(QTreeWidgetItem* Row, bool Checked);

    std::unique_ptr<THiveListDll> m_list;
    QList<QIcon> m_hivePictures;
    bool m_canClose = false;
    TBusyPass m_busy{Services()};
    bool m_readyToReplace = false;
    bool m_compressDone = false;
    bool m_replaceDone = false;
    bool m_rowUpdate = false;
    bool m_inListChange = false;
    bool m_sortDescending = true;
    int m_sortColumn = -1;
    int m_step = 1;
    std::int64_t m_failedCount = 0;
    std::int64_t m_selectedCount = 0;
    /// Summed size of all listed hives, and the bytes the compaction saved over the selected ones.
    std::int64_t LastRegDefragTotalBytes = 0;
    std::int64_t m_totalAfter = 0;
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

/// The settings migration's section lister of the compaction page: appends "RegDefrag".
void MigrationSectionsRegCompress(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

} // namespace cvn
