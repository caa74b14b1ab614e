#include "foundation/uFullBackup.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uIniFileW.h"
#include "foundation/uStrTools.h"
#include "foundation/uSynchronize.h"
#include "foundation/uWinNames.h"
#include "platform/uBootFileChanges.h"
#include "platform/uDriveMap.h"
#include "platform/uFdFiles.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinFiles.h"

#include <QDir>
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

/// A refusal as the user reads it on its own: a sentence, its first letter a capital, also when it is the
/// reason another part gave ("nothing was restored: ..."). Only a word is changed: a text that begins with
/// a name or a path keeps it as it is.
QString AsSentence(QString text)
{
    qsizetype word = 0;
    while (word < text.size() && text[word] >= QLatin1Char('a') && text[word] <= QLatin1Char('z'))
        ++word;
    if (word > 0 && word < text.size() && text[word] == QLatin1Char(' '))
        text[0] = text[0].toUpper();
    return text;
}

/// Why `folder` is no folder the backups take: it has no drive and root, or its drive is none of the
/// machine's; empty when it is one.
QString WholeWinPathProblem(const QString& folder)
{
    if (QString problem = NotWholePathProblem(folder, QStringLiteral("a backup folder"), QStringLiteral("C:\\Backups"));
        !problem.isEmpty())
        return problem;
    if (!TDriveMap::IsHostSpelling(folder) && GetDriveTypeW(folder.left(3)) == DRIVE_NO_ROOT_DIR)
        return QStringLiteral("the folder %1 lies on no drive of the machine").arg(ShownPath(folder));
    return {};
}

QString FolderForm(QString path);

/// What a backup writes below its folder: a dated folder of the longest form ("9999_12_31-23_59_59") and in
/// it a hive file whose name may be as long as the host takes a name.
constexpr qsizetype kLongestDatedName = 19;
constexpr qsizetype kBackupRoomBelow = (1 + kLongestDatedName) + (1 + kLongestWinName);

/// Why backups cannot be written under the whole Windows path `typed` as Windows makes folders: the rule
/// of every folder the program makes where a user named it, with room for a dated folder and a hive file.
QString NewBackupRootProblem(const QString& typed)
{
    return NewFolderProblem(typed, kBackupRoomBelow, QStringLiteral("backups"),
                            QStringLiteral("a dated folder and a hive file"));
}

/// The one form of a folder the writers and the readers of backups take: as Windows takes a drive path
/// ("." and ".." applied, the dots and spaces that end a name dropped), without a trailing backslash but
/// at a drive's root. The files road goes by that meaning, the walk that reads a backup name by name: a
/// folder typed "C:\x\..\y" must be "C:\y" for both.
QString FolderForm(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\')); // as Windows takes it
    if (IsWholeWinPath(path) && !TDriveMap::IsHostSpelling(path))
        if (const QString full = GetFullPathNameW(path); !full.isEmpty())
            path = full;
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
    int fd = dir.OpenFile(QString::fromLatin1(kMarker), O_RDWR | O_CREAT | O_EXCL, 0600);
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
/// left there goes with the next backup into its root (`RemoveAbandonedFullBackups`). A folder inside it
/// whose note cannot be written is not made (`why` says why): a backup is never written without it.
bool MakeWritingFolder(const QString& winFolder, const QStringList& files, QString* why)
{
    why->clear();
    const QString parent = FolderForm(ExtractFilePathW(winFolder));
    if (!ForceDirectoriesW(parent))
        return false;
    const QString hostParent = WinPathToHostPath(parent);
    if (TMachine::HasCurrent() && !hostParent.isEmpty() &&
        !NoteFolderBeingWritten(TMachine::Current().Folder(),
                                hostParent + QLatin1Char('/') + ExtractLastPathPartW(winFolder),
                                QString::fromLatin1(kMarker), kIndex, files, why) &&
        !why->isEmpty()) {
        *why = QStringLiteral("what a stopped backup would leave could not be noted for its removal (%1)").arg(*why);
        return false;
    }
    return ForceDirectoriesW(winFolder);
}

/// Ends the writing of `winFolder`: the marker goes while it is still held, then its lock.
void EndWriting(const QString& winFolder, int& marker)
{
    if (marker < 0)
        return;
    // Not flushed on its own: a marker that outlives a crash beside a dated index only marks a complete
    // backup, whose marker the next sweep removes.
    if (const TSafeFolder dir = OpenHostFolder(winFolder); dir.IsOpen())
        dir.Remove(QString::fromLatin1(kMarker));
    if (TMachine::HasCurrent())
        ForgetFolderBeingWritten(TMachine::Current().Folder(), WinPathToHostPath(winFolder));
    ::close(marker);
    marker = -1;
}

/// Whether the folder holds a marker that no live writer holds any more.
bool WriterIsGone(const TSafeFolder& folder)
{
    const int fd = folder.OpenFile(QString::fromLatin1(kMarker), O_RDONLY | O_NONBLOCK | O_NOCTTY);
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
            if (sub.IsOpen() && RemoveBackupFiles(sub, false) && folder.RemoveFolder(name))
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
    const QString folder = FolderForm(Folder);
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

/// `text` with each "(error N)" of a Windows error code told in words too: "(error 112: There is not
/// enough space on the disk.)".
QString WithErrorTexts(QString text)
{
    static const QRegularExpression code(QStringLiteral("\\(error (\\d+)\\)"));
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = code.match(text, from);
        if (!m.hasMatch())
            return text;
        const QString words = SysErrorMessageW(m.captured(1).toUInt()).trimmed();
        const QString told =
            words.isEmpty() ? m.captured(0) : QStringLiteral("(error %1: %2)").arg(m.captured(1), words);
        text.replace(m.capturedStart(), m.capturedLength(), told);
        from = m.capturedStart() + told.size();
    }
}

/// What stands at `name` in the open folder, told as a backup's file: empty for a regular file.
QString EntryProblem(const TSafeFolder& dir, const TSafeName& name, const QString& shown)
{
    struct stat st
    {
    };
    if (!dir.Stat(name, &st))
        return errno == ENOENT ? QStringLiteral("%1 is missing").arg(shown)
                               : QStringLiteral("%1 cannot be read: %2").arg(shown, ErrnoText(errno));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(shown);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(shown);
    return {};
}

/// Why the hive file `relative` ("SOFTWARE.reg", "SOFTWARE\\x.reg") that the index of the open backup folder
/// `dir` (the Windows folder `folder`) lists cannot be restored from as it stands: it is no name of a file
/// inside the backup (`refused` is set then), it is missing, a link or no regular file; empty when it is a
/// regular file (it is loaded later). It is reached from the backup folder without following a link, by
/// the bytes that were checked: no name of the index leads out of the backup.
QString BackupFileProblem(const TSafeFolder& dir, const QString& folder, const QString& relative,
                          bool* refused = nullptr)
{
    const QString shown = PathJoinW(folder, ShownPath(relative));
    if (refused)
        *refused = false;
    QString why;
    const TSafeName name = TSafeName::Make(QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/')), &why);
    if (!name.IsValid()) {
        if (refused)
            *refused = true;
        return QStringLiteral("%1 lists a file that is none of a backup: %2").arg(PathJoinW(folder, kIndex), why);
    }
    const TSafeFolder in = dir.Sub(name.Folder(), false, &why);
    if (!in.IsOpen())
        return errno == ENOENT ? QStringLiteral("%1 is missing").arg(shown)
                               : QStringLiteral("%1 cannot be read: %2").arg(shown, why);
    return EntryProblem(in, name.Leaf(), shown);
}

/// The entry of the open folder named `name` regardless of case ("" when there is none): Windows
/// paths do not tell case, the host's file names do.
QString EntryName(const TSafeFolder& dir, const QString& name)
{
    if (dir.Has(name))
        return name;
    const QStringList names = dir.Names();
    const auto it = std::find_if(names.begin(), names.end(),
                                 [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
    return it == names.end() ? QString() : *it;
}

/// Whether the host folder `host` lies in the machine's own folder.
bool InsideMachine(const QString& host)
{
    if (!TMachine::HasCurrent() || host.isEmpty())
        return false;
    const QString machine = QFileInfo(TMachine::Current().Folder()).canonicalFilePath();
    const QString real = QFileInfo(host).canonicalFilePath();
    return !machine.isEmpty() && !real.isEmpty() && (real == machine || real.startsWith(machine + QLatin1Char('/')));
}

/// Opens the Windows folder `winFolder`. Below a drive whose folder lies in the machine's own folder
/// every part is walked down from the drive without following a link (any Windows program of the
/// machine may have put one there); elsewhere the folder's parent is the user's own, as named, and the
/// folder itself is no link. Not open when it cannot be: `missing` is set when a part of it does not
/// exist (up to there nothing stood in the way), else `why` says what did.
TSafeFolder WalkWinFolder(const QString& winFolder, QString* why, bool* missing)
{
    *missing = false;
    const QString folder = FolderForm(winFolder);
    if (const QString problem = WholeWinPathProblem(folder); !problem.isEmpty()) {
        if (why)
            *why = problem;
        return {};
    }
    QString drive = ExtractFileDriveW(folder); // "C:\\"
    if (drive.endsWith(QLatin1Char('\\')))
        drive.chop(1);
    const QString driveHost = drive.size() == 2 ? WinPathToHostPath(drive + QLatin1Char('\\')) : QString();
    if (!InsideMachine(driveHost)) {
        const QString host = WinPathToHostPath(folder);
        if (host.isEmpty()) {
            *missing = true;
            return {};
        }
        const QFileInfo info(host);
        TSafeFolder dir = TSafeFolder::Open(info.absolutePath(), why).Sub(info.fileName(), false);
        if (!dir.IsOpen() && why)
            *why = QFileInfo(host).isSymLink() ? QStringLiteral("%1 is a symbolic link").arg(folder)
                                               : QStringLiteral("%1 is not a folder").arg(folder);
        return dir;
    }
    TSafeFolder dir = TSafeFolder::Open(driveHost, why);
    QString walked = drive;
    // The parts come from a setting any program of the machine may have written: each is one name,
    // checked as the bytes it is reached by, before anything is looked up with it.
    for (const QString& part : folder.mid(drive.size()).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (!dir.IsOpen())
            return {};
        walked += QLatin1Char('\\') + ShownPath(part);
        if (!TSafeName::MakeSingle(part, why).IsValid())
            return {};
        const QString name = EntryName(dir, part);
        if (name.isEmpty()) {
            *missing = true;
            return {};
        }
        if (!dir.IsFolder(name)) {
            if (why) {
                struct stat st
                {
                };
                const bool link = dir.Stat(name, &st) && S_ISLNK(st.st_mode);
                *why =
                    link ? QStringLiteral("%1 is a symbolic link; no backup is written or read through one").arg(walked)
                         : QStringLiteral("%1 is not a folder").arg(walked);
            }
            return {};
        }
        dir = dir.Sub(name, false, why);
    }
    return dir;
}

/// Whether the open backup folder holds a file besides its index (in it or one folder down, never
/// through a link).
bool HoldsMoreThanIndex(const TSafeFolder& dir)
{
    for (const QString& name : dir.Names()) {
        if (name.compare(kIndex, Qt::CaseInsensitive) == 0)
            continue;
        if (dir.IsRegular(name))
            return true;
        if (dir.IsFolder(name)) {
            const TSafeFolder sub = dir.Sub(name, false);
            const QStringList inner = sub.Names();
            if (std::any_of(inner.begin(), inner.end(), [&](const QString& n) { return sub.IsRegular(n); }))
                return true;
        }
    }
    return false;
}

/// The backup in the open folder `dir` (the Windows folder `winFolder`), as `ReadFullBackup` reads it.
bool ReadBackupIn(const TSafeFolder& dir, const QString& winFolder, TFullBackupInfo& info, QString* Why)
{
    const auto notABackup = [&](const QString& why) {
        if (Why)
            *Why = why;
        return false;
    };
    info = TFullBackupInfo{};
    info.Folder = winFolder;
    info.Name = ExtractLastPathPartW(winFolder);
    const QString indexShown = PathJoinW(winFolder, kIndex);
    // What a writer of the index killed on the way (a restore writing its date) left beside it; a live
    // writer's file is locked and stays.
    (void)dir.RemoveTemporaries({kIndex}, {}, kDeadTemporarySeconds);
    info.HiveFiles = HiveFilesOf(winFolder);
    if (!dir.Has(kIndex))
        return notABackup(
            dir.Has(QString::fromLatin1(kMarker))
                ? QStringLiteral("%1 is no finished backup: it holds no %2 yet (it is being written, or its "
                                 "writer was stopped)")
                      .arg(winFolder, kIndex)
                : QStringLiteral("%1 is no backup made by this program: it holds no %2").arg(winFolder, kIndex));
    if (!HoldsMoreThanIndex(dir))
        return notABackup(QStringLiteral("%1 holds nothing but its %2: it is no backup").arg(winFolder, kIndex));
    if (QString problem = EntryProblem(dir, kIndex, indexShown); !problem.isEmpty()) {
        info.Damage = problem;
        return true;
    }
    TIniFileW ini(indexShown);
    ini.SetUpdateOnDestroy(false);
    (void)ini.EnsureLoaded();
    if (ini.LoadFailed()) {
        info.Damage = QStringLiteral("%1 cannot be read: %2").arg(indexShown, ini.LoadError());
        return true;
    }
    if (!ini.SectionExists(info.Name))
        return notABackup(QStringLiteral("%1 is not recorded as a backup under this name: its %2 has no section "
                                         "[%3] (a backup keeps the name of the folder it was made in)")
                              .arg(winFolder, kIndex, info.Name));
    const double date = ini.ReadFloat(info.Name, QStringLiteral("Date"), 0);
    if (date <= 0)
        return notABackup(
            QStringLiteral("%1 records no date in its %2: it is no finished backup").arg(winFolder, kIndex));
    if (!IsDayNumberInRange(date)) {
        info.Damage = QStringLiteral("%1 holds Date=%2, which is no date")
                          .arg(indexShown, ini.ReadString(info.Name, QStringLiteral("Date"), QString()));
        return true;
    }
    info.Date = date;
    info.Restored = ini.ReadFloat(info.Name, QStringLiteral("Restored"), 0);
    if (!IsDayNumberInRange(info.Restored))
        info.Restored = 0;
    // What the backup was to hold and does not: hives whose save failed, and files it lists that are
    // gone or are no regular files now. A name that is none of a file of the backup was never written by
    // a backup: the index is damaged.
    for (const QString& failed : ListedFiles(ini, info.Name, kFailedKey)) {
        QString why;
        if (!TSafeName::Make(QString(failed).replace(QLatin1Char('\\'), QLatin1Char('/')), &why).IsValid()) {
            info.Damage = QStringLiteral("%1 lists a file that is none of a backup: %2").arg(indexShown, why);
            return true;
        }
        info.Lacking << failed;
    }
    for (const QString& listed : ListedFiles(ini, info.Name, kHivesKey)) {
        bool refused = false;
        const QString problem = BackupFileProblem(dir, winFolder, listed, &refused);
        if (refused) {
            info.Damage = problem;
            return true;
        }
        if (!problem.isEmpty() && !info.Lacking.contains(listed, Qt::CaseInsensitive))
            info.Lacking << listed;
    }
    return true;
}

/// Whether the entry `name` of the open folder is a symbolic link to a folder.
bool IsLinkToFolder(const TSafeFolder& dir, const QString& name)
{
    const QByteArray native = QFile::encodeName(name);
    struct stat st
    {
    };
    return ::fstatat(dir.Fd(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
           ::fstatat(dir.Fd(), native.constData(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

/// A folder under a backup root that is no backup of this program, with the reason (its hive files only
/// when it is no link).
TFullBackupInfo NoBackup(TFullBackupInfo info, const QString& why)
{
    info.Date = 0;
    info.Restored = 0;
    info.Lacking.clear();
    info.Damage.clear();
    info.NotABackup = why.isEmpty() ? QStringLiteral("%1 cannot be opened").arg(info.Folder) : why;
    return info;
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
    // The machine's opening knows the same form: it removes what killed backups left only in such folders.
    return IsDatedBackupFolderName(Name);
}

QString NewFullBackupFolder(const QString& Root, const QDateTime& When)
{
    const QString root = FolderForm(Root);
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
    return common.isEmpty() ? QString() : PathJoinW(FolderForm(common), QStringLiteral("CVN_Backups"));
}

bool WriteFullBackupIndexDate(const QString& Folder, const QString& Key, double When, QString* Why)
{
    return WriteIndexValues(
        Folder, [&](TIniFileW& ini, const QString& section) { ini.WriteFloat(section, Key, When); }, Why);
}

QString FullBackupRootProblem(const QString& Root)
{
    const QString root = FolderForm(Root);
    if (root.isEmpty())
        return QStringLiteral("no full-backup folder is set");
    if (QString problem = WholeWinPathProblem(root); !problem.isEmpty())
        return problem;
    QString why;
    bool missing = false;
    if (!WalkWinFolder(root, &why, &missing).IsOpen()) {
        // A folder that is not there is one a backup would make: Windows must be able to hold it.
        if (QString problem = NewBackupRootProblem(Root); !problem.isEmpty())
            return problem;
        if (!missing)
            return why.isEmpty() ? QStringLiteral("%1 cannot be opened").arg(root) : why;
    }
    return {};
}

QString FullBackupNewRootProblem(const QString& Root)
{
    const QString root = FolderForm(Root);
    if (root.isEmpty())
        return QStringLiteral("no full-backup folder is set");
    if (QString problem = WholeWinPathProblem(root); !problem.isEmpty())
        return problem;
    if (QString problem = NewBackupRootProblem(Root); !problem.isEmpty())
        return problem;
    return FullBackupRootProblem(Root);
}

bool ReadFullBackup(const QString& Folder, TFullBackupInfo& Info, QString* Why)
{
    const QString folder = FolderForm(Folder);
    QString why;
    bool missing = false;
    const TSafeFolder dir = WalkWinFolder(folder, &why, &missing);
    if (!dir.IsOpen()) {
        if (Why)
            *Why = missing || why.isEmpty() ? QStringLiteral("%1 does not exist").arg(folder) : why;
        return false;
    }
    return ReadBackupIn(dir, folder, Info, Why);
}

QList<TFullBackupInfo> ListFullBackups(const QString& Root, QList<TFullBackupInfo>* Others)
{
    QList<TFullBackupInfo> out;
    if (Others)
        Others->clear();
    const QString root = FolderForm(Root);
    if (root.isEmpty())
        return out;
    QString why;
    bool missing = false;
    const TSafeFolder dir = WalkWinFolder(root, &why, &missing);
    if (!dir.IsOpen())
        return out;
    for (const QString& name : dir.Names()) {
        const bool folder = dir.IsFolder(name);
        const bool dated = IsFullBackupFolderName(name);
        if (!folder && !(Others && dated && IsLinkToFolder(dir, name)))
            continue;
        const QString winFolder = PathJoinW(root, name);
        TFullBackupInfo info;
        info.Folder = winFolder;
        info.Name = name;
        why.clear();
        const TSafeFolder sub = folder ? dir.Sub(name, false, &why) : TSafeFolder();
        if (sub.IsOpen() && ReadBackupIn(sub, winFolder, info, &why)) {
            out << info;
        } else if (Others && (dated || !EntryName(sub, kIndex).isEmpty())) { // what looks like a backup
            if (!folder)
                (void)WalkWinFolder(winFolder, &why, &missing); // says why a restore refuses it
            *Others << NoBackup(info, why);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const TFullBackupInfo& a, const TFullBackupInfo& b) {
        return a.Damaged() != b.Damaged() ? !a.Damaged() : a.Date > b.Date;
    });
    if (Others)
        std::sort(Others->begin(), Others->end(), [](const TFullBackupInfo& a, const TFullBackupInfo& b) {
            return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
        });
    return out;
}

int RemoveAbandonedFullBackups(const QString& Root)
{
    const QString root = FolderForm(Root);
    if (root.isEmpty())
        return 0;
    QString why;
    bool missing = false;
    const TSafeFolder rootFolder = WalkWinFolder(root, &why, &missing); // never through a link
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
            if (rootFolder.RemoveFolder(name))
                ++removed;
        } else if (complete) {
            folder.Remove(QString::fromLatin1(kMarker));
        }
        folder.Sync();
    }
    if (removed > 0)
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
        const QString folder = FolderForm(f);
        const QString name = ExtractLastPathPartW(folder);
        if (!IsFullBackupFolderName(name)) {
            fail(QStringLiteral("%1 is not deleted: its name is not that of a backup").arg(folder));
            continue;
        }
        // The folder is opened once, from its root down without following a link, and everything
        // below is found and removed through it: a folder swapped for a link meanwhile is never walked.
        QString why;
        bool missing = false;
        const TSafeFolder root = WalkWinFolder(ExtractFilePathW(folder), &why, &missing);
        const QString entry = root.IsOpen() ? EntryName(root, name) : QString();
        const TSafeFolder dir = entry.isEmpty() ? TSafeFolder() : root.Sub(entry, false, &why);
        if (!dir.IsOpen()) {
            fail(QStringLiteral("%1 is not deleted: %2")
                     .arg(folder,
                          missing || entry.isEmpty() || why.isEmpty() ? QStringLiteral("it does not exist") : why));
            continue;
        }
        const QString index = EntryName(dir, kIndex);
        if (index.isEmpty() || dir.IsFolder(index)) {
            fail(QStringLiteral("%1 is not deleted: it holds no %2").arg(folder, kIndex));
            continue;
        }
        // Only what a backup writes goes; the index last, so a half-deleted backup is still known.
        why.clear();
        const auto removeHives = [&](const TSafeFolder& in, const QString& shownIn) {
            bool any = false;
            for (const QString& file : in.Names()) {
                if (!file.endsWith(QLatin1String(".reg"), Qt::CaseInsensitive) || !in.IsRegular(file))
                    continue;
                any = true;
                in.Remove(file);
                if (in.Has(file) && why.isEmpty())
                    why = QStringLiteral("%1 cannot be deleted").arg(PathJoinW(shownIn, ShownPath(file)));
            }
            return any;
        };
        (void)removeHives(dir, folder);
        for (const QString& sub : dir.Names()) {
            if (!dir.IsFolder(sub))
                continue;
            const TSafeFolder in = dir.Sub(sub, false);
            if (in.IsOpen() && removeHives(in, PathJoinW(folder, ShownPath(sub)))) {
                in.Sync();
                (void)dir.RemoveFolder(sub); // stays when it holds anything else
            }
        }
        if (why.isEmpty()) {
            dir.Remove(index);
            if (dir.Has(index))
                why = QStringLiteral("%1 cannot be deleted").arg(PathJoinW(folder, index));
        }
        dir.Sync();
        if (why.isEmpty() && !root.RemoveFolder(entry))
            why = errno == ENOTEMPTY || errno == EEXIST
                      ? QStringLiteral("%1 holds files that are not part of the backup; they are kept").arg(folder)
                      : QStringLiteral("%1 cannot be removed: %2").arg(folder, ErrnoText(errno));
        root.Sync();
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
            *Why = AsSentence(why);
        return false;
    };
    if (m_running || m_list.IsBusy())
        return refuse(QStringLiteral("A backup runs already"));
    m_items.clear();
    for (THiveListDll::TItem i = m_list.GetFirst(); i; i = m_list.GetNext(i))
        if (m_list.IsItemSelected(i))
            m_items << i;
    if (m_items.isEmpty())
        return refuse(QStringLiteral("No hive is selected"));
    if (const QString problem = FullBackupNewRootProblem(Root); !problem.isEmpty())
        return refuse(QStringLiteral("The backup is not made: %1").arg(problem));
    (void)RemoveAbandonedFullBackups(Root);
    const QString folder = NewFullBackupFolder(Root, QDateTime::currentDateTime());
    QStringList files;
    for (THiveListDll::TItem i : std::as_const(m_items))
        files << m_list.GetItemFileName(i);
    QString why;
    if (folder.isEmpty() || !MakeWritingFolder(folder, files, &why))
        return refuse(why.isEmpty() ? QStringLiteral("The backup folder under %1 cannot be made").arg(Root)
                                    : QStringLiteral("The backup is not made: %1").arg(why));
    m_marker = MarkWriting(folder);
    if (m_marker < 0) {
        (void)RemoveFolderW(folder);
        return refuse(QStringLiteral("The backup folder %1 cannot be marked as being written").arg(folder));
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
        return refuse(QStringLiteral("The save cannot start"));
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
        m_error = WithErrorTexts(m_list.LastError());
    bool indexLost = false;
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
            indexLost = true;
        }
        EndWriting(m_folder, m_marker);
    }
    m_endDate = NowAsDateTime();
    // What is saved leaves the selection, so that the next run saves only what is selected then:
    // the hives that failed or were not reached stay selected. Without its index the folder is no
    // backup, so every hive of the run is selected again.
    if (indexLost)
        for (THiveListDll::TItem i : std::as_const(m_items))
            m_list.SetItemSelected(i, true);
    m_list.OnItemStart = nullptr;
    m_list.OnItemDone = nullptr;
    m_list.OnFinish = nullptr;
    if (OnEnd && !m_dying)
        OnEnd();
}

// ----- Restore -------------------------------------------------------------------------------------

namespace {

/// A restore being prepared: the backup, the hives of the machine chosen and the files that put them
/// back, opened without following a link.
struct TRestorePlan
{
    QString folder;                ///< the backup folder (Windows path)
    TFullBackupInfo backup;        ///< as the listing sees it
    TSafeFolder dir;               ///< the backup folder
    std::vector<TSafeFolder> subs; ///< the folders named after a hive that hold its file
    std::vector<THiveItem> chosen; ///< the machine's hives to put back
    std::vector<QString> sources;  ///< the file of each, as a host path that reaches exactly it
    std::vector<QString> relative; ///< the file of each, relative to the backup folder ("SOFTWARE.reg")
    std::unique_ptr<THiveList> machine;
};

bool Refuse(TFullRestoreResult& result, const QString& why)
{
    result.Error = AsSentence(why);
    return false;
}

/// The backup folder must be a backup as the listing shows it, and not a damaged one.
bool CheckRecordedBackup(TRestorePlan& plan, TFullRestoreResult& result)
{
    QString why;
    bool missing = false;
    plan.dir = WalkWinFolder(plan.folder, &why, &missing);
    if (!plan.dir.IsOpen())
        return Refuse(result,
                      QStringLiteral("%1; nothing was restored")
                          .arg(missing || why.isEmpty() ? QStringLiteral("%1 does not exist").arg(plan.folder) : why));
    if (!ReadBackupIn(plan.dir, plan.folder, plan.backup, &why))
        return Refuse(result, QStringLiteral("%1; nothing was restored").arg(why));
    if (plan.backup.Damaged())
        return Refuse(result,
                      QStringLiteral("The backup is damaged, nothing was restored: %1").arg(plan.backup.Damage));
    return true;
}

/// The hive file of `item` in the backup: in its folder, or in a folder named after the hive there
/// (relative to the backup folder, "" when neither holds an entry of its name).
QString FindHiveFile(TRestorePlan& plan, const THiveItem& item, const TSafeFolder** in, QString* name)
{
    if (const QString n = EntryName(plan.dir, item.FileName); !n.isEmpty()) {
        *in = &plan.dir;
        *name = n;
        return n;
    }
    const QString subName = EntryName(plan.dir, item.KeyName);
    if (subName.isEmpty() || !plan.dir.IsFolder(subName))
        return {};
    TSafeFolder sub = plan.dir.Sub(subName, false);
    const QString n = EntryName(sub, item.FileName);
    if (n.isEmpty())
        return {};
    plan.subs.push_back(std::move(sub));
    *in = &plan.subs.back();
    *name = n;
    return subName + QLatin1Char('\\') + n;
}

/// The hives to put back: those of the files asked for, or every hive of the machine; each must be
/// there as a regular file.
bool ChooseHives(TRestorePlan& plan, const QStringList& only, TFullRestoreResult& result)
{
    plan.machine = std::make_unique<THiveList>();
    plan.subs.reserve(std::size_t(plan.machine->GetCount())); // the open folders stay where they are
    QStringList broken;
    QStringList unknown = only;
    for (int n = 0; n < plan.machine->GetCount(); ++n) {
        const THiveItem item = plan.machine->Snapshot(plan.machine->GetItem(n));
        const QString direct = item.FileName;
        const QString below = item.KeyName + QLatin1Char('\\') + item.FileName;
        if (!only.isEmpty() && !only.contains(direct, Qt::CaseInsensitive) &&
            !only.contains(below, Qt::CaseInsensitive))
            continue;
        unknown.removeIf([&](const QString& f) {
            return f.compare(direct, Qt::CaseInsensitive) == 0 || f.compare(below, Qt::CaseInsensitive) == 0;
        });
        const TSafeFolder* in = nullptr;
        QString name;
        const QString relative = FindHiveFile(plan, item, &in, &name);
        if (relative.isEmpty()) {
            broken << QStringLiteral("%1 is missing").arg(PathJoinW(plan.folder, direct));
            continue;
        }
        if (const QString problem = EntryProblem(*in, name, PathJoinW(plan.folder, relative)); !problem.isEmpty()) {
            broken << problem;
            continue;
        }
        plan.chosen.push_back(item);
        plan.sources.push_back(in->StablePath() + QLatin1Char('/') + name);
        plan.relative.push_back(relative);
    }
    for (const QString& f : std::as_const(unknown))
        broken << QStringLiteral("%1 holds no hive of this machine").arg(PathJoinW(plan.folder, f));
    if (!broken.isEmpty())
        return Refuse(result, QStringLiteral("The backup lacks hives asked for, nothing was restored:\n") +
                                  broken.join(QLatin1Char('\n')));
    if (plan.chosen.empty())
        return Refuse(result,
                      QStringLiteral("None of the chosen hives is in %1; nothing was restored").arg(plan.folder));
    return true;
}

/// A backup is restored as it was made: when every file it holds is asked for (as the restore page
/// asks unless the user unticks one) it must not go ahead without a hive that was not saved, or that
/// its index lists and that is gone now.
bool CheckWholeBackup(const TRestorePlan& plan, const QStringList& only, TFullRestoreResult& result)
{
    const QStringList& held = plan.backup.HiveFiles;
    const bool whole = only.isEmpty() || std::all_of(held.begin(), held.end(), [&](const QString& f) {
                           return only.contains(f, Qt::CaseInsensitive);
                       });
    TIniFileW index(PathJoinW(plan.folder, kIndex));
    index.SetUpdateOnDestroy(false);
    const QString section = plan.backup.Name;
    QStringList broken;
    if (whole)
        for (const QString& failed : ListedFiles(index, section, kFailedKey))
            broken << QStringLiteral("%1 was not saved when the backup was made").arg(PathJoinW(plan.folder, failed));
    for (const QString& listed : ListedFiles(index, section, kHivesKey))
        if (whole || only.contains(listed, Qt::CaseInsensitive))
            if (const QString problem = BackupFileProblem(plan.dir, plan.folder, listed); !problem.isEmpty())
                broken << problem;
    if (!broken.isEmpty())
        return Refuse(result, QStringLiteral("The backup is incomplete, nothing was restored:\n") +
                                  broken.join(QLatin1Char('\n')));
    return true;
}

/// A safety backup of every current hive, so that the restore can be undone.
bool MakeSafetyBackup(TRestorePlan& plan, const QString& safetyRoot, TFullRestoreResult& result)
{
    if (const QString problem = FullBackupRootProblem(safetyRoot); !problem.isEmpty())
        return Refuse(result,
                      QStringLiteral("The safety backup cannot be made: %1; nothing was restored").arg(problem));
    (void)RemoveAbandonedFullBackups(safetyRoot);
    const QString safety = NewFullBackupFolder(safetyRoot, QDateTime::currentDateTime());
    THiveList& current = *plan.machine;
    QStringList files;
    for (int n = 0; n < current.GetCount(); ++n)
        files << current.Snapshot(current.GetItem(n)).FileName;
    QString why;
    if (safety.isEmpty() || !MakeWritingFolder(safety, files, &why))
        return Refuse(
            result,
            why.isEmpty()
                ? QStringLiteral("The safety backup cannot be made under %1; nothing was restored").arg(safetyRoot)
                : QStringLiteral("The safety backup is not made: %1; nothing was restored").arg(why));
    int marker = MarkWriting(safety);
    if (marker < 0) {
        (void)RemoveFolderW(safety);
        return Refuse(result, QStringLiteral("The safety backup folder %1 cannot be marked as being written; nothing "
                                             "was restored")
                                  .arg(safety));
    }
    current.BackupFolder = safety;
    for (int n = 0; n < current.GetCount(); ++n)
        (void)current.SetItemSelected(current.GetItem(n), true);
    why.clear();
    const bool saved = current.RunSave(nullptr, nullptr, nullptr) &&
                       WriteFullBackupIndexDate(safety, QStringLiteral("Date"), NowAsDateTime(), &why);
    EndWriting(safety, marker);
    if (!saved)
        return Refuse(result, QStringLiteral("The safety backup failed, nothing was restored: %1")
                                  .arg(why.isEmpty() ? current.LastError() : why));
    result.SafetyFolder = safety;
    return true;
}

/// The machine file of a hive, relative to the machine folder ("system.reg"); empty outside it.
QString MachineRelative(const QString& hostFile)
{
    if (!TMachine::HasCurrent())
        return {};
    const QString machine = QFileInfo(TMachine::Current().Folder()).canonicalFilePath();
    const QFileInfo file(hostFile);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (machine.isEmpty() || folder.isEmpty())
        return {};
    const QString relative = QDir(machine).relativeFilePath(folder + QLatin1Char('/') + file.fileName());
    return TSafeName::Make(relative).IsValid() ? relative : QString();
}

/// Queues the chosen hives together, each file read and loaded once by the queue.
bool QueueChosenHives(const TRestorePlan& plan, const QString& title, TFullRestoreResult& result)
{
    TRestoreRequest request;
    request.Title = title;
    for (std::size_t i = 0; i < plan.chosen.size(); ++i)
        request.Hives.push_back({MachineRelative(plan.chosen[i].HostFile), plan.chosen[i].InnerPath, plan.sources[i],
                                 THiveList::ItemKeyPath(plan.chosen[i])});
    const TQueueResult queued = QueueRestore(TMachine::Current().Folder(), request);
    if (!queued.Ok) {
        // The queue names the files by the paths it read them through: the user knows them by the backup's.
        QString why = queued.Errors.join(QLatin1Char('\n'));
        for (std::size_t i = 0; i < plan.sources.size(); ++i)
            why.replace(plan.sources[i], PathJoinW(plan.folder, plan.relative[i]));
        return Refuse(result, why.isEmpty() ? QStringLiteral("Nothing was restored") : why);
    }
    for (const std::size_t i : queued.QueuedHives)
        result.Queued << THiveList::ItemKeyPath(plan.chosen[i]);
    return true;
}

/// The safety backup made for a restore that was refused after all goes again: it is of hives that
/// stay as they are.
void DropSafetyBackup(TFullRestoreResult& result, const QString& safetyRoot, bool rootExisted)
{
    if (result.SafetyFolder.isEmpty())
        return;
    (void)DeleteFullBackups({result.SafetyFolder}, nullptr);
    if (!rootExisted)
        (void)RemoveFolderW(FolderForm(safetyRoot)); // stays when it holds anything
    result.SafetyFolder.clear();
}

} // namespace

bool RestoreFullBackup(const QString& BackupFolder, const QString& SafetyRoot, TFullRestoreResult& Result,
                       const QStringList& OnlyFiles, const QString& Title)
{
    // Copies first: the arguments may be fields of `Result` itself.
    const QString title = Title;
    const QString safetyRoot = SafetyRoot;
    const QStringList only = OnlyFiles;
    TRestorePlan plan;
    plan.folder = FolderForm(BackupFolder);
    Result = TFullRestoreResult{};
    if (!TMachine::HasCurrent())
        return Refuse(Result, QStringLiteral("No machine is open; nothing was restored"));
    if (!CheckRecordedBackup(plan, Result) || !CheckWholeBackup(plan, only, Result) || !ChooseHives(plan, only, Result))
        return false;
    // (A folder without drive and root is refused before anything is made, and never looked at.)
    const bool safetyRootExisted = !IsWholeWinPath(FolderForm(safetyRoot)) || DirectoryExistsW(FolderForm(safetyRoot));
    if (!MakeSafetyBackup(plan, safetyRoot, Result)) {
        if (!safetyRootExisted)
            (void)RemoveFolderW(FolderForm(safetyRoot)); // made on the way; stays when it holds anything
        return false;
    }
    if (!QueueChosenHives(plan, title, Result)) {
        DropSafetyBackup(Result, safetyRoot, safetyRootExisted);
        return false;
    }
    // The hives are queued whatever happens now: a failure here is only a note.
    if (QString why; !WriteFullBackupIndexDate(plan.folder, QStringLiteral("Restored"), NowAsDateTime(), &why))
        Result.Error = QStringLiteral("The hives are queued, but the backup cannot be marked as restored: %1").arg(why);
    return true;
}

} // namespace cvn
