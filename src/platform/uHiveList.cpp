#include "platform/uHiveList.h"

#include "platform/uHiveList_Internal.h"

#include "platform/uBootFileChanges.h"
#include "platform/uEnvironment.h"
#include "platform/uFdFiles.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cvn {

using namespace hivelist;

namespace {

/// The size of a saved copy of `Item` as its keys would take in the hive's own file: the copy holds the
/// whole key, and the parts of the file that belong to other items do not count.
std::int64_t MeasureCopy(const THiveItem& Item, const QByteArray& Copy)
{
    QStringList outer;
    for (const QString& o : Item.OuterParts)
        outer << (Item.InnerPath.isEmpty() ? o : o.mid(Item.InnerPath.size() + 1));
    return MeasureText(Copy, QString(), outer, Item.InnerPath);
}

} // namespace

THiveList::THiveList()
{
    Fill();
}

THiveList::~THiveList()
{
    StopSave();
    // The owner's worker must have ended before the list goes; wait for a run still inside RunSave.
    while (m_saving.load())
        std::this_thread::yield();
    (void)UnloadUserHives();
    // Compacted copies no replacement was recorded for are of no use once the list is gone.
    if (m_mode == THiveSaveMode::hsCompact)
        (void)CleanTempFiles();
}

void THiveList::Fill()
{
    std::lock_guard guard(m_lock);
    m_items.clear();
    if (!TMachine::HasCurrent())
        return;
    TMachine& machine = TMachine::Current();
    m_machineFolder = machine.Folder();
    (void)machine.Registry().Refresh(); // the list shows the hives as they are on disk now
    const QString sid = machine.Registry().UserSid();
    // Each file is read once, however many hives it holds; a backup uses the reading again while the
    // file still holds what was read.
    m_listedFiles.clear();
    m_listedSizes.clear();
    std::map<QString, QByteArray> texts;
    auto add = [&](HKEY root, const QString& key, const QString& hostFile, const QString& inner,
                   const QStringList& outer, const QString& fileName) {
        // Only what exists is listed (a machine may lack a hive file). A hive file that is there but
        // is no regular file is listed all the same: its save fails with its name, so that a backup
        // never looks whole without it.
        if (const QFileInfo info(hostFile); !info.exists() && !info.isSymLink())
            return;
        auto item = std::make_unique<THiveItem>();
        item->RootKey = root;
        item->KeyName = key;
        item->HostFile = hostFile;
        item->Folder = HostPathToWinPath(QFileInfo(hostFile).absolutePath());
        item->InnerPath = inner;
        item->OuterParts = outer;
        item->FileName = fileName;
        auto text = texts.find(hostFile);
        if (text == texts.end()) {
            TListedFile& listed = m_listedFiles[hostFile];
            TReadingStamp from;
            text = texts.emplace(hostFile, ReadLiveHive(hostFile, &listed.read, &from)).first;
            listed.stamp = from.stamp;
            listed.digest = from.digest;
        }
        item->Size = MeasureText(text->second, inner, outer, QString());
        m_listedSizes[item.get()] = item->Size;
        m_items.push_back(std::move(item));
    };
    const QString system = m_machineFolder + QStringLiteral("/system.reg");
    const QString user = m_machineFolder + QStringLiteral("/user.reg");
    add(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), system, QStringLiteral("Software"), {},
        QStringLiteral("SOFTWARE.reg"));
    add(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM"), system, QStringLiteral("System"), {},
        QStringLiteral("SYSTEM.reg"));
    add(HKEY_USERS, QStringLiteral(".DEFAULT"), m_machineFolder + QStringLiteral("/userdef.reg"), QString(), {},
        QStringLiteral("DEFAULT.reg"));
    add(HKEY_USERS, sid, user, QString(), {QStringLiteral("Software\\Classes")}, sid + QStringLiteral(".reg"));
    add(HKEY_USERS, sid + QStringLiteral("_Classes"), user, QStringLiteral("Software\\Classes"), {},
        sid + QStringLiteral("_Classes.reg"));
    for (const QString& name : RegReadMachineSubKeys(HKEY_USERS, QString())) {
        if (SameText(name, QStringLiteral(".DEFAULT")) || SameText(name, sid) ||
            SameText(name, sid + QStringLiteral("_Classes")))
            continue;
        const QString file = ProfileHiveFile(name);
        if (!file.isEmpty())
            add(HKEY_USERS, name, file, QString(), {}, name + QStringLiteral(".reg"));
    }
}

int THiveList::GetCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_items.size());
}

int THiveList::GetSelectedCount() const
{
    std::lock_guard guard(m_lock);
    return int(std::count_if(m_items.begin(), m_items.end(), [](const auto& i) { return i->Selected; }));
}

int THiveList::GetSavedCount() const
{
    std::lock_guard guard(m_lock);
    return int(std::count_if(m_items.begin(), m_items.end(), [](const auto& i) { return i->Saved; }));
}

THiveItem* THiveList::GetItem(int Index) const
{
    std::lock_guard guard(m_lock);
    return Index >= 0 && Index < int(m_items.size()) ? m_items[std::size_t(Index)].get() : nullptr;
}

THiveItem* THiveList::GetNext(const THiveItem* Item) const
{
    std::lock_guard guard(m_lock);
    for (std::size_t i = 0; i + 1 < m_items.size(); ++i)
        if (m_items[i].get() == Item)
            return m_items[i + 1].get();
    return nullptr;
}

THiveItem* THiveList::GetCurrentItem() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

bool THiveList::RemoveItem(THiveItem* Item)
{
    if (m_saving.load())
        return false;
    std::lock_guard guard(m_lock);
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& i) { return i.get() == Item; });
    if (it == m_items.end())
        return false;
    m_listedSizes.erase(Item);
    m_items.erase(it);
    return true;
}

bool THiveList::SetItemSelected(THiveItem* Item, bool Value)
{
    std::lock_guard guard(m_lock);
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& i) { return i.get() == Item; });
    if (it == m_items.end())
        return false;
    Item->Selected = Value && !Item->Replaced;
    return true;
}

THiveItem THiveList::Snapshot(const THiveItem* Item) const
{
    std::lock_guard guard(m_lock);
    return Item ? *Item : THiveItem();
}

void THiveList::SetItemSize(THiveItem* Item, std::int64_t Size)
{
    std::lock_guard guard(m_lock);
    if (Item)
        Item->Size = Size;
}

void THiveList::ResetItem(THiveItem* Item)
{
    std::lock_guard guard(m_lock);
    if (!Item)
        return;
    Item->Saved = false;
    Item->NewSize = 0;
    Item->SavedFile.clear();
    Item->Stamp.clear();
}

QString THiveList::ItemKeyPath(const THiveItem& Item)
{
    return (Item.RootKey == HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE\\")
                                               : QStringLiteral("HKEY_USERS\\")) +
           Item.KeyName;
}

std::int64_t THiveList::GetSpaceNeeded(const QString& Drive) const
{
    const QString drive = DriveRoot(Drive);
    if (drive.isEmpty())
        return 0;
    QString target = DriveRoot(BackupFolder);
    // The copies of a compaction go beside the hive files, in the machine folder that holds drive_c:
    // C: is the drive of their file system.
    if (m_mode == THiveSaveMode::hsCompact)
        target = QStringLiteral("C:\\");
    if (target != drive)
        return 0;
    std::lock_guard guard(m_lock);
    std::int64_t total = 0;
    for (const auto& i : m_items)
        if (i->Selected)
            total += i->Size;
    return total;
}

bool THiveList::SetSaveMode(THiveSaveMode Mode)
{
    if (m_saving.load())
        return false;
    m_mode = Mode;
    return true;
}

void THiveList::ClearError()
{
    std::lock_guard guard(m_lock);
    m_error.clear();
}

void THiveList::Fail(const QString& Line)
{
    std::lock_guard guard(m_lock);
    if (!m_error.isEmpty())
        m_error += QLatin1Char('\n');
    m_error += Line;
}

QString THiveList::LastError() const
{
    std::lock_guard guard(m_lock);
    return m_error;
}

bool THiveList::OpenItemKey(const THiveItem& Item, HKEY* Key) const
{
    return RegOpenKeyExW(Item.RootKey, Item.KeyName, 0, KEY_READ, Key) == ERROR_SUCCESS;
}

const THiveList::TRunText& THiveList::RunText(const QString& HostFile, bool WithDigest)
{
    auto it = m_runTexts.find(HostFile);
    if (it == m_runTexts.end()) {
        TRunText t;
        t.text = ReadLiveHive(HostFile, &t.read);
        it = m_runTexts.emplace(HostFile, std::move(t)).first;
    }
    // Only a compacted copy is stamped with it (a backup does without). It is made while the copy is
    // saved, on a thread of its own where one can be had, and waited for when the stamp is taken.
    if (WithDigest && !it->second.digest.valid())
        it->second.digest = std::async(std::launch::async | std::launch::deferred, [text = it->second.text] {
                                return Digest(text);
                            }).share();
    return it->second;
}

std::vector<THiveItem*> THiveList::SelectedItems() const
{
    std::lock_guard guard(m_lock);
    std::vector<THiveItem*> selected;
    for (const auto& i : m_items)
        if (i->Selected)
            selected.push_back(i.get());
    return selected;
}

void THiveList::SetCurrent(THiveItem* Item)
{
    std::lock_guard guard(m_lock);
    m_current = Item;
}

void THiveList::SetSaved(THiveItem& Item, std::int64_t Size, std::int64_t NewSize, const QString& SavedFile,
                         const QByteArray& Stamp)
{
    std::lock_guard guard(m_lock);
    Item.Size = Size;
    Item.Saved = true;
    Item.SavedFile = SavedFile;
    Item.NewSize = NewSize;
    Item.Stamp = Stamp;
}

bool THiveList::RunSave(const TItemEvent& OnItemStart, const TItemEvent& OnItemDone, const TFinishEvent& OnFinish)
{
    bool expected = false;
    if (!m_saving.compare_exchange_strong(expected, true))
        return false;
    m_stop.store(false);
    ClearError();
    m_runTexts.clear(); // each hive file is read at most once in a run, as it is after the flush
    const std::vector<THiveItem*> selected = SelectedItems();
    bool all = false;
    if (m_mode == THiveSaveMode::hsBackup) {
        BringRegistryUpToDate();
        all = BackupAllowed() && SaveBackups(selected, OnItemStart, OnItemDone);
    } else {
        all = PrepareCompaction() && SaveCompactions(selected, OnItemStart, OnItemDone);
    }
    SetCurrent(nullptr);
    m_runTexts.clear();
    m_lastRunOk.store(all);
    m_saving.store(false);
    if (OnFinish)
        OnFinish();
    return all;
}

// ----- A backup ----------------------------------------------------------------------------------

struct THiveList::TBackupCopy
{
    bool Open = false; ///< the item's key could be opened
    TRegistryStore::TKeyCopy Copy;
};

void THiveList::BringRegistryUpToDate()
{
    // A backup copies the hives as they are on disk now, with the changes of this process written there
    // first (a backup could hold neither otherwise).
    if (!TMachine::HasCurrent())
        return;
    TRegistryStore& store = TMachine::Current().Registry();
    if (QString why; !store.Refresh(&why))
        Fail(QStringLiteral("the registry could not be read again: %1").arg(why));
    if (QString why; store.ReadOnlyReason().isEmpty() && !store.Flush(&why))
        Fail(QStringLiteral("the changes not saved yet could not be written before the backup, which holds the "
                            "hive files as they are: %1")
                 .arg(why));
}

bool THiveList::BackupAllowed()
{
    // The server keeps changes in its memory that it writes to the files later: a backup now could lack
    // them, and nothing would say so.
    if (m_machineFolder.isEmpty())
        return true;
    if (const QString server = TRegistryStore::WineServerCheck(m_machineFolder); !server.isEmpty()) {
        Fail(QStringLiteral("the hives are not backed up: %1; a backup now could lack its latest changes").arg(server));
        return false;
    }
    return true;
}

bool THiveList::SaveBackups(const std::vector<THiveItem*>& Items, const TItemEvent& OnItemStart,
                            const TItemEvent& OnItemDone)
{
    // Every key is copied under one hold of the writers' lock, after one check of the hive files: the
    // backup is of one moment. The copies are written afterwards, one item after another.
    std::vector<TBackupCopy> copies(Items.size());
    std::vector<HKEY> keys(Items.size(), HKEY(0));
    std::vector<TRegistryStore::TKeyCopy> asked;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        copies[i].Open = OpenItemKey(Snapshot(Items[i]), &keys[i]);
        if (copies[i].Open) {
            TRegistryStore::TKeyCopy copy;
            copy.Key = keys[i];
            asked.push_back(copy);
        }
    }
    if (!asked.empty()) {
        if (IsUserAdministrator() && TMachine::HasCurrent()) {
            (void)TMachine::Current().Registry().CopyKeys(asked);
        } else {
            for (TRegistryStore::TKeyCopy& copy : asked)
                copy.Result = TMachine::HasCurrent() ? ERROR_PRIVILEGE_NOT_HELD : ERROR_INVALID_HANDLE;
        }
    }
    for (std::size_t i = 0, next = 0; i < Items.size(); ++i) {
        if (copies[i].Open) {
            copies[i].Copy = std::move(asked[next++]);
            RegCloseKey(keys[i]);
        }
    }
    // The copies go into the backup folder, found once; its entries are flushed once, after the last copy.
    const QString host = EnsureWinFolder(BackupFolder);
    QString why;
    const TSafeFolder folder = host.isEmpty() ? TSafeFolder() : TSafeFolder::Open(host, &why);
    bool all = true;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        if (m_stop.load()) {
            all = false;
            break;
        }
        THiveItem* item = Items[i];
        SetCurrent(item);
        if (OnItemStart)
            OnItemStart(item);
        all = SaveBackupItem(*item, copies[i], folder) && all;
        copies[i] = TBackupCopy(); // written: its text is not needed any more
        if (OnItemDone)
            OnItemDone(item);
    }
    folder.Sync();
    return all;
}

bool THiveList::ListedSize(const THiveItem* Item, const TBackupCopy& Copy, std::int64_t* Size) const
{
    if (!Copy.Open || Copy.Copy.Result != ERROR_SUCCESS)
        return false;
    std::lock_guard guard(m_lock);
    const auto file = m_listedFiles.find(Item->HostFile);
    const auto size = m_listedSizes.find(Item);
    if (file == m_listedFiles.end() || size == m_listedSizes.end() || !file->second.read ||
        !SameContent({file->second.stamp, file->second.digest}, Copy.Copy.FileStamp, Copy.Copy.FileDigest))
        return false;
    *Size = size->second;
    return true;
}

bool THiveList::SaveBackupItem(THiveItem& Item, const TBackupCopy& Copy, const TSafeFolder& Folder)
{
    const THiveItem item = Snapshot(&Item);
    if (!Folder.IsOpen()) {
        Fail(QStringLiteral("%1: the backup folder \"%2\" cannot be used").arg(ItemKeyPath(item), BackupFolder));
        return false;
    }
    const QString target = Folder.PathOf(item.FileName);
    // The size before is the hive's as the copy found it: the list's own measure while the file still
    // holds what the list read, else that of a new reading. A hive whose file cannot be read has no
    // content a backup could hold: the registry would give an empty key in its place.
    std::int64_t size = 0;
    if (!ListedSize(&Item, Copy, &size)) {
        const TRunText& live = RunText(item.HostFile);
        if (!live.read) {
            QString why;
            QByteArray bytes;
            (void)ReadHostFile(item.HostFile, reg::kMaxHiveBytes, &bytes, &why);
            Fail(QStringLiteral("%1: its file %2 cannot be read (%3)").arg(ItemKeyPath(item), item.HostFile, why));
            return false;
        }
        size = MeasureText(live.text, item.InnerPath, item.OuterParts, QString());
    }
    QByteArray copy; // what the copy holds
    if (!Copy.Open && !item.InnerPath.isEmpty() && HiveFileLacksKey(item)) {
        // A hive inside a file that does not hold its key yet (a fresh prefix's classes) has no content:
        // its copy is an empty hive of its place, which a restore puts back as such.
        TParsedHive file;
        QString why;
        const bool parsed = ParseToolFile(item.HostFile, file);
        if (parsed)
            copy = reg::MakePreamble(file.hive.relativeTo + QLatin1Char('\\') + item.InnerPath);
        if (!parsed || !Folder.Write(item.FileName, copy, &why)) {
            Fail(QStringLiteral("%1 cannot be saved to %2 (%3)")
                     .arg(ItemKeyPath(item), target, file.error.isEmpty() ? why : file.error));
            return false;
        }
    } else if (!Copy.Open) {
        Fail(QStringLiteral("%1 cannot be opened").arg(ItemKeyPath(item)));
        return false;
    } else {
        // Written through the folder found once, whatever is put in place of its path meanwhile.
        QString why;
        const LONG rc = Copy.Copy.Result != ERROR_SUCCESS
                            ? Copy.Copy.Result
                            : TRegistryStore::WriteKeyCopy(Folder.StablePath() + QLatin1Char('/') + item.FileName,
                                                           Copy.Copy.Text, &why, false);
        if (rc != ERROR_SUCCESS) {
            Fail(QStringLiteral("%1 cannot be saved to %2 (error %3)").arg(ItemKeyPath(item), target).arg(rc));
            return false;
        }
        copy = Copy.Copy.Text;
    }
    SetSaved(Item, size, MeasureCopy(item, copy), target, item.Stamp);
    return true;
}

// ----- A compaction ------------------------------------------------------------------------------

bool THiveList::PrepareCompaction()
{
    m_copiesUsed.store(false);
    if (!TMachine::HasCurrent())
        return true;
    // The copies rewrite the hives as they are on disk now, and must hold everything: the registry goes
    // to its files first. A registry that a Wine server owns is not ours to rewrite.
    TRegistryStore& store = TMachine::Current().Registry();
    if (QString why; !store.Refresh(&why))
        Fail(QStringLiteral("the registry could not be read again: %1").arg(why));
    QString why;
    if (!store.ReadOnlyReason().isEmpty()) {
        Fail(QStringLiteral("the hives cannot be compacted: %1").arg(store.ReadOnlyReason()));
        return false;
    }
    if (!store.Flush(&why)) {
        Fail(QStringLiteral("the registry could not be written before the compaction: %1").arg(why));
        return false;
    }
    return true;
}

bool THiveList::SaveCompactions(const std::vector<THiveItem*>& Items, const TItemEvent& OnItemStart,
                                const TItemEvent& OnItemDone)
{
    // The first hive that cannot be compacted ends the run.
    for (THiveItem* item : Items) {
        if (m_stop.load())
            return false;
        SetCurrent(item);
        if (OnItemStart)
            OnItemStart(item);
        const bool saved = SaveCompactedItem(*item);
        if (OnItemDone)
            OnItemDone(item);
        if (!saved)
            return false;
    }
    return true;
}

bool THiveList::SaveCompactedItem(THiveItem& Item)
{
    const THiveItem item = Snapshot(&Item);
    // A compacted copy goes into the queue's folder, found without following a link, under a name no
    // other copy has (the queue is locked while the name is taken and the copy written).
    QString why;
    const TSafeFolder pending = TSafeFolder::Open(m_machineFolder, &why).Sub(kPendingName, true, &why);
    std::unique_ptr<TRegistryStore::TFolderLock> queueLock;
    if (pending.IsOpen())
        queueLock = std::make_unique<TRegistryStore::TFolderLock>(pending.Fd());
    if (!pending.IsOpen() || !queueLock->Held()) {
        Fail(pending.IsOpen() ? QStringLiteral("%1 cannot be locked (%2)").arg(pending.Path(), queueLock->Error())
                              : why);
        return false;
    }
    const QString name = FreeName(pending, ReadIndex(pending), QStringLiteral("compact"), item.FileName);
    const QString target = pending.PathOf(name);
    const TRunText& live = RunText(item.HostFile, true);
    if (!live.read) {
        Fail(QStringLiteral("%1: its file %2 cannot be read").arg(ItemKeyPath(item), item.HostFile));
        return false;
    }
    // The size before is the hive's as the save found it (the registry was written out first).
    const std::int64_t size = MeasureText(live.text, item.InnerPath, item.OuterParts, QString());
    HKEY key = 0;
    if (!OpenItemKey(item, &key)) {
        if (item.InnerPath.isEmpty() || !HiveFileLacksKey(item)) {
            Fail(QStringLiteral("%1 cannot be opened").arg(ItemKeyPath(item)));
            return false;
        }
        // A hive inside a file that does not hold its key yet (a fresh prefix's classes) has no content:
        // a compaction has nothing to gain there, and it is not a failure. No copy is made (the hive is
        // never offered for replacement).
        SetSaved(Item, size, size, QString(), item.Stamp);
        return true;
    }
    QByteArray copy; // what the copy holds
    const LONG rc = RegSaveKeyW(key, pending.StablePath() + QLatin1Char('/') + name, &copy);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        Fail(QStringLiteral("%1 cannot be saved to %2 (error %3)").arg(ItemKeyPath(item), target).arg(rc));
        return false;
    }
    // Stamped with the digest of the file it was made from: it replaces the hive only while the file has it.
    SetSaved(Item, size, MeasureCopy(item, copy), target, live.digest.get());
    return true;
}

bool THiveList::CopiesStillUsable()
{
    if (!m_copiesUsed.load())
        return true;
    // The copies of the last compaction went into a replacement: whatever changed since would be
    // lost with a copy taken before it.
    Fail(QStringLiteral("the hives were replaced since their compaction: compact them again first"));
    return false;
}

std::vector<THiveItem*> THiveList::SelectedNotReplaced()
{
    std::vector<THiveItem*> selected;
    std::lock_guard guard(m_lock);
    for (const auto& i : m_items)
        if (i->Selected && !i->Replaced)
            selected.push_back(i.get());
    return selected;
}

QString THiveList::QueueFileOf(const THiveItem& Item)
{
    const QString file = RelativeToMachine(m_machineFolder, Item.HostFile);
    if (file.isEmpty() || file.contains(QLatin1Char('\t')) || file.contains(QLatin1Char('\n')) ||
        Item.InnerPath.contains(QLatin1Char('\t'))) {
        Fail(QStringLiteral("%1: its file %2 lies outside the machine or its name cannot be recorded")
                 .arg(ItemKeyPath(Item), Item.HostFile));
        return QString();
    }
    return file;
}

bool THiveList::ReplaceSelected(bool& NeedReboot)
{
    NeedReboot = false;
    ClearError();
    if (m_saving.load() || m_machineFolder.isEmpty())
        return false;
    const bool compact = m_mode == THiveSaveMode::hsCompact;
    if (compact && !CopiesStillUsable())
        return false;
    const std::vector<THiveItem*> selected = SelectedNotReplaced();
    const auto markReplaced = [&](const std::vector<THiveItem*>& recorded) {
        std::lock_guard guard(m_lock);
        for (THiveItem* p : recorded) {
            p->Replaced = true;
            p->Selected = false;
        }
        NeedReboot = !recorded.empty();
    };

    if (!compact) {
        // A restore goes through the queue's one road: every hive or none.
        TRestoreRequest request;
        request.Title = RestoreTitle;
        bool all = true;
        const QString base = WinPathToHostPath(BackupFolder);
        const TSafeFolder backup = base.isEmpty() ? TSafeFolder() : TSafeFolder::Open(base);
        for (THiveItem* p : selected) {
            const THiveItem item = Snapshot(p);
            const QString file = QueueFileOf(item);
            if (file.isEmpty()) {
                all = false;
                continue;
            }
            // The hive's file in the backup folder, or in a folder named after the hive there.
            QString source;
            for (const QString& rel : {item.FileName, item.KeyName + QLatin1Char('/') + item.FileName}) {
                const auto [sub, name] = SplitRelative(rel);
                const TSafeFolder f = backup.Sub(sub, false);
                if (f.Has(name)) {
                    source = f.PathOf(name);
                    break;
                }
            }
            request.Hives.push_back({file, item.InnerPath, source, ItemKeyPath(item)});
        }
        if (!all) {
            Fail(QStringLiteral("nothing was restored: a restore replaces all the chosen hives or none"));
            return false;
        }
        const TQueueResult queued = QueueRestore(m_machineFolder, request);
        for (const QString& line : queued.Errors)
            Fail(line);
        if (!queued.Ok)
            return false;
        markReplaced(selected);
        return true;
    }

    // A compaction goes through the same road: each copy that loads is queued with the digest of the
    // hive file it was made from.
    TRestoreRequest request;
    std::vector<THiveItem*> asked;
    const bool all = CompactionRequest(request, asked);
    if (request.Hives.empty())
        return all;
    const TQueueResult queued = QueueCompaction(m_machineFolder, request);
    for (const QString& line : queued.Errors)
        Fail(line);
    std::vector<THiveItem*> recorded;
    for (const std::size_t i : queued.QueuedHives)
        recorded.push_back(asked[i]);
    SetReplaced(recorded);
    NeedReboot = !recorded.empty();
    return all && queued.Ok;
}

bool THiveList::CompactionRequest(TRestoreRequest& Request, std::vector<THiveItem*>& Items)
{
    Request = TRestoreRequest();
    Items.clear();
    if (m_saving.load() || m_machineFolder.isEmpty() || m_mode != THiveSaveMode::hsCompact)
        return false;
    if (!CopiesStillUsable())
        return false;
    bool all = true;
    for (THiveItem* p : SelectedNotReplaced()) {
        const THiveItem item = Snapshot(p);
        const QString file = QueueFileOf(item);
        if (file.isEmpty()) {
            all = false;
            continue;
        }
        if (!item.Saved || item.SavedFile.isEmpty()) {
            Fail(QStringLiteral("%1 has no compacted copy: compact it first").arg(ItemKeyPath(item)));
            all = false;
            continue;
        }
        Request.Hives.push_back({file, item.InnerPath, item.SavedFile, ItemKeyPath(item), item.Stamp});
        Items.push_back(p);
    }
    return all;
}

void THiveList::SetReplaced(const std::vector<THiveItem*>& Items)
{
    if (Items.empty())
        return;
    {
        std::lock_guard guard(m_lock);
        for (THiveItem* p : Items) {
            p->Replaced = true;
            p->Selected = false;
        }
    }
    if (m_mode == THiveSaveMode::hsCompact)
        m_copiesUsed.store(true);
}

bool THiveList::FinishReplace()
{
    return true;
}

bool THiveList::CleanTempFiles()
{
    if (m_machineFolder.isEmpty() || m_saving.load())
        return false;
    const TSafeFolder pending = TSafeFolder::Open(m_machineFolder).Sub(kPendingName, false);
    if (!pending.IsOpen())
        return true;
    const TRegistryStore::TFolderLock queueLock(pending.Fd());
    if (!queueLock.Held())
        return false;
    QStringList keep;
    for (const TPending& r : ReadIndex(pending))
        keep << r.replacement;
    bool ok = true;
    std::lock_guard guard(m_lock);
    for (const auto& i : m_items) {
        const QString name = QFileInfo(i->SavedFile).fileName();
        if (m_mode != THiveSaveMode::hsCompact || !name.startsWith(QLatin1String("compact-")) || keep.contains(name))
            continue;
        if (pending.IsRegular(name))
            pending.Remove(name);
        ok = !pending.Has(name) && ok;
        i->SavedFile.clear();
    }
    return ok;
}

// ----- Other users' hives ------------------------------------------------------------------------

bool THiveList::ReadHivesToLoad()
{
    ClearError();
    m_toLoad.clear();
    if (!TMachine::HasCurrent())
        return false;
    const QString own = TMachine::Current().Registry().UserSid();
    const QStringList mounted = RegReadMachineSubKeys(HKEY_USERS, QString());
    for (const QString& sid : RegReadMachineSubKeys(HKEY_LOCAL_MACHINE, kProfileList)) {
        if (SameText(sid, own) || SameText(sid, QStringLiteral("S-1-5-18")) ||
            SameText(sid, QStringLiteral("S-1-5-19")) || SameText(sid, QStringLiteral("S-1-5-20")))
            continue;
        if (std::any_of(mounted.begin(), mounted.end(), [&](const QString& m) { return SameText(m, sid); }))
            continue;
        const QString file = ProfileHiveFile(sid);
        if (!file.isEmpty())
            m_toLoad.push_back({sid, file});
    }
    return true;
}

bool THiveList::BackupHivesToLoad(const QString& Folder)
{
    ClearError();
    HivesBackupFolder = Folder;
    if (Folder.isEmpty())
        return true;
    bool all = true;
    for (const TUserHive& h : m_toLoad) {
        const QString host = EnsureWinFolder(Folder + QLatin1Char('\\') + h.Sid);
        QString why;
        bool ok = false;
        const QByteArray bytes = ReadLiveHive(h.HostFile, &ok);
        if (host.isEmpty() || !ok || !TSafeFolder::Open(host, &why).Write(kProfileHiveName, bytes, &why)) {
            Fail(QStringLiteral("the hive of %1 cannot be backed up into %2%3")
                     .arg(h.Sid, Folder, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            all = false;
        }
    }
    return all;
}

bool THiveList::LoadUserHives()
{
    ClearError();
    bool all = true;
    std::vector<TUserHive> still;
    for (const TUserHive& h : m_toLoad) {
        const LONG rc = RegLoadKeyW(HKEY_USERS, h.Sid, h.HostFile);
        if (rc == ERROR_SUCCESS) {
            m_loaded.push_back(h);
        } else {
            Fail(QStringLiteral("the hive of %1 cannot be loaded (error %2)").arg(h.Sid).arg(rc));
            still.push_back(h);
            all = false;
        }
    }
    m_toLoad = still;
    return all;
}

bool THiveList::UnloadUserHives()
{
    ClearError();
    std::vector<TUserHive> still;
    for (const TUserHive& h : m_loaded) {
        const LONG rc = TMachine::HasCurrent() ? RegUnLoadKeyW(HKEY_USERS, h.Sid) : LONG(ERROR_FILE_NOT_FOUND);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            Fail(QStringLiteral("the hive of %1 cannot be unloaded yet (error %2)").arg(h.Sid).arg(rc));
            still.push_back(h);
        }
    }
    m_loaded = still;
    return m_loaded.empty();
}

QStringList THiveList::HivesToLoad() const
{
    QStringList out;
    for (const TUserHive& h : m_toLoad)
        out << h.Sid;
    return out;
}

QStringList THiveList::LoadedHives() const
{
    QStringList out;
    for (const TUserHive& h : m_loaded)
        out << h.Sid;
    return out;
}

} // namespace cvn
