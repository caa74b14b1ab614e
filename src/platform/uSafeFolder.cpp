/*
 * Gives file access relative to an open folder descriptor, so that no path is looked up again
 * between a check and its use. A TSafeFolder owns one descriptor and a host path that is used only
 * in messages. Sub walks deeper one name at a time without following links. Read and Copy open
 * only regular files, never past a byte cap. Writes go to a locked temporary file ".<name>.<6
 * characters>", which is filled, synced and closed, and which Place then renames or hard-links
 * into place. RemoveTemporaries clears such files only when their writer no longer holds the lock.
 */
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
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cvn {

namespace {

/// The bytes of `name` for a system call on one entry of a folder; null, with errno EINVAL and why in
/// `problem` (may be null), for a refused name or for a path where one name is asked for.
const char* Single(const TSafeName& name, QString* problem = nullptr)
{
    // The pointer is into the name's own bytes, so it stays valid only while `name` lives.
    if (name.IsSingle())
        return name.Native().constData();
    // A valid name of several parts is reported with the problem MakeSingle finds in its text; an
    // invalid name without a problem of its own is reported as no name at all.
    if (problem)
        *problem = name.IsValid()             ? TSafeName::MakeSingle(name.Text()).Problem()
                   : name.Problem().isEmpty() ? QStringLiteral("no file name was given")
                                              : name.Problem();
    errno = EINVAL;
    return nullptr;
}

/// Opens the entry `name` of `folderFd` for reading as a regular file of at most `maxBytes`, never
/// through a link and never waiting on a pipe or a device: its descriptor (blocking again) and `st`, or
/// -1 with the problem (as a phrase after the file's path) and `missing`.
int OpenRegular(int folderFd, const TSafeName& name, qint64 maxBytes, struct stat* st, QString* problem, bool* missing,
                bool followLink = false)
{
    *missing = false;
    int fd = -1;
    // ENOENT is the default so that a folder that is not open (folderFd -1) is reported as a
    // missing file, with `missing` true.
    int err = ENOENT;
    QString refused;
    const char* native = Single(name, &refused);
    if (!native) {
        *problem = refused;
        errno = EINVAL;
        return -1;
    }
    if (folderFd >= 0) {
        do {
            // O_NONBLOCK keeps a pipe without a writer from blocking the open, O_NOFOLLOW turns a
            // final link into ELOOP, and O_NOCTTY keeps a terminal from becoming the controlling
            // one.
            fd = ::openat(folderFd, native,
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
        // A folder gives EISDIR; a pipe, device or socket gives EACCES.
        err = S_ISDIR(st->st_mode) ? EISDIR : EACCES;
        *problem = QStringLiteral("is not a regular file");
    } else if (qint64(st->st_size) > maxBytes) {
        err = EFBIG;
        *problem = QStringLiteral("is larger than %1 MiB, more than it may hold").arg(maxBytes >> 20);
    }
    // Callers pass an empty `problem`, so a non-empty one here means one of the checks above
    // refused the file.
    if (!problem->isEmpty()) {
        ::close(fd);
        errno = err;
        return -1;
    }
    // Blocking is restored only once the file is known to be regular, so later reads wait for data
    // as usual.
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

// The source is left holding -1, so it no longer owns the descriptor it gave away.
TSafeFolder::TSafeFolder(TSafeFolder&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)), m_path(std::move(o.m_path)) {}

TSafeFolder& TSafeFolder::operator=(TSafeFolder&& o) noexcept
{
    if (this != &o) {
        // The check against self-move keeps this from closing the very descriptor it is about to
        // take over.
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
    // The path is kept even when the open fails, so later messages can still name the folder.
    f.m_path = hostPath;
    // The system would take the path up to a NUL in it: another folder than the one named.
    if (hostPath.contains(QChar(u'\0'))) {
        if (why)
            *why = QStringLiteral("%1 cannot be opened: it holds a NUL").arg(ShownPath(hostPath));
        errno = EINVAL;
        return f;
    }
    do {
        // Links along the host path are followed here, unlike in Sub; O_DIRECTORY refuses anything
        // that is not a folder.
        f.m_fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (f.m_fd < 0 && errno == EINTR);
    if (f.m_fd < 0 && why)
        *why = QStringLiteral("%1 cannot be opened: %2").arg(ShownPath(hostPath), ErrnoText(errno));
    return f;
}

TSafeFolder TSafeFolder::Reopen(int folderFd, const QString& hostPath)
{
    TSafeFolder f;
    f.m_path = hostPath;
    // A second, independent descriptor of the same folder, made through "."; when folderFd is
    // negative the result stays closed and errno is left as it was.
    if (folderFd >= 0) {
        do {
            f.m_fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (f.m_fd < 0 && errno == EINTR);
    }
    return f;
}

TSafeFolder TSafeFolder::Sub(const TSafeName& relative, bool create, QString* why) const
{
    TSafeFolder f;
    f.m_path = m_path;
    // A refused path gets no open at all; an empty, refused name instead falls through and yields
    // a fresh descriptor of this folder itself.
    if (!relative.IsValid() && !relative.Text().isEmpty()) {
        // Nothing of a refused path is opened: its text is no name of the way.
        f.m_path += QLatin1Char('/') + ShownPath(relative.Text());
        if (why)
            *why = relative.Problem();
        errno = EINVAL;
        return f;
    }
    // The loop starts from a copy of this folder's descriptor so that each step can close its
    // predecessor in the same way.
    int fd = m_fd < 0 ? -1 : ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = m_fd < 0 ? ENOENT : errno;
    const QStringList names = relative.Names();
    const QList<QByteArray> natives = relative.Native().split('/');
    // For "a/b": "a" is opened in the copy and the copy closed, then "b" is opened in "a" and "a"
    // closed. After a failure the rest of the names are still appended, so the message shows the
    // whole path asked for.
    for (qsizetype i = 0; i < names.size(); ++i) {
        f.m_path += QLatin1Char('/') + names[i];
        if (fd < 0)
            break;
        const char* native = natives[i].constData();
        int next = ::openat(fd, native, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // EEXIST covers a folder made by another process in between. The second open also uses
        // O_NOFOLLOW, so a link put there meanwhile is refused.
        if (next < 0 && errno == ENOENT && create && (::mkdirat(fd, native, 0700) == 0 || errno == EEXIST))
            next = ::openat(fd, native, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is taken from the last failing call; it is used only when `next` is negative.
        err = errno;
        ::close(fd);
        fd = next;
    }
    f.m_fd = fd;
    if (fd < 0 && why)
        *why = QStringLiteral("%1 cannot be used: %2")
                   .arg(f.m_path, err == ELOOP || err == ENOTDIR ? QStringLiteral("a link or a file is in its place")
                                                                 : ErrnoText(err));
    if (fd < 0)
        errno = err;
    return f;
}

bool TSafeFolder::ReadPath(const QString& hostPath, qint64 maxBytes, QByteArray* bytes, QString* why, bool* missing)
{
    // The parent folder is opened through its host path, following links; only the last name is
    // opened without following them.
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
    // /proc/self/fd/<n> names the opened folder itself even after it is moved. Whether /proc is
    // present is checked once per process.
    static const bool proc = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    return proc ? QStringLiteral("/proc/self/fd/%1").arg(m_fd) : m_path;
}

bool TSafeFolder::Read(const TSafeName& name, qint64 maxBytes, QByteArray* bytes, QString* why, bool* missing) const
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
            // The buffer never exceeds maxBytes + 1, so a full buffer past the cap means the file
            // went over it. With st_size 10 and a cap of 100, the buffer goes from 11 to min(4118,
            // 101) = 101 bytes.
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
        // The buffer is cut back to the bytes actually read.
        bytes->truncate(qsizetype(done));
        ::close(fd);
    }
    if (!problem.isEmpty()) {
        bytes->clear();
        if (why)
            *why = name.IsSingle() ? QStringLiteral("%1 %2").arg(PathOf(name.Text()), problem) : problem;
        return false;
    }
    return true;
}

namespace {

/// Makes a new temporary file for `name` in `folderFd`: its descriptor and name, or -1 with errno.
int CreateTemporary(int folderFd, const TSafeName& name, QString* temp)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (!Single(name))
        return -1;
    if (folderFd < 0) {
        errno = ENOENT;
        return -1;
    }
    // Each attempt tries a fresh name of six random characters with O_EXCL, so an existing file is
    // never reused; after 64 collisions the call gives up with EEXIST.
    for (int attempt = 0; attempt < 64; ++attempt) {
        QString candidate = QLatin1Char('.') + name.Text() + QLatin1Char('.');
        for (int i = 0; i < 6; ++i)
            candidate += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof(kChars) - 1))]);
        const TSafeName made = TSafeName::MakeSingle(candidate);
        if (!made.IsValid()) {
            errno = ENAMETOOLONG; // the name itself passed: only its length can refuse its temporary name
            return -1;
        }
        const int fd =
            ::openat(folderFd, made.Native().constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

bool TSafeFolder::WriteTemporary(const TSafeName& name, const QByteArray& bytes, QString* temp, QString* why,
                                 const TWriteOptions& options) const
{
    // Writing in two halves gives the hook a point halfway through. Five bytes are written as 2,
    // then 3; a hook that refuses there fails the write with ENOSPC.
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

bool TSafeFolder::WriteTemporaryWith(const TSafeName& name, const TFill& fill, QString* temp, QString* why,
                                     const TWriteOptions& options) const
{
    // The steps run in order: create and lock the temporary, set its mode, fill it, fsync, close.
    // A hook may refuse after creation, writing or syncing, and any failure removes the temporary
    // again.
    temp->clear();
    QString refused;
    if (!Single(name, &refused)) {
        if (why)
            *why = refused;
        return false;
    }
    const int fd = CreateTemporary(m_fd, name, temp);
    if (fd < 0) {
        const int err = errno;
        if (why)
            *why = QStringLiteral("%1 cannot be written (no new file beside it: %2)")
                       .arg(PathOf(name.Text()), ErrnoText(err));
        errno = err;
        return false;
    }
    (void)::flock(fd, LOCK_EX); // held while this writer lives (see RemoveTemporaries)
    QString problem;
    // A step the hook refuses fails with the text of the errno given for that step.
    const auto allows = [&](TWriteStep step, int err) {
        if (!options.hook || options.hook(step))
            return true;
        problem = ErrnoText(err);
        return false;
    };
    struct stat old
    {
    };
    // With keepMode, the permission bits of an existing regular file of that name carry over;
    // otherwise newMode is used.
    const bool replaces = options.keepMode && Stat(name, &old) && S_ISREG(old.st_mode);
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
    // The data reaches the disk before the file is placed, so a rename never exposes a file that
    // is only partly written.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        problem = ErrnoText(errno);
    }
    ok = ok && allows(TWriteStep::wsSynced, EIO);
    // A failing close counts only when nothing failed before it, so the earlier reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        problem = ErrnoText(errno);
    }
    if (!ok) {
        // errno is saved first because removing the temporary may change it.
        const int err = errno;
        Remove(*temp);
        temp->clear();
        if (why)
            *why = QStringLiteral("%1 cannot be written: %2").arg(PathOf(name.Text()), problem);
        errno = err;
        return false;
    }
    return true;
}

// With `replace`, the temporary is renamed over the name. Without it, a hard link makes an
// existing name fail with EEXIST and sets `exists`.
bool TSafeFolder::Place(const TSafeName& temp, const TSafeName& name, bool replace, QString* why, bool* exists) const
{
    if (exists)
        *exists = false;
    bool ok = false;
    QString refused;
    if (!Single(name, &refused)) {
        // (no rename is made: nothing is renamed to a name that is none)
    } else if (replace) {
        ok = Rename(temp, name);
    } else if (m_fd >= 0 && Single(temp)) {
        // A hard link fails when the name exists, in one step that no other process can slip into.
        ok = ::linkat(m_fd, temp.Native().constData(), m_fd, name.Native().constData(), 0) == 0;
        if (!ok && errno == EEXIST && exists)
            *exists = true;
    } else if (m_fd < 0) {
        errno = ENOENT;
    }
    const int err = errno;
    Remove(temp); // after a link (or a failure); gone already after a rename
    if (!ok) {
        if (why)
            *why = !refused.isEmpty() ? refused
                   : err == EEXIST && !replace
                       ? QStringLiteral("%1 exists").arg(PathOf(name.Text()))
                       : QStringLiteral("%1 cannot be written: %2").arg(PathOf(name.Text()), ErrnoText(err));
        errno = err;
        return false;
    }
    // Syncing the folder makes the new entry durable.
    Sync();
    return true;
}

bool TSafeFolder::Write(const TSafeName& name, const QByteArray& bytes, QString* why,
                        const TWriteOptions& options) const
{
    QString temp;
    // Placing with replace true overwrites whatever file the name held.
    return WriteTemporary(name, bytes, &temp, why, options) && Place(temp, name, true, why);
}

bool TSafeFolder::Copy(const TSafeFolder& from, const TSafeName& fromName, const TSafeName& name, qint64 maxBytes,
                       QString* why, const TSafeCopyOptions& options) const
{
    if (options.exists)
        *options.exists = false;
    struct stat st
    {
    };
    QString problem;
    bool missing = false;
    // The source is opened like a file to be read: regular, within the cap, and followed through a
    // link only when options.followLink asks for it.
    const int in = OpenRegular(from.m_fd, fromName, maxBytes, &st, &problem, &missing, options.followLink);
    if (in < 0) {
        const int err = errno;
        if (why)
            *why = fromName.IsSingle() ? QStringLiteral("%1 %2").arg(from.PathOf(fromName.Text()), problem) : problem;
        errno = err;
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(std::size_t(1) << 20);
    int fillErr = 0;
    // The copy streams in 1 MiB chunks and hashes exactly the bytes it writes, so the digest
    // describes the new file's content.
    const TFill fill = [&](int out, QString& fault) {
        qint64 total = 0;
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fillErr = errno;
                fault = QStringLiteral("%1 cannot be read: %2").arg(from.PathOf(fromName.Text()), ErrnoText(fillErr));
                return false;
            }
            if (n == 0)
                break;
            total += n;
            if (total > maxBytes) {
                fillErr = EFBIG;
                fault = QStringLiteral("%1 grew beyond %2 MiB while it was read")
                            .arg(from.PathOf(fromName.Text()))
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
    // The fill's own errno wins, since the calls that followed may have changed errno.
    int err = fillErr ? fillErr : errno;
    ::close(in);
    if (ok) {
        ok = Place(temp, name, options.replace, why, options.exists);
        // A name that already existed is reported as EEXIST, whatever errno Place left.
        err = options.exists && *options.exists ? EEXIST : errno;
    }
    if (!ok) {
        errno = err;
        return false;
    }
    // The digest is returned as hexadecimal SHA-256, and only when the copy was placed.
    if (options.digest)
        *options.digest = hash.result().toHex();
    return true;
}

bool TSafeFolder::Rename(const TSafeName& from, const TSafeName& to) const
{
    return MoveTo(from, *this, to, true);
}

bool TSafeFolder::MoveTo(const TSafeName& from, const TSafeFolder& to, const TSafeName& toName, bool replace) const
{
    if (!Single(from) || !Single(toName))
        return false;
    if (m_fd < 0 || to.m_fd < 0) {
        errno = ENOENT;
        return false;
    }
    // RENAME_NOREPLACE makes the move fail with EEXIST when the target exists, in a single step.
    return replace ? ::renameat(m_fd, from.Native().constData(), to.m_fd, toName.Native().constData()) == 0
                   : ::renameat2(m_fd, from.Native().constData(), to.m_fd, toName.Native().constData(),
                                 RENAME_NOREPLACE) == 0;
}

void TSafeFolder::Remove(const TSafeName& name) const
{
    // Failures are ignored: the entry may already be gone.
    if (m_fd >= 0 && Single(name))
        (void)::unlinkat(m_fd, name.Native().constData(), 0);
}

bool TSafeFolder::RemoveFolder(const TSafeName& name) const
{
    if (!Single(name))
        return false;
    if (m_fd < 0) {
        errno = ENOENT;
        return false;
    }
    // AT_REMOVEDIR removes only an empty folder.
    return ::unlinkat(m_fd, name.Native().constData(), AT_REMOVEDIR) == 0;
}

namespace {

/// Removes the entry `native` of `folderFd` and, for a folder (never a link), everything below it first.
/// The names inside are taken as the listing gives their bytes: each is one name of that folder.
void RemoveTreeAt(int folderFd, const QByteArray& native, int depth)
{
    struct stat st
    {
    };
    // The entry is examined without following it, so a link is removed as a link and its target is
    // left alone.
    if (::fstatat(folderFd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        (void)::unlinkat(folderFd, native.constData(), 0);
        return;
    }
    // Below a depth of 256 nothing more is opened, so a deeper folder stays and the removals above
    // it fail as not empty.
    const int fd =
        depth < 256 ? ::openat(folderFd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd >= 0) {
        std::vector<QByteArray> entries;
        // A descriptor of its own for the listing: closedir closes it.
        const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (dir) {
            while (const dirent* entry = ::readdir(dir)) {
                // Names are kept as raw bytes, so any name the listing gives can be removed.
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    entries.push_back(name);
            }
            ::closedir(dir);
        } else if (listFd >= 0) {
            ::close(listFd);
        }
        // Names are listed in full before any is removed, so the listing does not change while it
        // is read.
        for (const QByteArray& entry : entries)
            RemoveTreeAt(fd, entry, depth + 1);
        ::close(fd);
    }
    (void)::unlinkat(folderFd, native.constData(), AT_REMOVEDIR);
}

} // namespace

bool TSafeFolder::RemoveTree(const TSafeName& name) const
{
    if (m_fd < 0 || !Single(name))
        return false;
    // The result is whether the name is gone afterwards: a partial removal reports false.
    RemoveTreeAt(m_fd, name.Native(), 0);
    return !Has(name);
}

bool TSafeFolder::Has(const TSafeName& name) const
{
    struct stat st
    {
    };
    // A dangling link counts as present, because Stat does not follow it.
    return Stat(name, &st);
}

bool TSafeFolder::IsRegular(const TSafeName& name) const
{
    struct stat st
    {
    };
    return Stat(name, &st) && S_ISREG(st.st_mode);
}

bool TSafeFolder::IsFolder(const TSafeName& name) const
{
    struct stat st
    {
    };
    return Stat(name, &st) && S_ISDIR(st.st_mode);
}

bool TSafeFolder::Stat(const TSafeName& name, struct stat* st) const
{
    if (!Single(name))
        return false;
    if (m_fd < 0) {
        errno = ENOENT;
        return false;
    }
    // AT_SYMLINK_NOFOLLOW describes a link itself, not its target.
    return ::fstatat(m_fd, name.Native().constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

int TSafeFolder::OpenFile(const TSafeName& name, int flags, mode_t mode) const
{
    if (!Single(name))
        return -1;
    if (m_fd < 0) {
        errno = ENOENT;
        return -1;
    }
    int fd = -1;
    do {
        // O_NOFOLLOW and O_CLOEXEC are always added to the caller's flags.
        fd = ::openat(m_fd, name.Native().constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QStringList TSafeFolder::Names() const
{
    QStringList names = FolderEntryNames(m_fd);
    // Entries that are not valid single names are dropped, so every name returned can be passed
    // back to these methods.
    names.removeIf([](const QString& name) { return !TSafeName::MakeSingle(name).IsValid(); });
    return names;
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
    // A pair of zeros when the folder is not open or fstat fails.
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

QStringList TSafeFolder::TemporaryOwners(const std::function<bool(const QString& fileName)>& owned) const
{
    QStringList names;
    for (const QString& entry : Names()) {
        if (!IsTemporaryName(entry))
            continue;
        // Each file's name appears once, and only when `owned` accepts it.
        const QString file = entry.mid(1, entry.size() - 8);
        if (!names.contains(file) && owned(file))
            names << file;
    }
    return names;
}

QStringList TSafeFolder::RemoveTemporaries(const QStringList& fileNames, const QStringList& keep,
                                           int quietSeconds) const
{
    QStringList removed;
    // With quietSeconds 60 at time T, only temporaries last modified before T - 60 are removed; 0
    // or less disregards age.
    const std::int64_t before = std::int64_t(::time(nullptr)) - quietSeconds;
    for (const QString& name : Names()) {
        if (keep.contains(name))
            continue;
        // An empty fileNames stands for every temporary; `keep` spares entries by their full
        // temporary name.
        const bool named = fileNames.isEmpty() ? IsTemporaryName(name)
                                               : std::any_of(fileNames.begin(), fileNames.end(), [&](const QString& f) {
                                                     return IsTemporaryName(name, f);
                                                 });
        if (!named)
            continue;
        const TSafeName entry = TSafeName::MakeSingle(name);
        // O_NONBLOCK keeps a pipe with that name from blocking; OpenFile refuses links.
        const int fd = OpenFile(entry, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        // The lock is held until the entry is gone: a writer that opens it meanwhile cannot be one that
        // made it (each makes a new name).
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            (quietSeconds <= 0 || std::int64_t(st.st_mtim.tv_sec) < before) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(m_fd, entry.Native().constData(), 0) == 0)
            removed << name;
        ::close(fd);
    }
    // The folder is synced only when something was removed.
    if (!removed.isEmpty())
        Sync();
    return removed;
}

} // namespace cvn
