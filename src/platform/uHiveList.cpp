#include "platform/uHiveList.h"

#include "platform/uBootFileChanges.h"
#include "platform/uEnvironment.h"
#include "platform/uFdFiles.h"
#include "platform/uHiveFile.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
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
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cvn {

namespace {

const QString kProfileList = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
const QString kProfileHiveName = QStringLiteral("NTUSER.DAT");
const QString kPendingName = QStringLiteral("corvenna-pending");
const QString kIndexName = QStringLiteral("index.txt");
const QString kNoticeName = QStringLiteral("notice.txt");
/// The record of a replacement whose renames may have begun: what completes it after a kill.
const QString kApplyJournalName = QStringLiteral("apply.txt");
/// The registry store's journal of the renames of a save of several hives (it completes one it finds).
const QString kStoreRenameJournal = QStringLiteral(".corvenna-renames");
/// The most a file of the queue itself (index, notice, journal) may hold.
constexpr qint64 kMaxQueueFileBytes = qint64(4) << 20;

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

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
bool ReadToolFile(const QString& hostPath, qint64 maxBytes, QByteArray* bytes, QString* why, bool* missing = nullptr)
{
    const QFileInfo info(QFileInfo(hostPath).absoluteFilePath());
    const TToolFolder folder = TToolFolder::Open(info.absolutePath(), why);
    if (!folder.IsOpen()) {
        bytes->clear();
        if (missing)
            *missing = errno == ENOENT;
        return false;
    }
    return folder.Read(info.fileName(), maxBytes, bytes, why, missing);
}

/// Reads a hive file of the machine as the registry store does: through a link the machine put in its
/// place, but only a regular file, never waiting on a pipe or a device, and never beyond the cap.
QByteArray ReadLiveHive(const QString& hostFile, bool* ok = nullptr)
{
    QByteArray bytes;
    QString why;
    const bool read = ReadHostFile(hostFile, reg::kMaxHiveBytes, &bytes, &why);
    if (ok)
        *ok = read;
    return read ? bytes : QByteArray();
}

/// The key path's escaped, lower-cased form as a hive file writes it between brackets.
QByteArray EscapedPath(const QString& path)
{
    QByteArray out;
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i)
            out.append("\\\\", 2);
        reg::AppendEscaped(out, reinterpret_cast<const char16_t*>(parts[i].constData()), parts[i].size(), '[', ']');
    }
    return out.toLower();
}

bool IsBelow(const QByteArray& key, const QByteArray& prefix)
{
    if (prefix.isEmpty())
        return true;
    return key == prefix || (key.startsWith(prefix) && key.mid(prefix.size(), 2) == "\\\\");
}

/// The host folder of a Windows folder, made when missing; empty when it cannot be.
QString EnsureWinFolder(const QString& winFolder)
{
    QString folder = winFolder;
    while (folder.endsWith(QLatin1Char('\\')) && folder.size() > 3)
        folder.chop(1);
    if (folder.isEmpty())
        return {};
    QString host = WinPathToHostPath(folder);
    if (!host.isEmpty())
        return QFileInfo(host).isDir() ? host : QString();
    const qsizetype cut = folder.lastIndexOf(QLatin1Char('\\'));
    if (cut < 2 || folder.size() <= 3)
        return {};
    const QString parent = EnsureWinFolder(cut == 2 ? folder.left(3) : folder.left(cut));
    if (parent.isEmpty() || !CreateDirectoryW(folder))
        return {};
    host = WinPathToHostPath(folder);
    return host;
}

/// The Windows drive root of a Windows path ("C:\"), upper-cased; empty when it has none.
QString DriveRoot(const QString& winPath)
{
    if (winPath.size() < 2 || winPath[1] != QLatin1Char(':'))
        return {};
    return winPath.left(1).toUpper() + QStringLiteral(":\\");
}

/// How a hive part is named in messages: the file, and the key inside it when not the whole file.
QString PartName(const QString& file, const QString& innerPath)
{
    const QString name = QFileInfo(file).fileName();
    return innerPath.isEmpty() ? name : QStringLiteral("%1 (key %2)").arg(name, innerPath);
}

/// Adds lines to the notice the next opener of the machine shows (kept until it is taken); a line it
/// holds already is not added twice.
void AddNotice(const TToolFolder& pending, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QByteArray text;
    bool missing = false;
    QString why;
    if (!pending.Read(kNoticeName, kMaxQueueFileBytes, &text, &why, &missing) && !missing)
        qWarning("The notice of the hive replacements is replaced: %s", qUtf8Printable(why));
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    const QList<QByteArray> old = text.split('\n');
    for (const QString& line : lines) {
        const QByteArray bytes = QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
        if (!old.contains(bytes))
            text += bytes + '\n';
    }
    if (!pending.Write(kNoticeName, text, &why))
        qWarning("The notice of the hive replacements cannot be kept: %s", qUtf8Printable(why));
}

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
bool IsInsidePath(const QString& relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
        return false;
    const QStringList names = relative.split(QLatin1Char('/'));
    return std::none_of(names.begin(), names.end(), [](const QString& n) {
        return n.isEmpty() || n == QLatin1String(".") || n == QLatin1String("..");
    });
}

/// Whether a name is one the queue gives its copies: a plain name of the pending folder.
bool IsCopyName(const QString& name)
{
    return (name.startsWith(QLatin1String("compact-")) || name.startsWith(QLatin1String("restore-"))) &&
           !name.contains(QLatin1Char('/'));
}

bool ParseRecord(const QByteArray& line, TPending& out)
{
    const QList<QByteArray> f = line.split('\t');
    if (f.size() != 4)
        return false;
    out = {QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2]),
           f[3] == "-" ? QByteArray() : f[3]};
    return IsInsidePath(out.file) && IsCopyName(out.replacement) && !out.innerPath.contains(QLatin1Char('\n'));
}

/// The records of the queue. A line that is no record of a file inside the machine (damaged, or an
/// absolute path as a queue handed over from elsewhere holds) is left out and `damaged` set.
std::vector<TPending> ReadIndex(const TToolFolder& pending, bool* damaged = nullptr, QString* why = nullptr)
{
    std::vector<TPending> out;
    if (damaged)
        *damaged = false;
    QByteArray text;
    bool missing = false;
    QString problem;
    if (!pending.Read(kIndexName, kMaxQueueFileBytes, &text, &problem, &missing) && !missing) {
        if (damaged)
            *damaged = true;
        if (why)
            *why = problem;
        return out;
    }
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        TPending r;
        if (ParseRecord(line, r))
            out.push_back(r);
        else if (damaged)
            *damaged = true;
    }
    return out;
}

QByteArray IndexText(const std::vector<TPending>& records)
{
    QByteArray text;
    for (const TPending& r : records)
        text += r.Line();
    return text;
}

bool WriteIndex(const TToolFolder& pending, const std::vector<TPending>& records, QString* why)
{
    if (records.empty()) {
        pending.Remove(kIndexName);
        if (pending.Has(kIndexName)) {
            if (why)
                *why = QStringLiteral("%1 cannot be removed").arg(pending.PathOf(kIndexName));
            return false;
        }
        pending.Sync();
        return true;
    }
    return pending.Write(kIndexName, IndexText(records), why);
}

/// A name for a new file in the pending folder, "<kind>-<n>-<file name>", that no entry has and no
/// record names: a copy still waiting in the queue is never overwritten by a later one.
QString FreeName(const TToolFolder& pending, const std::vector<TPending>& records, const QString& kind,
                 const QString& fileName)
{
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("%1-%2-%3").arg(kind).arg(n).arg(fileName);
        const bool named =
            std::any_of(records.begin(), records.end(), [&](const TPending& r) { return r.replacement == name; });
        if (!named && !pending.Has(name))
            return name;
    }
}

/// A hive file parsed on its own.
struct TParsedHive
{
    reg::THive hive;
    QString error;
};

bool ParseText(const QByteArray& text, const QString& name, TParsedHive& out)
{
    out.hive.filePath = name;
    out.hive.root = std::make_unique<reg::TRegKey>();
    out.hive.textSize = text.size();
    reg::THiveError e;
    if (!reg::ParseHive(text.constData(), text.size(), out.hive, &e)) {
        out.error = QStringLiteral("%1:%2: %3").arg(name).arg(e.line).arg(e.message);
        return false;
    }
    return true;
}

bool ParseToolFile(const QString& hostFile, TParsedHive& out)
{
    QByteArray text;
    if (!ReadToolFile(hostFile, reg::kMaxHiveBytes, &text, &out.error))
        return false;
    return ParseText(text, hostFile, out);
}

/// The path a hive file's keys are relative to, from its heading alone.
QString RelativeToOf(const QByteArray& text)
{
    qsizetype end = text.startsWith('[') ? 0 : text.indexOf("\n[");
    if (end < 0)
        end = text.size();
    TParsedHive head;
    return ParseText(text.left(end + 1), QString(), head) ? head.hive.relativeTo : QString();
}

/// Puts the content of `from`'s root into the key `innerPath` of `into` (made when missing): its
/// values, class name and time, and its subkeys in place of the old ones. The moved keys stay in
/// `from`'s memory, so `from` must outlive `into`.
void Splice(reg::THive& into, reg::THive& from, const QString& innerPath)
{
    reg::TRegKey* target = into.root.get();
    for (const QString& part : innerPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        reg::TRegKey* child = target->Child(part);
        target = child ? child : target->AddChild(part);
    }
    while (!target->children.empty()) {
        reg::TRegKey* old = target->children.back();
        target->DetachChild(old);
        delete old;
    }
    while (!target->values.empty())
        target->values.erase(target->values.begin());
    reg::TRegKey* source = from.root.get();
    for (const reg::TRegValue& v : source->values)
        target->values.push_back(v);
    target->className = source->className ? std::make_unique<QString>(*source->className) : nullptr;
    target->modified = source->modified;
    target->seconds = source->seconds;
    while (!source->children.empty()) {
        reg::TRegKey* child = source->children.front();
        source->DetachChild(child);
        target->InsertChild(child);
    }
}

/// True when the key of `Item` is missing from its hive file, which itself exists and loads.
bool HiveFileLacksKey(const THiveItem& Item)
{
    TParsedHive file;
    if (!ParseToolFile(Item.HostFile, file))
        return false;
    const reg::TRegKey* key = file.hive.root.get();
    for (const QString& part : Item.InnerPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        key = key->Child(part);
        if (!key)
            return true;
    }
    return false;
}

/// Whether a saved copy belongs where it is to go: its keys are relative to the hive's own place
/// (the hive file's, with the inner path).
bool Fits(const QString& hiveRelativeTo, const QString& copyRelativeTo, const QString& innerPath)
{
    if (hiveRelativeTo.isEmpty())
        return true;
    QString expected = hiveRelativeTo;
    if (!innerPath.isEmpty())
        expected += QLatin1Char('\\') + innerPath;
    return SameText(expected, copyRelativeTo);
}

/// The path of a hive file relative to the machine folder; empty when it lies outside it.
QString RelativeToMachine(const QString& machineFolder, const QString& hostFile)
{
    const QString machine = QFileInfo(machineFolder).canonicalFilePath();
    const QFileInfo file(hostFile);
    QString real = file.canonicalFilePath();
    if (real.isEmpty()) {
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        real = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + file.fileName();
    }
    if (machine.isEmpty() || real.isEmpty())
        return {};
    const QString relative = QDir(machine).relativeFilePath(real);
    return IsInsidePath(relative) ? relative : QString();
}

/// The folder part and the name of a relative path ("drive_c/users/x", "NTUSER.DAT").
std::pair<QString, QString> SplitRelative(const QString& relative)
{
    const qsizetype cut = relative.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? std::pair{QString(), relative} : std::pair{relative.left(cut), relative.mid(cut + 1)};
}

/// Takes the write locks of the open folders (each once, in one order, as the registry store takes
/// them), so that no save of a hive runs between the check of a file and its replacement.
std::vector<std::unique_ptr<TRegistryStore::TFolderLock>> LockAll(std::vector<const TToolFolder*> folders, QString* why)
{
    std::vector<std::unique_ptr<TRegistryStore::TFolderLock>> locks;
    std::sort(folders.begin(), folders.end(),
              [](const TToolFolder* a, const TToolFolder* b) { return a->Identity() < b->Identity(); });
    std::pair<dev_t, ino_t> last{};
    for (const TToolFolder* f : folders) {
        if (!locks.empty() && f->Identity() == last)
            continue;
        last = f->Identity();
        auto lock = std::make_unique<TRegistryStore::TFolderLock>(f->Fd());
        if (!lock->Held()) {
            if (why)
                *why = QStringLiteral("%1 cannot be locked (%2)").arg(f->Path(), lock->Error());
            locks.clear();
            return locks;
        }
        locks.push_back(std::move(lock));
    }
    return locks;
}

/// Removes what no record of the queue names and no live writer can be using: copies of killed or
/// ended runs that were never queued, and temporary files. Only while the machine is held by this
/// process alone (at its opening) or for the copies a caller names as its own.
void RemoveUnqueued(const TToolFolder& pending, const std::vector<TPending>& records)
{
    for (const QString& name : pending.Names()) {
        const bool copy = IsCopyName(name);
        const bool temporary = name.startsWith(QLatin1Char('.'));
        if (!copy && !temporary)
            continue;
        if (std::any_of(records.begin(), records.end(), [&](const TPending& r) { return r.replacement == name; }))
            continue;
        if (pending.IsRegular(name))
            pending.Remove(name);
    }
}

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
bool CompleteApply(const TToolFolder& machine, const TToolFolder& pending, QStringList& report, bool* gaveUp)
{
    *gaveUp = false;
    QByteArray text;
    QString why;
    if (!pending.Read(kApplyJournalName, kMaxQueueFileBytes, &text, &why)) {
        report << QStringLiteral("not replaced: the journal of a replacement cannot be read (%1)").arg(why);
        return false;
    }
    TApplyJournal journal;
    if (!journal.Parse(text)) {
        // Not ours, or damaged before it was whole: nothing was renamed by it.
        report << QStringLiteral("dropped: %1 is damaged").arg(pending.PathOf(kApplyJournalName));
        pending.Remove(kApplyJournalName);
        pending.Sync();
        *gaveUp = true;
        return true;
    }
    struct TState
    {
        TToolFolder folder;
        bool done = false;
        bool ready = false;
    };
    std::vector<TState> states(journal.renames.size());
    int done = 0;
    QStringList conflicts;
    for (std::size_t i = 0; i < journal.renames.size(); ++i) {
        const TRename& r = journal.renames[i];
        TState& s = states[i];
        s.folder = r.folder.isEmpty() ? machine.Sub(QString(), false) : machine.Sub(r.folder, false);
        QByteArray now;
        bool missing = false;
        const bool read = s.folder.Read(r.name, reg::kMaxHiveBytes, &now, nullptr, &missing);
        const QByteArray digest = read ? Digest(now) : QByteArray();
        if (read && digest == r.newDigest) {
            s.done = true;
            ++done;
        } else if (((read && digest == r.oldDigest) || (missing && r.oldDigest == "-")) && s.folder.IsRegular(r.temp)) {
            s.ready = true;
        } else {
            conflicts << QStringLiteral("%1/%2").arg(r.folder.isEmpty() ? QStringLiteral(".") : r.folder, r.name);
        }
    }
    if (!conflicts.isEmpty() && done == 0) {
        for (std::size_t i = 0; i < journal.renames.size(); ++i)
            states[i].folder.Remove(journal.renames[i].temp);
        machine.Remove(kStoreRenameJournal);
        pending.Remove(kApplyJournalName);
        pending.Sync();
        report << QStringLiteral("not replaced: %1 changed before the replacement was made; it is tried anew")
                      .arg(conflicts.join(QStringLiteral(", ")));
        *gaveUp = true;
        return true;
    }
    for (std::size_t i = 0; i < journal.renames.size(); ++i) {
        const TRename& r = journal.renames[i];
        if (states[i].ready && !states[i].folder.Rename(r.temp, r.name))
            conflicts << QStringLiteral("%1 (%2)").arg(r.name, ErrnoText(errno));
        states[i].folder.Sync();
    }
    if (!conflicts.isEmpty())
        report << QStringLiteral("replaced in part: %1 could not be replaced, the others were; the files "
                                 "before the replacement are kept in %2")
                      .arg(conflicts.join(QStringLiteral(", ")), pending.Path());
    machine.Remove(kStoreRenameJournal);
    machine.Sync();
    if (!WriteIndex(pending, journal.left, &why)) {
        report << why;
        return false;
    }
    for (const QString& used : journal.used)
        pending.Remove(used);
    AddNotice(pending, journal.notice);
    pending.Remove(kApplyJournalName);
    pending.Sync();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Free functions

QString PendingHivesFolder(const QString& MachineFolder)
{
    return MachineFolder + QLatin1Char('/') + kPendingName;
}

QString ProfileHiveFile(const QString& Sid)
{
    if (Sid.isEmpty() || Sid.contains(QLatin1Char('\\')))
        return {};
    QString folder;
    if (!RegReadMachineString(HKEY_LOCAL_MACHINE, kProfileList + QLatin1Char('\\') + Sid,
                              QStringLiteral("ProfileImagePath"), folder) ||
        folder.isEmpty())
        return {};
    folder = ExpandEnvironmentStringsW(folder);
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    const QString host = WinPathToHostPath(folder + QLatin1Char('\\') + kProfileHiveName);
    return host.isEmpty() || !QFileInfo(host).isFile() ? QString() : host;
}

bool HiveFileLoads(const QString& HostFile, QString* Why)
{
    TParsedHive parsed;
    const bool ok = ParseToolFile(HostFile, parsed);
    if (!ok && Why)
        *Why = parsed.error;
    return ok;
}

namespace {

std::int64_t MeasureText(const QByteArray& text, const QString& InnerPath, const QStringList& Outer,
                         const QString& AsIfBelow)
{
    if (text.isEmpty())
        return 0;
    const QByteArray inner = EscapedPath(InnerPath);
    std::vector<QByteArray> outer;
    for (const QString& o : Outer)
        outer.push_back(EscapedPath(o));
    // A copy's headers lack the path of the key it was saved from: count them as its hive file would.
    // Blank lines between the blocks do not count, so a block costs the same wherever it stands.
    const qsizetype below = AsIfBelow.isEmpty() ? 0 : EscapedPath(AsIfBelow).size();
    std::int64_t total = 0;
    bool counting = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype eol = text.indexOf('\n', pos);
        const qsizetype next = eol < 0 ? text.size() : eol + 1;
        if (text[pos] == '[') {
            qsizetype i = pos + 1;
            while (i < next && text[i] != ']')
                i += text[i] == '\\' ? 2 : 1;
            const QByteArray key = text.mid(pos + 1, std::min(i, next) - pos - 1).toLower();
            counting = IsBelow(key, inner) &&
                       std::none_of(outer.begin(), outer.end(), [&](const QByteArray& o) { return IsBelow(key, o); });
            if (counting && below)
                total += below + (key.isEmpty() ? 0 : 2);
        }
        if (counting) {
            qsizetype i = pos;
            while (i < next && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
                ++i;
            if (i < next)
                total += next - pos;
        }
        pos = next;
    }
    return total;
}

} // namespace

std::int64_t MeasureHiveFile(const QString& HostFile, const QString& InnerPath, const QStringList& Outer,
                             const QString& AsIfBelow)
{
    return MeasureText(ReadLiveHive(HostFile), InnerPath, Outer, AsIfBelow);
}

bool ApplyPendingHiveReplacements(const QString& MachineFolder, QStringList* Report)
{
    QStringList local;
    QStringList& report = Report ? *Report : local;
    const QFileInfo pendingInfo(PendingHivesFolder(MachineFolder));
    if (!pendingInfo.exists() && !pendingInfo.isSymLink())
        return true;
    QString why;
    const TToolFolder machine = TToolFolder::Open(MachineFolder, &why);
    if (!machine.IsOpen()) {
        report << QStringLiteral("not replaced: %1").arg(why);
        return false;
    }
    const TToolFolder pending = machine.Sub(kPendingName, false, &why);
    if (!pending.IsOpen()) {
        // A link or a file in its place: nothing it holds is ours to carry out.
        report << QStringLiteral("not replaced: %1").arg(why);
        return false;
    }
    if (!pending.Has(kIndexName) && !pending.Has(kApplyJournalName)) {
        // Nothing queued: what killed or ended runs left goes.
        RemoveUnqueued(pending, {});
        return true;
    }
    if (WineServerRunsFor(MachineFolder)) {
        // The server owns the hive files now and would write its own over ours.
        report << QStringLiteral("not replaced: a Wine server runs for %1").arg(MachineFolder);
        return false;
    }
    const TRegistryStore::TFolderLock queueLock(pending.Fd());
    if (!queueLock.Held()) {
        report << QStringLiteral("not replaced: %1 cannot be locked (%2)").arg(pending.Path(), queueLock.Error());
        return false;
    }
    // A replacement killed after it was decided is completed (or given up) first.
    if (pending.Has(kApplyJournalName)) {
        bool gaveUp = false;
        const std::vector<const TToolFolder*> all{&machine};
        QString lockWhy;
        const auto locks = LockAll(all, &lockWhy);
        if (locks.empty()) {
            report << QStringLiteral("not replaced: %1").arg(lockWhy);
            return false;
        }
        if (!CompleteApply(machine, pending, report, &gaveUp))
            return false;
    }
    bool damaged = false;
    std::vector<TPending> records = ReadIndex(pending, &damaged, &why);
    if (damaged)
        report << QStringLiteral("%1: lines that are no replacement inside the machine were dropped%2")
                      .arg(pending.PathOf(kIndexName), why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
    if (records.empty()) {
        RemoveUnqueued(pending, {});
        return WriteIndex(pending, {}, &why);
    }

    // The copies hold the memory of the keys spliced into the hives (see Splice): they go last.
    std::vector<std::unique_ptr<TParsedHive>> copies;
    // The hive files, each in its folder (found without following a link), read as they are now.
    struct TTarget
    {
        QString file; ///< relative to the machine
        QString name;
        TToolFolder folder;
        QByteArray before;
        QByteArray stamp;
        std::unique_ptr<TParsedHive> live;
        std::vector<std::size_t> records;
    };
    std::vector<TTarget> targets;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto it =
            std::find_if(targets.begin(), targets.end(), [&](const TTarget& t) { return t.file == records[i].file; });
        if (it == targets.end()) {
            TTarget t;
            t.file = records[i].file;
            const auto [folder, name] = SplitRelative(t.file);
            t.name = name;
            t.folder = machine.Sub(folder, false, &why);
            if (!t.folder.IsOpen()) {
                report << QStringLiteral("not replaced: %1").arg(why);
                return false;
            }
            targets.push_back(std::move(t));
            it = targets.end() - 1;
        }
        it->records.push_back(i);
    }
    std::vector<const TToolFolder*> folders{&machine};
    for (const TTarget& t : targets)
        folders.push_back(&t.folder);
    QString lockWhy;
    const auto locks = LockAll(folders, &lockWhy);
    if (locks.empty()) {
        report << QStringLiteral("not replaced: %1").arg(lockWhy);
        return false;
    }
    for (TTarget& t : targets) {
        t.live = std::make_unique<TParsedHive>();
        if (!t.folder.Read(t.name, reg::kMaxHiveBytes, &t.before, &why) ||
            !ParseText(t.before, t.folder.PathOf(t.name), *t.live)) {
            report << QStringLiteral("not replaced: %1").arg(t.live->error.isEmpty() ? why : t.live->error);
            return false;
        }
        t.stamp = Digest(t.before);
    }

    // Every copy must load and belong where it goes. A restore is carried out whole or not at all.
    copies.resize(records.size());
    std::vector<QString> broken(records.size());
    QStringList restoreBroken;
    for (const TTarget& t : targets) {
        for (const std::size_t i : t.records) {
            const TPending& r = records[i];
            QByteArray text;
            auto copy = std::make_unique<TParsedHive>();
            if (!pending.Read(r.replacement, reg::kMaxHiveBytes, &text, &why))
                broken[i] = why;
            else if (!ParseText(text, pending.PathOf(r.replacement), *copy))
                broken[i] = copy->error;
            else if (!Fits(t.live->hive.relativeTo, copy->hive.relativeTo, r.innerPath))
                broken[i] = QStringLiteral("%1 does not belong in %2").arg(pending.PathOf(r.replacement), t.file);
            copies[i] = std::move(copy);
            if (!broken[i].isEmpty() && r.IsRestore())
                restoreBroken << broken[i];
        }
    }

    TApplyJournal journal;
    QStringList done;
    if (!restoreBroken.isEmpty()) {
        report << QStringLiteral("dropped: the restore was not carried out: %1")
                      .arg(restoreBroken.join(QStringLiteral("; ")));
        journal.notice << QStringLiteral("The restore of the hives was not carried out, no hive was changed by it: %1")
                              .arg(restoreBroken.join(QStringLiteral("; ")));
    }
    std::vector<TTarget*> changed;
    for (TTarget& t : targets) {
        const QString shown = MachineFolder + QLatin1Char('/') + t.file;
        QStringList restoredParts; // parts a restore of this run puts back: older copies of them are stale
        const auto overlapsRestored = [&](const QString& inner) {
            return std::any_of(restoredParts.begin(), restoredParts.end(), [&](const QString& p) {
                return p.isEmpty() || inner.isEmpty() || SameText(p, inner) ||
                       inner.startsWith(p + QLatin1Char('\\'), Qt::CaseInsensitive) ||
                       p.startsWith(inner + QLatin1Char('\\'), Qt::CaseInsensitive);
            });
        };
        bool spliced = false;
        for (const std::size_t i : t.records) {
            const TPending& r = records[i];
            journal.used << r.replacement;
            if (r.IsRestore() && !restoreBroken.isEmpty())
                continue;
            if (!r.IsRestore() && overlapsRestored(r.innerPath)) {
                report << QStringLiteral("dropped: a restore of %1 was recorded before its compaction").arg(shown);
                journal.notice << QStringLiteral("%1 was not replaced by its compacted copy: a restore recorded "
                                                 "earlier replaced it first. Compact it again.")
                                      .arg(PartName(t.file, r.innerPath));
                continue;
            }
            if (!r.IsRestore() && r.stamp != t.stamp) {
                report << QStringLiteral("dropped: %1 changed after its copy was made; it is kept").arg(shown);
                journal.notice << QStringLiteral("%1 was not replaced by its compacted copy: it changed after the "
                                                 "compaction, and the copy would lose that change. Compact it again.")
                                      .arg(PartName(t.file, r.innerPath));
                continue;
            }
            if (!broken[i].isEmpty()) {
                report << QStringLiteral("dropped: %1").arg(broken[i]);
                journal.notice << QStringLiteral("%1 was not replaced: the file to replace it by does not belong "
                                                 "there or does not load.")
                                      .arg(PartName(t.file, r.innerPath));
                continue;
            }
            Splice(t.live->hive, copies[i]->hive, r.innerPath);
            spliced = true;
            done << QStringLiteral("replaced: %1%2")
                        .arg(shown, r.innerPath.isEmpty() ? QString() : QStringLiteral(" \\") + r.innerPath);
            if (r.IsRestore())
                restoredParts << r.innerPath;
        }
        if (spliced)
            changed.push_back(&t);
    }

    // The new files are written beside the old ones and must load before any is put in place; the
    // files as they were stay in the queue's folder until the next replacement of them.
    const auto dropTemps = [&] {
        for (std::size_t i = 0; i < journal.renames.size(); ++i)
            changed[i]->folder.Remove(journal.renames[i].temp);
    };
    for (TTarget* t : changed) {
        const QByteArray text = reg::WriteHive(t->live->hive);
        TParsedHive check;
        QString tempName;
        QString previous = QStringLiteral("previous-") + QString(t->file).replace(QLatin1Char('/'), QLatin1Char('_'));
        if (!ParseText(text, t->file, check)) {
            why = QStringLiteral("the new %1 does not load (%2)").arg(t->file, check.error);
        } else if (pending.Write(previous, t->before, &why) &&
                   t->folder.WriteTemporary(t->name, text, &tempName, &why)) {
            journal.renames.push_back({SplitRelative(t->file).first, tempName, t->name, Digest(text), t->stamp});
            continue;
        }
        dropTemps();
        report << QStringLiteral("not replaced: %1").arg(why);
        AddNotice(pending,
                  {QStringLiteral("The hives were not replaced: %1. It is tried again at the next opening.").arg(why)});
        return false;
    }
    for (const TTarget* t : changed)
        t->folder.Sync();
    // Decided: from the journal on, the next opening completes what a kill interrupts. The registry
    // store completes the renames in the machine folder itself when it is first to see them.
    if (!pending.Write(kApplyJournalName, journal.Text(), &why)) {
        dropTemps();
        report << QStringLiteral("not replaced: %1").arg(why);
        return false;
    }
    QByteArray storeNote;
    const QString machineReal = QFileInfo(MachineFolder).canonicalFilePath();
    for (const TRename& r : journal.renames)
        if (r.folder.isEmpty() && !machineReal.isEmpty())
            storeNote += QFile::encodeName(machineReal) + '\t' + QFile::encodeName(r.temp) + '\t' +
                         QFile::encodeName(r.name) + '\n';
    if (journal.renames.size() > 1 && !storeNote.isEmpty())
        (void)machine.Write(kStoreRenameJournal, storeNote, nullptr);
    bool gaveUp = false;
    if (!CompleteApply(machine, pending, report, &gaveUp))
        return false;
    if (!gaveUp)
        report << done;
    RemoveUnqueued(pending, {});
    return !gaveUp;
}

QStringList TakePendingHiveNotice(const QString& MachineFolder)
{
    const TToolFolder pending = TToolFolder::Open(MachineFolder).Sub(kPendingName, false);
    if (!pending.IsOpen() || !pending.Has(kNoticeName))
        return {};
    QByteArray text;
    QString why;
    if (!pending.Read(kNoticeName, kMaxQueueFileBytes, &text, &why))
        qWarning("The notice of the hive replacements cannot be read: %s", qUtf8Printable(why));
    QStringList lines;
    for (const QByteArray& line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line);
    pending.Remove(kNoticeName);
    if (pending.Has(kNoticeName))
        qWarning("The notice of the hive replacements cannot be removed: %s",
                 qUtf8Printable(pending.PathOf(kNoticeName)));
    return lines;
}

// ---------------------------------------------------------------------------------------------
// THiveList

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
    // Each file is read once, however many hives it holds.
    std::map<QString, QByteArray> texts;
    auto add = [&](HKEY root, const QString& key, const QString& hostFile, const QString& inner,
                   const QStringList& outer, const QString& fileName) {
        if (!QFileInfo(hostFile).isFile())
            return; // only what exists is listed (a machine may lack a hive file)
        auto item = std::make_unique<THiveItem>();
        item->RootKey = root;
        item->KeyName = key;
        item->HostFile = hostFile;
        item->Folder = HostPathToWinPath(QFileInfo(hostFile).absolutePath());
        item->InnerPath = inner;
        item->OuterParts = outer;
        item->FileName = fileName;
        auto text = texts.find(hostFile);
        if (text == texts.end())
            text = texts.emplace(hostFile, ReadLiveHive(hostFile)).first;
        item->Size = MeasureText(text->second, inner, outer, QString());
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

const THiveList::TRunText& THiveList::RunText(const QString& HostFile)
{
    auto it = m_runTexts.find(HostFile);
    if (it == m_runTexts.end()) {
        TRunText t;
        t.text = ReadLiveHive(HostFile, &t.read);
        t.digest = Digest(t.text);
        it = m_runTexts.emplace(HostFile, std::move(t)).first;
    }
    return it->second;
}

bool THiveList::SaveItem(THiveItem& Item)
{
    THiveItem item = Snapshot(&Item);
    QString target;
    if (m_mode == THiveSaveMode::hsBackup) {
        const QString host = EnsureWinFolder(BackupFolder);
        if (host.isEmpty()) {
            Fail(QStringLiteral("%1: the backup folder \"%2\" cannot be used").arg(ItemKeyPath(item), BackupFolder));
            return false;
        }
        target = host + QLatin1Char('/') + item.FileName;
    }
    // A compacted copy goes into the queue's folder, found without following a link, under a name no
    // other copy has (the queue is locked while the name is taken and the copy written).
    TToolFolder pending;
    std::unique_ptr<TRegistryStore::TFolderLock> queueLock;
    QString writeTo = target;
    if (m_mode == THiveSaveMode::hsCompact) {
        QString why;
        pending = TToolFolder::Open(m_machineFolder, &why).Sub(kPendingName, true, &why);
        if (pending.IsOpen())
            queueLock = std::make_unique<TRegistryStore::TFolderLock>(pending.Fd());
        if (!pending.IsOpen() || !queueLock->Held()) {
            Fail(pending.IsOpen() ? QStringLiteral("%1 cannot be locked (%2)").arg(pending.Path(), queueLock->Error())
                                  : why);
            return false;
        }
        const QString name = FreeName(pending, ReadIndex(pending), QStringLiteral("compact"), item.FileName);
        target = pending.PathOf(name);
        writeTo = pending.StablePath() + QLatin1Char('/') + name;
        const TRunText& live = RunText(item.HostFile);
        if (!live.read) {
            Fail(QStringLiteral("%1: its file %2 cannot be read").arg(ItemKeyPath(item), item.HostFile));
            return false;
        }
        item.Stamp = live.digest;
    }
    HKEY key = 0;
    LONG rc = ERROR_SUCCESS;
    if (OpenItemKey(item, &key)) {
        rc = RegSaveKeyW(key, writeTo);
        RegCloseKey(key);
    } else if (m_mode == THiveSaveMode::hsBackup && !item.InnerPath.isEmpty() && HiveFileLacksKey(item)) {
        // A hive inside a file that does not hold its key yet (a fresh prefix's classes) has no content:
        // its copy is an empty hive of its place, which a restore puts back as such.
        TParsedHive file;
        QString why;
        const QFileInfo to(target);
        if (!ParseToolFile(item.HostFile, file) ||
            !TToolFolder::Open(to.absolutePath(), &why)
                 .Write(to.fileName(), reg::MakePreamble(file.hive.relativeTo + QLatin1Char('\\') + item.InnerPath),
                        &why)) {
            Fail(QStringLiteral("%1 cannot be saved to %2 (%3)")
                     .arg(ItemKeyPath(item), target, file.error.isEmpty() ? why : file.error));
            return false;
        }
    } else {
        Fail(QStringLiteral("%1 cannot be opened").arg(ItemKeyPath(item)));
        return false;
    }
    if (rc != ERROR_SUCCESS) {
        Fail(QStringLiteral("%1 cannot be saved to %2 (error %3)").arg(ItemKeyPath(item), target).arg(rc));
        return false;
    }
    // The copy holds the whole key; the parts of the file that belong to other items do not count.
    QStringList outer;
    for (const QString& o : item.OuterParts)
        outer << (item.InnerPath.isEmpty() ? o : o.mid(item.InnerPath.size() + 1));
    const std::int64_t newSize = MeasureHiveFile(writeTo, QString(), outer, item.InnerPath);
    // The size before is the hive's as the save found it (a compaction wrote the registry out first).
    const std::int64_t size = MeasureText(RunText(item.HostFile).text, item.InnerPath, item.OuterParts, QString());
    std::lock_guard guard(m_lock);
    Item.Size = size;
    Item.Saved = true;
    Item.SavedFile = target;
    Item.NewSize = newSize;
    Item.Stamp = item.Stamp;
    return true;
}

bool THiveList::RunSave(const TItemEvent& OnItemStart, const TItemEvent& OnItemDone, const TFinishEvent& OnFinish)
{
    bool expected = false;
    if (!m_saving.compare_exchange_strong(expected, true))
        return false;
    m_stop.store(false);
    ClearError();
    // A backup copies, and a compaction rewrites, the hives as they are on disk now, with the changes of
    // this process written there first (a backup could hold neither otherwise).
    if (QString why; TMachine::HasCurrent() && !TMachine::Current().Registry().Refresh(&why))
        Fail(QStringLiteral("the registry could not be read again: %1").arg(why));
    if (m_mode == THiveSaveMode::hsBackup && TMachine::HasCurrent()) {
        TRegistryStore& store = TMachine::Current().Registry();
        if (QString why; store.ReadOnlyReason().isEmpty() && !store.Flush(&why))
            Fail(QStringLiteral("the changes not saved yet could not be written before the backup, which holds the "
                                "hive files as they are: %1")
                     .arg(why));
    }
    if (m_mode == THiveSaveMode::hsCompact)
        m_copiesUsed.store(false);
    bool all = true;
    if (m_mode == THiveSaveMode::hsCompact && TMachine::HasCurrent()) {
        // The copies must hold everything: the registry goes to its files first. A registry that a
        // Wine server owns is not ours to rewrite.
        TRegistryStore& store = TMachine::Current().Registry();
        QString why;
        if (!store.ReadOnlyReason().isEmpty()) {
            Fail(QStringLiteral("the hives cannot be compacted: %1").arg(store.ReadOnlyReason()));
            all = false;
        } else if (!store.Flush(&why)) {
            Fail(QStringLiteral("the registry could not be written before the compaction: %1").arg(why));
            all = false;
        }
    }
    bool refused = false;
    if (m_mode == THiveSaveMode::hsBackup && !m_machineFolder.isEmpty()) {
        // The server keeps changes in its memory that it writes to the files later: a backup now could
        // lack them, and nothing would say so.
        if (const QString server = TRegistryStore::WineServerCheck(m_machineFolder); !server.isEmpty()) {
            Fail(QStringLiteral("the hives are not backed up: %1; a backup now could lack its latest changes")
                     .arg(server));
            all = false;
            refused = true;
        }
    }
    std::vector<THiveItem*> selected;
    {
        std::lock_guard guard(m_lock);
        for (const auto& i : m_items)
            if (i->Selected)
                selected.push_back(i.get());
    }
    m_runTexts.clear(); // each hive file is read once in a run, as it is after the flush
    for (THiveItem* item : selected) {
        if (!all && (refused || m_mode == THiveSaveMode::hsCompact))
            break;
        if (m_stop.load()) {
            all = false;
            break;
        }
        {
            std::lock_guard guard(m_lock);
            m_current = item;
        }
        if (OnItemStart)
            OnItemStart(item);
        all = SaveItem(*item) && all;
        if (OnItemDone)
            OnItemDone(item);
    }
    {
        std::lock_guard guard(m_lock);
        m_current = nullptr;
    }
    m_runTexts.clear();
    m_lastRunOk.store(all);
    m_saving.store(false);
    if (OnFinish)
        OnFinish();
    return all;
}

bool THiveList::ReplaceSelected(bool& NeedReboot)
{
    NeedReboot = false;
    ClearError();
    if (m_saving.load() || m_machineFolder.isEmpty())
        return false;
    const bool compact = m_mode == THiveSaveMode::hsCompact;
    if (compact && m_copiesUsed.load()) {
        // The copies of the last compaction went into a replacement: whatever changed since would be
        // lost with a copy taken before it.
        Fail(QStringLiteral("the hives were replaced since their compaction: compact them again first"));
        return false;
    }
    QString why;
    const TToolFolder pending = TToolFolder::Open(m_machineFolder, &why).Sub(kPendingName, true, &why);
    if (!pending.IsOpen()) {
        Fail(why);
        return false;
    }
    // One queue for every process of the machine: it is read and written whole under its lock.
    const TRegistryStore::TFolderLock queueLock(pending.Fd());
    if (!queueLock.Held()) {
        Fail(QStringLiteral("%1 cannot be locked (%2)").arg(pending.Path(), queueLock.Error()));
        return false;
    }
    std::vector<TPending> records = ReadIndex(pending);
    const std::size_t queuedBefore = records.size();
    bool all = true;
    std::vector<THiveItem*> selected;
    {
        std::lock_guard guard(m_lock);
        for (const auto& i : m_items)
            if (i->Selected && !i->Replaced)
                selected.push_back(i.get());
    }
    std::vector<THiveItem*> recorded;
    QStringList written; // the copies this call made
    const auto overlaps = [](const QString& a, const QString& b) {
        return a.isEmpty() || b.isEmpty() || SameText(a, b) ||
               a.startsWith(b + QLatin1Char('\\'), Qt::CaseInsensitive) ||
               b.startsWith(a + QLatin1Char('\\'), Qt::CaseInsensitive);
    };
    for (THiveItem* p : selected) {
        const THiveItem item = Snapshot(p);
        const QString file = RelativeToMachine(m_machineFolder, item.HostFile);
        if (file.isEmpty() || file.contains(QLatin1Char('\t')) || file.contains(QLatin1Char('\n')) ||
            item.InnerPath.contains(QLatin1Char('\t'))) {
            Fail(QStringLiteral("%1: its file %2 lies outside the machine or its name cannot be recorded")
                     .arg(ItemKeyPath(item), item.HostFile));
            all = false;
            continue;
        }
        TPending r{file, item.InnerPath, QString(), QByteArray()};
        if (compact) {
            const QString name = QFileInfo(item.SavedFile).fileName();
            if (!item.Saved || !IsCopyName(name) || !pending.IsRegular(name)) {
                Fail(QStringLiteral("%1 has no compacted copy: compact it first").arg(ItemKeyPath(item)));
                all = false;
                continue;
            }
            // Only a copy that loads is ever queued.
            QByteArray text;
            TParsedHive parsed;
            if (!pending.Read(name, reg::kMaxHiveBytes, &text, &why) ||
                !ParseText(text, pending.PathOf(name), parsed)) {
                Fail(QStringLiteral("%1: its compacted copy does not load (%2)")
                         .arg(ItemKeyPath(item), parsed.error.isEmpty() ? why : parsed.error));
                all = false;
                continue;
            }
            r.replacement = name;
            r.stamp = item.Stamp;
        } else {
            // A second restore of a hive before the first was carried out would drop one of them unseen.
            if (std::any_of(records.begin(), records.begin() + std::ptrdiff_t(queuedBefore), [&](const TPending& q) {
                    return q.IsRestore() && q.file == file && overlaps(q.innerPath, item.InnerPath);
                })) {
                Fail(QStringLiteral("%1: a restore of it is queued already; it is carried out the next time the "
                                    "machine is opened")
                         .arg(ItemKeyPath(item)));
                all = false;
                continue;
            }
            // The hive's file in the backup folder, or in a folder named after the hive there.
            const QString base = WinPathToHostPath(BackupFolder);
            const TToolFolder backup = base.isEmpty() ? TToolFolder() : TToolFolder::Open(base);
            QByteArray bytes;
            QString source;
            QString readWhy;
            bool read = false;
            for (const QString& rel : {item.FileName, item.KeyName + QLatin1Char('/') + item.FileName}) {
                const auto [sub, name] = SplitRelative(rel);
                const TToolFolder f = backup.Sub(sub, false);
                bool missing = false;
                read = f.Read(name, reg::kMaxHiveBytes, &bytes, &readWhy, &missing);
                if (read || !missing) {
                    source = f.PathOf(name);
                    break;
                }
            }
            if (source.isEmpty()) {
                Fail(QStringLiteral("%1: nothing to replace it by").arg(ItemKeyPath(item)));
                all = false;
                continue;
            }
            TParsedHive parsed;
            if (!read || !ParseText(bytes, source, parsed)) {
                Fail(QStringLiteral("%1: its backup does not load (%2)")
                         .arg(ItemKeyPath(item), read ? parsed.error : readWhy));
                all = false;
                continue;
            }
            // The backup of another hive in this one's place would replace the wrong keys.
            bool liveRead = false;
            const QByteArray live = ReadLiveHive(item.HostFile, &liveRead);
            if (liveRead && !Fits(RelativeToOf(live), parsed.hive.relativeTo, item.InnerPath)) {
                Fail(QStringLiteral("%1: %2 is no backup of this hive").arg(ItemKeyPath(item), source));
                all = false;
                continue;
            }
            // A copy of our own: the backup folder may change before the machine is opened again.
            r.replacement = FreeName(pending, records, QStringLiteral("restore"), item.FileName);
            if (!pending.Write(r.replacement, bytes, &why)) {
                Fail(QStringLiteral("%1: %2").arg(ItemKeyPath(item), why));
                all = false;
                continue;
            }
            written << r.replacement;
        }
        records.push_back(r);
        recorded.push_back(p);
    }
    const auto dropWritten = [&] {
        for (const QString& name : written)
            pending.Remove(name);
        pending.Sync();
    };
    if (!compact && !all) {
        // The hives of a restore go back together or not at all.
        dropWritten();
        Fail(QStringLiteral("nothing was restored: a restore replaces all the chosen hives or none"));
        return false;
    }
    if (records.size() > queuedBefore && !WriteIndex(pending, records, &why)) {
        dropWritten();
        Fail(why);
        return false;
    }
    std::lock_guard guard(m_lock);
    for (THiveItem* p : recorded) {
        p->Replaced = true;
        p->Selected = false;
    }
    NeedReboot = !recorded.empty();
    if (compact && !recorded.empty())
        m_copiesUsed.store(true);
    return all;
}

bool THiveList::FinishReplace()
{
    return true;
}

bool THiveList::CleanTempFiles()
{
    if (m_machineFolder.isEmpty() || m_saving.load())
        return false;
    const TToolFolder pending = TToolFolder::Open(m_machineFolder).Sub(kPendingName, false);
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
        if (host.isEmpty() || !ok || !TToolFolder::Open(host, &why).Write(kProfileHiveName, bytes, &why)) {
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
