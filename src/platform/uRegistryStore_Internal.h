#pragma once
// What the registry store's files share inside the layer: the save fault hook, reading a hive file with
// its stamp and digest, and the temporary files, rename journal and folder locks of an atomic save. Not
// for use outside the layer.

#include "platform/uHiveFile.h"
#include "platform/uRegistryStore.h"
#include "platform/uSafeFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace cvn::regstore {

std::mutex& HookLock();

TRegistryStore::TSaveFaultHook& Hook();

bool HookAllows(TRegistryStore::TSaveStep step, const QString& file);

/// The whole text of a file in memory of its own that the kernel may back with huge pages: hives are
/// read once, parsed and dropped, so a big one should cost few page faults.
class TFileText
{
public:
    TFileText() = default;
    ~TFileText()
    {
        if (m_base)
            ::munmap(m_base, m_mapped);
    }
    TFileText(const TFileText&) = delete;
    TFileText& operator=(const TFileText&) = delete;

    /// Reads the whole of `fd` (a regular file of `expected` bytes); false with errno set on failure.
    /// EFBIG when it holds more than the store reads of a hive.
    bool Read(int fd, qint64 expected)
    {
        m_mapped = size_t(std::max<qint64>(expected, 0)) + (size_t(1) << 16);
        m_base = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_base == MAP_FAILED) {
            m_base = nullptr;
            return false;
        }
#ifdef MADV_HUGEPAGE
        (void)::madvise(m_base, m_mapped, MADV_HUGEPAGE);
#endif
        // The file may grow while it is read: read until the end, growing the buffer when it fills.
        for (;;) {
            const ssize_t n = ::read(fd, static_cast<char*>(m_base) + m_size, m_mapped - m_size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                return true;
            m_size += size_t(n);
            if (qint64(m_size) > reg::kMaxHiveBytes) {
                errno = EFBIG;
                return false;
            }
            if (m_size == m_mapped) {
                void* bigger = ::mremap(m_base, m_mapped, m_mapped * 2, MREMAP_MAYMOVE);
                if (bigger == MAP_FAILED)
                    return false;
                m_base = bigger;
                m_mapped *= 2;
            }
        }
    }
    const char* Data() const noexcept
    {
        return static_cast<const char*>(m_base);
    }
    qsizetype Size() const noexcept
    {
        return qsizetype(m_size);
    }

private:
    void* m_base = nullptr;
    size_t m_mapped = 0;
    size_t m_size = 0;
};

QByteArray StampOf(const struct stat& st);

std::int64_t RealTimeNs();

/// How long after a write its modification time is trusted to tell a later one: file systems keep times
/// in ticks of a few milliseconds (some in whole seconds), so two writes of one size within a tick look
/// alike.
inline constexpr std::int64_t kTrustedTimeNs = std::int64_t(2) * 1000000000;

/// True when the modification time of `st` is too recent (or in the future) to tell a rewrite.
bool TimeUntrusted(const struct stat& st);

/// The pieces a content is digested in (any size gives the same digest whether read whole or in pieces).
inline constexpr qsizetype kDigestPiece = qsizetype(1) << 18;

/// A digest of a hive file's content, to tell a rewrite the stamp cannot (see `kTrustedTimeNs`). Made
/// in this process and compared only with digests made in it.
QByteArray ContentDigest(const char* data, qsizetype size);

/// Reads a hive file, `name` in the open folder `folderFd`: only a regular file of at most reg::kMaxHiveBytes,
/// never a link put in its place later, and never waiting on a pipe or a device. `stamp` receives the
/// stamp of what was read, `digest` its content's digest when the stamp's time cannot be trusted yet (else
/// nothing). Empty `why` on success; `missing` when there is no file.
bool ReadHiveText(int folderFd, const QString& name, TFileText& text, QByteArray* stamp, QByteArray* digest,
                  QString* why, bool* missing);

/// `ContentDigest` of the hive file `name` in `folderFd`, read as `ReadHiveText` reads it but digested
/// piece by piece as it is read, with the stamp of what was read and whether its time is too recent to
/// trust. False when it cannot be read whole.
bool DigestHiveFile(int folderFd, const QString& name, QByteArray* stamp, QByteArray* digest, bool* recent);

/// Removes what killed writers left of `fileName` in the open folder `folderFd`: the temporary files
/// ".<name>.XXXXXX" that an atomic save makes beside it. Only while the folder's write lock is held, and
/// only files last written before the lock was taken (`since`), so that no live writer can be using
/// one; only regular files of ours with exactly that form of name, and none that `keep` names (the new
/// files a journal in place waits on).
void RemoveStaleTemporaries(int folderFd, const QString& fileName, std::int64_t since, const QStringList& keep);

/// The name of the journal of a save's renames, in the machine folder while they run.
inline constexpr char kRenameJournal[] = ".corvenna-renames";

/// Writes `text` to a new temporary file beside `fileName` in `folderFd` (the host folder `folderPath`,
/// which messages name) on the layer's file road (`TSafeFolder::WriteTemporary`), with the file's
/// permissions, flushed to the disk; its name in `tempName`. On failure nothing is left and `error` says
/// why (the save steps are reported to the test hook under `hookName`).
bool WriteTemporary(int folderFd, const QString& folderPath, const QString& fileName, const QString& hookName,
                    const QByteArray& text, QString* tempName, QString* error);

using TFolderLocks = std::vector<std::unique_ptr<TRegistryStore::TFolderLock>>;

/// Takes the write locks of the open folders `fds`, each folder once and all in one order (by device and
/// inode), so that writers of several folders never wait on each other in a circle. Empty `error` when
/// all are held.
TFolderLocks LockFolders(const std::vector<int>& fds, QString* error);

} // namespace cvn::regstore
