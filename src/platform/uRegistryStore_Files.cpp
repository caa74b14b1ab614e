/*
 * Reads hive files from an open folder descriptor and supports the atomic save that rewrites them.
 * OpenHiveFile opens a hive for reading: it refuses a symbolic link, refuses anything but a
 * regular file, caps the size and never blocks on open. ReadHiveText and DigestHiveFile both read
 * through it. Each read yields a stamp of size, modification time, inode and device, plus a
 * content digest when that time is too recent to trust. The save side consults a process-wide
 * fault hook under a mutex at each write step, removes stale temporaries, writes temporaries
 * through TSafeFolder and locks folders in one global order.
 */
#include "platform/uRegistryStore_Internal.h"

#include "platform/uFdFiles.h"
#include "platform/uHiveFile.h"
#include "platform/uWinFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <shared_mutex>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cvn::regstore {

using namespace reg;

// A function-local static, so the mutex exists on first use whatever the initialization order
// across files.
std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}

TRegistryStore::TSaveFaultHook& Hook()
{
    static TRegistryStore::TSaveFaultHook hook;
    return hook;
}

bool HookAllows(TRegistryStore::TSaveStep step, const QString& file)
{
    std::lock_guard guard(HookLock());
    // An empty hook allows every step; the hook is called with the lock held, so setting it and
    // calling it never overlap.
    return !Hook() || Hook()(step, file);
}

QByteArray StampOf(const struct stat& st)
{
    // For example, size 4096, mtime 100 s and 250 ns, inode 12 and device 2049 give
    // "4096/100.250/12/2049".
    return QByteArray::number(qulonglong(st.st_size)) + '/' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + '/' + QByteArray::number(qulonglong(st.st_ino)) + '/' +
           QByteArray::number(qulonglong(st.st_dev));
}

std::int64_t RealTimeNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Nanoseconds since the epoch, which fits in 64 bits.
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool TimeUntrusted(const struct stat& st)
{
    // With kTrustedTimeNs at 2 s, a file modified 1 s ago is untrusted and one modified 3 s ago is
    // trusted; a time in the future is always untrusted.
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec >= RealTimeNs() - kTrustedTimeNs;
}

namespace {

/// Two 64-bit hashes under random seeds of the process, fed piece by piece.
class TContentHash
{
public:
    TContentHash()
    {
        // Drawn once per process, so every TContentHash in it starts from the same seeds; the "|
        // 1" keeps each seed odd and nonzero.
        static const std::pair<std::size_t, std::size_t> seeds{
            std::size_t(QRandomGenerator::system()->generate64() | 1),
            std::size_t(QRandomGenerator::system()->generate64() | 1)};
        m_h[0] = seeds.first;
        m_h[1] = seeds.second;
    }
    void Add(const char* data, qsizetype size)
    {
        // Each piece is hashed with the previous result as its seed, so the result depends on
        // where the pieces split; this is why both digest paths use kDigestPiece boundaries.
        m_h[0] = qHashBits(data, std::size_t(size), m_h[0]);
        m_h[1] = qHashBits(data, std::size_t(size), m_h[1]);
    }
    QByteArray Digest() const { return QByteArray(reinterpret_cast<const char*>(m_h), qsizetype(sizeof m_h)); }

private:
    std::size_t m_h[2] = {};
};

/// Opens a hive file for reading as `ReadHiveText` reads one (see there): its descriptor, blocking
/// reads, and `st`; -1 with `why` and `missing` else.
int OpenHiveFile(int folderFd, const QString& name, struct stat* st, QString* why, bool* missing)
{
    *missing = false;
    if (folderFd < 0) {
        *missing = true;
        *why = QStringLiteral("cannot be read: its folder is missing");
        return -1;
    }
    const QByteArray native = QFile::encodeName(name);
    int fd;
    do {
        // O_NOFOLLOW turns a symbolic link into ELOOP, and O_NONBLOCK keeps a FIFO from stalling
        // the open; an interrupted open is retried.
        fd = ::openat(folderFd, native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *missing = errno == ENOENT;
        *why = errno == ELOOP ? QStringLiteral("was replaced by a symbolic link after the machine was opened")
                              : QStringLiteral("cannot be read: %1").arg(ErrnoText(errno));
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        *why = QStringLiteral("cannot be read: %1").arg(ErrnoText(errno));
    } else if (!S_ISREG(st->st_mode)) {
        *why = QStringLiteral("is not a regular file (a hive is read only from one)");
    } else if (qint64(st->st_size) > kMaxHiveBytes) {
        *why = QStringLiteral("is larger than %1 MiB, more than any hive the registry reads").arg(kMaxHiveBytes >> 20);
    } else {
        // Blocking mode is restored only after the file is known to be regular and small enough,
        // so later reads wait for data normally.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

QByteArray ContentDigest(const char* data, qsizetype size)
{
    // Compared only with digests made in this process, to tell whether a file was rewritten: two 64-bit
    // hashes under random seeds of the process make an unnoticed change as unlikely as a cryptographic
    // digest does, at a small part of its cost (each check of a recently written hive digests it whole).
    // Taken in pieces of a fixed size, so that a file digested as it is read gets the same digest.
    TContentHash hash;
    // For example, a 600000-byte text is hashed as pieces of 262144, 262144 and 75712 bytes.
    for (qsizetype at = 0; at < size; at += kDigestPiece)
        hash.Add(data + at, std::min(kDigestPiece, size - at));
    return hash.Digest();
}

bool ReadHiveText(int folderFd, const QString& name, TFileText& text, QByteArray* stamp, QByteArray* digest,
                  QString* why, bool* missing)
{
    // Cleared first, so a read whose time is trusted leaves the digest empty.
    digest->clear();
    struct stat st
    {
    };
    const int fd = OpenHiveFile(folderFd, name, &st, why, missing);
    if (fd < 0)
        return false;
    const bool ok = text.Read(fd, qint64(st.st_size));
    if (!ok) {
        *why = errno == EFBIG ? QStringLiteral("grew beyond %1 MiB while it was read").arg(kMaxHiveBytes >> 20)
                              : QStringLiteral("cannot be read: %1").arg(ErrnoText(errno));
    } else {
        *stamp = StampOf(st);
        if (TimeUntrusted(st))
            *digest = ContentDigest(text.Data(), text.Size());
    }
    ::close(fd);
    return ok;
}

bool DigestHiveFile(int folderFd, const QString& name, QByteArray* stamp, QByteArray* digest, bool* recent)
{
    struct stat st
    {
    };
    QString why;
    bool missing = false;
    const int fd = OpenHiveFile(folderFd, name, &st, &why, &missing);
    if (fd < 0)
        return false;
    // One piece at a time through a buffer of the thread's own: no copy of the whole file is made.
    thread_local std::vector<char> piece(static_cast<std::size_t>(kDigestPiece));
    TContentHash hash;
    qint64 total = 0;
    bool ok = true;
    for (bool more = true; ok && more;) {
        qsizetype filled = 0;
        // Short reads are collected until a whole piece is filled, so pieces split exactly as in
        // ContentDigest.
        while (filled < kDigestPiece) {
            const ssize_t n = ::read(fd, piece.data() + filled, std::size_t(kDigestPiece - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            filled += qsizetype(n);
        }
        // A piece that is not full means end of file was reached. A file whose size is an exact
        // multiple ends with an empty piece, which is not hashed, matching ContentDigest.
        more = filled == kDigestPiece;
        total += filled;
        // The cap is checked on the running total because the file may grow while it is read.
        if (total > kMaxHiveBytes)
            ok = false;
        else if (ok && filled > 0)
            hash.Add(piece.data(), filled);
    }
    ::close(fd);
    if (!ok)
        return false;
    *stamp = StampOf(st);
    *digest = hash.Digest();
    *recent = TimeUntrusted(st);
    return true;
}

void RemoveStaleTemporaries(int folderFd, const QString& fileName, std::int64_t since, const QStringList& keep)
{
    // Opening "." gives a separate descriptor for fdopendir, which takes ownership of it and is
    // closed by closedir, so folderFd stays open.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // Names are gathered first and unlinked after the scan, so the directory is not changed while
    // readdir walks it.
    std::vector<QByteArray> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!TSafeFolder::IsTemporaryName(name, fileName) || keep.contains(name))
            continue;
        struct stat st
        {
        };
        // The entry itself is examined, not a link target: it must be a regular file owned by the
        // real user and last modified before `since`.
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::getuid() && std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec < since)
            stale.emplace_back(entry->d_name);
    }
    for (const QByteArray& name : stale)
        (void)::unlinkat(folderFd, name.constData(), 0);
    ::closedir(dir);
}

bool WriteTemporary(int folderFd, const QString& folderPath, const QString& fileName, const QString& hookName,
                    const QByteArray& text, QString* tempName, QString* error)
{
    using TStep = TSafeFolder::TWriteStep;
    // Maps each write step to its save step and returns the hook's answer; any other step value is
    // allowed.
    const auto hook = [&](TStep step) {
        switch (step) {
        case TStep::wsCreated:
            return HookAllows(TRegistryStore::TSaveStep::ssCreateTemp, hookName);
        case TStep::wsHalfWritten:
            return HookAllows(TRegistryStore::TSaveStep::ssWriteHalf, hookName);
        case TStep::wsWritten:
            return HookAllows(TRegistryStore::TSaveStep::ssWritten, hookName);
        case TStep::wsSynced:
            return HookAllows(TRegistryStore::TSaveStep::ssSynced, hookName);
        }
        return true;
    };
    QString why;
    if (!TSafeFolder::Reopen(folderFd, folderPath).WriteTemporary(fileName, text, tempName, &why, {0644, true, hook})) {
        *error = QStringLiteral("%1 could not be written (%2); the file on disk is unchanged").arg(hookName, why);
        return false;
    }
    return true;
}

TFolderLocks LockFolders(const std::vector<int>& fds, QString* error)
{
    // Keyed by device and inode, so one folder reached through two descriptors is locked only
    // once.
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> folders;
    for (const int fd : fds) {
        struct stat st
        {
        };
        if (fd >= 0 && ::fstat(fd, &st) == 0)
            folders.push_back({{st.st_dev, st.st_ino}, fd});
    }
    // One global order for all writers, so two of them never each hold a lock the other waits for.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    folders.erase(
        std::unique(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        folders.end());
    TFolderLocks locks;
    for (const auto& f : folders) {
        // If any lock is not held, the locks taken so far are destroyed and an empty vector is
        // returned along with the error.
        locks.push_back(std::make_unique<TRegistryStore::TFolderLock>(f.second));
        if (!locks.back()->Held()) {
            *error = locks.back()->Error();
            locks.clear();
            break;
        }
    }
    // Descriptors that are negative or fail fstat are skipped without an error.
    return locks;
}

} // namespace cvn::regstore
