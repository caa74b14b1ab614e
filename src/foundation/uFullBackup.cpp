#include "foundation/uFullBackup.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uIniFileW.h"
#include "foundation/uSynchronize.h"
#include "platform/uBootFileChanges.h"
#include "platform/uFdFiles.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn {

namespace {

const QString kIndex = QString::fromLatin1(kFullBackupIndexFile);

/// The index file's record of what a backup holds: the hive files saved, and those of the hives that
/// were chosen but could not be saved (one name after the other, separated by commas).
constexpr const char* kHivesKey = "Hives";
constexpr const char* kFailedKey = "Failed";

QString WithoutTrailingBackslash(QString path)
{
    while (path.size() > 3 && path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

/// The hive files of a backup folder: *.reg in it and in its subfolders one level down.
QStringList HiveFilesOf(const QString& folder)
{
    QStringList files;
    (void)EnumFilesW(
        false, true, 1, folder, QStringLiteral("*.reg"),
        [&](const QString& path, void*) {
            files << path.mid(folder.size() + 1);
            return true;
        },
        nullptr);
    files.sort(Qt::CaseInsensitive);
    return files;
}

const QByteArray kMarker(kFullBackupWritingFile);
/// A marker whose lock can be taken counts as left by a dead writer only when it is older than this:
/// a writer locks its marker at once after making it.
constexpr std::time_t kMarkerGraceSeconds = 5;

/// The host folder of a Windows folder of the machine, opened without following a link at its end (its
/// parent as named: the user's or the machine's own folder).
TSafeFolder OpenHostFolder(const QString& winFolder)
{
    const QString host = WinPathToHostPath(winFolder);
    if (host.isEmpty())
        return {};
    const QFileInfo info(host);
    return TSafeFolder::Open(info.absolutePath()).Sub(info.fileName(), false);
}

/// Marks `winFolder` as a backup being written by this process: its marker file, locked for as long
/// as the descriptor returned is open (a killed writer drops the lock with it); -1 when it cannot be.
int MarkWriting(const QString& winFolder)
{
    const TSafeFolder dir = OpenHostFolder(winFolder);
    if (!dir.IsOpen())
        return -1;
    int fd = ::openat(dir.Fd(), kMarker.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        dir.Remove(QString::fromLatin1(kMarker));
        fd = -1;
    }
    return fd;
}

/// Makes the new backup folder `winFolder`, into which the hive files `files` are to be saved, noted in
/// the machine first: its next opening removes what a writer killed at any moment from now on leaves
/// there (see `NoteFolderBeingWritten`). A folder outside the machine is not noted: what a killed writer
/// left there goes with the next backup into its root (`RemoveAbandonedFullBackups`).
bool MakeWritingFolder(const QString& winFolder, const QStringList& files)
{
    const QString parent = WithoutTrailingBackslash(ExtractFilePathW(winFolder));
    if (!ForceDirectoriesW(parent))
        return false;
    const QString hostParent = WinPathToHostPath(parent);
    if (TMachine::HasCurrent() && !hostParent.isEmpty())
        (void)NoteFolderBeingWritten(TMachine::Current().Folder(),
                                     hostParent + QLatin1Char('/') + ExtractLastPathPartW(winFolder),
                                     QString::fromLatin1(kMarker), kIndex, files);
    return ForceDirectoriesW(winFolder);
}

/// Ends the writing of `winFolder`: the marker goes while it is still held, then its lock.
void EndWriting(const QString& winFolder, int& marker)
{
    if (marker < 0)
        return;
    if (const TSafeFolder dir = OpenHostFolder(winFolder); dir.IsOpen()) {
        dir.Remove(QString::fromLatin1(kMarker));
        dir.Sync();
    }
    if (TMachine::HasCurrent())
        ForgetFolderBeingWritten(TMachine::Current().Folder(), WinPathToHostPath(winFolder));
    ::close(marker);
    marker = -1;
}

/// Whether the folder holds a marker that no live writer holds any more.
bool WriterIsGone(const TSafeFolder& folder)
{
    const int fd =
        ::openat(folder.Fd(), kMarker.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    const bool gone = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                      st.st_mtim.tv_sec < std::time(nullptr) - kMarkerGraceSeconds &&
                      ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // a lock taken here goes with it
    return gone;
}

/// Whether `name` is a file a backup writes: a hive file, the index, or a temporary file of their
/// saves (".<file>.XXXXXX").
bool IsBackupFileName(const QString& name)
{
    const auto isOwn = [](const QString& n) {
        return n.endsWith(QStringLiteral(".reg"), Qt::CaseInsensitive) || n.compare(kIndex, Qt::CaseInsensitive) == 0;
    };
    if (isOwn(name))
        return !name.startsWith(QLatin1Char('.'));
    // The index file's own temporary file while it is replaced (".~CVN_backups.ini.<n>.tmp").
    if (name.startsWith(QLatin1String(".~")) && name.contains(kIndex, Qt::CaseInsensitive))
        return true;
    if (!TSafeFolder::IsTemporaryName(name))
        return false;
    return isOwn(name.mid(1, name.size() - 8));
}

/// Removes the files a backup writes from the open folder and, one level down, from its subfolders
/// (which go when that empties them); never through a link. True when only the marker is left.
bool RemoveBackupFiles(const TSafeFolder& folder, bool top)
{
    bool onlyMarker = true;
    for (const QString& name : folder.Names()) {
        if (top && name == QLatin1String(kMarker))
            continue;
        if (folder.IsRegular(name) && IsBackupFileName(name)) {
            folder.Remove(name);
            if (!folder.Has(name))
                continue;
        }
        if (top && folder.IsFolder(name)) {
            const TSafeFolder sub = folder.Sub(name, false);
            if (sub.IsOpen() && RemoveBackupFiles(sub, false) &&
                ::unlinkat(folder.Fd(), QFile::encodeName(name).constData(), AT_REMOVEDIR) == 0)
                continue;
        }
        onlyMarker = false;
    }
    return onlyMarker;
}

/// The index file of a backup folder, checked without waiting on it: empty when it is missing or a
/// regular file, else why it cannot be used.
QString IndexProblem(const QString& folder)
{
    const QString hostFolder = WinPathToHostPath(folder);
    if (hostFolder.isEmpty())
        return QStringLiteral("%1 cannot be reached").arg(folder);
    const QString host = hostFolder + QLatin1Char('/') + kIndex;
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(host).constData(), &st) != 0)
        return errno == ENOENT ? QString()
                               : QStringLiteral("%1 cannot be read: %2")
                                     .arg(PathJoinW(folder, kIndex), QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(PathJoinW(folder, kIndex));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(PathJoinW(folder, kIndex));
    return QString();
}

/// Changes the index file of `folder` through `change` (given the file and the folder's section) and
/// replaces it in one step when anything changed. False with the reason, also when the index file is
/// a link, a pipe or anything else than a regular file (it is never waited on).
bool WriteIndexValues(const QString& Folder, const std::function<void(TIniFileW&, const QString&)>& change,
                      QString* Why)
{
    const QString folder = WithoutTrailingBackslash(Folder);
    if (!DirectoryExistsW(folder)) {
        if (Why)
            *Why = QStringLiteral("%1 does not exist").arg(folder);
        return false;
    }
    if (const QString problem = IndexProblem(folder); !problem.isEmpty()) {
        if (Why)
            *Why = problem;
        return false;
    }
    TIniFileW ini(PathJoinW(folder, kIndex));
    ini.SetUpdateOnDestroy(false);
    if (ini.LoadFailed()) {
        if (Why)
            *Why = QStringLiteral("%1 cannot be read").arg(PathJoinW(folder, kIndex));
        return false;
    }
    const QString section = ExtractLastPathPartW(folder);
    QStringList before;
    const auto values = [&] {
        QStringList all;
        for (const QString& key : {QStringLiteral("Date"), QStringLiteral("Restored"), QString::fromLatin1(kHivesKey),
                                   QString::fromLatin1(kFailedKey)})
            all << ini.ReadString(section, key, QString());
        return all;
    };
    before = values();
    change(ini, section);
    // Writing the values the file holds already changes nothing, and there is nothing to save.
    if (values() != before && !ini.UpdateFile()) {
        if (Why)
            *Why = QStringLiteral("%1 cannot be written").arg(PathJoinW(folder, kIndex));
        return false;
    }
    return true;
}

/// The names a key of the index file lists ("SOFTWARE.reg,SYSTEM.reg").
QStringList ListedFiles(TIniFileW& ini, const QString& section, const char* key)
{
    return ini.ReadString(section, QString::fromLatin1(key), QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

/// Why the hive file `relative` of a backup folder cannot be restored from as it stands: it is
/// missing, a link or no regular file; empty when it is a regular file (it is loaded later).
QString BackupFileProblem(const QString& folder, const QString& relative)
{
    const QString hostFolder = WinPathToHostPath(folder);
    const QString shown = PathJoinW(folder, relative);
    if (hostFolder.isEmpty())
        return QStringLiteral("%1 cannot be reached").arg(folder);
    const QString host = hostFolder + QLatin1Char('/') + QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/'));
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(host).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? QStringLiteral("%1 is missing").arg(shown)
                   : QStringLiteral("%1 cannot be read: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(shown);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(shown);
    return {};
}

} // namespace

QString FullBackupFolderName(const QDateTime& When)
{
    const QDate d = When.date();
    const QTime t = When.time();
    return QStringLiteral("%1_%2_%3-%4_%5_%6")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

bool IsFullBackupFolderName(const QString& Name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([1-9][0-9]{3})_([1-9][0-9]?)_([1-9][0-9]?)-(0|[1-9][0-9]?)_(0|[1-9][0-9]?)_(0|[1-9][0-9]?)$"));
    const QRegularExpressionMatch m = pattern.match(Name);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    return date.isValid() && time.isValid();
}

QString NewFullBackupFolder(const QString& Root, const QDateTime& When)
{
    const QString root = WithoutTrailingBackslash(Root);
    QDateTime when = When;
    // A backup started within the same second as another must not write into it.
    for (int i = 0; i < 3600; ++i, when = when.addSecs(1)) {
        const QString folder = PathJoinW(root, FullBackupFolderName(when));
        if (!DirectoryExistsW(folder) && !FileExistsW(folder))
            return folder;
    }
    return {};
}

QString DefaultFullBackupRoot()
{
    const QString common = GetSpecialFolderW(35);
    return common.isEmpty() ? QString() : PathJoinW(WithoutTrailingBackslash(common), QStringLiteral("CVN_Backups"));
}

bool WriteFullBackupIndexDate(const QString& Folder, const QString& Key, double When, QString* Why)
{
    return WriteIndexValues(
        Folder, [&](TIniFileW& ini, const QString& section) { ini.WriteFloat(section, Key, When); }, Why);
}

QList<TFullBackupInfo> ListFullBackups(const QString& Root)
{
    QList<TFullBackupInfo> out;
    const QString root = WithoutTrailingBackslash(Root);
    if (root.isEmpty())
        return out;
    EnumHiveBackups(root, kIndex, [&](const QString& folder, double date) {
        TFullBackupInfo info;
        info.Folder = folder;
        info.Name = ExtractLastPathPartW(folder);
        info.Date = date;
        TIniFileW ini(PathJoinW(folder, kIndex));
        ini.SetUpdateOnDestroy(false);
        info.Restored = ini.ReadFloat(info.Name, QStringLiteral("Restored"), 0);
        if (!IsDayNumberInRange(info.Restored))
            info.Restored = 0;
        info.HiveFiles = HiveFilesOf(folder);
        // What the backup was to hold and does not: hives whose save failed, and files it lists that
        // are gone or are no regular files now.
        for (const QString& failed : ListedFiles(ini, info.Name, kFailedKey))
            info.Lacking << failed;
        for (const QString& listed : ListedFiles(ini, info.Name, kHivesKey))
            if (!BackupFileProblem(folder, listed).isEmpty() && !info.Lacking.contains(listed, Qt::CaseInsensitive))
                info.Lacking << listed;
        out << info;
    });
    std::stable_sort(out.begin(), out.end(),
                     [](const TFullBackupInfo& a, const TFullBackupInfo& b) { return a.Date > b.Date; });
    return out;
}

int RemoveAbandonedFullBackups(const QString& Root)
{
    const QString root = WithoutTrailingBackslash(Root);
    if (root.isEmpty())
        return 0;
    const TSafeFolder rootFolder = OpenHostFolder(root);
    if (!rootFolder.IsOpen())
        return 0;
    int removed = 0;
    for (const QString& name : rootFolder.Names()) {
        if (!IsFullBackupFolderName(name))
            continue;
        const TSafeFolder folder = rootFolder.Sub(name, false);
        if (!folder.IsOpen() || !WriterIsGone(folder))
            continue;
        bool complete = false;
        if (folder.IsRegular(kIndex)) {
            TIniFileW ini(PathJoinW(PathJoinW(root, name), kIndex));
            ini.SetUpdateOnDestroy(false);
            complete = !ini.LoadFailed() && ini.ReadFloat(name, QStringLiteral("Date"), 0) > 0;
        }
        // A backup killed after its index was written is whole: only its marker goes.
        if (!complete && RemoveBackupFiles(folder, true)) {
            folder.Remove(QString::fromLatin1(kMarker));
            if (::unlinkat(rootFolder.Fd(), QFile::encodeName(name).constData(), AT_REMOVEDIR) == 0)
                ++removed;
        } else if (complete) {
            folder.Remove(QString::fromLatin1(kMarker));
        }
        folder.Sync();
    }
    rootFolder.Sync();
    return removed;
}

bool DeleteFullBackups(const QStringList& Folders, QStringList* Failed)
{
    bool all = true;
    const auto fail = [&](const QString& line) {
        all = false;
        if (Failed)
            *Failed << line;
    };
    for (const QString& f : Folders) {
        const QString folder = WithoutTrailingBackslash(f);
        const QString name = ExtractLastPathPartW(folder);
        if (!IsFullBackupFolderName(name)) {
            fail(QStringLiteral("%1 is not deleted: its name is not that of a backup").arg(folder));
            continue;
        }
        if (!FileExistsW(PathJoinW(folder, kIndex))) {
            fail(QStringLiteral("%1 is not deleted: it holds no %2").arg(folder, kIndex));
            continue;
        }
        // Only what a backup writes goes; the index last, so a half-deleted backup is still known.
        QString why;
        QStringList subfolders;
        for (const QString& rel : HiveFilesOf(folder)) {
            const QString file = PathJoinW(folder, rel);
            if (!DeleteFileW(file) && why.isEmpty())
                why = QStringLiteral("%1 cannot be deleted").arg(file);
            const qsizetype cut = rel.lastIndexOf(QLatin1Char('\\'));
            if (cut > 0 && !subfolders.contains(rel.left(cut)))
                subfolders << rel.left(cut);
        }
        for (const QString& sub : subfolders)
            (void)RemoveFolderW(PathJoinW(folder, sub)); // stays when it holds anything else
        if (why.isEmpty() && !DeleteFileW(PathJoinW(folder, kIndex)))
            why = QStringLiteral("%1 cannot be deleted").arg(PathJoinW(folder, kIndex));
        if (why.isEmpty() && !RemoveFolderW(folder))
            why = QStringLiteral("%1 holds files that are not part of the backup; they are kept").arg(folder);
        if (!why.isEmpty())
            fail(why);
    }
    return all;
}

// ----- TFullBackupRun --------------------------------------------------------------------------------

TFullBackupRun::TFullBackupRun(THiveListDll& List) : m_list(List) {}

TFullBackupRun::~TFullBackupRun()
{
    if (!m_running)
        return;
    // The worker's events point at this run: let it end before the run goes.
    m_dying = true;
    m_stopped = true;
    m_list.StopSave();
    (void)WaitPumping([this] { return !m_running; });
    EndWriting(m_folder, m_marker);
}

bool TFullBackupRun::Start(const QString& Root, QString* Why)
{
    const auto refuse = [&](const QString& why) {
        if (Why)
            *Why = why;
        return false;
    };
    if (m_running || m_list.IsBusy())
        return refuse(QStringLiteral("a backup runs already"));
    m_items.clear();
    for (THiveListDll::TItem i = m_list.GetFirst(); i; i = m_list.GetNext(i))
        if (m_list.IsItemSelected(i))
            m_items << i;
    if (m_items.isEmpty())
        return refuse(QStringLiteral("no hive is selected"));
    if (WithoutTrailingBackslash(Root).isEmpty())
        return refuse(QStringLiteral("no full-backup folder is set"));
    (void)RemoveAbandonedFullBackups(Root);
    const QString folder = NewFullBackupFolder(Root, QDateTime::currentDateTime());
    QStringList files;
    for (THiveListDll::TItem i : std::as_const(m_items))
        files << m_list.GetItemFileName(i);
    if (folder.isEmpty() || !MakeWritingFolder(folder, files))
        return refuse(QStringLiteral("the backup folder under %1 cannot be made").arg(Root));
    m_marker = MarkWriting(folder);
    if (m_marker < 0) {
        (void)RemoveFolderW(folder);
        return refuse(QStringLiteral("the backup folder %1 cannot be marked as being written").arg(folder));
    }
    for (THiveListDll::TItem i : std::as_const(m_items))
        m_list.ResetItem(i);
    m_folder = folder;
    m_error.clear();
    m_selected = int(m_items.size());
    m_saved = 0;
    m_done = 0;
    m_total = m_selected;
    m_endDate = 0;
    m_stopped = false;
    m_retried = false;
    m_list.SetBackupFolder(folder);
    m_list.OnItemStart = [this](THiveListDll*) {
        if (OnHiveStart && !m_dying)
            OnHiveStart(m_list.GetCurrentItem());
    };
    m_list.OnItemDone = [this](THiveListDll*) {
        // A saved hive leaves the selection, so that a retry saves only the failed ones.
        const THiveListDll::TItem item = m_list.GetCurrentItem();
        if (item && m_list.IsItemSaved(item))
            m_list.SetItemSelected(item, false);
        if (OnHiveDone && !m_dying)
            OnHiveDone(item);
        ++m_done;
        if (OnProgress && !m_dying)
            OnProgress(m_done, m_total);
    };
    m_list.OnFinish = [this](THiveListDll*) { Finished(); };
    if (!m_list.StartSave(0)) {
        EndWriting(folder, m_marker);
        (void)RemoveFolderW(folder);
        return refuse(QStringLiteral("the save cannot start"));
    }
    m_running = true;
    return true;
}

void TFullBackupRun::Stop()
{
    if (!m_running)
        return;
    m_stopped = true;
    m_list.StopSave();
}

void TFullBackupRun::Finished()
{
    m_saved = int(std::count_if(m_items.begin(), m_items.end(), [this](auto i) { return m_list.IsItemSaved(i); }));
    if (!m_stopped && !m_retried && m_saved < m_selected) {
        // One more try for the hives that failed (they are still selected).
        m_retried = true;
        m_done = 0;
        m_total = m_selected - m_saved;
        if (m_list.StartSave(0))
            return;
    }
    m_running = false;
    if (m_saved < m_selected)
        m_error = m_list.LastError();
    // The index makes the folder a backup; a folder that received nothing goes. The marker goes only
    // once the index is written, so that a kill before leaves a folder the next backup removes.
    if (HiveFilesOf(m_folder).isEmpty()) {
        EndWriting(m_folder, m_marker);
        if (CountFilesW(false, true, -1, m_folder, QStringLiteral("*.*")) == 0)
            (void)DeleteFolderW(m_folder, false);
    } else {
        // The index records what the backup holds and what it lacks, so that it is never taken for a
        // whole one.
        QStringList held;
        QStringList failed;
        for (THiveListDll::TItem i : std::as_const(m_items))
            (m_list.IsItemSaved(i) ? held : failed) << m_list.GetItemFileName(i);
        QString why;
        const double date = NowAsDateTime();
        if (!WriteIndexValues(
                m_folder,
                [&](TIniFileW& ini, const QString& section) {
                    ini.WriteFloat(section, QStringLiteral("Date"), date);
                    ini.WriteString(section, QString::fromLatin1(kHivesKey), held.join(QLatin1Char(',')));
                    ini.WriteString(section, QString::fromLatin1(kFailedKey), failed.join(QLatin1Char(',')));
                },
                &why)) {
            m_error += (m_error.isEmpty() ? QString() : QStringLiteral("\n")) + why;
            m_saved = std::min(m_saved, m_selected - 1); // without its index it is no backup
        }
        EndWriting(m_folder, m_marker);
    }
    m_endDate = NowAsDateTime();
    // The selection as the user made it.
    for (THiveListDll::TItem i : std::as_const(m_items))
        m_list.SetItemSelected(i, true);
    m_list.OnItemStart = nullptr;
    m_list.OnItemDone = nullptr;
    m_list.OnFinish = nullptr;
    if (OnEnd && !m_dying)
        OnEnd();
}

// ----- Restore -------------------------------------------------------------------------------------

bool RestoreFullBackup(const QString& BackupFolder, const QString& SafetyRoot, TFullRestoreResult& Result,
                       const QStringList& OnlyFiles, const QString& Title)
{
    const QString title = Title;
    // Copies first: the arguments may be fields of `Result` itself.
    const QString folder = WithoutTrailingBackslash(BackupFolder);
    const QString safetyRoot = SafetyRoot;
    Result = TFullRestoreResult{};
    if (!DirectoryExistsW(folder)) {
        Result.Error = QStringLiteral("%1 does not exist").arg(folder);
        return false;
    }
    const auto restore = CreateHiveListDllForRestore(nullptr, folder, QString(), QString());
    if (restore->GetCount() == 0) {
        Result.Error = QStringLiteral("%1 holds no hive of this machine").arg(folder);
        return false;
    }
    // The hives to restore: all, or those of the files asked for.
    const QStringList only = OnlyFiles;
    QList<THiveListDll::TItem> chosen;
    QStringList chosenFiles;
    for (THiveListDll::TItem i = restore->GetFirst(); i; i = restore->GetNext(i)) {
        QString relative = restore->GetItemFileName(i);
        if (!FileExistsW(PathJoinW(folder, relative)))
            relative = PathJoinW(restore->GetItemKeyName(i), restore->GetItemFileName(i));
        if (!only.isEmpty() && !only.contains(relative, Qt::CaseInsensitive))
            continue;
        chosen << i;
        chosenFiles << PathJoinW(folder, relative);
    }
    if (chosen.isEmpty()) {
        Result.Error = QStringLiteral("none of the chosen hives is in %1; nothing was restored").arg(folder);
        return false;
    }
    // A backup is restored as it was made: every hive it lists must be there as a regular file, and
    // a backup whose hives did not all save is no registry of one moment.
    QStringList broken;
    {
        TIniFileW index(PathJoinW(folder, kIndex));
        index.SetUpdateOnDestroy(false);
        const QString section = ExtractLastPathPartW(folder);
        // Every file it holds chosen (as the restore page chooses them unless the user unticks one) is a
        // restore of the whole backup, which must not go ahead without the hives it lacks.
        const QStringList held = HiveFilesOf(folder);
        const bool whole = only.isEmpty() || std::all_of(held.begin(), held.end(), [&](const QString& f) {
                               return only.contains(f, Qt::CaseInsensitive);
                           });
        if (!index.LoadFailed()) {
            if (whole)
                for (const QString& failed : ListedFiles(index, section, kFailedKey))
                    broken
                        << QStringLiteral("%1 was not saved when the backup was made").arg(PathJoinW(folder, failed));
            // A whole restore needs every hive the backup lists, also one whose file is gone now (the
            // page offers only the files it still finds).
            for (const QString& listed : ListedFiles(index, section, kHivesKey))
                if (whole || only.contains(listed, Qt::CaseInsensitive))
                    if (const QString problem = BackupFileProblem(folder, listed); !problem.isEmpty())
                        broken << problem;
        }
        for (const QString& asked : only)
            if (const QString problem = BackupFileProblem(folder, asked);
                !problem.isEmpty() && !broken.contains(problem))
                broken << problem;
    }
    if (!broken.isEmpty()) {
        Result.Error =
            QStringLiteral("the backup is incomplete, nothing was restored:\n") + broken.join(QLatin1Char('\n'));
        return false;
    }
    // Every file to restore must load before anything is touched.
    for (const QString& file : chosenFiles) {
        QString why;
        if (!HiveFileLoads(WinPathToHostPath(file), &why))
            broken << QStringLiteral("%1: %2").arg(file, why.isEmpty() ? QStringLiteral("cannot be read") : why);
    }
    if (!broken.isEmpty()) {
        Result.Error =
            QStringLiteral("the backup is damaged, nothing was restored:\n") + broken.join(QLatin1Char('\n'));
        return false;
    }
    // The index file is written once the hives are queued: whatever would stop that refuses the
    // restore now, before anything is written.
    if (QString problem = IndexProblem(folder); !problem.isEmpty()) {
        Result.Error = QStringLiteral("%1; nothing was restored").arg(problem);
        return false;
    }
    {
        TIniFileW index(PathJoinW(folder, kIndex));
        index.SetUpdateOnDestroy(false);
        if (index.LoadFailed()) {
            Result.Error = QStringLiteral("%1 cannot be read; nothing was restored").arg(PathJoinW(folder, kIndex));
            return false;
        }
    }
    // A safety backup of every current hive, so that the restore can be undone.
    {
        THiveList current;
        (void)RemoveAbandonedFullBackups(safetyRoot);
        const QString safety = NewFullBackupFolder(safetyRoot, QDateTime::currentDateTime());
        QStringList files;
        for (int n = 0; n < current.GetCount(); ++n)
            files << current.Snapshot(current.GetItem(n)).FileName;
        if (safety.isEmpty() || !MakeWritingFolder(safety, files)) {
            Result.Error =
                QStringLiteral("the safety backup cannot be made under %1; nothing was restored").arg(safetyRoot);
            return false;
        }
        int marker = MarkWriting(safety);
        if (marker < 0) {
            (void)RemoveFolderW(safety);
            Result.Error = QStringLiteral("the safety backup folder %1 cannot be marked as being written; nothing "
                                          "was restored")
                               .arg(safety);
            return false;
        }
        current.BackupFolder = safety;
        for (int n = 0; n < current.GetCount(); ++n)
            (void)current.SetItemSelected(current.GetItem(n), true);
        QString why;
        const bool saved = current.RunSave(nullptr, nullptr, nullptr) &&
                           WriteFullBackupIndexDate(safety, QStringLiteral("Date"), NowAsDateTime(), &why);
        EndWriting(safety, marker);
        if (!saved) {
            Result.Error = QStringLiteral("the safety backup failed, nothing was restored: %1")
                               .arg(why.isEmpty() ? current.LastError() : why);
            return false;
        }
        Result.SafetyFolder = safety;
    }
    for (THiveListDll::TItem i = restore->GetFirst(); i; i = restore->GetNext(i))
        restore->SetItemSelected(i, chosen.contains(i));
    restore->SetRestoreTitle(title);
    std::uint8_t reboot = 0;
    const bool all = restore->ReplaceSelected(true, reboot);
    (void)restore->FinishReplace();
    for (THiveListDll::TItem i = restore->GetFirst(); i; i = restore->GetNext(i))
        if (restore->IsItemReplaced(i))
            Result.Queued << (restore->GetItemRootKey(i) == HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE\\")
                                                                               : QStringLiteral("HKEY_USERS\\")) +
                                 restore->GetItemKeyName(i);
    if (!all)
        Result.Error = restore->LastError();
    const bool queued = all && !Result.Queued.isEmpty() && Result.Error.isEmpty();
    if (!Result.Queued.isEmpty()) {
        // The hives are queued whatever happens now: a failure here is only a note.
        QString why;
        if (!WriteFullBackupIndexDate(folder, QStringLiteral("Restored"), NowAsDateTime(), &why))
            Result.Error +=
                (Result.Error.isEmpty() ? QString() : QStringLiteral("\n")) +
                QStringLiteral("the hives are queued, but the backup cannot be marked as restored: %1").arg(why);
    }
    return queued;
}

} // namespace cvn
