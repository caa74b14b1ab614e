#pragma once
// TRegistryStore: the in-memory registry of one machine, read from its Wine hive files and saved back.

#include "platform/uRegTree.h"
#include "platform/uRegistryStore_Lock.h"
#include "platform/uWinReg.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cvn {

struct TSnapKey;
struct TRegTreeRead;
class TSnapInterner;

namespace reg {
struct THive;
struct TKeySecurityRule;
} // namespace reg

/// The in-memory registry of one machine, parsed from its Wine hive files and written back to them.
///
/// system.reg is HKEY_LOCAL_MACHINE, user.reg the user's hive HKEY_USERS\<sid> (also
/// HKEY_CURRENT_USER), userdef.reg HKEY_USERS\.DEFAULT. HKEY_USERS\<sid>_Classes is a mount of
/// HKCU\Software\Classes, HKEY_CLASSES_ROOT the merged view of HKCU and HKLM Software\Classes,
/// HKEY_CURRENT_CONFIG HKLM\System\CurrentControlSet\Hardware Profiles\Current. Link keys are
/// followed on open. Many threads may read at once; writers are serialised.
///
/// Several processes may hold one machine. Their saves exclude each other from the check that a hive
/// file is unchanged since it was read to the rename of its new copy (a lock on the hive's folder, the
/// same however the folder is spelled). A store whose hive another process wrote meanwhile makes its
/// own changes again on that newer file, so neither side loses a reported change; when that cannot be
/// done (a key it changed was deleted there), the save fails with the reason and writes nothing.
///
/// The calls mirror the Win32 registry calls of uWinReg.h, with their handles and error numbers.
class TRegistryStore
{
public:
    /// Loads nothing yet; hives are parsed on first use.
    explicit TRegistryStore(const QString& machineFolder);
    ~TRegistryStore();
    TRegistryStore(const TRegistryStore&) = delete;
    TRegistryStore& operator=(const TRegistryStore&) = delete;

    /// Writes every changed hive back atomically. False (with the reason) when a hive could not be
    /// written; the old file is then left as it was. Temporary files that a killed save left beside a
    /// hive are removed on its next save.
    [[nodiscard]] bool Flush(QString* error = nullptr);
    /// Writes every loaded hive back, changed or not (a hive that failed to parse is never written).
    /// False with the reason when one could not be written or the store is read-only.
    [[nodiscard]] bool SaveAll(QString* error = nullptr);

    /// Parses the hive files now (every call below does it on first use).
    void Load();
    /// Brings the registry in memory up to what is on disk, before an operation that reads the whole
    /// registry or a hive and before every save: each hive file is checked (device, inode, size and
    /// modification time in nanoseconds; its content's digest while that time is too recent to tell
    /// a rewrite), a hive whose file changed is read again (handles stay valid: they show the key of
    /// the same path in the new content, or "key deleted" when it is gone), and the read-only state is
    /// checked again (it ends when the Wine server has gone). Changes made here and not saved yet are
    /// made again on the new content; when one cannot be, the hive stays as it is and its save says
    /// why. False with the reason when a changed hive file could not be read.
    bool Refresh(QString* error = nullptr);
    /// Checks the read-only state again now (a Wine server may have started or gone; `Refresh` does it
    /// too) and gives the reasons, as `ReadOnlyReason`.
    QString CheckReadOnly();
    /// Why a hive or the key-security file could not be read ("file:line: message", one line per
    /// file); empty when everything loaded. Keys of a hive that failed to parse give ERROR_BADDB.
    QString LoadError();
    /// True when system.reg was there and parsed: only then can HKEY_LOCAL_MACHINE tell what the
    /// machine is (its Windows version, its classes). A machine without it, or whose file failed to
    /// parse, is read-only, and `LoadError` names the file: entries that refer to the machine's keys
    /// would look invalid.
    bool MachineHiveLoaded();
    /// Non-empty while the store is read-only, one line per reason: a Wine server runs for the
    /// machine, a hive file may not be written, a hive failed to parse or holds a line that a save
    /// would change ("file:line: why"). Every write then fails with ERROR_ACCESS_DENIED.
    QString ReadOnlyReason();
    /// Forgets every change not written yet: no hive is written from now on and every later write
    /// fails as on a read-only store with `reason` (an import that failed half-way must leave the
    /// files as they were). Reads still see the changes made in memory.
    void AbandonChanges(const QString& reason);
    /// Gives the registry in memory back the content of the files after a save failed: every change not
    /// written yet is forgotten and the changed hives are read again (handles on keys that changed see
    /// them as deleted). With a non-empty `reason` the store is read-only from now on, for that reason.
    /// False with the reason when a hive file could not be read again (its keys are then refused).
    [[nodiscard]] bool RevertChanges(const QString& reason, QString* error = nullptr);
    /// The user's sid, from user.reg (S-1-5-21-0-0-0-1000 when the file names none).
    QString UserSid();
    /// The machine folder.
    const QString& Folder() const noexcept { return m_folder; }

    // The registry calls; see uWinReg.h for each contract.
    LONG OpenKey(HKEY key, const QString& subKey, DWORD options, REGSAM access, HKEY* result);
    LONG CreateKey(HKEY key, const QString& subKey, DWORD options, REGSAM access, HKEY* result, DWORD* disposition);
    LONG CloseKey(HKEY key);
    LONG EnumKey(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, FILETIME* lastWriteTime);
    LONG EnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLen, DWORD* type, BYTE* data, DWORD* dataSize);
    LONG QueryValue(HKEY key, const QString& name, DWORD* type, BYTE* data, DWORD* dataSize);
    LONG SetValue(HKEY key, const QString& name, DWORD type, const BYTE* data, DWORD dataSize);
    LONG DeleteValue(HKEY key, const QString& name);
    LONG DeleteKey(HKEY key, const QString& subKey);
    LONG QueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, FILETIME* lastWriteTime);
    LONG FlushKey(HKEY key);
    /// Reads `key` (a handle or a root key) and the keys below it into `out` under one read lock: the
    /// whole tree is one picture, however other threads write meanwhile. See `RegReadTreeW`.
    LONG ReadTree(HKEY key, TSnapKey& out, TRegTreeRead& how);

    /// Mounts another user's hive file under HKEY_USERS\<name> with its Software\Classes as <name>_Classes, as the
    /// current user's (not over a hive of that name); writable only for an administrator. 0, or: 87 for a bad name,
    /// 183 when the name is taken, 2 when the file is missing, 1009 when it does not parse; `error` says why.
    LONG MountHive(const QString& name, const QString& filePath, QString* error = nullptr);
    /// The name of the hive below HKEY_USERS whose Software\Classes HKEY_USERS\`name` is a mount of; empty
    /// when that key is no such mount. See `RegClassesMountOwner`.
    QString ClassesMountOwner(const QString& name);
    /// Writes a mounted hive back when it changed and unmounts it with its classes. 0, or: 2 when no hive is mounted by
    /// that name (the machine's own hives stay), 5 while one of its keys is open, 1013 when the write
    /// failed (it then stays mounted, nothing lost).
    LONG UnmountHive(const QString& name, QString* error = nullptr);
    /// Writes `key` and everything below it to `filePath` as a Wine hive file, atomically (a full
    /// backup of a hive): what its hive file holds, read under the writers' lock after `Refresh`'s check
    /// (changes made here and not saved yet are not in it). 0, the error of opening the key (2 when the
    /// key is not in the file yet), 112 when the disk is full, or 1013 when the write failed otherwise.
    /// `text` (may be null) receives what was written.
    LONG SaveKeyToFile(HKEY key, const QString& filePath, QString* error = nullptr, QByteArray* text = nullptr);
    /// One key to copy as `SaveKeyToFile` writes it (see `CopyKeys`).
    struct TKeyCopy
    {
        HKEY Key = 0;                ///< a handle or a root key
        LONG Result = ERROR_SUCCESS; ///< 0, or the error `SaveKeyToFile` gives for the key itself
        QString Error;               ///< why, when `Result` is not 0
        QByteArray Text;             ///< the key and everything below it as a Wine hive file
        QByteArray FileStamp;        ///< the hive file the copy was made from, as checked under the writers' lock
        QByteArray FileDigest;       ///< its content's digest while the stamp's time cannot tell a rewrite; else empty
    };
    /// Copies several keys as `SaveKeyToFile` does, under one hold of the writers' lock and after one check
    /// of the hive files: every copy is of the same moment. Nothing is written (see `WriteKeyCopy`). False
    /// when a copy failed; each copy's `Result` and `Error` say how it went.
    bool CopyKeys(std::vector<TKeyCopy>& keys);
    /// Writes a copy `CopyKeys` made to `filePath` as `SaveKeyToFile` writes it: whole beside its name,
    /// flushed, then renamed over it. 0, 112 when the disk is full, 1013 when the write failed otherwise.
    /// With `syncFolder` false the folder is not flushed after the rename: a caller that writes several
    /// copies into one folder flushes it once, after the last, before it counts any of them as done.
    static LONG WriteKeyCopy(const QString& filePath, const QByteArray& text, QString* error, bool syncFolder = true);

    /// Why a Wine server holds the machine in `machineFolder` now ("A Wine server is running ..."); empty
    /// when none runs. Every writer of a machine's hive files asks before and after it replaces one.
    static QString WineServerCheck(const QString& machineFolder);

    /// The lock that every writer of the hive files in one folder holds, across processes and stores,
    /// from its check that a file is unchanged to the rename of the new copy: a lock on the folder
    /// itself, the same however the folder is spelled. Waits up to half a minute for another writer.
    class TFolderLock
    {
    public:
        explicit TFolderLock(const QString& folder);
        /// The same on an open folder.
        explicit TFolderLock(int folderFd);
        ~TFolderLock();
        TFolderLock(const TFolderLock&) = delete;
        TFolderLock& operator=(const TFolderLock&) = delete;
        bool Held() const noexcept { return m_fd >= 0; }
        const QString& Error() const noexcept { return m_error; }
        /// When it was taken (nanoseconds of the real-time clock): a temporary file of a save that is older
        /// has no live writer, one that is newer may have.
        std::int64_t Since() const noexcept { return m_since; }

    private:
        void Take(int fd);
        int m_fd = -1;
        QString m_error;
        std::int64_t m_since = 0;
    };

    /// Number of handles open now (for tests of handle leaks).
    std::size_t OpenHandleCount();

    /// The steps of an atomic save, in order. A test hook may fail any of them.
    enum class TSaveStep : std::uint8_t
    {
        ssCreateTemp = 0, ///< the temporary file beside the hive was created
        ssWriteHalf = 1,  ///< half of the text is in the temporary file
        ssWritten = 2,    ///< all of it is written
        ssSynced = 3,     ///< flushed to the disk
        ssRenamed = 4,    ///< about to replace the hive file
    };
    /// Test hook called at each step of every save; returning false makes that step fail as a
    /// failing disk would. Empty to remove it.
    using TSaveFaultHook = std::function<bool(TSaveStep step, const QString& hiveFile)>;
    static void SetSaveFaultHook(TSaveFaultHook hook);

private:
    /// One key of ReadTree and, below `how.maxDepth`, its subkeys; m_tree is held for reading.
    LONG CopyTree(const reg::TRegKey* key, TSnapKey& out, int level, TRegTreeRead& how, TSnapInterner& intern);
    /// What a handle stands for: one key, or the merged classes view of a per-user and a machine key
    /// (either may be missing).
    struct THandle;
    struct TView
    {
        reg::TRegKey* key = nullptr;
        bool classes = false;
        reg::TRegKey* user = nullptr;
        reg::TRegKey* machine = nullptr;
        REGSAM access = 0;
        THandle* handle = nullptr; ///< where merged enumerations are cached; null for none
        /// The key reads and writes go to: the per-user one when the classes view has it.
        reg::TRegKey* Primary() const noexcept { return classes ? (user ? user : machine) : key; }
    };
    struct THandle
    {
        bool used = false;
        TView view;
        std::mutex cacheLock;
        std::uint64_t keysGeneration = ~std::uint64_t(0);
        std::vector<reg::TRegKey*> keys;
        std::uint64_t valuesGeneration = ~std::uint64_t(0);
        std::vector<const reg::TRegValue*> values;
    };
    /// Handle values: slot n is 0x1000 + 4n, small like Windows handles and never a root's value.
    /// Slot n lives in shard n % kHandleShards at index n / kHandleShards; each thread takes new
    /// handles from a shard of its own, so that scan threads opening and reading keys side by side
    /// seldom wait for each other's handles.
    static constexpr HKEY kFirstHandle = 0x1000;
    static constexpr std::size_t kHandleShards = 16;
    struct alignas(64) THandleShard
    {
        std::mutex lock;                 ///< guards the three members below
        std::deque<THandle> slots;       ///< a slot never moves while the store lives
        std::vector<std::uint32_t> free; ///< indexes free for reuse
        std::size_t open = 0;            ///< handles of this shard open now
    };
    static constexpr REGSAM kReadAccess = 0x00120019 | KEY_WOW64_64KEY | KEY_WOW64_32KEY;
    static constexpr REGSAM kFullAccess = 0x001F003F | KEY_WOW64_64KEY | KEY_WOW64_32KEY;

    void EnsureLoaded();
    void DoLoad();
    void LoadHive(reg::THive& hive);
    /// Loads `hives` side by side, each on a thread of its own (the first on the calling one); each
    /// ends as `LoadHive` leaves it.
    void LoadHives(const std::vector<reg::THive*>& hives);
    /// Why the store is read-only now (one line per reason), given why a Wine server holds the machine
    /// (empty when none does). m_tree held, shared or exclusive.
    QString ReadOnlyReasons(const QString& server) const;
    QString ReadOnlyReasons() const { return ReadOnlyReasons(m_serverReason); }
    /// What a missing system.reg makes of the registry: "system.reg: the file is missing; ...".
    QString MissingMachineHive() const;
    /// The reasons a hive or the key-security file could not be read (m_tree held).
    QString LoadErrors() const;
    /// True when the file of `hive` is not what was last read or written (m_saveLock held).
    bool HiveChanged(reg::THive& hive);
    /// Reads the changed hives again (m_saveLock held, m_tree not; the writers' locks of the hive folders
    /// too when `locked`); false with the reasons.
    bool RefreshHives(QString* error, bool locked = false);
    /// Gives `hive` the content of `fresh` (a new reading of its file) in place of its tree (m_tree
    /// exclusive). Handles on its keys see them deleted, or with `moveHandles` move to the keys of the same
    /// paths in the new content.
    void InstallTree(reg::THive& hive, reg::THive& fresh, bool moveHandles = true);
    /// An empty hive that reads the file of `hive` anew.
    static void PrepareFresh(const reg::THive& hive, reg::THive& fresh);
    /// The folders a Wine server for the machine in `folder` would keep its lock and socket in.
    static QStringList WineServerDirs(const QString& folder);
    /// Which process is a Wine server for the machine in `folder`, found by its working folder; empty
    /// when none is.
    static QString WineServerByProcess(const QString& folder);
    /// Why a Wine server holds the machine in `folder`; empty when none runs.
    static QString WineServerReason(const QString& folder);
    /// What identifies the file's present content on disk (size, time, inode); empty when missing.
    static QByteArray FileStamp(const reg::THive& hive);
    void ApplyKeySecurity(const std::vector<reg::TKeySecurityRule>& rules);

    // All of these run with m_tree held (shared or exclusive as noted by the caller).
    LONG ViewOf(HKEY key, TView* view);
    LONG Walk(reg::TRegKey* start, const std::vector<QStringView>& parts, size_t from, bool openLink, int linkDepth,
              reg::TRegKey** out, size_t* consumed);
    LONG ResolveLink(reg::TRegKey* link, int linkDepth, reg::TRegKey** out);
    reg::TRegKey* Follow(reg::TRegKey* key, int linkDepth, LONG* status);
    LONG OpenPath(const TView& base, const std::vector<QStringView>& parts, bool openLink, TView* out);
    REGSAM Allowed(const reg::TRegKey* key);
    int SecurityOf(const reg::TRegKey* key);
    QString FullPath(const reg::TRegKey* key) const;
    static std::u16string FoldedPath(const QString& path);
    HKEY NewHandle(const TView& view, REGSAM access);
    /// The shard a handle value belongs to, or null for a value no handle can have.
    THandleShard* ShardOf(HKEY key);
    /// The slot of a handle value, or null when it is not an open handle (its shard's lock held).
    THandle* Slot(HKEY key);
    void Touch(reg::TRegKey* key);
    void RemoveKey(reg::TRegKey* key);
    /// Reads a hive's file again in place of its tree (m_tree exclusive); false with the reason.
    bool ReloadHive(reg::THive& hive, QString* error);
    void ReleaseNode(reg::TRegKey* key);
    bool WriteHiveFile(reg::THive& hive, QString* error);
    /// Writes `hives` all or none: every new copy is written first, then all are renamed into place
    /// (under a journal of the renames when more than one, so that a kill between them is completed at
    /// the next opening). Called with m_saveLock and m_tree (shared) held.
    bool SaveHives(const std::vector<reg::THive*>& hives, QString* error);
    // The steps of `SaveHives`, in order.
    /// A new file of a hive, written beside it and waiting for its rename.
    struct TNewCopy;
    /// Whether each of `hives` may be written now (it loaded, it is read exactly, its folder is there, the
    /// store is not read-only); false with the reason.
    bool HivesWritable(const std::vector<reg::THive*>& hives, QString* error) const;
    /// Writes the new file of each hive beside it, flushed (a hive another process wrote meanwhile gets our
    /// changes made again on its newer content); false with the reason, nothing left behind.
    bool WriteNewCopies(const std::vector<reg::THive*>& hives, std::vector<TNewCopy>& copies, QString* error);
    /// Renames the new files over the hives (after noting the renames when there are several), and flushes
    /// each folder once.
    bool PutNewCopiesInPlace(std::vector<TNewCopy>& copies, QString* error);
    /// Notes the renames of `copies` in the machine folder's journal, after the lines of an earlier journal
    /// that could not be settled (`left`), which stay with their files.
    bool WriteRenameJournal(const std::vector<TNewCopy>& copies, const QByteArray& left, QString* error);
    /// Ends the journal of a save: removed, or left holding only the lines of `left`.
    void ForgetRenameJournal(const QByteArray& left);
    static void DropNewCopies(const std::vector<TNewCopy>& copies);
    /// What the hives are now that their new files are in place.
    static void NoteSaved(const std::vector<TNewCopy>& copies);
    /// Finds the folder a hive file really lives in (through a link, once) and opens it.
    void ResolveHive(reg::THive& hive);
    /// Completes the renames of a save that was killed between them (its journal lies in the machine
    /// folder). Called with the write locks of every hive folder held.
    void RepairRenames();
    /// Makes the store read-only for the reason a save found (m_becameReadOnly), if it found one.
    void ApplyBecameReadOnly();
    static bool WriteFileAtomically(const QString& path, const QByteArray& text, QString* error,
                                    bool syncFolder = true);
    /// The writers' locks of the machine folder and of every hive's folder; empty (with the reason) when
    /// another writer kept one.
    std::vector<std::unique_ptr<TFolderLock>> LockHiveFolders(QString* error);
    /// The readings of hive files made while keys are copied (see `CopyKeyLocked`).
    struct TCopyReadings;
    /// Copies one key for `CopyKeys` and `SaveKeyToFile`: m_saveLock, the writers' locks and m_tree
    /// (shared) held, the files checked. A hive with changes not saved yet is copied from its file, read
    /// once into `readings` for all its keys.
    void CopyKeyLocked(TKeyCopy& copy, TCopyReadings& readings);
    reg::TRegKey* ClassesRoot(bool user);
    void MergedChildren(const TView& view, std::vector<reg::TRegKey*>* out);
    void MergedValues(const TView& view, std::vector<const reg::TRegValue*>* out);
    bool IsReadOnly() const noexcept { return !m_readOnlyReason.isEmpty(); }

    QString m_folder;
    int m_folderFd = -1;            ///< the machine folder, resolved once when loaded
    std::vector<int> m_openFolders; ///< folders opened for hives (closed with the store)
    std::once_flag m_loadOnce;
    std::atomic<bool> m_loaded{false};
    regstore::TTreeLock m_tree;                             ///< guards the tree, the hives and the write state
    std::mutex m_orphanLock;                                ///< guards m_orphans (taken after m_tree)
    std::mutex m_saveLock;                                  ///< one save at a time
    std::array<THandleShard, kHandleShards> m_handleShards; ///< a shard's lock is taken after m_tree
    std::unique_ptr<THandle> m_classesRootCache;            ///< enumeration cache of HKEY_CLASSES_ROOT itself
    std::unique_ptr<reg::TRegKey> m_registry;               ///< \REGISTRY: Machine and User below it
    reg::TRegKey* m_users = nullptr;                        ///< \REGISTRY\User = HKEY_USERS
    std::vector<std::unique_ptr<reg::THive>> m_hives;
    std::vector<std::unique_ptr<reg::TArena>> m_retiredArenas; ///< of reloaded hives: deleted keys may live there
    reg::THive* m_machine = nullptr;
    reg::THive* m_user = nullptr;
    reg::THive* m_userDefault = nullptr;
    std::vector<reg::TRegKey*> m_orphans; ///< deleted keys that handles still hold
    QString m_sid;
    QString m_loadError;
    QString m_readOnlyReason;
    QString m_stickyReadOnly;                           ///< reasons that last while the store lives (a failed save)
    QString m_serverReason;                             ///< why a Wine server held the machine when last asked
    std::vector<reg::TKeySecurityRule> m_securityRules; ///< as read at the load
    QString m_securityError;                            ///< why the key-security file could not be read
    QString m_becameReadOnly; ///< why the last save made the store read-only (guarded by m_saveLock)
    std::unordered_map<std::u16string, int> m_rules; ///< folded full key path -> key security
    std::atomic<std::uint64_t> m_generation{0};      ///< bumped on every change of the tree
};

} // namespace cvn
