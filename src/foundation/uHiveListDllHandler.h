#pragma once
// THiveListDll: one hive list of the machine (platform/uHiveList.h) as the pages and the scan engine
// use it: the hives with their files and sizes, a save (full backup or compaction) run in a worker
// thread whose item and finish events reach the owner in the main thread, replacing hive files by
// their saved copies at the next start, and loading the hives of users who are not logged on.
//
// Beside the list: the bookkeeping of backup folders (an index file "CVN_backups.ini" inside each,
// with the date of the backup and of its last restore) and the free-space test of a save.
//
// Texts come back as QString; items are the list's own records, valid until the list goes or the
// item is removed. Every operation but the save runs in the calling (main) thread.

#include "platform/uHiveList.h"
#include "platform/uWinReg.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace cvn {

class THiveListDll
{
public:
    using TItem = THiveItem*;
    using TNotifyEvent = std::function<void(THiveListDll* Sender)>;
    /// One item: the item, its key path ("HKEY_LOCAL_MACHINE\SOFTWARE"), its file name, its size and
    /// its size after the last save (0 when none).
    using TItemCallback = std::function<void(TItem Item, const QString& KeyPath, const QString& FileName,
                                             std::int64_t Size, std::int64_t SizeAfter)>;

    /// The hives of the current machine. `Owner`, `Flag`, the boot-command file and its label are
    /// kept for the callers (the compaction and full-backup pages pass "cleartmp.cmd" and
    /// "DelTempStaff"): replacements here need no boot-time command.
    explicit THiveListDll(void* Owner = nullptr, bool Flag = true, const QString& BootFile = {},
                          const QString& BootLabel = {});
    /// Stops a running save and waits for its worker (events that arrive meanwhile are not passed
    /// on), then unloads the users' hives this list loaded.
    ~THiveListDll();
    THiveListDll(const THiveListDll&) = delete;
    THiveListDll& operator=(const THiveListDll&) = delete;

    // ----- Items -----------------------------------------------------------------------------

    /// Calls `Callback` for every item; false without a callback.
    bool EnumItems(const TItemCallback& Callback) const;
    /// Calls `Callback` for one item; false for null.
    bool ShowItem(TItem Item, const TItemCallback& Callback) const;
    int GetCount() const;
    int GetSelectedCount() const;
    int GetSavedCount() const;
    /// Null outside 0 to count - 1.
    TItem GetItem(int Index) const;
    TItem GetFirst() const { return GetItem(0); }
    /// Null at the end.
    TItem GetNext(TItem Item) const;
    /// The item being saved; read inside the item events.
    TItem GetCurrentItem() const;
    bool RemoveItem(TItem Item);
    bool IsItemSelected(TItem Item) const;
    /// A replaced item stays unselected.
    void SetItemSelected(TItem Item, bool Value);
    bool IsItemReplaced(TItem Item) const;
    /// The item's last save succeeded.
    bool IsItemSaved(TItem Item) const;
    std::int64_t GetItemSize(TItem Item) const;
    /// The size after the last save; 0 when none.
    std::int64_t GetItemNewSize(TItem Item) const;
    void SetItemSize(TItem Item, std::int64_t Size);
    /// HKEY_LOCAL_MACHINE or HKEY_USERS; 0 for null.
    HKEY GetItemRootKey(TItem Item) const;
    /// "SOFTWARE", "SYSTEM", ".DEFAULT" or, for a user's hive, the user's sid.
    QString GetItemKeyName(TItem Item) const;
    /// The Windows folder of the file that holds the hive.
    QString GetItemFolder(TItem Item) const;
    /// The hive's file name in a backup folder.
    QString GetItemFileName(TItem Item) const;
    /// Clears the item's result before a new run.
    void ResetItem(TItem Item);

    /// Bytes the save of the selected items needs on `Drive`; also stored in `Needed` (may be null).
    std::int64_t GetSpaceNeeded(const QString& Drive, std::int64_t* Needed = nullptr) const;
    /// The folder a backup writes to and a restore reads from.
    void SetBackupFolder(const QString& Folder);
    /// What the report of the opening that carries a restore of this list out calls it ("" none).
    void SetRestoreTitle(const QString& Title);
    QString GetBackupFolder() const;
    /// The folder the users' hives are copied into before they are loaded.
    void SetHivesBackupFolder(const QString& Folder);
    /// On before a compaction, off when the compaction page closes. False while a save runs.
    bool SetSaveMode(bool Compact);

    // ----- Saving and replacing ----------------------------------------------------------------

    /// Starts the save of the selected items in a worker thread: `Mode` 1 compacts, 0 backs up.
    /// `OnItemStart`, `OnItemDone` and `OnFinish` (copies taken now) run in the main thread with
    /// this list as sender. False, with nothing started, while a save runs.
    bool StartSave(std::uint8_t Mode, bool Flag1 = true, bool Flag2 = true);
    /// Asks the running save to stop after its current item; it then ends through `OnFinish`.
    void StopSave();
    /// True from `StartSave` until the save has ended (cleared before `OnFinish` runs).
    bool IsBusy() const noexcept { return m_busy.load(); }

    /// Records the replacement of the selected hives by their saved copies (after a compaction) or
    /// by their files in the backup folder (a restore); they are replaced the next time the machine
    /// is opened. `NeedReboot` is 1 when anything was recorded.
    bool ReplaceSelected(bool Flag, std::uint8_t& NeedReboot);
    bool FinishReplace();
    /// The replacement of the selected hives by their compacted copies, for the caller to hand to
    /// `QueueCompaction` (see `THiveList::CompactionRequest`); false while a save runs.
    bool CompactionRequest(TRestoreRequest& Request, std::vector<TItem>& Items);
    /// Marks the items whose replacement the queue recorded (see `THiveList::SetReplaced`).
    void SetItemsReplaced(const std::vector<TItem>& Items);
    /// The host folder of the machine whose hives these are.
    QString GetMachineFolder() const;
    /// Removes the compaction's copies that no replacement was recorded for.
    bool CleanTempFiles();
    /// Why the last operation failed; empty after success.
    QString LastError() const;

    // ----- Other users' hives ----------------------------------------------------------------

    /// Collects the users' hives that are not loaded.
    bool ReadHivesToLoad();
    /// The sids `ReadHivesToLoad` collected and that are not loaded yet.
    QStringList HivesToLoad() const;
    /// `SetHivesBackupFolder` (Folder), then copies the collected hives into it.
    bool BackupHivesToLoad(const QString& Folder);
    /// Loads the collected hives under HKEY_USERS.
    bool LoadUserHives(bool Flag = false);
    /// Unloads the hives this list loaded (written back first when changed); true when none is
    /// left loaded.
    bool UnloadUserHives(bool Flag1 = true, bool Flag2 = false);
    /// The sids of the hives this list loaded and has not unloaded.
    QStringList LoadedUserHives() const;

    // ----- Routines --------------------------------------------------------------------------------

    /// The drive whose free space a compaction needs: that of %SystemDrive% (of %WinDir% before
    /// Windows 2000), as "C:\".
    static void GetSystemDrive(QString& Drive);
    /// Whether the drive has more bytes free than the save of the selected items needs; `Needed`
    /// receives what it needs. False for an empty drive.
    bool HasEnoughFreeSpace(const QString& Drive, std::int64_t& Needed) const;
    /// Whether a selected item was not saved, the hives of the service accounts (S-1-5-18, -19,
    /// -20) not counted.
    bool HasFailedItems() const;
    /// Makes `Folder` the backup folder and keeps the items that have a file there (Folder\file name,
    /// else Folder\key name\file name), each with that file's size; the others are removed.
    void AttachRestoreFolder(const QString& Folder);
    /// Writes the current date and time as "Date" into the section named after the backup folder in
    /// Folder\`IndexFileName`, when the folder holds a file; an empty backup folder is deleted.
    void WriteBackupDate(const QString& IndexFileName);
    /// The same with the key "Restored".
    void WriteRestoreDate(const QString& IndexFileName);

    void* Owner() const noexcept { return m_owner; }
    /// The platform list, for tests.
    THiveList& List() noexcept { return *m_list; }

    TNotifyEvent OnItemStart;
    TNotifyEvent OnItemDone;
    TNotifyEvent OnFinish;

private:
    void WriteFolderDate(const QString& IndexFileName, const QString& Key);
    void JoinWorker();

    std::unique_ptr<THiveList> m_list;
    std::unique_ptr<QThread> m_thread;
    std::vector<std::unique_ptr<QThread>> m_retired; ///< threads of earlier runs not joined yet
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_lastSaveOk{false};
    void* m_owner = nullptr;
};

/// A list for the restore pages: `THiveListDll` with `AttachRestoreFolder` (Folder) applied.
std::unique_ptr<THiveListDll> CreateHiveListDllForRestore(void* Owner, const QString& Folder, const QString& BootFile,
                                                          const QString& BootLabel);

/// Reports every backup of `BackupFolder`: each subfolder holding `IndexFileName` and at least one
/// other file, with its "Date" (only dates above 0 that name a day of the years 1 to 9999). Only
/// reads: a subfolder holding the index file alone is passed over and left as it is. Nothing for an
/// empty index file name.
void EnumHiveBackups(const QString& BackupFolder, const QString& IndexFileName,
                     const std::function<void(const QString& Folder, double Date)>& Callback);

/// The current local date and time as a day number since 30 December 1899 (the fraction is the time).
double NowAsDateTime();

} // namespace cvn
