#pragma once
// The hive list of the current machine: the registry hives with the files that hold them, saved
// one by one into files of their own (a full backup) or written anew (a compaction, with the sizes
// before and after), replaced by such files the next time the machine is opened, and the hives of
// other users loaded for a scan and unloaded again.
//
// The hives: HKEY_LOCAL_MACHINE\SOFTWARE and \SYSTEM (both in system.reg), HKEY_USERS\.DEFAULT
// (userdef.reg), HKEY_USERS\<sid> and HKEY_USERS\<sid>_Classes (user.reg; the classes are its
// Software\Classes), and every other user's hive mounted under HKEY_USERS. Other users are the
// profiles under HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\ProfileList: the
// hive of a profile is the file "NTUSER.DAT" (Wine's registry text) in its folder
// ("ProfileImagePath", environment variables expanded).
//
// A hive's size is the number of bytes its keys take in its file (the file's heading not counted),
// so the two hives of system.reg and the two of user.reg have sizes of their own.
//
// Replacing is never done while the registry is in use: `ReplaceSelected` records the replacement
// in the machine ("corvenna-pending" beside the hive files) and `ApplyPendingHiveReplacements`
// carries it out when the machine is next opened, before its registry is read. A compacted copy
// replaces its hive only when the hive file has not changed since the copy was made (a change made
// after the compaction is never lost); a restored backup replaces its hive whatever it holds, as
// the user asked.
//
// One `THiveList` is used from one thread at a time, except that `RunSave` runs in a worker thread
// while the owner may call `StopSave` and read the items.

#include "platform/uWinReg.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cvn {

/// One hive of the list. Its fields are read through `THiveList`, which guards them.
struct THiveItem
{
    HKEY RootKey = 0;         ///< HKEY_LOCAL_MACHINE or HKEY_USERS
    QString KeyName;          ///< "SOFTWARE", "SYSTEM", ".DEFAULT", a user's sid, "<sid>_Classes"
    QString Folder;           ///< Windows path of the folder of the file that holds the hive
    QString FileName;         ///< the name of the hive's own file in a backup folder
    std::int64_t Size = 0;    ///< bytes its keys take in its file (as listed, or as the last save found it)
    std::int64_t NewSize = 0; ///< bytes after the last save; 0 when none
    bool Selected = false;
    bool Saved = false;     ///< the last save of this item succeeded
    bool Replaced = false;  ///< a replacement is recorded; it cannot be selected again
    QString HostFile;       ///< host path of the file that holds the hive
    QString InnerPath;      ///< key path of the hive inside that file ("" for the whole file)
    QStringList OuterParts; ///< key paths inside the file that belong to other items
    QString SavedFile;      ///< host path of the last saved copy (compaction or backup)
    QByteArray Stamp;       ///< digest of `HostFile` when the compacted copy was made
};

struct TRestoreRequest;
class TSafeFolder;

/// The save modes of `RunSave`.
enum class THiveSaveMode : std::uint8_t
{
    hsBackup = 0,  ///< each hive into `BackupFolder` under its file name
    hsCompact = 1, ///< each hive written anew beside the hive files, to replace it at the next start
};

class THiveList
{
public:
    using TItemEvent = std::function<void(THiveItem* Item)>;
    using TFinishEvent = std::function<void()>;

    /// Lists the hives of the current machine (see the unit note). Nothing is loaded or saved. A hive
    /// whose file is missing is not listed; one whose file is there but cannot be read (no regular file,
    /// too big) is, and its backup fails with the file's name.
    THiveList();
    /// Stops a running save and waits for it, then unloads the users' hives this list loaded.
    ~THiveList();
    THiveList(const THiveList&) = delete;
    THiveList& operator=(const THiveList&) = delete;

    // ----- Items -----------------------------------------------------------------------------

    int GetCount() const;
    int GetSelectedCount() const;
    /// Items whose last save succeeded.
    int GetSavedCount() const;
    /// The item at `Index`; null outside 0 to count - 1.
    THiveItem* GetItem(int Index) const;
    /// The item after `Item`; null at the end or for an item not in the list.
    THiveItem* GetNext(const THiveItem* Item) const;
    /// The item the running save works on; null outside a save.
    THiveItem* GetCurrentItem() const;
    /// Takes the item out of the list (and frees it); false when it is not in the list or a save runs.
    bool RemoveItem(THiveItem* Item);
    /// Selects or deselects; a replaced item stays unselected. False for an item not in the list.
    bool SetItemSelected(THiveItem* Item, bool Value);
    /// A copy of the item's fields, taken under the list's guard.
    THiveItem Snapshot(const THiveItem* Item) const;
    void SetItemSize(THiveItem* Item, std::int64_t Size);
    /// Clears the item's result (saved flag, new size, saved copy) before a new run.
    void ResetItem(THiveItem* Item);
    /// The full key name, e.g. "HKEY_LOCAL_MACHINE\SOFTWARE".
    static QString ItemKeyPath(const THiveItem& Item);

    /// Bytes the save of the selected items needs on `Drive` ("C:\"): the sizes of the selected items
    /// when the save writes to that drive, else 0.
    std::int64_t GetSpaceNeeded(const QString& Drive) const;

    // ----- Saving and replacing -----------------------------------------------------------------

    /// The folder (Windows path) a backup writes to and a restore reads from.
    QString BackupFolder;
    /// What the report of the opening that carries a restore out calls it ("" none; see
    /// `TakeAppliedAtOpening`).
    QString RestoreTitle;
    /// The folder (Windows path) the users' hives are copied into before they are loaded.
    QString HivesBackupFolder;
    /// The mode of the next save; false when a save runs.
    bool SetSaveMode(THiveSaveMode Mode);

    /// Saves the selected items one after another in the calling thread (the owner's worker):
    /// `OnItemStart` and `OnItemDone` for each, `OnFinish` at the end (also after a stop). Returns
    /// whether every selected item was saved. A backup copies every selected key first, all of one
    /// moment (under one hold of the writers' lock), then writes the copies; they are flushed to the
    /// disk, their folder too, before this returns. A compaction first writes the machine's registry
    /// to its files, so a compacted copy holds everything. False at once when a save runs already.
    bool RunSave(const TItemEvent& OnItemStart, const TItemEvent& OnItemDone, const TFinishEvent& OnFinish);
    /// Asks the running save to stop after its current item.
    void StopSave() noexcept { m_stop.store(true); }
    /// Whether the last `RunSave` saved every selected item (set before its `OnFinish`).
    bool LastRunSucceeded() const noexcept { return m_lastRunOk.load(); }

    /// Records the replacement of each selected hive for the next opening of the machine: by its
    /// compacted copy after a compaction, else by its file in `BackupFolder` (a restore). Each copy
    /// or backup file must load (and a backup must be one of that hive) before it is recorded; only
    /// the items recorded are marked replaced, and the queue is written once for all of them.
    /// `NeedReboot` is set when anything was recorded. False when a selected item has nothing to be
    /// replaced by, its file does not load or lies outside the machine, or the record cannot be
    /// written. A restore is all or nothing: when one of its hives fails nothing is recorded; so is
    /// a restore of a hive whose restore is queued already. The copies of a compaction that loaded
    /// are recorded even when another failed. After a replacement by compacted copies, a new
    /// compaction must run before the next one: until then it refuses, recording nothing.
    bool ReplaceSelected(bool& NeedReboot);
    /// The replacement of the selected hives by their compacted copies as `QueueCompaction` takes it
    /// (the road `ReplaceSelected` takes after a compaction): one hive per selected item that was not
    /// replaced, stamped with the digest of the hive file its copy was made from; `Items` receives the
    /// items in the request's order. False, with the reasons in `LastError`, when an item has no copy
    /// or a file that cannot be recorded (it is left out), when the list is not in compaction mode,
    /// and when the copies went into a replacement already (the request is then empty).
    bool CompactionRequest(TRestoreRequest& Request, std::vector<THiveItem*>& Items);
    /// Marks the items whose replacement the queue recorded: they are replaced and unselected, and
    /// after a compaction its copies cannot be used again.
    void SetReplaced(const std::vector<THiveItem*>& Items);
    /// The host folder of the machine the list belongs to.
    QString MachineFolder() const { return m_machineFolder; }
    /// Ends a replacement run; true.
    bool FinishReplace();
    /// Removes the compacted copies of this list that no replacement was recorded for (the list does
    /// it when it goes, too).
    bool CleanTempFiles();
    /// Why the last operation that can fail failed (one line per failure); empty after its success.
    QString LastError() const;

    // ----- Other users' hives -------------------------------------------------------------------

    /// Collects the profiles whose hive is not loaded and whose hive file exists (the machine's own
    /// user and the service accounts excepted). True when it could look (also when none was found).
    bool ReadHivesToLoad();
    /// Copies each collected hive file into `Folder`\<sid>\NTUSER.DAT (`HivesBackupFolder` :=
    /// `Folder`). True when every copy was written; an empty folder copies nothing and gives true.
    bool BackupHivesToLoad(const QString& Folder);
    /// Loads the collected hives under HKEY_USERS\<sid>. True when every one was loaded.
    bool LoadUserHives();
    /// Writes the hives this list loaded back (when changed) and unloads them. True when none is
    /// left loaded; a hive that cannot be unloaded yet (a key of it is open) stays for a later call.
    bool UnloadUserHives();
    /// The sids collected by `ReadHivesToLoad` and not loaded yet.
    QStringList HivesToLoad() const;
    /// The sids this list has loaded and not unloaded.
    QStringList LoadedHives() const;

private:
    /// False, with the reason recorded, once the compacted copies went into a replacement.
    bool CopiesStillUsable();
    /// The items chosen and not replaced yet, in list order.
    std::vector<THiveItem*> SelectedNotReplaced();
    /// The item's hive file relative to the machine, as the queue records it; empty, with the
    /// reason recorded, for a file outside the machine or a name the queue's lines cannot hold.
    QString QueueFileOf(const THiveItem& Item);
    /// A hive file as this run of `RunSave` read it (once per run), with its digest once one was asked for.
    struct TRunText
    {
        QByteArray text;
        std::shared_future<QByteArray> digest;
        bool read = false;
    };
    const TRunText& RunText(const QString& HostFile, bool WithDigest = false);
    /// What the list read of a hive file when it was filled: whether it could, and what tells whether the
    /// file still holds what was read (the stamp of the file; the digest of what was read while the file's
    /// time was too recent to tell a rewrite), as the registry store makes them.
    struct TListedFile
    {
        bool read = false;
        QByteArray stamp;
        QByteArray digest;
    };
    void Fill();
    std::vector<THiveItem*> SelectedItems() const;
    void SetCurrent(THiveItem* Item);
    // The steps of a backup run, in order.
    void BringRegistryUpToDate();
    bool BackupAllowed();
    bool SaveBackups(const std::vector<THiveItem*>& Items, const TItemEvent& OnItemStart, const TItemEvent& OnItemDone);
    /// The copy of one item's key a backup writes (see `TRegistryStore::CopyKeys`).
    struct TBackupCopy;
    bool SaveBackupItem(THiveItem& Item, const TBackupCopy& Copy, const TSafeFolder& Folder);
    bool ListedSize(const THiveItem* Item, const TBackupCopy& Copy, std::int64_t* Size) const;
    // The steps of a compaction run, in order.
    bool PrepareCompaction();
    bool SaveCompactions(const std::vector<THiveItem*>& Items, const TItemEvent& OnItemStart,
                         const TItemEvent& OnItemDone);
    bool SaveCompactedItem(THiveItem& Item);
    /// Sets the result of a save of `Item` (its size before and after, the copy).
    void SetSaved(THiveItem& Item, std::int64_t Size, std::int64_t NewSize, const QString& SavedFile,
                  const QByteArray& Stamp);
    bool OpenItemKey(const THiveItem& Item, HKEY* Key) const;
    void Fail(const QString& Line);
    void ClearError();

    mutable std::mutex m_lock; ///< guards the items and the error text
    std::vector<std::unique_ptr<THiveItem>> m_items;
    THiveItem* m_current = nullptr;
    QString m_error;
    QString m_machineFolder;
    THiveSaveMode m_mode = THiveSaveMode::hsBackup;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_saving{false};
    std::atomic<bool> m_lastRunOk{false};
    std::atomic<bool> m_copiesUsed{false}; ///< a replacement used the last compaction's copies
    struct TUserHive
    {
        QString Sid;
        QString HostFile;
    };
    std::map<QString, TRunText> m_runTexts;                 ///< the worker's, during `RunSave`
    std::map<QString, TListedFile> m_listedFiles;           ///< by host file, as `Fill` read them
    std::map<const THiveItem*, std::int64_t> m_listedSizes; ///< each item's size in its listed file
    std::vector<TUserHive> m_toLoad;
    std::vector<TUserHive> m_loaded;
};

/// One hive file a restore puts back or a compaction replaces: `File` relative to the machine folder
/// ("system.reg", "drive_c/users/x/NTUSER.DAT"), the key `InnerPath` inside it ("" the whole file), by
/// the hive file `Source` (a host path; read once, when it is queued). `Name` is what messages call it
/// (`File` when empty). `Stamp`, for a compaction only, is the digest of the hive file the copy was
/// made from: the copy replaces the hive only while the file still has it.
struct THiveReplacement
{
    QString File;
    QString InnerPath;
    QString Source;
    QString Name;
    QByteArray Stamp = {};
};

/// A restore (hive files put back together or not at all) or a compaction (each compacted copy that
/// loads), carried out at the next opening of the machine. `Title` is what the report of that opening
/// calls a restore ("" none).
struct TRestoreRequest
{
    QString Title;
    std::vector<THiveReplacement> Hives;
};

/// What `QueueRestore` did: `Ok` when every hive was queued; else nothing was, and `Errors` says why
/// (one line per hive refused, and a last line saying that nothing was queued).
struct TQueueResult
{
    bool Ok = false;
    QStringList Errors;
    QStringList Queued;                   ///< the parts queued ("system.reg", "user.reg \Software\Classes")
    std::vector<std::size_t> QueuedHives; ///< the indexes in the request of the hives queued
};

/// Queues a restore for the next opening of the machine in `MachineFolder`. Before anything is queued
/// every source is read (a regular file within the hive cap, the file itself never through a link) and
/// loaded, checked to be a hive of the place it goes (its keys relative to the same root as the live
/// hive's, whose folder is reached without a link), and none of the parts may overlap another of the
/// request or a restore queued already. A queue that something holds up takes nothing, and one line
/// says why: a damaged index, a journal the next opening must complete or put aside, a queued record
/// that cannot be carried out (see `ApplyPendingHiveReplacements`). The sources are copied into the
/// queue, so they may change afterwards.
TQueueResult QueueRestore(const QString& MachineFolder, const TRestoreRequest& Request);

/// Queues a compaction for the next opening of the machine in `MachineFolder`, on the road of
/// `QueueRestore` and through the same records: every hive needs its `Stamp`, and its compacted copy
/// must load and fit the hive's place. A copy made in the queue's folder is used as it is; any other
/// source is copied in. Unlike a restore, the copies that pass are queued even when another fails
/// (`Ok` false, `Errors` naming each that failed); a queue that something holds up takes nothing. At the opening a
/// copy whose hive file changed since (another digest) is dropped and the notice says so.
TQueueResult QueueCompaction(const QString& MachineFolder, const TRestoreRequest& Request);

/// What the openings of the machine carried out of its queue since it was last acknowledged: the titles
/// of the restores put back, the parts they put back, the parts compacted, and the notice (what was
/// dropped or failed, see `PendingHiveNotice`).
struct TOpeningReport
{
    QStringList Restores; ///< titles of the restores carried out (those that had one)
    QStringList Restored; ///< the parts put back, by `THiveReplacement::Name` or as "user.reg \Software"
    QStringList Compacted;
    QStringList Notice;
    /// The lines of `Notice` that writers outside the queue told: no replacements.
    QStringList NoticeOutsideQueue;
    /// The lines of the queue's files the report was made of, which `AcknowledgeOpeningReport` takes
    /// out once the report is shown.
    QList<QByteArray> AppliedRead;
    QList<QByteArray> NoticeRead;
    bool IsEmpty() const { return Restores.isEmpty() && Restored.isEmpty() && Compacted.isEmpty() && Notice.isEmpty(); }
};
/// The report of what the openings carried out, given without taking it: it stays until the caller has
/// shown it and acknowledges it (`AcknowledgeOpeningReport`), so that a run killed in between shows it
/// again rather than never. A record of what was carried out that cannot be read is put aside and told
/// in the notice.
TOpeningReport AppliedAtOpening(const QString& MachineFolder);
/// Takes the lines `Shown` was made of out of the queue's files: what an opening added meanwhile stays.
void AcknowledgeOpeningReport(const QString& MachineFolder, const TOpeningReport& Shown);
/// `AppliedAtOpening` and its acknowledgement at once, for a caller that shows nothing.
TOpeningReport TakeAppliedAtOpening(const QString& MachineFolder);

/// The restores queued for the machine in `MachineFolder` and not carried out yet, each once: its title,
/// else what it puts back. Empty when none waits or the queue cannot be read. Looks without waiting for
/// the queue's lock.
QStringList WaitingRestores(const QString& MachineFolder);

/// The folder of the pending replacements of a machine (inside its folder).
QString PendingHivesFolder(const QString& MachineFolder);
/// The hive file (host path) of a profile of the current machine, from ProfileList; empty when the
/// profile is unknown or its file is missing.
QString ProfileHiveFile(const QString& Sid);

/// Carries out the hive replacements recorded for the machine in `MachineFolder`. Call it when the
/// machine is opened, before its registry is read and while nothing else uses the machine (with
/// `ApplyBootTimeFileChanges`, platform/uBootFileChanges.h); refused, with nothing done, while a Wine
/// server runs for the machine. The queue names its files relative to the machine folder and is
/// read through it: a record of a file outside the machine is dropped, and no link is followed to
/// a hive file, a copy or the queue. Each hive file is changed under the lock every save of its
/// folder takes. A compacted copy whose hive file changed after the copy was made is dropped, the
/// hive kept (and the notice says so); when a copy of a restore does not load or does not belong to
/// its hive, or a hive file of it cannot be reached without a link (its folder gone) or is no regular
/// file, the whole restore is dropped and the notice says so once. A restore replaces a hive file that
/// is missing or no longer loads (what it held is kept in the queue's folder under a name of its own,
/// and the notice says where); a compaction of such a file is dropped. All the new files are written and checked before
/// any is put in place, and their renames are journaled: all the hives change or none, and an opening after a kill
/// completes what was decided. A damaged queue (no regular file within its cap, a line that is no record of a copy for
/// a file inside the machine, a cut line) is carried out in no part: it is put aside for inspection and the notice says
/// so; so is a journal that cannot be read or is not one of ours, and the queue is then carried out anew. Then what
/// dead writers left (the temporary files of the hive files, see `hivelist::RemoveDeadWritersFiles`) is removed, unless
/// a replacement still waits on its files. True when everything recorded was done or dropped; `Report` (may be null)
/// receives one line per replacement done, dropped or failed. A replacement that fails stays recorded for the next
/// time. What killed runs left in the queue's folder and no record names is removed.
bool ApplyPendingHiveReplacements(const QString& MachineFolder, QStringList* Report = nullptr);
/// What the user must be told about the replacements carried out since it was last acknowledged (a
/// compacted copy not used because its hive changed after the compaction, a replacement that failed):
/// one line each, unprintable characters escaped, for the opener of the machine to show. Given without
/// taking it: `Read` (may be null) receives the lines of the notice file it was made of, which
/// `AcknowledgeHiveNotice` takes out once they are shown; `OutsideQueue` (may be null) receives those of
/// the lines given that writers outside the queue told (`TellNextOpening`), which are no replacements.
QStringList PendingHiveNotice(const QString& MachineFolder, QList<QByteArray>* Read = nullptr,
                              QStringList* OutsideQueue = nullptr);
/// Takes the lines `Read` of the notice file out (see `PendingHiveNotice`): lines added since stay.
void AcknowledgeHiveNotice(const QString& MachineFolder, const QList<QByteArray>& Read);
/// `PendingHiveNotice` and its acknowledgement at once, for a caller that shows nothing.
QStringList TakePendingHiveNotice(const QString& MachineFolder);
/// Adds `Lines` to that notice, each line once: what a writer outside the queue (the registry's
/// save, the restore points, the settings files) has to tell the user at the next start. Never
/// called while this process holds the queue's lock.
void TellNextOpening(const QString& MachineFolder, const QStringList& Lines);

/// Whether the hive file (host path) reads and parses as a hive; `Why` (may be null) receives
/// "file:line: message" when not.
bool HiveFileLoads(const QString& HostFile, QString* Why = nullptr);

/// Bytes the keys below `InnerPath` of a hive file take (key blocks only; `InnerPath` "" is the whole
/// file), less those of the keys below each of `Outer`. 0 for a missing file. `AsIfBelow` counts a
/// hive's saved copy as the keys would take in the hive's own file: each key's path longer by it.
std::int64_t MeasureHiveFile(const QString& HostFile, const QString& InnerPath, const QStringList& Outer = {},
                             const QString& AsIfBelow = {});

} // namespace cvn
