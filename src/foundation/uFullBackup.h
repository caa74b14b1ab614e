#pragma once
// Full backups of the registry hives, without a window: the dated backup folders under the
// full-backup folder with their index file, listing and deleting them, a backup run in the hive
// list's worker (progress, Stop, one retry of failed hives) and a full restore (every file of the
// backup checked, a safety backup of the current hives, then the backup's hives queued for the
// next opening of the machine).
//
// Layout: <full-backup folder>\<year>_<month>_<day>-<hour>_<minute>_<second> (numbers without
// leading zeros), holding the hive files the hive list writes and "CVN_backups.ini" with a section
// named like the folder: "Date" (when the backup ended) and, after a restore from it, "Restored";
// both are days since 30 December 1899 with the time as fraction, written with '.'; "Hives" (the
// hive files saved) and "Failed" (those of the chosen hives that could not be saved), names
// separated by commas, so that a backup that lacks a hive is never taken for a whole one. While a backup
// is written its folder holds ".CVN_backup_writing", locked by the writer for as long as it lives
// and removed once the index file is written: a folder whose writer died before is removed by the
// next backup under that folder or the
// opening of the restore page that lists it.
//
// Folders are Windows paths of the current machine, as the hive list uses them.

#include "foundation/uHiveListDllHandler.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace cvn {

/// The index file of a backup folder.
inline constexpr const char* kFullBackupIndexFile = "CVN_backups.ini";

/// The marker of a backup folder being written (held locked by its writer).
inline constexpr const char* kFullBackupWritingFile = ".CVN_backup_writing";

/// The folder name of a backup started at `When`: "2024_3_7-9_5_0".
QString FullBackupFolderName(const QDateTime& When);
/// Whether `Name` has the form of `FullBackupFolderName` (a real date and time).
bool IsFullBackupFolderName(const QString& Name);
/// A new backup folder under `Root` for a backup started at `When`: the dated name, or that of the
/// next second that no folder has yet, so no backup is ever written into another one.
QString NewFullBackupFolder(const QString& Root, const QDateTime& When);
/// The full-backup folder used when none is set: "CVN_Backups" in the machine's common
/// application data folder.
QString DefaultFullBackupRoot();

/// Writes `Key` ("Date" or "Restored") := `When` into the index file of `Folder`, under the section
/// named like the folder; replaces the file in one step. False with the reason, also when the index
/// file is a link, a pipe or anything else than a regular file (it is never waited on).
[[nodiscard]] bool WriteFullBackupIndexDate(const QString& Folder, const QString& Key, double When, QString* Why);

/// One backup found under a full-backup folder.
struct TFullBackupInfo
{
    QString Folder;        ///< Windows path of the backup folder
    QString Name;          ///< its own name
    double Date = 0;       ///< "Date" of its index file
    double Restored = 0;   ///< "Restored" of its index file; 0 when never restored
    QStringList HiveFiles; ///< the hive files it holds, relative to the folder ("SOFTWARE.reg")
    /// The hive files it was to hold and does not: those of hives whose save failed, and those its
    /// index lists that are gone or are no regular files now. Empty for a whole backup.
    QStringList Lacking;
    /// Why its index file cannot be used (a link, a pipe, a folder, too big to be an index, unreadable,
    /// a "Date" that is no date); empty when it can. A damaged backup is listed and never restored.
    QString Damage;
    /// Why a folder under a full-backup folder is no backup this program recorded (see `ReadFullBackup`);
    /// empty for a backup. Such a folder is only listed on request (`ListFullBackups`), never restored.
    QString NotABackup;

    bool Complete() const noexcept { return Lacking.isEmpty(); }
    bool Damaged() const noexcept { return !Damage.isEmpty(); }
    bool IsBackup() const noexcept { return NotABackup.isEmpty(); }
};

/// Why `Root` cannot hold backups: below the drive of the machine's own folder no link is followed
/// (a link there would send the backups, or read them, outside the machine), and elsewhere the
/// folder itself is no link. Empty when it can, also when it does not exist yet, unless Windows could not
/// hold it: a folder that is not there (or cannot be reached as named) is one a backup would make, and is
/// refused as `FullBackupNewRootProblem` refuses it. A folder that is there is taken whatever its names.
QString FullBackupRootProblem(const QString& Root);
/// Why no new backup may be written under `Root`, which a backup makes when it is not there: what
/// `FullBackupRootProblem` says, and, whether it is there or not, a name of it that Windows cannot hold
/// (one that holds `: * ? " < > |` or a control character, the drive's colon aside; a device's name such
/// as CON, PRN, AUX, NUL, COM1-9 or LPT1-9 with or without an extension; a name over 255 characters or
/// 255 bytes on disk) or a path so long that a dated folder and a hive file of the longest name the host
/// takes would not fit in 4096 bytes on the host. Empty when backups can be written there. Nothing is
/// made.
QString FullBackupNewRootProblem(const QString& Root);

/// The backup in `Folder` as the listing and a restore see it. False, with the reason, when the
/// folder is no backup this program recorded: it is missing or a link, it holds no index file, the
/// index has no section of the folder's own name (a renamed folder), no positive "Date", or nothing
/// but the index is there. A backup whose index is there but cannot be used is one, read as damaged
/// (`Damage`, `Date` 0). Only reads, but for what a writer of the index killed on the way left beside
/// it (a temporary file no live writer holds), which goes.
bool ReadFullBackup(const QString& Folder, TFullBackupInfo& Info, QString* Why);

/// The backups under `Root`, newest first (the damaged ones last): every subfolder that
/// `ReadFullBackup` takes for one; one that lacks a hive it was to hold is listed with it
/// (`Lacking`). `Others` (may be null) receives, by name, every other subfolder there that looks like
/// a backup (it has the dated name of one, or holds an index file: a renamed backup, one whose index is
/// gone) and every link of a dated name to a folder, each with why it is none (`NotABackup`) and the
/// hive files a folder holds. Nothing when the root cannot be used (`FullBackupRootProblem`). Reads as
/// `ReadFullBackup` reads.
QList<TFullBackupInfo> ListFullBackups(const QString& Root, QList<TFullBackupInfo>* Others = nullptr);

/// Removes what backups killed while they were written left under `Root`: a dated folder whose
/// marker no live writer holds (and that is older than a few seconds) loses the hive files, the
/// temporary files of their saves, its index file and the marker, and goes when nothing else is in
/// it. A folder whose index file is dated is a complete backup: only its marker goes. A backup
/// another process is writing is never touched. The number of folders removed.
int RemoveAbandonedFullBackups(const QString& Root);

/// Deletes the backup folders: only a folder whose name has the dated form and that holds the index
/// file, and of it only the hive files, the index file and the folders they were in. A folder that
/// holds anything else keeps that and stays. True when every folder went; `Failed` (may be null)
/// receives one line per folder that did not, with the reason.
bool DeleteFullBackups(const QStringList& Folders, QStringList* Failed);

/// One full backup of the selected hives of a list into a new dated folder, run in the list's worker
/// thread; the events come in the main thread. The list's item and finish events belong to the run
/// while it runs. Each hive saved leaves the list's selection: after the run only the hives that
/// failed or were not reached are selected (all of the run's again when its index cannot be written).
class TFullBackupRun
{
public:
    explicit TFullBackupRun(THiveListDll& List);
    /// A run still going is stopped and waited for (its end event is not passed on).
    ~TFullBackupRun();
    TFullBackupRun(const TFullBackupRun&) = delete;
    TFullBackupRun& operator=(const TFullBackupRun&) = delete;

    /// Removes what killed backups left under `Root` (`RemoveAbandonedFullBackups`), makes the dated
    /// folder, marked as being written until the run ends, and starts the save of the selected hives into it. False,
    /// with the reason, when a save runs, nothing is selected or the folder cannot be made.
    [[nodiscard]] bool Start(const QString& Root, QString* Why);
    /// Asks the run to stop after the hive being saved; it then ends without a retry.
    void Stop();
    bool IsRunning() const noexcept { return m_running; }

    /// When a hive's save starts and when it has ended (saved or not: `THiveListDll.IsItemSaved`).
    std::function<void(THiveListDll::TItem Item)> OnHiveStart;
    std::function<void(THiveListDll::TItem Item)> OnHiveDone;
    /// After each hive (`Done` of `Total` selected; a retry counts again from 0).
    std::function<void(int Done, int Total)> OnProgress;
    /// When the run has ended (after its retry, when there was one).
    std::function<void()> OnEnd;

    // The outcome, valid once the run has ended.
    QString Folder() const { return m_folder; }
    int SelectedCount() const noexcept { return m_selected; }
    int SavedCount() const noexcept { return m_saved; }
    /// Selected hives that were not saved; hives never selected do not count.
    int FailedCount() const noexcept { return m_selected - m_saved; }
    bool Stopped() const noexcept { return m_stopped; }
    bool Retried() const noexcept { return m_retried; }
    /// Every selected hive was saved: only then does the backup count as the last full backup.
    bool Complete() const noexcept { return !m_running && m_selected > 0 && m_saved == m_selected; }
    /// When the run ended, for "DateLastFullRegBackup"; 0 when the backup is not complete.
    double LastBackupDate() const noexcept { return Complete() ? m_endDate : 0; }
    /// When the run ended, for a run that saved at least one hive and was not stopped (a backup of what
    /// could be saved: the hives that failed are named in `Error`); 0 otherwise.
    double SavedDate() const noexcept { return !m_running && !m_stopped && m_saved > 0 ? m_endDate : 0; }
    /// Why the index file could not be written or the last hive failed; empty otherwise.
    QString Error() const { return m_error; }

private:
    void Finished();

    THiveListDll& m_list;
    int m_marker = -1;                  ///< the held marker of the folder being written
    QList<THiveListDll::TItem> m_items; ///< the hives selected at the start
    QString m_folder;
    QString m_error;
    int m_selected = 0;
    int m_saved = 0;
    int m_done = 0;
    int m_total = 0;
    double m_endDate = 0;
    bool m_running = false;
    bool m_stopped = false;
    bool m_retried = false;
    bool m_dying = false;
};

/// What a full restore did.
struct TFullRestoreResult
{
    QString SafetyFolder; ///< the backup of the current hives made first; empty when none was made
    QStringList Queued;   ///< key paths of the hives queued for the next opening
    QString Error;        ///< why nothing, or not everything, was queued
};

/// Restores hives of the backup in `BackupFolder` at the next opening of the machine. The folder must
/// be a backup as `ReadFullBackup` takes one, not damaged. The hives put back are exactly those asked
/// for: `OnlyFiles` (hive files relative to the backup folder, as `TFullBackupInfo.HiveFiles` names
/// them), or every hive of the machine when it is empty; a name that is no hive of the machine, and a
/// hive whose file in the backup is missing, a link or no regular file, refuse the whole restore with
/// their names, as does a backup whose index lists a hive that was not saved or is gone when every
/// file it holds is asked for. Then the current hives are saved into a new dated folder under
/// `SafetyRoot` (the restore is refused when that fails), the chosen hives are queued together
/// (each file read and loaded once, by the queue; one that does not load, or belongs to another
/// hive, refuses them all and the safety backup made for it goes again), and "Restored" is written
/// into the backup's index file. False, with `Result.Error`, when anything was refused or failed;
/// nothing is queued then. True when every chosen hive was queued; `Result.Error` then holds a note
/// when "Restored" could not be written after all. `Title` is what the report of the opening that
/// carries the restore out calls it ("" none).
[[nodiscard]] bool RestoreFullBackup(const QString& BackupFolder, const QString& SafetyRoot, TFullRestoreResult& Result,
                                     const QStringList& OnlyFiles = {}, const QString& Title = {});

} // namespace cvn
