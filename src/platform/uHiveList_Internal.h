#pragma once
// What the hive list's files share inside the layer: the safe road to the tools' files (folders by
// descriptor, no link followed, regular files only, size caps), the pending queue's records and its
// journal, and the hive-text helpers the list and the queue both use. Not for use outside the layer.

#include "platform/uFdFiles.h"
#include "platform/uHiveFile.h"
#include "platform/uHiveList.h"
#include "platform/uRegistryStore.h"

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
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cvn::hivelist {

inline const QString kProfileList = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");

inline const QString kProfileHiveName = QStringLiteral("NTUSER.DAT");

inline const QString kPendingName = QStringLiteral("corvenna-pending");

inline const QString kIndexName = QStringLiteral("index.txt");

inline const QString kNoticeName = QStringLiteral("notice.txt");

/// The record of a replacement whose renames may have begun: what completes it after a kill.
inline const QString kApplyJournalName = QStringLiteral("apply.txt");

/// The registry store's journal of the renames of a save of several hives (it completes one it finds).
inline const QString kStoreRenameJournal = QStringLiteral(".corvenna-renames");

/// The most a file of the queue itself (index, notice, journal) may hold.
inline constexpr qint64 kMaxQueueFileBytes = qint64(4) << 20;

bool SameText(const QString& a, const QString& b);

QString ErrnoText(int err);

QByteArray Digest(const QByteArray& bytes);

// ---------------------------------------------------------------------------------------------
// The road every file of the hive tools takes: a folder is opened once and used through its
// descriptor, no link below it is followed, only regular files are read, without waiting on a pipe
// or a device and never beyond a cap, and a file is written whole beside its name, flushed, and
// renamed over it (an entry of that name is replaced itself, never a link's target).
class TToolFolder
{
public:
    TToolFolder() = default;
    ~TToolFolder() { Reset(); }
    TToolFolder(TToolFolder&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)), m_path(std::move(o.m_path)) {}
    TToolFolder& operator=(TToolFolder&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_fd = std::exchange(o.m_fd, -1);
            m_path = std::move(o.m_path);
        }
        return *this;
    }
    TToolFolder(const TToolFolder&) = delete;
    TToolFolder& operator=(const TToolFolder&) = delete;

    /// The folder `hostPath` names, as named (it is the machine's or the user's own folder).
    static TToolFolder Open(const QString& hostPath, QString* why = nullptr)
    {
        TToolFolder f;
        f.m_path = hostPath;
        do {
            f.m_fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (f.m_fd < 0 && errno == EINTR);
        if (f.m_fd < 0 && why)
            *why = QStringLiteral("%1 cannot be opened: %2").arg(hostPath, ErrnoText(errno));
        return f;
    }

    /// The folder `relative` ("a/b") below this one: each name a real folder, never a link; made when
    /// missing and `create`. Not open, with the reason, otherwise.
    TToolFolder Sub(const QString& relative, bool create, QString* why = nullptr) const
    {
        TToolFolder f;
        f.m_path = m_path;
        int fd = m_fd < 0 ? -1 : ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int err = m_fd < 0 ? ENOENT : errno;
        for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            f.m_path += QLatin1Char('/') + name;
            if (fd < 0)
                break;
            int next = -1;
            if (name == QLatin1String(".") || name == QLatin1String("..")) {
                err = EINVAL;
            } else {
                const QByteArray native = QFile::encodeName(name);
                next = ::openat(fd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0 && errno == ENOENT && create &&
                    (::mkdirat(fd, native.constData(), 0700) == 0 || errno == EEXIST))
                    next = ::openat(fd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                err = errno;
            }
            ::close(fd);
            fd = next;
        }
        f.m_fd = fd;
        if (fd < 0 && why)
            *why =
                QStringLiteral("%1 cannot be used: %2")
                    .arg(f.m_path, err == ELOOP || err == ENOTDIR ? QStringLiteral("a link or a file is in its place")
                                                                  : ErrnoText(err));
        return f;
    }

    bool IsOpen() const noexcept { return m_fd >= 0; }
    int Fd() const noexcept { return m_fd; }
    const QString& Path() const noexcept { return m_path; }
    QString PathOf(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    /// A host path that reaches exactly this folder, whatever is put in place of its path later.
    QString StablePath() const
    {
        static const bool proc = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
        return proc ? QStringLiteral("/proc/self/fd/%1").arg(m_fd) : m_path;
    }

    /// Reads the regular file `name` of at most `maxBytes`. False with the reason for anything else
    /// (a link, a pipe, a device, a folder, a bigger file); `missing` (may be null) when no entry has
    /// that name.
    bool Read(const QString& name, qint64 maxBytes, QByteArray* bytes, QString* why, bool* missing = nullptr) const
    {
        bytes->clear();
        if (missing)
            *missing = false;
        int fd = -1;
        if (m_fd >= 0) {
            do {
                fd = ::openat(m_fd, QFile::encodeName(name).constData(),
                              O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
            } while (fd < 0 && errno == EINTR);
        } else {
            errno = ENOENT;
        }
        if (fd < 0) {
            if (missing)
                *missing = errno == ENOENT;
            if (why)
                *why = QStringLiteral("%1 %2").arg(
                    PathOf(name), errno == ELOOP ? QStringLiteral("is a symbolic link")
                                                 : QStringLiteral("cannot be read: %1").arg(ErrnoText(errno)));
            return false;
        }
        struct stat st
        {
        };
        QString problem;
        if (::fstat(fd, &st) != 0)
            problem = QStringLiteral("cannot be read: %1").arg(ErrnoText(errno));
        else if (!S_ISREG(st.st_mode))
            problem = QStringLiteral("is not a regular file");
        else if (qint64(st.st_size) > maxBytes)
            problem = QStringLiteral("is larger than %1 MiB, more than it may hold").arg(maxBytes >> 20);
        if (problem.isEmpty()) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            // The file may grow while it is read: to its end, never past the cap.
            bytes->resize(qsizetype(st.st_size) + 1);
            qint64 done = 0;
            for (;;) {
                if (done == bytes->size()) {
                    if (done > maxBytes)
                        break;
                    bytes->resize(qsizetype(std::min<qint64>(done * 2 + 4096, maxBytes + 1)));
                }
                const ssize_t n = ::read(fd, bytes->data() + done, size_t(bytes->size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    problem = QStringLiteral("cannot be read: %1").arg(ErrnoText(errno));
                    break;
                }
                if (n == 0)
                    break;
                done += n;
            }
            if (problem.isEmpty() && done > maxBytes)
                problem = QStringLiteral("grew beyond %1 MiB while it was read").arg(maxBytes >> 20);
            bytes->truncate(qsizetype(done));
        }
        ::close(fd);
        if (!problem.isEmpty()) {
            bytes->clear();
            if (why)
                *why = QStringLiteral("%1 %2").arg(PathOf(name), problem);
            return false;
        }
        return true;
    }

    /// Writes `bytes` into a new temporary file ".<name>.XXXXXX" here, with the permissions of the file
    /// `name` (0600 for a new one), flushed to the disk; its name in `temp`. Nothing is left on failure.
    bool WriteTemporary(const QString& name, const QByteArray& bytes, QString* temp, QString* why) const
    {
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        temp->clear();
        int fd = -1;
        for (int attempt = 0; attempt < 64 && fd < 0 && m_fd >= 0; ++attempt) {
            QString candidate = QLatin1Char('.') + name + QLatin1Char('.');
            for (int i = 0; i < 6; ++i)
                candidate += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof(kChars) - 1))]);
            fd = ::openat(m_fd, QFile::encodeName(candidate).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                *temp = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (fd < 0) {
            if (why)
                *why = QStringLiteral("%1 cannot be written (no new file beside it: %2)")
                           .arg(PathOf(name), ErrnoText(m_fd < 0 ? ENOENT : errno));
            return false;
        }
        struct stat old
        {
        };
        if (::fstatat(m_fd, QFile::encodeName(name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode))
            (void)::fchmod(fd, old.st_mode & 0777);
        const bool ok = WriteAllToFd(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
        const int err = errno;
        if (::close(fd) != 0 || !ok) {
            Remove(*temp);
            temp->clear();
            if (why)
                *why = QStringLiteral("%1 cannot be written: %2").arg(PathOf(name), ErrnoText(ok ? errno : err));
            return false;
        }
        return true;
    }

    /// Writes `bytes` as the file `name` atomically: the old file stays until the new one is whole.
    bool Write(const QString& name, const QByteArray& bytes, QString* why) const
    {
        QString temp;
        if (!WriteTemporary(name, bytes, &temp, why))
            return false;
        if (!Rename(temp, name)) {
            const int err = errno;
            Remove(temp);
            if (why)
                *why = QStringLiteral("%1 cannot be written: %2").arg(PathOf(name), ErrnoText(err));
            return false;
        }
        Sync();
        return true;
    }

    bool Rename(const QString& from, const QString& to) const
    {
        return m_fd >= 0 &&
               ::renameat(m_fd, QFile::encodeName(from).constData(), m_fd, QFile::encodeName(to).constData()) == 0;
    }
    void Remove(const QString& name) const
    {
        if (m_fd >= 0)
            (void)::unlinkat(m_fd, QFile::encodeName(name).constData(), 0);
    }
    /// Whether an entry of any kind, a link too, has that name.
    bool Has(const QString& name) const
    {
        struct stat st
        {
        };
        return m_fd >= 0 && ::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool IsRegular(const QString& name) const
    {
        struct stat st
        {
        };
        return m_fd >= 0 && ::fstatat(m_fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(st.st_mode);
    }
    /// The names of the entries here.
    QStringList Names() const { return FolderEntryNames(m_fd); }
    void Sync() const
    {
        if (m_fd >= 0)
            (void)::fsync(m_fd);
    }
    /// The folder's device and inode, to tell two descriptors of one folder apart from two folders.
    std::pair<dev_t, ino_t> Identity() const
    {
        struct stat st
        {
        };
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? std::pair{st.st_dev, st.st_ino} : std::pair<dev_t, ino_t>{};
    }

private:
    void Reset() noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    QString m_path;
};

/// Reads a file by its host path on the tools' road (its folder as named, the file itself never
/// through a link).
bool ReadToolFile(const QString& hostPath, qint64 maxBytes, QByteArray* bytes, QString* why, bool* missing = nullptr);

/// Reads a hive file of the machine as the registry store does: through a link the machine put in its
/// place, but only a regular file, never waiting on a pipe or a device, and never beyond the cap.
QByteArray ReadLiveHive(const QString& hostFile, bool* ok = nullptr);

/// The key path's escaped, lower-cased form as a hive file writes it between brackets.
QByteArray EscapedPath(const QString& path);

/// Whether the key path `key` (escaped as in the file, in any case) is `prefix` (an `EscapedPath`) or
/// lies below it; an empty prefix holds every key.
bool IsBelow(const char* key, qsizetype size, const QByteArray& prefix);

/// The host folder of a Windows folder, made when missing; empty when it cannot be.
QString EnsureWinFolder(const QString& winFolder);

/// The Windows drive root of a Windows path ("C:\"), upper-cased; empty when it has none.
QString DriveRoot(const QString& winPath);

/// How a hive part is named in messages: the file, and the key inside it when not the whole file.
QString PartName(const QString& file, const QString& innerPath);

/// Adds lines to the notice the next opener of the machine shows (kept until it is taken); a line it
/// holds already is not added twice.
void AddNotice(const TToolFolder& pending, const QStringList& lines);

/// One recorded replacement.
struct TPending
{
    QString file;        ///< the hive file to change, relative to the machine folder ("system.reg")
    QString innerPath;   ///< the key inside it ("" the whole file)
    QString replacement; ///< file name inside the pending folder
    QByteArray stamp;    ///< digest the hive file must still have; empty for none (a restore)

    bool IsRestore() const noexcept { return stamp.isEmpty(); }
    QByteArray Line() const
    {
        return file.toUtf8() + '\t' + innerPath.toUtf8() + '\t' + replacement.toUtf8() + '\t' +
               (stamp.isEmpty() ? QByteArray("-") : stamp) + '\n';
    }
};

/// Whether a path names a file inside the machine folder: relative, with no empty, "." or ".." name.
bool IsInsidePath(const QString& relative);

/// Whether a name is one the queue gives its copies: a plain name of the pending folder.
bool IsCopyName(const QString& name);

bool ParseRecord(const QByteArray& line, TPending& out);

/// The records of the queue. A line that is no record of a file inside the machine (damaged, or an
/// absolute path as a queue handed over from elsewhere holds) is left out and `damaged` set.
std::vector<TPending> ReadIndex(const TToolFolder& pending, bool* damaged = nullptr, QString* why = nullptr);

QByteArray IndexText(const std::vector<TPending>& records);

bool WriteIndex(const TToolFolder& pending, const std::vector<TPending>& records, QString* why);

/// A name for a new file in the pending folder, "<kind>-<n>-<file name>", that no entry has and no
/// record names: a copy still waiting in the queue is never overwritten by a later one.
QString FreeName(const TToolFolder& pending, const std::vector<TPending>& records, const QString& kind,
                 const QString& fileName);

/// A hive file parsed on its own.
struct TParsedHive
{
    reg::THive hive;
    QString error;
};

bool ParseText(const QByteArray& text, const QString& name, TParsedHive& out);

bool ParseToolFile(const QString& hostFile, TParsedHive& out);

/// The path a hive file's keys are relative to, from its heading alone.
QString RelativeToOf(const QByteArray& text);

/// Puts the content of `from`'s root into the key `innerPath` of `into` (made when missing): its
/// values, class name and time, and its subkeys in place of the old ones. The moved keys stay in
/// `from`'s memory, so `from` must outlive `into`.
void Splice(reg::THive& into, reg::THive& from, const QString& innerPath);

/// True when the key of `Item` is missing from its hive file, which itself exists and loads.
bool HiveFileLacksKey(const THiveItem& Item);

/// Whether a saved copy belongs where it is to go: its keys are relative to the hive's own place
/// (the hive file's, with the inner path).
bool Fits(const QString& hiveRelativeTo, const QString& copyRelativeTo, const QString& innerPath);

/// The path of a hive file relative to the machine folder; empty when it lies outside it.
QString RelativeToMachine(const QString& machineFolder, const QString& hostFile);

/// The folder part and the name of a relative path ("drive_c/users/x", "NTUSER.DAT").
std::pair<QString, QString> SplitRelative(const QString& relative);

/// Takes the write locks of the open folders (each once, in one order, as the registry store takes
/// them), so that no save of a hive runs between the check of a file and its replacement.
std::vector<std::unique_ptr<TRegistryStore::TFolderLock>> LockAll(std::vector<const TToolFolder*> folders,
                                                                  QString* why);

/// Removes what no record of the queue names and no live writer can be using: copies of killed or
/// ended runs that were never queued, and temporary files. Only while the machine is held by this
/// process alone (at its opening) or for the copies a caller names as its own.
void RemoveUnqueued(const TToolFolder& pending, const std::vector<TPending>& records);

/// One rename of a replacement: the new file `temp` onto `name` in the folder `folder` (relative to
/// the machine), with the digests of the new text and of the file it replaces.
struct TRename
{
    QString folder;
    QString temp;
    QString name;
    QByteArray newDigest;
    QByteArray oldDigest;
};

/// The journal of a replacement: written whole before its first rename, it lets the next opening
/// complete the replacement after a kill: the renames, the queue left, the copies used up and what the
/// user must be told.
struct TApplyJournal
{
    std::vector<TRename> renames;
    std::vector<TPending> left;
    QStringList used;
    QStringList notice;

    QByteArray Text() const
    {
        QByteArray t("CORVENNA HIVE REPLACEMENT 1\n");
        for (const TRename& r : renames)
            t += "rename\t" + r.folder.toUtf8() + '\t' + r.temp.toUtf8() + '\t' + r.name.toUtf8() + '\t' + r.newDigest +
                 '\t' + r.oldDigest + '\n';
        for (const TPending& r : left)
            t += "left\t" + r.Line();
        for (const QString& u : used)
            t += "used\t" + u.toUtf8() + '\n';
        for (const QString& n : notice)
            t += "notice\t" + QString(n).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8() + '\n';
        return t;
    }

    bool Parse(const QByteArray& text)
    {
        const QList<QByteArray> lines = text.split('\n');
        if (lines.isEmpty() || lines.front() != "CORVENNA HIVE REPLACEMENT 1")
            return false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            if (line.isEmpty())
                continue;
            const qsizetype tab = line.indexOf('\t');
            const QByteArray kind = line.left(tab);
            const QByteArray rest = tab < 0 ? QByteArray() : line.mid(tab + 1);
            if (kind == "rename") {
                const QList<QByteArray> f = rest.split('\t');
                if (f.size() != 5)
                    return false;
                TRename r{QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]), f[3], f[4]};
                if ((!r.folder.isEmpty() && !IsInsidePath(r.folder)) || !IsInsidePath(r.name) ||
                    r.name.contains(QLatin1Char('/')) || !r.temp.startsWith(QLatin1Char('.') + r.name + '.') ||
                    r.temp.contains(QLatin1Char('/')))
                    return false;
                renames.push_back(r);
            } else if (kind == "left") {
                TPending r;
                if (!ParseRecord(rest, r))
                    return false;
                left.push_back(r);
            } else if (kind == "used") {
                if (!IsCopyName(QString::fromUtf8(rest)))
                    return false;
                used << QString::fromUtf8(rest);
            } else if (kind == "notice") {
                notice << QString::fromUtf8(rest);
            } else {
                return false;
            }
        }
        return true;
    }
};

/// Carries out a journal written whole (the replacement is decided): every rename not made yet, then
/// the queue, the copies and the notice. A rename whose target another writer changed meanwhile is
/// not made; when no rename was made yet, the whole replacement is given up instead (the queue stays
/// as it was, to be tried anew). True when the replacement is complete or given up cleanly.
bool CompleteApply(const TToolFolder& machine, const TToolFolder& pending, QStringList& report, bool* gaveUp);

std::int64_t MeasureText(const QByteArray& text, const QString& InnerPath, const QStringList& Outer,
                         const QString& AsIfBelow);

} // namespace cvn::hivelist
