/*
 * Wraps the platform hive list (`THiveList`, owned through `m_list`) for the pages. Most members
 * pass straight to the list and read an item's fields from a `Snapshot` copy, so a null item gives
 * false, 0 or an empty text without touching the list. `StartSave` runs one save at a time in a
 * `QThread`. `m_busy` is claimed by compare-and-swap, and the worker's item and finish events
 * reach the main thread through `Synchronize`. Threads of earlier runs wait in `m_retired` until
 * `StartSave` or `JoinWorker` joins them. Backup folders are recorded by writing a day number into
 * an index file, in a section named after the folder, and they are found again by reading "Date"
 * back.
 */
#include "foundation/uHiveListDllHandler.h"

#include "foundation/Fileman.h"
#include "foundation/uIniFileW.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "foundation/uSysTools.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>

namespace cvn {

namespace {

// Stack of each save worker: 4 << 20 = 4,194,304 bytes.
constexpr unsigned kSaveStackSize = 4u << 20;

// The sids are compared without regard to case, so "s-1-5-18" matches as well.
bool IsServiceAccount(const QString& sid)
{
    for (const char* s : {"S-1-5-18", "S-1-5-19", "S-1-5-20"})
        if (sid.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

double NowAsDateTime()
{
    // Local wall-clock time, as the date files have always held it.
    return ToDayNumber(QDateTime::currentDateTime());
}

// Only the platform list is made and `Owner` kept; the other arguments take no part.
THiveListDll::THiveListDll(void* Owner, bool Flag, const QString& BootFile, const QString& BootLabel)
    : m_list(std::make_unique<THiveList>()), m_owner(Owner)
{
    Q_UNUSED(Flag);
    Q_UNUSED(BootFile);
    Q_UNUSED(BootLabel);
}

// `m_closing` is set first so that events the worker sends from now on are dropped. The worker is
// then asked to stop and joined before `m_list` goes, because it works on that list until it
// returns.
THiveListDll::~THiveListDll()
{
    m_closing.store(true);
    m_list->StopSave();
    JoinWorker();
    m_list.reset();
}

// The current thread joins the retired ones so that every earlier run is joined in one pass.
void THiveListDll::JoinWorker()
{
    if (m_thread)
        m_retired.push_back(std::move(m_thread));
    // A worker may be inside a synchronized call to this thread: keep serving them until all end.
    const auto allEnded = [this] {
        return std::all_of(m_retired.begin(), m_retired.end(), [](const auto& t) { return t->isFinished(); });
    };
    // On the main thread, events keep being served while the workers end, so a worker waiting in
    // `Synchronize` can return. Otherwise the blocking wait below could wait on it for ever.
    if (IsMainThread())
        (void)WaitPumping(allEnded);
    for (auto& t : m_retired)
        t->wait();
    m_retired.clear();
}

// ----- Items -------------------------------------------------------------------------------

bool THiveListDll::EnumItems(const TItemCallback& Callback) const
{
    // An empty list still gives true; only a missing callback gives false.
    if (!Callback)
        return false;
    for (TItem i = GetFirst(); i; i = GetNext(i))
        (void)ShowItem(i, Callback);
    return true;
}

bool THiveListDll::ShowItem(TItem Item, const TItemCallback& Callback) const
{
    if (!Item || !Callback)
        return false;
    // One copy of the item, so all the values passed come from the same moment.
    const THiveItem s = m_list->Snapshot(Item);
    Callback(Item, THiveList::ItemKeyPath(s), s.FileName, s.Size, s.NewSize);
    return true;
}

int THiveListDll::GetCount() const
{
    return m_list->GetCount();
}

int THiveListDll::GetSelectedCount() const
{
    return m_list->GetSelectedCount();
}

int THiveListDll::GetSavedCount() const
{
    return m_list->GetSavedCount();
}

THiveListDll::TItem THiveListDll::GetItem(int Index) const
{
    return m_list->GetItem(Index);
}

THiveListDll::TItem THiveListDll::GetNext(TItem Item) const
{
    return m_list->GetNext(Item);
}

THiveListDll::TItem THiveListDll::GetCurrentItem() const
{
    return m_list->GetCurrentItem();
}

bool THiveListDll::RemoveItem(TItem Item)
{
    return m_list->RemoveItem(Item);
}

bool THiveListDll::IsItemSelected(TItem Item) const
{
    return Item && m_list->Snapshot(Item).Selected;
}

void THiveListDll::SetItemSelected(TItem Item, bool Value)
{
    (void)m_list->SetItemSelected(Item, Value);
}

bool THiveListDll::IsItemReplaced(TItem Item) const
{
    return Item && m_list->Snapshot(Item).Replaced;
}

bool THiveListDll::IsItemSaved(TItem Item) const
{
    return Item && m_list->Snapshot(Item).Saved;
}

std::int64_t THiveListDll::GetItemSize(TItem Item) const
{
    return Item ? m_list->Snapshot(Item).Size : 0;
}

std::int64_t THiveListDll::GetItemNewSize(TItem Item) const
{
    return Item ? m_list->Snapshot(Item).NewSize : 0;
}

void THiveListDll::SetItemSize(TItem Item, std::int64_t Size)
{
    m_list->SetItemSize(Item, Size);
}

HKEY THiveListDll::GetItemRootKey(TItem Item) const
{
    return Item ? m_list->Snapshot(Item).RootKey : HKEY(0);
}

QString THiveListDll::GetItemKeyName(TItem Item) const
{
    return Item ? m_list->Snapshot(Item).KeyName : QString();
}

QString THiveListDll::GetItemFolder(TItem Item) const
{
    return Item ? m_list->Snapshot(Item).Folder : QString();
}

QString THiveListDll::GetItemFileName(TItem Item) const
{
    return Item ? m_list->Snapshot(Item).FileName : QString();
}

void THiveListDll::ResetItem(TItem Item)
{
    m_list->ResetItem(Item);
}

std::int64_t THiveListDll::GetSpaceNeeded(const QString& Drive, std::int64_t* Needed) const
{
    // `Needed` is optional; the value is returned either way.
    const std::int64_t needed = m_list->GetSpaceNeeded(Drive);
    if (Needed)
        *Needed = needed;
    return needed;
}

void THiveListDll::SetBackupFolder(const QString& Folder)
{
    m_list->BackupFolder = Folder;
}

void THiveListDll::SetRestoreTitle(const QString& Title)
{
    m_list->RestoreTitle = Title;
}

QString THiveListDll::GetBackupFolder() const
{
    return m_list->BackupFolder;
}

void THiveListDll::SetHivesBackupFolder(const QString& Folder)
{
    m_list->HivesBackupFolder = Folder;
}

bool THiveListDll::SetSaveMode(bool Compact)
{
    // The mode cannot change while a worker is saving with it.
    if (m_busy.load())
        return false;
    return m_list->SetSaveMode(Compact ? THiveSaveMode::hsCompact : THiveSaveMode::hsBackup);
}

// ----- Saving ----------------------------------------------------------------------------------

bool THiveListDll::StartSave(std::uint8_t Mode, bool Flag1, bool Flag2)
{
    Q_UNUSED(Flag1);
    Q_UNUSED(Flag2);
    bool idle = false;
    // Testing and setting `m_busy` in one step means that of two callers only one can start a run.
    if (!m_busy.compare_exchange_strong(idle, true))
        return false;
    // The last run's thread has ended its save but may still be returning from its finish event
    // (which may be what calls us): keep it aside, it is joined when it has gone or with the list.
    if (m_thread) {
        // A finished thread is joined at once. One still unwinding from its finish event, which
        // may be this very call, must not be waited on here, so it is retired.
        if (m_thread->isFinished())
            m_thread->wait();
        else
            m_retired.push_back(std::move(m_thread));
        m_thread.reset();
    }
    // `wait()` on a finished thread returns true at once, so this both joins and drops every
    // retired thread that has ended. Running ones stay.
    std::erase_if(m_retired, [](const std::unique_ptr<QThread>& t) { return t->isFinished() && t->wait(); });
    // A refused mode frees `m_busy` again, so a later `StartSave` is not locked out.
    if (!m_list->SetSaveMode(Mode == 1 ? THiveSaveMode::hsCompact : THiveSaveMode::hsBackup)) {
        m_busy.store(false);
        return false;
    }
    // The events as they are now: a page that changes its hooks later does not change this run.
    const TNotifyEvent onStart = OnItemStart;
    const TNotifyEvent onDone = OnItemDone;
    const TNotifyEvent onFinish = OnFinish;
    auto relay = [this](const TNotifyEvent& event) {
        if (!event)
            return;
        // `m_closing` is tested on the main thread, at the moment the event would run, so an event
        // queued before destruction began is still dropped.
        Synchronize([this, &event] {
            if (!m_closing.load())
                event(this);
        });
    };
    m_thread.reset(QThread::create([this, relay, onStart, onDone, onFinish] {
        (void)m_list->RunSave([&](THiveItem*) { relay(onStart); }, [&](THiveItem*) { relay(onDone); },
                              [&] {
                                  // The outcome is stored and `m_busy` cleared before `OnFinish`
                                  // runs. The finish handler can therefore read the result and
                                  // start the next save.
                                  m_lastSaveOk.store(m_list->LastRunSucceeded());
                                  m_busy.store(false);
                                  relay(onFinish);
                              });
    }));
    m_thread->setStackSize(kSaveStackSize);
    m_thread->start();
    return true;
}

void THiveListDll::StopSave()
{
    m_list->StopSave();
}

bool THiveListDll::ReplaceSelected(bool Flag, std::uint8_t& NeedReboot)
{
    Q_UNUSED(Flag);
    bool reboot = false;
    // While a save runs nothing is recorded and `NeedReboot` is 0.
    const bool ok = !m_busy.load() && m_list->ReplaceSelected(reboot);
    NeedReboot = reboot ? 1 : 0;
    return ok;
}

bool THiveListDll::FinishReplace()
{
    return m_list->FinishReplace();
}

bool THiveListDll::CompactionRequest(TRestoreRequest& Request, std::vector<TItem>& Items)
{
    // The outputs are cleared so that a refused call leaves nothing stale for the caller to queue.
    if (m_busy.load()) {
        Request = TRestoreRequest();
        Items.clear();
        return false;
    }
    return m_list->CompactionRequest(Request, Items);
}

void THiveListDll::SetItemsReplaced(const std::vector<TItem>& Items)
{
    m_list->SetReplaced(Items);
}

QString THiveListDll::GetMachineFolder() const
{
    return m_list->MachineFolder();
}

bool THiveListDll::CleanTempFiles()
{
    return !m_busy.load() && m_list->CleanTempFiles();
}

QString THiveListDll::LastError() const
{
    return m_list->LastError();
}

// ----- Other users' hives --------------------------------------------------------------------

bool THiveListDll::ReadHivesToLoad()
{
    return m_list->ReadHivesToLoad();
}

QStringList THiveListDll::HivesToLoad() const
{
    return m_list->HivesToLoad();
}

bool THiveListDll::BackupHivesToLoad(const QString& Folder)
{
    SetHivesBackupFolder(Folder);
    return m_list->BackupHivesToLoad(Folder);
}

bool THiveListDll::LoadUserHives(bool Flag)
{
    Q_UNUSED(Flag);
    return m_list->LoadUserHives();
}

bool THiveListDll::UnloadUserHives(bool Flag1, bool Flag2)
{
    Q_UNUSED(Flag1);
    Q_UNUSED(Flag2);
    return m_list->UnloadUserHives();
}

QStringList THiveListDll::LoadedUserHives() const
{
    return m_list->LoadedHives();
}

// ----- Routines ----------------------------------------------------------------------------------

void THiveListDll::GetSystemDrive(QString& Drive)
{
    // Windows 2000 is version 5.0; older versions fall back to the drive of %WinDir%.
    const QString path =
        ExpandEnvStrW(IsWinVersionAtLeast(5, 0, 0) ? QStringLiteral("%SystemDrive%") : QStringLiteral("%WinDir%"));
    Drive = ExtractFileDriveW(path);
    // A bare "C:" becomes "C:\"; an empty drive stays empty.
    if (!Drive.isEmpty() && !Drive.endsWith(QLatin1Char('\\')))
        Drive += QLatin1Char('\\');
}

bool THiveListDll::HasEnoughFreeSpace(const QString& Drive, std::int64_t& Needed) const
{
    // `Needed` is filled even for an empty drive. The test is strict: 100 bytes needed with 100
    // free gives false.
    Needed = GetSpaceNeeded(Drive);
    if (Drive.isEmpty())
        return false;
    return Needed < GetDiskFreeBytesW(Drive);
}

bool THiveListDll::HasFailedItems() const
{
    // Equal counts mean nothing can have failed, so the list need not be walked.
    if (GetSelectedCount() == GetSavedCount())
        return false;
    // Only what was to be saved can have failed; the service accounts' hives do not count.
    for (TItem i = GetFirst(); i; i = GetNext(i)) {
        const THiveItem s = m_list->Snapshot(i);
        // For a user's hive `KeyName` is the sid, which is how the service accounts' hives are
        // passed over.
        if (s.Selected && !s.Saved && !IsServiceAccount(s.KeyName))
            return true;
    }
    return false;
}

void THiveListDll::AttachRestoreFolder(const QString& Folder)
{
    SetBackupFolder(Folder);
    TItem i = GetFirst();
    while (i) {
        // The next item is taken before `i` may be removed, since a removed item is no longer
        // valid.
        TItem next = GetNext(i);
        const QString name = GetItemFileName(i);
        QString file = PathJoinW(Folder, name);
        if (!FileExistsW(file))
            file = PathJoinW(PathJoinW(Folder, GetItemKeyName(i)), name);
        if (FileExistsW(file))
            SetItemSize(i, GetFileSizeW(file));
        else
            (void)RemoveItem(i);
        i = next;
    }
}

void THiveListDll::WriteFolderDate(const QString& IndexFileName, const QString& Key)
{
    const QString folder = GetBackupFolder();
    if (folder.isEmpty() || !DirectoryExistsW(folder))
        return;
    // A folder without files is deleted rather than given an index, so it is never listed as a
    // backup.
    if (CountFilesW(false, true, -1, folder, QStringLiteral("*.*")) == 0) {
        (void)DeleteFolderW(folder, false);
        return;
    }
    TIniFileW ini(PathJoinW(folder, IndexFileName));
    // The section is the folder's last path part, for example "2024_3_7-9_5_0", and the key is
    // "Date" or "Restored".
    ini.WriteFloat(ExtractLastPathPartW(folder), Key, NowAsDateTime());
    (void)ini.UpdateFile();
}

void THiveListDll::WriteBackupDate(const QString& IndexFileName)
{
    WriteFolderDate(IndexFileName, QStringLiteral("Date"));
}

void THiveListDll::WriteRestoreDate(const QString& IndexFileName)
{
    WriteFolderDate(IndexFileName, QStringLiteral("Restored"));
}

std::unique_ptr<THiveListDll> CreateHiveListDllForRestore(void* Owner, const QString& Folder, const QString& BootFile,
                                                          const QString& BootLabel)
{
    auto list = std::make_unique<THiveListDll>(Owner, true, BootFile, BootLabel);
    list->AttachRestoreFolder(Folder);
    return list;
}

void EnumHiveBackups(const QString& BackupFolder, const QString& IndexFileName,
                     const std::function<void(const QString& Folder, double Date)>& Callback)
{
    if (IndexFileName.isEmpty() || BackupFolder.isEmpty())
        return;
    QStringList folders;
    (void)EnumFilesW(
        true, false, 0, BackupFolder, QStringLiteral("*.*"),
        [&](const QString& path, void*) {
            folders << path;
            return true;
        },
        nullptr);
    for (const QString& folder : folders) {
        const QString index = PathJoinW(folder, IndexFileName);
        if (!FileExistsW(index))
            continue;
        // Listing only reads: a folder holding nothing but its index file is passed over, not removed.
        if (CountFilesW(false, true, 1, folder, QStringLiteral("*.*")) > 1) {
            TIniFileW ini(index);
            // The index is only read; nothing is written back when `ini` goes.
            ini.SetUpdateOnDestroy(false);
            const double date = ini.ReadFloat(ExtractLastPathPartW(folder), QStringLiteral("Date"), 0);
            // Zero means the key is missing, and a date outside the range has no day, so neither
            // is reported.
            if (date > 0 && IsDayNumberInRange(date) && Callback)
                Callback(folder, date);
        }
    }
}

} // namespace cvn
