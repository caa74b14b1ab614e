/*
 * Lists the names in a folder that end in "64.dll" and opens each one relative to a checked folder
 * descriptor. Its type, owner and mode are verified on the open descriptor, and it is loaded with
 * dlopen through /proc/self/fd, so the file checked is the file loaded. LoadPlugModules keeps that
 * descriptor inside each TDlModule while the library stays loaded. AcceptablePlugFiles and
 * PlugFolderStamp follow the same open-and-check path but close each descriptor at once. All three
 * start from ListPlugFiles and see the same names in the same order.
 */
#include "platform/uPlugLoader.h"

#include "platform/uSafeFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn {

namespace {

constexpr const char* kHandlersCountName = "GetHandlersCount";

/// A descriptor closed when the scope ends.
class TFd
{
public:
    // -1 means no descriptor, and the destructor closes only values of 0 or more, so the result of
    // a failed open can be wrapped directly.
    explicit TFd(int fd = -1) noexcept : m_fd(fd) {}
    ~TFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so that two objects never close the same descriptor.
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const noexcept { return m_fd; }

private:
    int m_fd;
};

class TDlModule final : public TPlugModule
{
public:
    // Takes ownership of both the dlopen handle and the descriptor; the destructor releases the
    // library first, then the descriptor.
    TDlModule(void* handle, int fd, QString hostPath) : m_handle(handle), m_fd(fd), m_hostPath(std::move(hostPath)) {}
    ~TDlModule() override
    {
        ::dlclose(m_handle);
        ::close(m_fd);
    }
    TDlModule(const TDlModule&) = delete;
    TDlModule& operator=(const TDlModule&) = delete;

    void* Symbol(const char* name) const override { return ::dlsym(m_handle, name); }
    QString HostPath() const override { return m_hostPath; }

private:
    void* m_handle;
    // The descriptor the library was loaded through stays open while it is loaded: the loader knows
    // a library by the name it was opened under, and a reused descriptor number would make a later
    // library that name's twin.
    int m_fd;
    QString m_hostPath;
};

// Accepts the real user id of the process or root (0); any other owner is refused.
bool OwnerAccepted(uid_t uid)
{
    return uid == ::getuid() || uid == 0;
}

/// The ownership and permission rule shared by the folder and its files.
bool CheckOwnerAndMode(const struct stat& st, const char* what, QString* why)
{
    // `why` must not be null. The owner is checked first, then the others' write bit, then the
    // group's, and the first failure gives the reason; read and execute bits are not judged.
    if (!OwnerAccepted(st.st_uid)) {
        *why = QStringLiteral("%1 is owned by another user (uid %2)").arg(QLatin1String(what)).arg(st.st_uid);
        return false;
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        *why = QStringLiteral("%1 is writable by others").arg(QLatin1String(what));
        return false;
    }
    if ((st.st_mode & S_IWGRP) != 0) {
        *why = QStringLiteral("%1 is writable by its group").arg(QLatin1String(what));
        return false;
    }
    return true;
}

/// Opens the folder and checks it; -1 with the reason when it is not acceptable.
int OpenCheckedFolder(const QString& hostFolder, QString* why)
{
    if (hostFolder.isEmpty()) {
        *why = QStringLiteral("no folder");
        return -1;
    }
    const QByteArray native = QFile::encodeName(hostFolder);
    // O_DIRECTORY makes the open fail for anything but a folder. Later openat calls resolve names
    // against this descriptor, so renaming the path afterwards does not change which folder is
    // used.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("the folder cannot be opened: %1").arg(ErrnoText(errno));
        return -1;
    }
    struct stat st
    {
    };
    // Every failure path closes the descriptor before returning -1, so the caller owns a
    // descriptor only on success.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("the folder cannot be examined");
        ::close(fd);
        return -1;
    }
    if (!CheckOwnerAndMode(st, "the folder", why)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Opens one file of the folder without following a link and without blocking on a pipe, and
/// checks it; -1 with the reason when it is not acceptable. `st` receives the file's status.
int OpenCheckedFile(int dirFd, const QString& name, struct stat* st, QString* why)
{
    const QByteArray native = QFile::encodeName(name);
    // Judged before opening: opening a device or a pipe can have effects of its own.
    struct stat pre
    {
    };
    // AT_SYMLINK_NOFOLLOW reports a link itself rather than its target, so links are refused
    // before anything is opened.
    if (::fstatat(dirFd, native.constData(), &pre, AT_SYMLINK_NOFOLLOW) != 0) {
        *why = QStringLiteral("it cannot be examined: %1").arg(ErrnoText(errno));
        return -1;
    }
    if (S_ISLNK(pre.st_mode)) {
        *why = QStringLiteral("it is a symbolic link");
        return -1;
    }
    if (!S_ISREG(pre.st_mode)) {
        *why = QStringLiteral("it is not a regular file");
        return -1;
    }
    // If a link is put in place after the fstatat, O_NOFOLLOW makes the open fail with ELOOP.
    // O_NONBLOCK keeps a pipe swapped in from blocking, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::openat(dirFd, native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        *why = err == ELOOP ? QStringLiteral("it is a symbolic link")
                            : QStringLiteral("it cannot be opened: %1").arg(ErrnoText(err));
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        *why = QStringLiteral("it cannot be examined");
        ::close(fd);
        return -1;
    }
    // Device and inode must match the status taken before opening, so a different file swapped in
    // between fstatat and openat fails here even when it is regular.
    if (!S_ISREG(st->st_mode) || st->st_dev != pre.st_dev || st->st_ino != pre.st_ino) {
        *why = QStringLiteral("it is not a regular file");
        ::close(fd);
        return -1;
    }
    if (!CheckOwnerAndMode(*st, "the file", why)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool MatchesPattern(const QString& name)
{
    // Case-insensitive suffix test: "Foo64.DLL" matches, while "foo.dll" and "foo64.dll.bak" do
    // not.
    return name.endsWith(QLatin1String("64.dll"), Qt::CaseInsensitive);
}

} // namespace

QStringList ListPlugFiles(const QString& hostFolder)
{
    if (hostFolder.isEmpty())
        return {};
    QDir dir(hostFolder);
    QStringList names;
    // System adds pipes, sockets and devices, and Files includes links to files, so every matching
    // name that is not a folder goes on to the checks.
    const QStringList all = dir.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : all)
        if (MatchesPattern(name))
            names << name;
    // Symbolic links to folders are listed by QDir as folders: they are judged (and refused) too.
    const QStringList links = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : links)
        if (MatchesPattern(name) && QFileInfo(dir.filePath(name)).isSymLink())
            names << name;
    // Case-insensitive order with a case-sensitive tie-break gives names that differ only in case
    // a fixed order: "A64.dll" comes before "a64.dll".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

std::vector<std::unique_ptr<TPlugModule>> LoadPlugModules(const QString& hostFolder,
                                                          std::vector<TPlugFileReport>* reports)
{
    std::vector<std::unique_ptr<TPlugModule>> modules;
    const QStringList names = ListPlugFiles(hostFolder);
    if (names.isEmpty())
        return modules;
    auto report = [reports](const QString& name, TPlugFileVerdict verdict, const QString& reason) {
        if (reports)
            reports->push_back({name, verdict, reason});
    };
    QString folderWhy;
    const TFd dirFd(OpenCheckedFolder(hostFolder, &folderWhy));
    // When the folder fails its checks, every listed name is reported as refused with the folder's
    // reason, and nothing is opened.
    if (dirFd.Get() < 0) {
        for (const QString& name : names)
            report(name, TPlugFileVerdict::pfRefused, folderWhy);
        return modules;
    }
    for (const QString& name : names) {
        struct stat st
        {
        };
        QString why;
        const int fd = OpenCheckedFile(dirFd.Get(), name, &st, &why);
        if (fd < 0) {
            report(name, TPlugFileVerdict::pfRefused, why);
            continue;
        }
        // The library comes from the descriptor that was checked, not from the name again.
        const QByteArray procPath = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
        ::dlerror();
        // dlerror was cleared just before, so a message read on failure belongs to this call.
        // RTLD_NOW resolves every symbol now, so missing dependencies fail here instead of at a
        // later call.
        void* handle = ::dlopen(procPath.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ::close(fd);
            const char* err = ::dlerror();
            report(name, TPlugFileVerdict::pfNotLoadable,
                   QStringLiteral("it cannot be loaded: %1").arg(err ? QString::fromLocal8Bit(err) : QString()));
            continue;
        }
        // From here on the module owns the descriptor. The recorded path is the folder plus the
        // name, not the /proc path.
        auto module = std::make_unique<TDlModule>(handle, fd, QDir(hostFolder).filePath(name));
        if (!module->Symbol(kHandlersCountName)) {
            report(name, TPlugFileVerdict::pfNoHandlers, QStringLiteral("it does not export \"GetHandlersCount\""));
            // The module is not kept, so it is destroyed at the end of this iteration, which
            // closes the library and its descriptor.
            continue;
        }
        report(name, TPlugFileVerdict::pfLoaded, QString());
        modules.push_back(std::move(module));
    }
    return modules;
}

QStringList AcceptablePlugFiles(const QString& hostFolder)
{
    QStringList accepted;
    const QStringList names = ListPlugFiles(hostFolder);
    if (names.isEmpty())
        return accepted;
    QString why;
    const TFd dirFd(OpenCheckedFolder(hostFolder, &why));
    if (dirFd.Get() < 0)
        return accepted;
    for (const QString& name : names) {
        struct stat st
        {
        };
        // The descriptor closes at the end of each iteration; only passing the checks matters
        // here.
        const TFd fd(OpenCheckedFile(dirFd.Get(), name, &st, &why));
        if (fd.Get() >= 0)
            accepted << name;
    }
    return accepted;
}

QString PlugFolderStamp(const QString& hostFolder)
{
    const QStringList names = ListPlugFiles(hostFolder);
    if (names.isEmpty())
        return {};
    QString why;
    const TFd dirFd(OpenCheckedFolder(hostFolder, &why));
    if (dirFd.Get() < 0)
        return {};
    QStringList parts;
    for (const QString& name : names) {
        struct stat st
        {
        };
        const TFd fd(OpenCheckedFile(dirFd.Get(), name, &st, &why));
        if (fd.Get() < 0)
            continue;
        // One part per accepted file, for example "x64.dll|2049|12|8192|100.5|100.5", giving
        // modification time, then change time. The parts are joined with '/', which no file name
        // can contain.
        parts << QStringLiteral("%1|%2|%3|%4|%5.%6|%7.%8")
                     .arg(name)
                     .arg(quint64(st.st_dev))
                     .arg(quint64(st.st_ino))
                     .arg(qint64(st.st_size))
                     .arg(qint64(st.st_mtim.tv_sec))
                     .arg(qint64(st.st_mtim.tv_nsec))
                     .arg(qint64(st.st_ctim.tv_sec))
                     .arg(qint64(st.st_ctim.tv_nsec));
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace cvn
