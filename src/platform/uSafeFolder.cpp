#include "platform/uSafeFolder.h"

#include "platform/uFdFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cvn {

namespace {

QByteArray Native(const QString& name)
{
    return QFile::encodeName(name);
}

/// Opens the entry `name` of `folderFd` for reading as a regular file of at most `maxBytes`, never
/// through a link and never waiting on a pipe or a device: its descriptor (blocking again) and `st`, or
/// -1 with the problem (as a phrase after the file's path) and `missing`.
int OpenRegular(int folderFd, const QString& name, qint64 maxBytes, struct stat* st, QString* problem, bool* missing,
                bool followLink = false)
{
    *missing = false;
    int fd = -1;
    int err = ENOENT;
    if (folderFd >= 0) {
        do {
            fd = ::openat(folderFd, Native(name).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
        } while (fd < 0 && errno == EINTR);
        err = errno;
    }
    if (fd < 0) {
        *missing = err == ENOENT;
        *problem = err == ELOOP ? QStringLiteral("is a symbolic link")
                                : QStringLiteral("cannot be read: %1").arg(ErrnoText(err));
        errno = err;
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        err = errno;
        *problem = QStringLiteral("cannot be read: %1").arg(ErrnoText(err));
    } else if (!S_ISREG(st->st_mode)) {
        err = S_ISDIR(st->st_mode) ? EISDIR : EACCES;
        *problem = QStringLiteral("is not a regular file");
    } else if (qint64(st->st_size) > maxBytes) {
        err = EFBIG;
        *problem = QStringLiteral("is larger than %1 MiB, more than it may hold").arg(maxBytes >> 20);
    }
    if (!problem->isEmpty()) {
        ::close(fd);
        errno = err;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

TSafeFolder::TSafeFolder(TSafeFolder&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)), m_path(std::move(o.m_path)) {}

TSafeFolder& TSafeFolder::operator=(TSafeFolder&& o) noexcept
{
    if (this != &o) {
        Reset();
        m_fd = std::exchange(o.m_fd, -1);
        m_path = std::move(o.m_path);
    }
    return *this;
}

void TSafeFolder::Reset() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

TSafeFolder TSafeFolder::Open(const QString& hostPath, QString* why)
{
    TSafeFolder f;
    f.m_path = hostPath;
    do {
        f.m_fd = ::open(Native(hostPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (f.m_fd < 0 && errno == EINTR);
    if (f.m_fd < 0 && why)
        *why = QStringLiteral("%1 cannot be opened: %2").arg(hostPath, ErrnoText(errno));
    return f;
}

TSafeFolder TSafeFolder::Reopen(int folderFd, const QString& hostPath)
{
    TSafeFolder f;
    f.m_path = hostPath;
    if (folderFd >= 0) {
        do {
            f.m_fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (f.m_fd < 0 && errno == EINTR);
    }
    return f;
}

TSafeFolder TSafeFolder::Sub(const QString& relative, bool create, QString* why) const
{
    TSafeFolder f;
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
            const QByteArray native = Native(name);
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
        *why = QStringLiteral("%1 cannot be used: %2")
                   .arg(f.m_path, err == ELOOP || err == ENOTDIR ? QStringLiteral("a link or a file is in its place")
                                                                 : ErrnoText(err));
    return f;
}

bool TSafeFolder::ReadPath(const QString& hostPath, qint64 maxBytes, QByteArray* bytes, QString* why, bool* missing)
{
    const QFileInfo info(QFileInfo(hostPath).absoluteFilePath());
    const TSafeFolder folder = Open(info.absolutePath(), why);
    if (!folder.IsOpen()) {
        bytes->clear();
        if (missing)
            *missing = errno == ENOENT;
        return false;
    }
    return folder.Read(info.fileName(), maxBytes, bytes, why, missing);
}

QString TSafeFolder::StablePath() const
{
    static const bool proc = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    return proc ? QStringLiteral("/proc/self/fd/%1").arg(m_fd) : m_path;
}

bool TSafeFolder::Read(const QString& name, qint64 maxBytes, QByteArray* bytes, QString* why, bool* missing) const
{
    bytes->clear();
    bool gone = false;
    struct stat st
    {
    };
    QString problem;
    const int fd = OpenRegular(m_fd, name, maxBytes, &st, &problem, &gone);
    if (missing)
        *missing = gone;
    if (fd >= 0) {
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
        ::close(fd);
    }
    if (!problem.isEmpty()) {
        bytes->clear();
        if (why)
            *why = QStringLiteral("%1 %2").arg(PathOf(name), problem);
        return false;
    }
    return true;
}

namespace {

/// Makes a new temporary file for `name` in `folderFd`: its descriptor and name, or -1 with errno.
int CreateTemporary(int folderFd, const QString& name, QString* temp)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (folderFd < 0) {
        errno = ENOENT;
        return -1;
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
        QString candidate = QLatin1Char('.') + name + QLatin1Char('.');
        for (int i = 0; i < 6; ++i)
            candidate += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof(kChars) - 1))]);
        const int fd = ::openat(folderFd, Native(candidate).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *temp = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool TSafeFolder::WriteTemporary(const QString& name, const QByteArray& bytes, QString* temp, QString* why,
                                 const TWriteOptions& options) const
{
    const qsizetype half = bytes.size() / 2;
    return WriteTemporaryWith(
        name,
        [&](int fd, QString& fault) {
            const bool ok = WriteAllToFd(fd, bytes.constData(), half) &&
                            (!options.hook || options.hook(TWriteStep::wsHalfWritten) || (errno = ENOSPC, false)) &&
                            WriteAllToFd(fd, bytes.constData() + half, bytes.size() - half);
            if (!ok)
                fault = ErrnoText(errno);
            return ok;
        },
        temp, why, options);
}

bool TSafeFolder::WriteTemporaryWith(const QString& name, const TFill& fill, QString* temp, QString* why,
                                     const TWriteOptions& options) const
{
    temp->clear();
    const int fd = CreateTemporary(m_fd, name, temp);
    if (fd < 0) {
        const int err = errno;
        if (why)
            *why = QStringLiteral("%1 cannot be written (no new file beside it: %2)").arg(PathOf(name), ErrnoText(err));
        errno = err;
        return false;
    }
    (void)::flock(fd, LOCK_EX); // held while this writer lives (see RemoveTemporaries)
    QString problem;
    const auto allows = [&](TWriteStep step, int err) {
        if (!options.hook || options.hook(step))
            return true;
        problem = ErrnoText(err);
        return false;
    };
    struct stat old
    {
    };
    const bool replaces = options.keepMode &&
                          ::fstatat(m_fd, Native(name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(old.st_mode);
    (void)::fchmod(fd, replaces ? (old.st_mode & 0777) : (options.newMode & 0777));
    bool ok = allows(TWriteStep::wsCreated, EIO);
    if (ok) {
        // Whatever the filling throws (no memory, no thread for a writer), the descriptor is closed and
        // the temporary file removed below; the caller hears why.
        try {
            ok = fill(fd, problem);
        } catch (const std::exception& ex) {
            ok = false;
            problem = QString::fromLocal8Bit(ex.what());
        }
        if (!ok && problem.isEmpty())
            problem = ErrnoText(EIO);
    }
    ok = ok && allows(TWriteStep::wsWritten, ENOSPC);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        problem = ErrnoText(errno);
    }
    ok = ok && allows(TWriteStep::wsSynced, EIO);
    if (::close(fd) != 0 && ok) {
        ok = false;
        problem = ErrnoText(errno);
    }
    if (!ok) {
        const int err = errno;
        Remove(*temp);
        temp->clear();
        if (why)
            *why = QStringLiteral("%1 cannot be written: %2").arg(PathOf(name), problem);
        errno = err;
        return false;
    }
    return true;
}

bool TSafeFolder::Place(const QString& temp, const QString& name, bool replace, QString* why, bool* exists) const
{
    if (exists)
        *exists = false;
    bool ok = false;
    if (replace) {
        ok = Rename(temp, name);
    } else if (m_fd >= 0) {
        // A hard link fails when the name exists, in one step that no other process can slip into.
        ok = ::linkat(m_fd, Native(temp).constData(), m_fd, Native(name).constData(), 0) == 0;
        if (!ok && errno == EEXIST && exists)
            *exists = true;
    } else {
        errno = ENOENT;
    }
    const int err = errno;
    Remove(temp); // after a link (or a failure); gone already after a rename
    if (!ok) {
        if (why)
            *why = err == EEXIST && !replace
                       ? QStringLiteral("%1 exists").arg(PathOf(name))
                       : QStringLiteral("%1 cannot be written: %2").arg(PathOf(name), ErrnoText(err));
        errno = err;
        return false;
    }
    Sync();
    return true;
}

bool TSafeFolder::Write(const QString& name, const QByteArray& bytes, QString* why, const TWriteOptions& options) const
{
    QString temp;
    return WriteTemporary(name, bytes, &temp, why, options) && Place(temp, name, true, why);
}

bool TSafeFolder::Copy(const TSafeFolder& from, const QString& fromName, const QString& name, qint64 maxBytes,
                       QString* why, const TSafeCopyOptions& options) const
{
    if (options.exists)
        *options.exists = false;
    struct stat st
    {
    };
    QString problem;
    bool missing = false;
    const int in = OpenRegular(from.m_fd, fromName, maxBytes, &st, &problem, &missing, options.followLink);
    if (in < 0) {
        const int err = errno;
        if (why)
            *why = QStringLiteral("%1 %2").arg(from.PathOf(fromName), problem);
        errno = err;
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(std::size_t(1) << 20);
    int fillErr = 0;
    const TFill fill = [&](int out, QString& fault) {
        qint64 total = 0;
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fillErr = errno;
                fault = QStringLiteral("%1 cannot be read: %2").arg(from.PathOf(fromName), ErrnoText(fillErr));
                return false;
            }
            if (n == 0)
                break;
            total += n;
            if (total > maxBytes) {
                fillErr = EFBIG;
                fault = QStringLiteral("%1 grew beyond %2 MiB while it was read")
                            .arg(from.PathOf(fromName))
                            .arg(maxBytes >> 20);
                return false;
            }
            hash.addData(QByteArrayView(buffer.data(), qsizetype(n)));
            if (!WriteAllToFd(out, buffer.data(), qsizetype(n))) {
                fillErr = errno;
                fault = ErrnoText(fillErr);
                return false;
            }
        }
        (void)::fchmod(out, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::futimens(out, times);
        return true;
    };
    QString temp;
    bool ok = WriteTemporaryWith(name, fill, &temp, why, {0600, false, {}});
    int err = fillErr ? fillErr : errno;
    ::close(in);
    if (ok) {
        ok = Place(temp, name, options.replace, why, options.exists);
        err = options.exists && *options.exists ? EEXIST : errno;
    }
    if (!ok) {
        errno = err;
        return false;
    }
    if (options.digest)
        *options.digest = hash.result().toHex();
    return true;
}

bool TSafeFolder::Rename(const QString& from, const QString& to) const
{
    if (m_fd < 0) {
        errno = ENOENT;
        return false;
    }
    return ::renameat(m_fd, Native(from).constData(), m_fd, Native(to).constData()) == 0;
}

void TSafeFolder::Remove(const QString& name) const
{
    if (m_fd >= 0)
        (void)::unlinkat(m_fd, Native(name).constData(), 0);
}

bool TSafeFolder::RemoveTree(const QString& name) const
{
    if (m_fd < 0)
        return false;
    if (!IsFolder(name)) {
        Remove(name);
        return !Has(name);
    }
    {
        const TSafeFolder sub = Sub(name, false);
        if (!sub.IsOpen())
            return false;
        for (const QString& entry : sub.Names())
            (void)sub.RemoveTree(entry);
    }
    (void)::unlinkat(m_fd, Native(name).constData(), AT_REMOVEDIR);
    return !Has(name);
}

bool TSafeFolder::Has(const QString& name) const
{
    struct stat st
    {
    };
    return m_fd >= 0 && ::fstatat(m_fd, Native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TSafeFolder::IsRegular(const QString& name) const
{
    struct stat st
    {
    };
    return m_fd >= 0 && ::fstatat(m_fd, Native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool TSafeFolder::IsFolder(const QString& name) const
{
    struct stat st
    {
    };
    return m_fd >= 0 && ::fstatat(m_fd, Native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

QStringList TSafeFolder::Names() const
{
    return FolderEntryNames(m_fd);
}

void TSafeFolder::Sync() const
{
    if (m_fd >= 0)
        (void)::fsync(m_fd);
}

std::pair<dev_t, ino_t> TSafeFolder::Identity() const
{
    struct stat st
    {
    };
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? std::pair{st.st_dev, st.st_ino} : std::pair<dev_t, ino_t>{};
}

bool TSafeFolder::IsTemporaryName(const QString& name, const QString& fileName)
{
    if (name.size() < 9 || !name.startsWith(QLatin1Char('.')) || name[name.size() - 7] != QLatin1Char('.'))
        return false;
    if (!fileName.isEmpty() && QStringView(name).mid(1, name.size() - 8) != fileName)
        return false;
    const QStringView suffix = QStringView(name).right(6);
    return std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
}

QStringList TSafeFolder::RemoveTemporaries(const QStringList& fileNames, const QStringList& keep,
                                           int quietSeconds) const
{
    QStringList removed;
    const std::int64_t before = std::int64_t(::time(nullptr)) - quietSeconds;
    for (const QString& name : Names()) {
        if (keep.contains(name))
            continue;
        const bool named = fileNames.isEmpty() ? IsTemporaryName(name)
                                               : std::any_of(fileNames.begin(), fileNames.end(), [&](const QString& f) {
                                                     return IsTemporaryName(name, f);
                                                 });
        if (!named)
            continue;
        const QByteArray native = Native(name);
        const int fd = ::openat(m_fd, native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        // The lock is held until the entry is gone: a writer that opens it meanwhile cannot be one that
        // made it (each makes a new name).
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            (quietSeconds <= 0 || std::int64_t(st.st_mtim.tv_sec) < before) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(m_fd, native.constData(), 0) == 0)
            removed << name;
        ::close(fd);
    }
    if (!removed.isEmpty())
        Sync();
    return removed;
}

} // namespace cvn
