#pragma once
// TCVN_RegBackupFull: the full backup and full restore page. In backup mode it lists the hives of
// the machine and saves the selected ones into a new dated folder under the full-backup folder; in
// restore mode it lists the backups of that folder and queues the hives of the chosen one for the
// next opening of the machine, after a safety backup of the current hives.

#include "foundation/uFullBackup.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uProcMain.h"

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvn {

class TCvnServices;

class TNTSettingsStorageW;
class TWStrList;

class TToolHeader;

/// The two modes of the page: the full backup and the full restore.
inline constexpr int kFrameModeBackup = 1;
inline constexpr int kFrameModeRestore = 2;

class TCVN_RegBackupFull : public TPageFrame
{
    Q_OBJECT
public:
    TCVN_RegBackupFull(TCvnServices& services, int frameMode, QWidget* parent = nullptr);
    ~TCVN_RegBackupFull() override;

    void FrameCreate(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    void ShowFrame(QObject* sender) override;
    bool GetCanClose() override;
    void CloseFrame() override;

    /// Makes the page for the backup before a scan: backup mode, every hive selected, the backup
    /// started at once; when it ends the page posts WM_USER+303 with `afterBackupParam` and closes.
    Q_INVOKABLE bool CreateAutoBackup(qintptr afterBackupParam);
    /// Whether the last backup run saved every selected hive.
    Q_INVOKABLE bool LastBackupComplete() const { return m_run && m_run->Complete(); }
    /// Whether the user stopped the last backup run.
    Q_INVOKABLE bool LastBackupStopped() const { return bFullBackupStopped; }
    /// Whether hives of the last run failed that count (the service accounts' hives do not).
    Q_INVOKABLE bool LastBackupHasFailedItems() const { return m_list && m_list->HasFailedItems(); }
    /// Why the last start was refused before anything was saved (no folder, a folder that cannot
    /// be made, too little space, a run that would not start); empty when it started.
    Q_INVOKABLE QString StartRefusal() const { return m_refusal; }

    bool IsBusy() const noexcept { return m_busy; }
    /// The kept full-backup folder (a Windows path of the machine).
    QString RBF_GetFullBackupPath() const { return m_folder; }
    QString FullBackupPath() const { return RBF_GetFullBackupPath(); }
    /// The size in bytes of every file below the kept folder; 0 while no folder is set.
    std::int64_t RBF_GetFullBackupsSize() const;
    /// Keeps the full-backup folder (both modes show it) and adds it to the system report's folders. It
    /// judges nothing: the page's roads take a typed folder through `TakeTypedFolder`, and the settings
    /// never store a folder `FullBackupFolderRefusal` refuses.
    void RBF_SetFullBackupPath(const QString& folder);
    /// Why no backup may be made under `folder` were it taken as the full-backup folder: the name rule,
    /// the length, a path without drive and root, or a folder there that the backups refuse. Empty when
    /// it may be taken.
    static QString FullBackupFolderRefusal(const QString& folder);
    /// Takes the folder typed into the shown mode's folder field as the kept folder when the backups
    /// may use it (Enter, Browse, Start, closing). A refused folder is never kept: the kept folder stays
    /// and `notTaken` gets the sentence that says so, and why. True when the field names the kept folder.
    bool TakeTypedFolder(QString* notTaken = nullptr);
    /// The folder the restore mode lists: the kept folder, or for this visit an existing folder typed
    /// that the backups refuse to take.
    QString ListedFolder() const { return m_viewFolder; }

    // Outcome of the last backup run.
    int FullBackupSelected() const noexcept { return m_selected; }
    int FullBackupSaved() const noexcept { return m_saved; }
    Q_INVOKABLE int FullBackupFailed() const noexcept { return m_selected - m_saved; }
    /// When the last complete full backup ended ("DateLastFullRegBackup"); 0 when none.
    double LastFullRegBackup() const noexcept { return dtLastFullRegBackup; }
    /// Writes "DateLastFullRegBackup" (`dtLastFullRegBackup`) and writes the settings file out.
    void RBF_SavePrevSessionResults(TNTSettingsStorageW& settings);

    /// Called when a backup run has ended.
    std::function<void(TCVN_RegBackupFull*)> OnBackupEnd;

    /// Starts the backup of the selected hives into the kept folder (the Next button of backup
    /// mode): the checks, then the save.
    void RBF_StartBackup();
    /// The checks before a backup: a folder is set (else a warning), hives are selected, the folder
    /// exists or is made (asked first unless automatic), the hives fit on its drive. True to go on.
    bool proc_StartBackupMsg();
    /// Prepares the page for the save (`RBF_OnBeforeStartSave`) and starts it into a new dated
    /// subfolder; false with the reason when it could not start.
    bool procStartBackup(QString* why);
    /// Stops a running backup (the Stop button).
    void procStopBackup();
    /// The Stop button's click.
    void BitBtnStopClick();
    /// Makes the hive list of the machine and binds its save events (an existing one goes).
    void RBF_CreateHiveList();
    /// Frees the hive list with its backup run (a run still going is stopped and waited for).
    void RBF_DestroyHiveList();
    /// A check mark of the backup mode's hive list changed: a hive row selects or deselects its
    /// hive, and the select-all box follows; the total row never keeps a check mark.
    void RBF_ListViewHivesChange(QTreeWidgetItem* row, int column);
    /// The select-all box of backup mode: every hive row takes its state and selects or deselects
    /// its hive.
    void RBF_ChBoxSelAllClick();
    /// Fills the page of the current mode: the hives (backup) or the backups (restore).
    void Notebook1PageChanged();
    /// Restores the checked hives of the selected backup (the Next button of restore mode).
    void RRF_RestoreFullBackup();
    /// Deletes the checked backups after asking (No is the default button).
    void DeleteBackupsClick();
    /// The delete button's click.
    void RRF_BtnDeleteBackupClick() { DeleteBackupsClick(); }
    /// A key released in the backup list: Delete, while a backup is selected, deletes the checked
    /// backups (`RRF_BtnDeleteBackupClick`).
    void RRF_ListViewBackupsKeyUp(int key);
    /// The check mark of a backup row changed: a checked row is also selected (its hives shown).
    void RRF_ListViewBackupsItemChecked(QTreeWidgetItem* row);
    /// A click on the backup list's heading: the other direction, the list sorted by it (the
    /// selected backup kept in view).
    void RRF_ListViewBackupsColumnClick(int column);
    /// The order of two backup rows by their dates: below 0 when `row1` is older, 0 for equal dates
    /// or a row that is none. The heading's direction turns it.
    [[nodiscard]] int RRF_ListViewBackupsCompare(const QTreeWidgetItem* row1, const QTreeWidgetItem* row2) const;
    /// A check mark of the restore mode's hive list changed: the select-all box follows; the total
    /// row never keeps a check mark.
    void RRF_ListViewHivesChange(QTreeWidgetItem* row, int column);
    /// The select-all box of restore mode: every hive row takes its state.
    void RRF_ChBoxSelAllClick();
    /// Lists the backups of the kept folder (restore mode).
    void RRF_ShowBackups();
    /// Adds the row of backup `index` (a second of equal date shows its folder's name too).
    void RRF_ShowBackupsCallbackProcAdd(int index);
    /// Empties the backup list and the records its rows refer to.
    void RRF_DestroyListViewBackupsData();
    /// Shows the hives of one backup, every one checked, and their total.
    void RRF_LoadBackupedHives(const TFullBackupInfo& backup);
    /// The hive files (relative to the shown backup's folder) of the checked hive rows.
    QStringList CheckedBackupFiles() const;
    /// The free bytes of the drive of a folder (tests replace it).
    std::function<std::int64_t(const QString& folder)> FreeBytesOf;

    /// The restore-point button: backup mode makes a restore point of the machine, restore mode
    /// opens the list of its restore points to put one back.
    void RestoreSystemPointClick();
    /// The restore-point button's click.
    void RRF_BtnRestoreSystemPointClick() { RestoreSystemPointClick(); }
    /// Makes a restore point of the machine (backup mode); true on success.
    bool RBF_CreateSysBackup();
    /// The machine's restore points with the choice of one to put back (restore mode). The dialog
    /// is modal; `RestorePointsDialog` is its object name.
    void RRF_RestoreSysBackup();
    /// Whether this Windows release offers restore points or a system-state backup (the line and
    /// its button show only then).
    static bool OffersSystemBackup();
    /// Tests: called with the restore-point dialog instead of running it.
    std::function<void(QDialog*)> RestorePointsDialogHook;

private:
    void BuildControls();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void LoadIni();
    void SaveIni();
    /// Fills the backup mode's hive list from the machine's hives, each one selected.
    void RBF_ShowHivesBackup();
    void FillTotalRow(QTreeWidget* list);
    void UpdateSelAllCaption();
    void SetEnabledItems();
    /// Shows the hive rows' check boxes, each as its hive's selection, or hides them while a backup
    /// runs: its selection is then not the user's to change. Neither changes a hive's selection.
    void RBF_ShowHiveChecks(bool shown);
    void OnHiveStart(THiveListDll::TItem item);
    void OnHiveDone(THiveListDll::TItem item);
    void OnProgress(int done, int total);
    /// The end of a save: the outcome, the date of the last backup and its settings.
    void RBF_OnFinishBackup();
    /// Before a save starts: counts, progress bar and busy state.
    void RBF_OnBeforeStartSave();
    /// The backup list's selection changed: shows the selected backup's hives.
    void RRF_ListViewBackupsSelectItem();
    /// Enter or Browse in a folder field: takes the typed folder (the restore mode then lists it, or lists
    /// an existing refused one for this visit) or says why it was not taken; the lists stay then.
    void FolderFieldTaken();
    /// The status line's word on a kept folder the backups refuse (one stored by an older build or by
    /// hand): it stays, and why nothing is made in it.
    void ShowKeptFolderRefusal();
    /// Widens the backups panel, as far as the page allows, until its one column shows every
    /// backup's date whole beside its check box, and keeps it from being made narrower.
    void RRF_FitBackupsPanel();
    QTreeWidgetItem* RowOfItem(THiveListDll::TItem item) const;
    /// Gives a hive row its picture (`kHivePictureListed`, `kHivePictureRunning`, `kHivePictureDone`).
    void SetHivePicture(QTreeWidgetItem* row, int picture) const;
    void SetStatus(const QString& title, const QString& message);
    /// The message of an ended action in the status line, in the trace and, while the user looks
    /// elsewhere, in a notice of the agent at `level` (`kNoticeInfo`, `kNoticeWarning`, `kNoticeError`).
    void SetStatusNotice(const QString& message, int level);
    void SetButtonImages();
    void OfferRestart(const QString& text);

    int m_frameMode = 0;
    bool m_created = false;
    bool m_canClose = true;
    TBusyPass m_busy{Services()};
    bool m_updating = false;
    bool m_auto = false;
    std::intptr_t m_autoParam = 0;
    QString m_folder;
    /// "FullBackupPath" as it was read: the settings change only when another folder was taken.
    QString m_storedFolder;
    /// The folder the restore mode lists (see `ListedFolder`).
    QString m_viewFolder;
    /// The last sentence that a typed folder was not taken, or that the kept one takes no backups: the
    /// status line loses it when a folder is taken.
    QString m_notTakenShown;
    QString m_refusal;
    /// The folder the backups were last listed from, and the reason the listing gave in the status
    /// line when it could not list them (empty when it did).
    QString m_listedFolder;
    QString m_listedReason;
    /// When the last complete full backup ended; 0 when none.
    double dtLastFullRegBackup = 0;
    int m_selected = 0;
    int m_saved = 0;
    /// The user stopped the last backup run; cleared when the next run has made its folder.
    bool bFullBackupStopped = false;
    /// The direction of the backup list's dates (newest first after each listing).
    Qt::SortOrder m_backupsOrder = Qt::DescendingOrder;
    std::unique_ptr<THiveListDll> m_list;
    std::unique_ptr<TFullBackupRun> m_run;
    QList<TFullBackupInfo> m_backups;
    QList<QIcon> m_hivePictures;

    TToolHeader* Header = nullptr;
    QLabel* LabelTop = nullptr;
    QLabel* LabelInnerStep1 = nullptr;
    QStackedWidget* Notebook1 = nullptr;
    QLabel* RBF_LabelFolder = nullptr;
    QLineEdit* RBF_EditPath = nullptr;
    QPushButton* RBF_BtnBrowse = nullptr;
    QTreeWidget* RBF_ListViewHives = nullptr;
    QCheckBox* RBF_ChBoxSelAll = nullptr;
    QLabel* RRF_LabelFolder = nullptr;
    QLineEdit* RRF_EditPath = nullptr;
    QPushButton* RRF_BtnBrowse = nullptr;
    QTreeWidget* RRF_ListViewBackups = nullptr;
    QTreeWidget* RRF_ListViewHives = nullptr;
    QCheckBox* RRF_ChBoxSelAll = nullptr;
    QSplitter* RRF_Splitter1 = nullptr;
    QWidget* RRF_PanelBackups = nullptr;
    QPushButton* RRF_BtnDeleteBackup = nullptr;
    QLabel* RRF_LabelTotalSize = nullptr;
    QLabel* RRF_LabelSelectedDate = nullptr;
    QLabel* LblStatus1 = nullptr;
    QLabel* LblStatus2 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* LabelProgress = nullptr;
    QPushButton* BitBtnBack = nullptr;
    QPushButton* BitBtnNext = nullptr;
    QPushButton* BitBtnStop = nullptr;
    QPushButton* BitBtnHelpBtn = nullptr;
    QWidget* FlatPanelRestorePoint = nullptr;
    QPushButton* RRF_BtnRestoreSystemPoint = nullptr;
};

/// The notice of a full restore or restore point queued by an earlier run and carried out when the
/// machine was opened since: its text, taken once (empty while it still waits or when none was
/// queued). The restore is named by the title it was queued with (the backup's date, the point's).
/// Without a replacement carried out, the notice of the opening alone (empty when none).
QString RRF_TakeAppliedRestoreNotice(TCvnServices& services);
/// The same text of a report of the opening taken already (see `TakeAppliedAtOpening`).
QString RRF_AppliedRestoreText(TCvnServices& services, const TOpeningReport& report);

/// The hive list of a backup folder (for a restore); null when it cannot be made.
std::unique_ptr<THiveListDll> RRF_CreateHiveList(const QString& folder);
/// Frees a restore hive list.
void RRF_DestroyHiveList(std::unique_ptr<THiveListDll>& list);
/// Deletes one backup folder (only what a backup holds); false with the reason when it stays.
bool RRF_DeleteBackupByPath(const QString& folder, QString* why = nullptr);
/// Makes the system-state backup (the machine's restore point) named `baseName`; 0 on success,
/// else the error code.
std::int32_t procCreateSystemBackupNT(TCvnServices& services, const QString& folder, const QString& baseName);

/// The settings migration's section lister of the full-backup page: appends "RegFullBackup".
void MigrationSectionsRegBackupFull(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

} // namespace cvn
