// The registry store's saves: the hive files written anew all or none, a killed save completed, and
// copies of keys for a backup.

#include "platform/uRegistryStore.h"

#include "platform/uHiveFile.h"
#include "platform/uHiveList.h"
#include "platform/uRegTree.h"
#include "platform/uRegistryStore_Internal.h"
#include "platform/uRenameJournal.h"
#include "platform/uWinFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <shared_mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn {

using namespace reg;
using namespace regstore;

void TRegistryStore::RepairRenames()
{
    // A save of several hives writes every new copy, notes the renames here with the digests of each
    // copy and of its hive before and after, makes them and removes the note. A note still here means it
    // was killed between the renames: each line is settled by what is on disk now, and only renames of
    // our own temporary files onto the hives of this machine, in the folders they are in now, are made.
    // A line no hive of the machine is in the folder of stays, with its files.
    if (m_folderFd < 0)
        return;
    struct stat st
    {
    };
    if (::fstatat(m_folderFd, kRenameJournal, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // A Wine server would write its own copies of the hives over what is settled now: the journal waits
    // until it has ended.
    if (!WineServerReason(m_folder).isEmpty())
        return;
    const QStringList told = renames::SettleStoreJournal(
        m_folderFd, m_folder, [&](const QString& folder, const QString& name, const QString&) {
            for (auto& hive : m_hives)
                if (hive->folderFd >= 0 && hive->folderPath == folder && hive->fileName == name)
                    return hive->folderFd;
            return renames::kUnplaced;
        });
    for (const QString& line : told)
        qWarning("%s", qUtf8Printable(line));
    TellNextOpening(m_folder, told);
}

bool TRegistryStore::WriteHiveFile(THive& hive, QString* error)
{
    return SaveHives({&hive}, error);
}

namespace {

QString NameOf(const THive* hive)
{
    return QFileInfo(hive->filePath).fileName();
}

} // namespace

struct TRegistryStore::TNewCopy
{
    THive* hive;
    QString temp;      ///< the new file beside the hive's; empty once renamed into place
    bool replayed;     ///< made of a newer file another process wrote, with our changes made again
    QByteArray digest; ///< of the new content: its time is too recent to tell a rewrite yet
    QByteArray noted;  ///< the digest its journal line notes of the new content
};

bool TRegistryStore::SaveHives(const std::vector<THive*>& hives, QString* error)
{
    // Called with m_saveLock and m_tree (shared) held: the tree cannot change meanwhile.
    if (!HivesWritable(hives, error))
        return false;
    // Writers of the folders exclude each other, in every process, from the check below to the renames:
    // otherwise two could both find a file unchanged and the later rename would drop the other's work.
    // The lock is where the file is written, whatever link led there.
    std::vector<int> fds{m_folderFd};
    for (const THive* hive : hives)
        fds.push_back(hive->folderFd);
    QString lockError;
    const TFolderLocks locks = LockFolders(fds, &lockError);
    if (locks.empty()) {
        *error = QStringLiteral("%1 is not written: no other writer could be kept out (%2); the file on disk is "
                                "unchanged")
                     .arg(NameOf(hives.front()), lockError);
        return false;
    }
    std::int64_t since = 0;
    for (const auto& lock : locks)
        since = since ? std::min(since, lock->Since()) : lock->Since();
    RepairRenames();
    // What a journal still in place names waits for its settling (a replacement of the queue, a line of a
    // save that could not be placed): only the other temporaries of killed writers go.
    QStringList keep;
    if (renames::JournalTemporaries(m_folderFd, &keep))
        for (const THive* hive : hives)
            RemoveStaleTemporaries(hive->folderFd, hive->fileName, since, keep);
    // Someone else may hold or have changed the file since it was read: a Wine server started meanwhile,
    // or one that ran and stopped. Writing now would undo what it wrote.
    if (const QString server = WineServerReason(m_folder); !server.isEmpty()) {
        *error = QStringLiteral("%1 is not written: %2").arg(NameOf(hives.front()), server);
        return false;
    }
    std::vector<TNewCopy> copies;
    if (!WriteNewCopies(hives, copies, error) || !PutNewCopiesInPlace(copies, error))
        return false;
    NoteSaved(copies);
    // A Wine server that started while we wrote keeps its own copy of the registry and writes it back
    // over ours when it stops.
    if (const QString server = WineServerReason(m_folder); !server.isEmpty()) {
        *error = QStringLiteral("%1 was written, but the change may be overwritten by Wine: %2")
                     .arg(NameOf(hives.front()), server);
        m_becameReadOnly = QLatin1Char('\t') + server; // lasts as long as the server
        return false;
    }
    return true;
}

bool TRegistryStore::HivesWritable(const std::vector<THive*>& hives, QString* error) const
{
    for (const THive* hive : hives) {
        if (hive->failed) {
            *error = QStringLiteral("%1 is not written: it did not load (%2)").arg(NameOf(hive), hive->error);
            return false;
        }
    }
    if (IsReadOnly()) {
        QStringList names;
        for (const THive* hive : hives)
            names << NameOf(hive);
        *error = QStringLiteral("%1 not written: %2").arg(names.join(QStringLiteral(", ")), m_readOnlyReason);
        return false;
    }
    for (const THive* hive : hives) {
        if (!hive->inexact.isEmpty()) {
            *error = QStringLiteral("%1 is not written: %2").arg(NameOf(hive), hive->inexact);
            return false;
        }
        if (hive->folderFd < 0) {
            *error = QStringLiteral("%1 is not written: its folder %2 is missing; the file on disk is unchanged")
                         .arg(NameOf(hive), hive->folderPath);
            return false;
        }
    }
    return true;
}

void TRegistryStore::DropNewCopies(const std::vector<TNewCopy>& copies)
{
    for (const TNewCopy& c : copies)
        if (!c.temp.isEmpty())
            (void)::unlinkat(c.hive->folderFd, QFile::encodeName(c.temp).constData(), 0);
}

bool TRegistryStore::WriteNewCopies(const std::vector<THive*>& hives, std::vector<TNewCopy>& copies, QString* error)
{
    // Every new copy is made and on disk before any hive is replaced.
    for (THive* hive : hives) {
        const QString fileName = NameOf(hive);
        QByteArray text;
        bool replayed = false;
        if (hive->diverged || FileStamp(*hive) != hive->onDisk) {
            // Another process wrote the file since it was read: our changes are made again on its copy,
            // so that neither its changes nor ours are lost.
            THive fresh;
            PrepareFresh(*hive, fresh);
            LoadHive(fresh);
            QString why = fresh.failed ? fresh.error : fresh.inexact;
            if (why.isEmpty() && !fresh.existed && hive->existed)
                why = QStringLiteral("another process deleted it");
            if (why.isEmpty() && !ReplayJournal(fresh, hive->journal, &why))
                why += QStringLiteral(", and the changes made here touch it");
            if (!why.isEmpty()) {
                DropNewCopies(copies);
                *error = QStringLiteral("%1 is not written: it was changed on disk since it was read (%2); open the "
                                        "machine again to see those changes")
                             .arg(fileName, why);
                return false;
            }
            text = WriteHive(fresh);
            replayed = true;
        } else {
            text = WriteHive(*hive);
        }
        copies.push_back(
            {hive, QString(), replayed, ContentDigest(text.constData(), text.size()), renames::DigestOf(text)});
        if (!WriteTemporary(hive->folderFd, hive->folderPath, hive->fileName, fileName, text, &copies.back().temp,
                            error)) {
            DropNewCopies(copies);
            return false;
        }
    }
    return true;
}

bool TRegistryStore::WriteRenameJournal(const std::vector<TNewCopy>& copies, const QByteArray& left, QString* error)
{
    // Lines an earlier save left that could not be settled stay in the journal, ahead of ours.
    QByteArray note = left;
    const QString machine = QFileInfo(m_folder).canonicalFilePath();
    for (const TNewCopy& c : copies) {
        // Each line notes what its hive holds now (under the folder locks), so that a kill between the
        // renames is settled by what is on disk then: never a copy put over a later change. A hive beside
        // the journal is named by that place alone, so that the line follows the folder moved or copied.
        const bool beside = c.hive->folderFd == m_folderFd && c.hive->folderPath == machine;
        renames::TStoreLine line{beside ? renames::kOwnFolder : QFile::encodeName(c.hive->folderPath),
                                 QFile::encodeName(c.temp),
                                 QFile::encodeName(c.hive->fileName),
                                 c.noted,
                                 renames::kAbsent,
                                 c.noted,
                                 true};
        QByteArray bytes;
        bool missing = false;
        if (renames::ReadAt(c.hive->folderFd, line.name, bytes, missing))
            line.oldDigest = renames::DigestOf(bytes);
        else if (!missing)
            line.oldDigest = QByteArray(64, '0'); // no file this journal could tell as before
        note += line.Text();
    }
    QString noteTemp;
    QString why;
    if (WriteTemporary(m_folderFd, m_folder, QString::fromLatin1(kRenameJournal), QString::fromLatin1(kRenameJournal),
                       note, &noteTemp, &why) &&
        ::renameat(m_folderFd, QFile::encodeName(noteTemp).constData(), m_folderFd, kRenameJournal) == 0 &&
        ::fsync(m_folderFd) == 0)
        return true;
    if (!noteTemp.isEmpty())
        (void)::unlinkat(m_folderFd, QFile::encodeName(noteTemp).constData(), 0);
    ForgetRenameJournal(left);
    *error = QStringLiteral("%1 could not be written (the journal of its renames: %2); the files on disk are "
                            "unchanged")
                 .arg(NameOf(copies.front().hive), why.isEmpty() ? ErrnoText(errno) : why);
    return false;
}

void TRegistryStore::ForgetRenameJournal(const QByteArray& left)
{
    if (left.isEmpty()) {
        (void)::unlinkat(m_folderFd, kRenameJournal, 0);
        (void)::fsync(m_folderFd);
        return;
    }
    // The lines not settled are written back alone; when that fails, the journal keeps ours too, which
    // the next opening finds made.
    QString noteTemp;
    QString why;
    if (WriteTemporary(m_folderFd, m_folder, QString::fromLatin1(kRenameJournal), QString::fromLatin1(kRenameJournal),
                       left, &noteTemp, &why) &&
        ::renameat(m_folderFd, QFile::encodeName(noteTemp).constData(), m_folderFd, kRenameJournal) == 0) {
        (void)::fsync(m_folderFd);
        return;
    }
    if (!noteTemp.isEmpty())
        (void)::unlinkat(m_folderFd, QFile::encodeName(noteTemp).constData(), 0);
    qWarning("%s/%s could not be rewritten: %s", qUtf8Printable(m_folder), kRenameJournal,
             qUtf8Printable(why.isEmpty() ? ErrnoText(errno) : why));
}

bool TRegistryStore::PutNewCopiesInPlace(std::vector<TNewCopy>& copies, QString* error)
{
    for (const TNewCopy& c : copies) {
        if (!HookAllows(TSaveStep::ssRenamed, NameOf(c.hive))) {
            DropNewCopies(copies);
            *error = QStringLiteral("%1 could not be written (rename: %2); the file on disk is unchanged")
                         .arg(NameOf(c.hive), ErrnoText(EIO));
            return false;
        }
    }
    // Several hives change together or not at all: the renames are noted first, so that a kill between
    // them is completed at the next opening.
    const bool journaled = copies.size() > 1;
    // What an earlier journal still holds after it was settled (lines no rule could place) stays in it.
    QByteArray left;
    if (journaled) {
        QByteArray text;
        bool missing = false;
        if (renames::ReadAt(m_folderFd, kRenameJournal, text, missing))
            for (const renames::TStoreLine& line : renames::ParseStoreJournal(text))
                left += line.Text();
    }
    if (journaled && !WriteRenameJournal(copies, left, error)) {
        DropNewCopies(copies);
        return false;
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        TNewCopy& c = copies[i];
        if (::renameat(c.hive->folderFd, QFile::encodeName(c.temp).constData(), c.hive->folderFd,
                       QFile::encodeName(c.hive->fileName).constData()) != 0) {
            const int err = errno;
            if (i == 0) {
                ForgetRenameJournal(left);
                DropNewCopies(copies);
                *error = QStringLiteral("%1 could not be written (rename: %2); the file on disk is unchanged")
                             .arg(NameOf(c.hive), ErrnoText(err));
                return false;
            }
            // Some hives are new already: the journal stays, and the next opening completes the save.
            *error = QStringLiteral("%1 could not be replaced (rename: %2); the save is completed when the machine "
                                    "is opened next")
                         .arg(NameOf(c.hive), ErrnoText(err));
            m_becameReadOnly = *error;
            return false;
        }
        c.temp.clear();
        if (journaled)
            ReachJournalStep("save-renamed");
    }
    // Make the renames themselves durable (each folder once), then forget their journal.
    std::vector<int> synced;
    for (const TNewCopy& c : copies) {
        if (std::find(synced.begin(), synced.end(), c.hive->folderFd) != synced.end())
            continue;
        (void)::fsync(c.hive->folderFd);
        synced.push_back(c.hive->folderFd);
    }
    if (journaled)
        ForgetRenameJournal(left);
    return true;
}

void TRegistryStore::NoteSaved(const std::vector<TNewCopy>& copies)
{
    for (const TNewCopy& c : copies) {
        THive& hive = *c.hive;
        hive.onDisk = FileStamp(hive);
        hive.digest = c.digest;
        hive.journal.clear();
        hive.dirty = false;
        hive.existed = true;
        if (c.replayed)
            hive.diverged = true; // from now on the tree here lacks what the other process wrote
        if (hive.preamble.isEmpty())
            hive.preamble = MakePreamble(hive.relativeTo);
    }
}

bool TRegistryStore::WriteFileAtomically(const QString& path, const QByteArray& text, QString* error, bool syncFolder)
{
    // In the folder the path names, found once; the file itself is replaced, never a link's target.
    const QFileInfo info(QFileInfo(path).absoluteFilePath());
    QString why;
    const TSafeFolder folder = TSafeFolder::Open(info.absolutePath(), &why);
    if (!folder.IsOpen()) {
        *error =
            QStringLiteral("%1 could not be written (%2); the file on disk is unchanged").arg(info.fileName(), why);
        return false;
    }
    QString temp;
    if (!WriteTemporary(folder.Fd(), folder.Path(), info.fileName(), info.fileName(), text, &temp, error))
        return false;
    const bool allowed = HookAllows(TSaveStep::ssRenamed, info.fileName());
    if (!allowed || !folder.Rename(temp, info.fileName())) {
        *error = QStringLiteral("%1 could not be written (rename: %2); the file on disk is unchanged")
                     .arg(info.fileName(), ErrnoText(allowed ? errno : EIO));
        folder.Remove(temp);
        return false;
    }
    if (syncFolder)
        folder.Sync(); // the rename itself is durable
    return true;
}

TFolderLocks TRegistryStore::LockHiveFolders(QString* error)
{
    std::vector<int> fds{m_folderFd};
    for (const auto& hive : m_hives)
        fds.push_back(hive->folderFd);
    QString lockError;
    TFolderLocks locks = LockFolders(fds, &lockError);
    if (locks.empty())
        *error = QStringLiteral("the hive files cannot be read whole: no other writer could be kept out (%1)")
                     .arg(lockError);
    return locks;
}

struct TRegistryStore::TCopyReadings
{
    std::vector<std::pair<const THive*, std::unique_ptr<THive>>> files;

    /// The file of `hive` as it is on disk, read the first time it is asked for.
    const THive& Of(TRegistryStore& store, const THive& hive)
    {
        for (const auto& [of, fresh] : files)
            if (of == &hive)
                return *fresh;
        auto fresh = std::make_unique<THive>();
        PrepareFresh(hive, *fresh);
        store.LoadHive(*fresh);
        files.emplace_back(&hive, std::move(fresh));
        return *files.back().second;
    }
};

void TRegistryStore::CopyKeyLocked(TKeyCopy& copy, TCopyReadings& readings)
{
    copy.Result = ERROR_SUCCESS;
    copy.Error.clear();
    copy.Text.clear();
    copy.FileStamp.clear();
    copy.FileDigest.clear();
    const auto fail = [&](LONG result, const QString& why) {
        copy.Result = result;
        copy.Error = why;
    };
    TView view;
    if (const LONG st = ViewOf(copy.Key, &view); st != ERROR_SUCCESS)
        return fail(st, QStringLiteral("the key cannot be opened (error %1)").arg(st));
    const TRegKey* node = view.Primary();
    if (!node || node->Has(kfVirtual) || !node->hive || node->Has(kfDeleted))
        return fail(node && node->Has(kfDeleted) ? ERROR_KEY_DELETED : ERROR_INVALID_PARAMETER,
                    QStringLiteral("only a key of a hive can be saved"));
    const THive& hive = *node->hive;
    QString relative = hive.relativeTo;
    std::vector<const TRegKey*> chain;
    for (const TRegKey* k = node; k != hive.root.get(); k = k->parent)
        chain.push_back(k);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        relative += QLatin1Char('\\') + (*it)->name;
    // Changes made here and not saved yet are not on disk: the copy is made of the file itself.
    const THive& file = hive.dirty ? readings.Of(*this, hive) : hive;
    // A hive whose file no longer loads holds nothing a copy could stand for.
    if (file.failed)
        return fail(ERROR_BADDB, file.error);
    const TRegKey* from = node;
    if (&file != &hive) {
        from = file.root.get();
        for (auto it = chain.rbegin(); it != chain.rend() && from; ++it)
            from = from->Child((*it)->name);
    }
    if (!from)
        return fail(ERROR_FILE_NOT_FOUND, QStringLiteral("the key is not in its hive file yet"));
    copy.Text = WriteKeyTree(from, MakePreamble(relative));
    copy.FileStamp = file.onDisk;
    copy.FileDigest = file.digest;
}

bool TRegistryStore::CopyKeys(std::vector<TKeyCopy>& keys)
{
    EnsureLoaded();
    std::lock_guard save(m_saveLock);
    // What is on disk, whole and of one moment: no other writer replaces a hive file between the check
    // and the last copy.
    QString why;
    const TFolderLocks locks = LockHiveFolders(&why);
    if (locks.empty()) {
        for (TKeyCopy& copy : keys) {
            copy.Result = ERROR_CANTWRITE;
            copy.Error = why;
        }
        return false;
    }
    (void)RefreshHives(nullptr, true);
    std::shared_lock lock(m_tree);
    TCopyReadings readings;
    bool all = true;
    for (TKeyCopy& copy : keys) {
        CopyKeyLocked(copy, readings);
        all = copy.Result == ERROR_SUCCESS && all;
    }
    return all;
}

LONG TRegistryStore::WriteKeyCopy(const QString& filePath, const QByteArray& text, QString* error, bool syncFolder)
{
    QString dummy;
    QString& why = error ? *error : dummy;
    if (WriteFileAtomically(filePath, text, &why, syncFolder))
        return ERROR_SUCCESS;
    // A full disk is told as such: nothing is wrong with the key or its hive.
    const int err = errno;
    const bool full =
        err == ENOSPC || err == EDQUOT || why.contains(ErrnoText(ENOSPC)) || why.contains(ErrnoText(EDQUOT));
    return full ? ERROR_DISK_FULL : ERROR_CANTWRITE;
}

LONG TRegistryStore::SaveKeyToFile(HKEY key, const QString& filePath, QString* error, QByteArray* text)
{
    EnsureLoaded();
    QString dummy;
    QString& why = error ? *error : dummy;
    std::lock_guard save(m_saveLock);
    // What is on disk, whole: no other writer replaces a hive file between the check and the copy.
    const TFolderLocks locks = LockHiveFolders(&why);
    if (locks.empty())
        return ERROR_CANTWRITE;
    (void)RefreshHives(nullptr, true);
    std::shared_lock lock(m_tree);
    TKeyCopy copy;
    copy.Key = key;
    TCopyReadings readings;
    CopyKeyLocked(copy, readings);
    if (copy.Result != ERROR_SUCCESS) {
        why = copy.Error;
        return copy.Result;
    }
    const LONG written = WriteKeyCopy(filePath, copy.Text, &why);
    if (written == ERROR_SUCCESS && text)
        *text = copy.Text;
    return written;
}

} // namespace cvn
