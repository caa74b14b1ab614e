/*
 * Plain POSIX descriptor helpers: a write loop that goes on until every byte is out, a listing of
 * an already open folder through a second descriptor, and an madvise hint over the 2 MiB-aligned
 * middle of a large buffer.
 */
#include "platform/uFdFiles.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace cvn {

bool WriteAllToFd(int fd, const char* bytes, qsizetype size, qsizetype* written)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write would loop forever, so it is reported as ENOSPC, and `written` still
        // tells how much got out.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            if (written)
                *written = done;
            return false;
        }
        done += qsizetype(n);
    }
    if (written)
        *written = done;
    return true;
}

QStringList FolderEntryNames(int folderFd)
{
    QStringList out;
    // A descriptor of its own: readdir moves it, and closedir closes it.
    const int fd = folderFd < 0 ? -1 : ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Only the two dot entries are skipped; hidden names are listed like any other.
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            out << name;
    }
    ::closedir(dir);
    return out;
}

void AdviseHugePages(char* data, qsizetype size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (size < qsizetype(kHuge) * 2)
        return;
    // The start rounds up and the end rounds down to 2 MiB: a 6 MiB buffer at 0x1000 gives the
    // span from 2 MiB to 6 MiB.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size)) & ~(kHuge - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

} // namespace cvn
