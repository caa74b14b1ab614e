#pragma once
// TCVN_RegCompare: the snapshot page. It takes snapshots of HKEY_LOCAL_MACHINE and HKEY_USERS with a
// comment into the snapshot folder, lists them (newer on the left, older on the right), deletes them,
// compares a newer one with an older one and shows the added and removed keys and values as a tree
// (a changed value shows its old and its new item), or shows one snapshot alone. The tree's popup menu
// expands and collapses branches, copies a key path, opens a key in the registry editor, switches
// between the changed branches and the full tree, and writes the changes below a key as a redo or an
// undo registry-editor file.
//
// Reading, saving, loading, comparing and exporting run in a worker thread that reports progress
// through queued calls; the key counters that size the progress bar run in a pool of their own. The
// page never pumps events: while work runs every control but Stop is disabled and the page cannot be
// closed, and the snapshots and the tree are changed only in the main thread once the worker ended.
// A read or load that failed or was stopped leaves nothing that could be compared. Paths are the
// machine's Windows paths; the process's current folder is never changed.

#include "engine/uRegSnapshots.h"
#include "pagekit/uPageFrame.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QThread;
class QTimer;
class QTreeWidget;

namespace cvn {

class TWStrList;

class TCvnServices;
class TKeyloomHandler;
struct TKeyloomSnapshotFormat;
class TKeyloomTree;
class TMultiThreader;
class TShellPass;

/// Fills `handler`'s tree with the result of a comparison: one top key per root, every key and value
/// marked 1 (newer side only) or -1 (older side only); a key only on the way to a change is 0.
void SnapDiffToKeyloom(const TRegSnapshotDiff& diff, TKeyloomHandler& handler);
/// Writes the redo or undo file of a comparison below `keyPath` like `ExportSnapshotChanges`, with
/// the program's made-on line under the header, which marks either as one of the program's own files
/// that the restore page reads without a warning.
[[nodiscard]] bool ExportSnapshotRegFile(const TRegSnapshotDiff& diff, const QString& keyPath, TRegFileType fileType,
                                         TSnapExportKind kind, const QString& fileName, QString* error = nullptr);
/// Fills `handler`'s tree with a whole snapshot, every item unmarked.
void SnapshotToKeyloom(const TRegSnapshot& snapshot, TKeyloomHandler& handler);
/// The snapshot files of the registry-tree handler (`TKeyloomHandler::SaveSnapshot`, `LoadSnapshot`,
/// `ReadCommentFromBinFileW`) in the format of the snapshot page's own files: a handler's tree
/// saved holds its keys at their full paths, a file loaded adds one top key per root.
TKeyloomSnapshotFormat SNP_KeyloomSnapshotFormat();
/// The date text of a snapshot list entry: the short date, a blank and the long time; the time is
/// left out at exactly midnight.
QString SnapshotDateText(const QDateTime& when);
/// A list entry's text: "date (comment)".
QString SnapshotEntryText(const TSnapshotFileRec& rec);

/// The keys a snapshot reads: without a root key and a path the two default roots
/// "HKEY_LOCAL_MACHINE" and "HKEY_USERS"; else the root's full name, "\" and the path (leading
/// backslashes dropped); a path without a root key adds nothing. Nothing without a list.
void SNP_FillKeyListToScan(HKEY rootKey, const QString& keyPath, QStringList* keyList);
/// Reads the listed keys with every subkey and value into `into`; false for an empty list or a
/// failed or stopped read (`into` then holds nothing).
[[nodiscard]] bool SNP_ReadRegistry(TRegSnapshotTaker& taker, const QStringList& keyList, const QString& comment,
                                    TRegSnapshot& into, QString* error = nullptr);
/// Saves a snapshot as a new file named by its time in `hostFolder`; `savedFile` gets the path
/// written, or is empty after a failure.
[[nodiscard]] bool SNP_SaveSnapshot(TRegSnapshot& snapshot, const QString& hostFolder, QString& savedFile,
                                    QString* error = nullptr);
/// Empties `snapshot` and loads the file into it.
[[nodiscard]] bool SNP_LoadSnapshot(TRegSnapshot& snapshot, const QString& fileName,
                                    const TSnapProgress* progress = nullptr, QString* error = nullptr);
/// Compares the older with the newer snapshot into `result` (added items marked 1, removed -1);
/// false when stopped.
[[nodiscard]] bool SNP_CompareSnapshots(const TRegSnapshot& older, const TRegSnapshot& newer, TRegSnapshotDiff& result,
                                        const TSnapProgress* progress = nullptr);
/// Writes the changes below `keyPath` as a redo or an undo registry-editor file, in the version 5
/// format ("Windows Registry Editor Version 5.00") or "REGEDIT4".
[[nodiscard]] bool SNP_SaveRegItemListToFileReg(const TRegSnapshotDiff& diff, const QString& keyPath, bool version5,
                                                TSnapExportKind kind, const QString& fileName,
                                                QString* error = nullptr);
/// The comment stored in a snapshot file (empty when it cannot be read); traced before and after.
void SNP_ReadComment(QString& comment, const QString& fileName);
/// The step of `SNP_FillSnapshotList` for one file: adds its record (comment and last-write time;
/// a file without a readable time is left out). Always asks to go on.
bool SNP_EnumPathFunc(const QString& fileName, std::vector<TSnapshotFileRec>& list);
/// Rebuilds `list` from the "*.snp" files directly in `hostFolder`, oldest first.
void SNP_FillSnapshotList(const QString& hostFolder, std::vector<TSnapshotFileRec>& list);
/// Empties the list, last record first.
void SNP_ClearListSnapshots(std::vector<TSnapshotFileRec>& list);
/// The file name of a record without its folder (a host or a Windows path); empty for none.
QString SNP_GetSnapshotFileNameW(const TSnapshotFileRec* rec);
/// The list order: 0 for equal dates, 1 when the first is later, -1 when it is earlier.
int SNP_CompareByDate(const TSnapshotFileRec& first, const TSnapshotFileRec& second);
/// A new handler for a tree of keys and values.
std::shared_ptr<TKeyloomHandler> SNP_CreateKeyloomHandler();
/// Empties the handler's root item and frees it (nothing for none); the reference is cleared.
void SNP_DestroyKeyloomHandler(std::shared_ptr<TKeyloomHandler>& handler);

class TCVN_RegCompare : public TPageFrame
{
    Q_OBJECT
public:
    explicit TCVN_RegCompare(TCvnServices& services, QWidget* parent = nullptr);
    ~TCVN_RegCompare() override;

    void FrameCreate(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    void ShowFrame(QObject* sender) override;
    bool GetCanClose() override;
    /// The Back button: keeps the page's settings (it is closed without the program's close query),
    /// then asks the main window for the home page.
    void CloseFrame() override;

    /// Enter in the folder field with `folder` in it (a Windows path; the field takes it when it holds
    /// another text): takes it as the snapshot folder when snapshots may be saved there and fills the
    /// lists; a refused folder is not taken, the lists stay and the status line says why. True when taken.
    bool RefreshSnapshotPath(const QString& folder);
    /// Why no snapshot may be saved in `folder` were it taken as the snapshot folder: a path without
    /// drive and root, or, when it is not there, a file in its place or on its way to it, a name Windows
    /// cannot hold or a path too long. Empty when it may be taken (a folder that is there is used whatever
    /// its name).
    static QString SnapshotFolderRefusal(const QString& folder);
    /// Takes the folder in the field as the snapshot folder when it may be (Enter, Browse, Create,
    /// closing); a refused one is never kept: `notTaken` gets the sentence that says so, and why.
    /// True when the field names the snapshot folder.
    bool TakeTypedFolder(QString* notTaken = nullptr);
    /// Create, or Stop while work runs.
    void CreateSnapshot();
    /// Deletes the snapshot selected on the left after a question; a failure is shown.
    void DeleteSnapshot();
    /// Loads the two selected snapshots, compares them and shows the tree (in a worker).
    void CompareSnapshots();
    /// Loads one snapshot and shows it alone (in a worker).
    void LoadShowSnapshot(const TSnapshotFileRec& rec);
    /// Asks the running work and the key counters to stop.
    void SNP_StopAll();
    /// Makes the result handler and the tree over `snp_TreeViewCompared`.
    void SNP_Create();
    /// Frees the tree, the result handler, the kept snapshot, the key counters and the list.
    void SNP_Destroy();
    /// Empties what a handler index holds: 1 the newer snapshot kept, 2 nothing (the older one
    /// lives only for a comparison), 3 the tree and the result it shows; other indexes nothing.
    void SNP_ClearKeyloom(int index);
    /// Status texts: label 0 is `LblStatus1`, 1 `LblStatus2`; `snp_SetStatusText` sets the first and
    /// empties the second.
    void snp_SetStatus(int label, const QString& text);
    void snp_SetStatusText(const QString& text);
    /// A sentence about the snapshot folder: whole in the wrapping second line, the first emptied.
    void snp_SetFolderStatus(const QString& text);
    /// Shows a result in the status line, traces it and tells the agent (`kNoticeInfo` or
    /// `kNoticeError`) while the program is not the active application.
    void snp_ReportResult(const QString& text, int level);

    // Result tree commands.
    /// The key and value of the selected node in the two status labels.
    void snp_TreeViewComparedClick();
    /// Enables the popup menu's items for the selection.
    void snp_PopupMenuPopup();
    void PopupMenuPopup() { snp_PopupMenuPopup(); }
    void ExpandBranch(bool expand);
    /// Flips the full-tree check mark and shows the tree again.
    void SwitchTreeView();
    /// Root name, key path and value name of the selection; false without a key item.
    [[nodiscard]] bool snp_GetSelectedKeyPath(QString& root, QString& path, QString& value) const;
    [[nodiscard]] bool GetSelectedKeyPath(QString& root, QString& path, QString& value) const
    {
        return snp_GetSelectedKeyPath(root, path, value);
    }
    void CopySelectedPath();
    void OpenSelectedInRegEdit();
    /// Writes the selected key's changes as a redo (`undo` false) or an undo file, asking for the file.
    void CreateRegFile(bool undo);
    /// The save dialog of an export: the chosen host path with its ".reg" (empty: cancelled) and
    /// the chosen format (1 "REGEDIT4", 2 version 5), proposed in `proposed` (a host path).
    QString SNP_SaveRegFileDialog(const QString& title, const QString& proposed, int& filterIndex);
    // The menu items' handlers.
    void miSNP_ExpandthisBranchClick() { ExpandBranch(true); }
    void miSNP_CollapseThisBranchClick() { ExpandBranch(false); }
    /// The click has flipped the check mark already; the command flips it itself.
    void miSNP_SwitchtreeviewClick();
    void miSNP_CopyToClipboardClick() { CopySelectedPath(); }
    void miSNP_OpenKeyinRegEditClick() { OpenSelectedInRegEdit(); }
    /// Both export items: the undo item writes an undo file, the other a redo file.
    void miSNP_CreateRedoFileClick(QObject* Sender) { CreateRegFile(Sender == miSNP_CreateUndoFile); }

    /// The save dialog: given the title, the proposed host path and the filters, returns the chosen
    /// host path (empty: cancelled) and the chosen filter's index (1-based). Qt's own dialog when unset.
    std::function<QString(const QString& title, const QString& hostPath, const QStringList& filters, int& filterIndex)>
        SaveDialogHook;

    bool Busy() const noexcept { return SNP_Busy; }
    /// The snapshot folder, a Windows path with its trailing backslash.
    const QString& SnapshotFolder() const noexcept { return m_folder; }
    /// The records of the left list, oldest first.
    const std::vector<TSnapshotFileRec>& Snapshots() const noexcept { return SNP_ListSnapshots; }
    /// The file the last snapshot taken was saved to (a host path); empty after a failure.
    const QString& LastSavedFile() const noexcept { return SNP_SnapshotFileName; }
    /// Why the last operation failed (empty after a success).
    const QString& LastError() const noexcept { return m_lastError; }
    /// The folder of the last export (a Windows path); empty before the first.
    const QString& RegFilePath() const noexcept { return m_regFilePath; }
    /// The comparison shown (empty while a single snapshot or nothing is shown).
    const TRegSnapshotDiff* ShownDiff() const noexcept { return m_diff.get(); }
    /// The newer snapshot kept after it was taken (reused by the next comparison), may be empty.
    const TRegSnapshot* NewerSnapshot() const noexcept { return m_newer.get(); }
    int CurrentStep() const noexcept { return m_step; }
    TKeyloomTree* KeyloomTree() const { return SNP_KeyloomTree.get(); }

    // Controls, named as the page's layout names them.
    QLabel* LabelTop = nullptr;
    QWidget* PaintBoxSteps = nullptr;
    QLabel* LabelInnerStep = nullptr;
    QLabel* snp_LabelPath = nullptr;
    QLineEdit* snp_EditFolder = nullptr;
    QPushButton* BitBtnBrowse = nullptr;
    QSplitter* snp_SplitterVer = nullptr;
    QSplitter* snp_PanelSnapshots = nullptr;
    QListWidget* snp_LBLeft = nullptr;
    QListWidget* snp_LBRight = nullptr;
    QTreeWidget* snp_TreeViewCompared = nullptr;
    QPushButton* BitBtnBack = nullptr;
    QPushButton* BitBtnCreate = nullptr;
    QPushButton* BitBtnDelete = nullptr;
    QPushButton* BitBtnCompare = nullptr;
    QPushButton* BitBtnHelpBtn = nullptr;
    QLabel* LblStatus1 = nullptr;
    QLabel* LblStatus2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QMenu* snp_PopupMenu = nullptr;
    QAction* miSNP_ExpandthisBranch = nullptr;
    QAction* miSNP_CollapseThisBranch = nullptr;
    QAction* miSNP_OpenKeyinRegEdit = nullptr;
    QAction* miSNP_CopyToClipboard = nullptr;
    QAction* miSNP_CreateRedoFile = nullptr;
    QAction* miSNP_CreateUndoFile = nullptr;
    QAction* miSNP_Switchtreeview = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void snp_SetSnapshotFolder(const QString& folder);
    void BuildLayout();
    void BuildMenu();
    void LoadIni();
    void SaveIni();
    void SetEnabledItems();
    void FillListsWithSnapshots();
    void LeftClick();
    void Step1(const QString& text = QString());
    void Step2(const QString& text);
    void EnableProgress();
    void DisableProgress();
    /// While work runs: the main window's caption reads the percentage (once there is one), the
    /// status and the program title.
    void UpdateTitle();
    void SetProgressMax(std::int64_t max);
    void OnProgressStep(std::int64_t done);
    /// The progress a worker reports through: totals and steps reach the bar as queued calls (one
    /// pending step at a time), and the page's Stop ends the work at the next step.
    std::shared_ptr<TSnapProgress> MakeWorkerProgress();
    /// Runs `work` in a worker; `done` runs in the main thread once it (and the key counters) ended.
    void RunWorker(std::function<void()> work, std::function<void()> done);
    void WorkerEnded();
    /// Starts one key counter per default root that exists; their sum sizes the progress bar.
    void SNP_StartCountReg();
    /// Asks the counters to end and frees them once none runs.
    void SNP_StopCountReg();
    /// Shows the tree of the kept result handler.
    void SNP_RefreshKeyloomTree(const QString& caption, bool changesOnly);
    void ClearResult();
    QString Caption() const;

    bool m_canClose = false;
    /// Work runs (a snapshot, a comparison or a load); the page cannot close meanwhile.
    bool SNP_Busy = false;
    /// The comparison tree shows only what changed (the full-tree item unchecked).
    bool SNP_ShowChangesOnly = true;
    /// The steps the running operation has reported (0 when it starts).
    std::int64_t SNP_ProgressCount = 0;
    /// The tree's item images: the root and the nine marks of keys and values.
    QList<QIcon> snp_ImageListTree;
    int m_step = 1;
    QStringList m_stepCaptions;
    QString m_folder;
    /// "SnapshotPath" as it was read: the settings change only when another folder was taken.
    QString m_storedFolder;
    /// The folder the lists show.
    QString m_listedFolder;
    QString m_regFilePath;
    /// The file the last snapshot taken was saved to (a host path); empty after a failure.
    QString SNP_SnapshotFileName;
    QString m_lastError;
    bool m_waitForCount = false;
    int m_panelHeight = 104;
    /// The snapshot files of the folder, oldest first.
    std::vector<TSnapshotFileRec> SNP_ListSnapshots;

    /// The newer snapshot of a comparison, and the one just taken.
    std::shared_ptr<TRegSnapshot> m_newer;
    /// The comparison shown, or the snapshot shown alone (one of the two is set while a tree shows).
    std::shared_ptr<TRegSnapshotDiff> m_diff;
    std::shared_ptr<TRegSnapshot> m_single;
    /// The handler of the result shown in the tree.
    std::shared_ptr<TKeyloomHandler> m_result;
    std::unique_ptr<TKeyloomTree> SNP_KeyloomTree;

    // The running work.
    QThread* m_worker = nullptr;
    std::function<void()> m_done;
    /// The control the user was in when the work started: disabling it for the work moved the focus
    /// on to the Stop button, and it gets it back when the work ends.
    QPointer<QWidget> m_focusBefore;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::unique_ptr<TRegSnapshotTaker> m_taker;
    std::unique_ptr<TMultiThreader> SNP_CountThreadsReg;
    std::int64_t m_countedKeys = 0;
    QTimer* m_counterWait = nullptr;
    std::unique_ptr<TShellPass> m_pass;
    std::int64_t m_progressMax = 0;
    std::atomic<std::int64_t> m_pendingDone{-1};
};

/// The settings migration's section lister of the snapshot page: appends "RegSnapshots".
void MigrationSectionsRegCompare(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

} // namespace cvn
