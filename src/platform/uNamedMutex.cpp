/*
 * Implements the named mutexes of uNamedMutex.h with flock locks on one file per name in the
 * machine's runtime folder. CreateNamedMutexW and NamedMutexExistsW both take the folder's guard
 * lock, open the name's lock file and probe it with a non-blocking exclusive lock. Creation then
 * keeps the descriptor with a shared lock and files it in a process-wide table under a fresh
 * handle. CloseNamedMutex removes the handle and closes the descriptor, which drops the lock, so
 * the mutex ends with the last process that lets go.
 */
#include "platform/uNamedMutex.h"

#include "platform/uRuntimeFolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace cvn {

namespace {

std::mutex g_handleLock;
// Each entry owns its descriptor until CloseNamedMutex erases it; both the map and g_nextHandle
// are guarded by g_handleLock.
std::map<TMutexHandle, int> g_handles; // handle -> descriptor holding the shared lock
// Pre-incremented before use, so no handle is ever 0, which the header reserves for none.
TMutexHandle g_nextHandle = 0x4000;

/// The lock file of a name: the name percent-encoded (so "\" and "/" cannot leave the folder), or
/// a digest when that would be too long for a file name.
QString LockFileName(QString name)
{
    // Strips the six characters of the prefix, so "Local\X" and "X" share one file; "Global\X"
    // keeps its backslash, percent-encoded, and so gets its own file.
    if (name.startsWith(QStringLiteral("Local\\")))
        name = name.mid(6);
    QByteArray encoded = QUrl::toPercentEncoding(name);
    // The "n-" and "h-" prefixes keep an encoded name from ever colliding with a digest name.
    if (encoded.size() > 200)
        encoded = "h-" + QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    else
        encoded = "n-" + encoded;
    return QString::fromLatin1(encoded) + QStringLiteral(".lock");
}

int OpenFile(const QString& path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail on a symbolic link at the path; O_CLOEXEC keeps launched
    // programs from inheriting the lock.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    if (create)
        flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(native.constData(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

/// Holds the folder's guard lock for the life of the object.
class TGuard
{
public:
    // Every create and test goes through this one ".guard" file per folder, which serializes them
    // across processes.
    explicit TGuard(const QString& folder) : m_fd(OpenFile(folder + QStringLiteral("/.guard"), true))
    {
        // If the exclusive lock cannot be taken, the descriptor is closed and Held reports false,
        // so callers give up.
        if (m_fd >= 0 && !LockFileRetrying(m_fd, LOCK_EX)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~TGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing drops the lock
    }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
    bool Held() const noexcept { return m_fd >= 0; }

private:
    int m_fd;
};

/// True when somebody holds a lock on the open file (tried under the guard, so nobody else is
/// between two steps).
bool IsHeld(int fd)
{
    // A non-blocking exclusive lock succeeds only when no descriptor holds any lock on the file;
    // it is undone at once.
    if (LockFileRetrying(fd, LOCK_EX | LOCK_NB)) {
        (void)LockFileRetrying(fd, LOCK_UN);
        return false;
    }
    return true;
}

TMutexHandle AddHandle(int fd)
{
    std::lock_guard guard(g_handleLock);
    const TMutexHandle handle = ++g_nextHandle;
    g_handles.emplace(handle, fd);
    return handle;
}

TMutexHandle Acquire(const QString& name, bool create, bool* alreadyExisted)
{
    if (alreadyExisted)
        *alreadyExisted = false;
    if (name.isEmpty())
        return 0;
    const QString folder = MachineRuntimeFolder();
    if (folder.isEmpty())
        return 0;
    TGuard guard(folder);
    if (!guard.Held())
        return 0;
    const int fd = OpenFile(folder + QLatin1Char('/') + LockFileName(name), create);
    if (fd < 0)
        return 0;
    // Under the guard, this probe and the shared lock below form one step: no other process can
    // create or test the same name in between.
    const bool existed = IsHeld(fd);
    if (!existed && !create) {
        ::close(fd);
        return 0;
    }
    // Non-blocking, so a lock that cannot be taken returns 0 rather than waiting.
    if (!LockFileRetrying(fd, LOCK_SH | LOCK_NB)) {
        ::close(fd);
        return 0;
    }
    if (alreadyExisted)
        *alreadyExisted = existed;
    return AddHandle(fd);
}

} // namespace

TMutexHandle CreateNamedMutexW(const QString& name, bool* alreadyExisted)
{
    return Acquire(name, true, alreadyExisted);
}

bool NamedMutexExistsW(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QString folder = MachineRuntimeFolder();
    if (folder.isEmpty())
        return false;
    TGuard guard(folder);
    if (!guard.Held())
        return false;
    const int fd = OpenFile(folder + QLatin1Char('/') + LockFileName(name), false);
    if (fd < 0)
        return false;
    const bool held = IsHeld(fd);
    ::close(fd);
    return held;
}

bool ReleaseNamedMutex(TMutexHandle handle)
{
    std::lock_guard guard(g_handleLock);
    return g_handles.count(handle) != 0;
}

bool CloseNamedMutex(TMutexHandle handle)
{
    int fd;
    {
        std::lock_guard guard(g_handleLock);
        auto it = g_handles.find(handle);
        if (it == g_handles.end())
            return false;
        fd = it->second;
        // Erased under the table lock and closed outside it; closing drops the shared lock, ending
        // the mutex if this was its last holder.
        g_handles.erase(it);
    }
    ::close(fd);
    return true;
}

} // namespace cvn
