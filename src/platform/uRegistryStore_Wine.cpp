#include "platform/uRegistryStore.h"

#include "platform/uHiveFile.h"
#include "platform/uRegTree.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Whether a Wine server holds the machine: a running server owns the registry and would
// overwrite what we save, so the store is read-only while one runs and every writer asks before
// and after it replaces a hive file.

namespace cvn {

using namespace reg;

QString TRegistryStore::WineServerCheck(const QString& machineFolder)
{
    return WineServerReason(machineFolder);
}

QString TRegistryStore::ReadOnlyReasons(const QString& server) const
{
    QStringList reasons;
    if (!server.isEmpty())
        reasons << server;
    // Without the machine's hive, what the other hives refer to there looks invalid: nothing is written.
    if (m_machine && !m_machine->existed && !m_machine->failed)
        reasons << QStringLiteral("%1; the registry is read-only so that nothing is changed until it is back.")
                       .arg(MissingMachineHive());
    for (THive* hive : {m_machine, m_userDefault, m_user}) {
        if (hive->failed) {
            // With a hive missing, what the others refer to looks invalid: nothing is written until
            // the file is repaired, not even the hives that loaded.
            reasons << QStringLiteral("%1; the registry is read-only so that nothing is changed until the file is "
                                      "repaired.")
                           .arg(hive->error);
            continue;
        }
        const QString fileName = QFileInfo(hive->filePath).fileName();
        if (!hive->inexact.isEmpty()) {
            reasons
                << QStringLiteral("%1; the registry is read-only so that the file stays as it is.").arg(hive->inexact);
            continue;
        }
        // A file the user may not write is not replaced behind that setting (not even by root, who
        // may write anything: a file without any write permission says the same to us).
        const QByteArray native = QFile::encodeName(hive->filePath);
        struct stat st
        {
        };
        if (hive->existed && ::stat(native.constData(), &st) == 0 &&
            ((st.st_mode & 0222) == 0 || ::access(native.constData(), W_OK) != 0))
            reasons << QStringLiteral("%1 may not be written (its permissions forbid it); the registry is read-only.")
                           .arg(fileName);
    }
    if (reasons.isEmpty() && ::access(QFile::encodeName(m_folder).constData(), W_OK) != 0)
        reasons << QStringLiteral("The machine folder %1 may not be written; the registry is read-only.").arg(m_folder);
    if (!m_stickyReadOnly.isEmpty() && !reasons.contains(m_stickyReadOnly))
        reasons << m_stickyReadOnly;
    return reasons.join(QLatin1Char('\n'));
}

QStringList TRegistryStore::WineServerDirs(const QString& folder)
{
    // wineserver keeps its socket and lock file in a folder named after the device and inode of the
    // prefix: <temp>/.wine-<uid>/server-<dev>-<inode>, or with Debian's Wine below a random folder named
    // in the prefix's "wineserver" file, <temp>/<that name>/server-<dev>-<inode>. The temp folder is the
    // one of the server's environment, which need not be ours: every root Wine may use is tried.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    const QString leaf =
        QStringLiteral("/server-%1-%2").arg(qulonglong(st.st_dev), 0, 16).arg(qulonglong(st.st_ino), 0, 16);
    QStringList roots{QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")};
    for (const char* var : {"TMPDIR", "TMP", "TEMP", "XDG_RUNTIME_DIR"}) {
        const QString dir = qEnvironmentVariable(var);
        if (!dir.isEmpty() && QDir::isAbsolutePath(dir))
            roots << QDir::cleanPath(dir);
    }
    roots.removeDuplicates();
    QString name;
    QByteArray named;
    QString why;
    if (ReadHostFile(folder + QStringLiteral("/wineserver"), 255, &named, &why)) {
        // One name of a folder in the temp folder, as the bytes it is opened by: "x<NUL>" would be the
        // temp folder's "x" itself.
        const TSafeName checked = TSafeName::MakeSingle(QFile::decodeName(named).trimmed());
        name = checked.IsValid() ? checked.Text() : QString();
    }
    QStringList dirs;
    for (const QString& root : roots) {
        dirs << root + QStringLiteral("/.wine-%1").arg(::getuid()) + leaf;
        if (!name.isEmpty())
            dirs << root + QLatin1Char('/') + name + leaf;
    }
    return dirs;
}

QString TRegistryStore::WineServerByProcess(const QString& folder)
{
    // A running wineserver works in its server folder, whatever temp folder that lies in: a process
    // whose working folder is named after the machine folder's device and inode is one. A process
    // named wineserver whose environment names the machine (WINEPREFIX, else ~/.wine) is one too.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    const QByteArray leaf = "/server-" + QByteArray::number(qulonglong(st.st_dev), 16) + '-' +
                            QByteArray::number(qulonglong(st.st_ino), 16);
    auto sameFolder = [&st](const QByteArray& path) {
        struct stat other
        {
        };
        return path.startsWith('/') && ::stat(path.constData(), &other) == 0 && other.st_dev == st.st_dev &&
               other.st_ino == st.st_ino;
    };
    // Plain system calls: this runs before every save, over every process of the system.
    auto readSmall = [](const std::string& path, char* buffer, size_t size) -> size_t {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        const ssize_t n = ::read(fd, buffer, size);
        ::close(fd);
        return n > 0 ? size_t(n) : 0;
    };
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    QString found;
    const long self = long(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end || pid <= 0 || pid == self)
            continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        char target[4096];
        const ssize_t n = ::readlink((base + "/cwd").c_str(), target, sizeof(target));
        const QByteArray cwd = n > 0 ? QByteArray(target, qsizetype(n)) : QByteArray();
        bool server = cwd.endsWith(leaf);
        char name[64];
        const size_t nameSize = readSmall(base + "/comm", name, sizeof(name));
        const QByteArray command = QByteArray(name, qsizetype(nameSize)).trimmed();
        if (!server && command.startsWith("wineserver")) {
            QFile environ(QFile::decodeName(QByteArray::fromStdString(base + "/environ")));
            QByteArray prefix;
            QByteArray home;
            if (environ.open(QIODevice::ReadOnly)) {
                for (const QByteArray& var : environ.read(1 << 20).split('\0')) {
                    if (var.startsWith("WINEPREFIX="))
                        prefix = var.mid(11);
                    else if (var.startsWith("HOME="))
                        home = var.mid(5);
                }
            }
            if (prefix.isEmpty() && !home.isEmpty())
                prefix = home + "/.wine";
            server = sameFolder(prefix);
        }
        if (server) {
            found = QStringLiteral("process %1 (%2) works in %3")
                        .arg(pid)
                        .arg(ShownPath(QString::fromLocal8Bit(command)), ShownPath(QFile::decodeName(cwd)));
            break;
        }
    }
    ::closedir(proc);
    return found;
}

QString TRegistryStore::WineServerReason(const QString& folder)
{
    for (const QString& dir : WineServerDirs(folder)) {
        bool running = false;
        QString how;
        const QByteArray lockPath = QFile::encodeName(dir + QStringLiteral("/lock"));
        // Never waited on: whatever is planted there, a pipe too, is only looked at.
        const int lockFd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (lockFd >= 0) {
            struct flock fl
            {
            };
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            if (::fcntl(lockFd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
                running = true;
                how = QStringLiteral("process %1 holds %2/lock").arg(fl.l_pid).arg(dir);
            }
            ::close(lockFd);
        }
        if (!running) {
            const QByteArray sockPath = QFile::encodeName(dir + QStringLiteral("/socket"));
            struct stat ss
            {
            };
            if (::stat(sockPath.constData(), &ss) == 0 && S_ISSOCK(ss.st_mode) &&
                size_t(sockPath.size()) < sizeof(sockaddr_un::sun_path)) {
                // Never waited on either: a listener that takes no connection (its queue full) is there all
                // the same.
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (fd >= 0) {
                    sockaddr_un addr{};
                    addr.sun_family = AF_UNIX;
                    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 || errno == EAGAIN) {
                        running = true;
                        how = QStringLiteral("it answers on %1/socket").arg(dir);
                    }
                    ::close(fd);
                }
            }
        }
        if (running)
            return QStringLiteral("A Wine server is running for this machine (%1); the registry is read-only until "
                                  "it stops, or it would overwrite the changes.")
                .arg(how);
    }
    if (const QString how = WineServerByProcess(folder); !how.isEmpty())
        return QStringLiteral("A Wine server is running for this machine (%1); the registry is read-only until "
                              "it stops, or it would overwrite the changes.")
            .arg(how);
    return {};
}

} // namespace cvn
