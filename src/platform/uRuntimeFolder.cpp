#include "platform/uRuntimeFolder.h"

#include "platform/uMachine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn {

namespace {

/// Creates `path` with mode 0700 when missing; true when it is then a real folder of ours that
/// nobody else may enter.
bool EnsurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0077) != 0) {
        // Ours but too open (made by an older run with another umask): close it.
        if (::chmod(native.constData(), 0700) != 0)
            return false;
    }
    return true;
}

} // namespace

QString UserRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder;
    if (!runtime.isEmpty() && QDir(runtime).exists())
        folder = QDir::cleanPath(runtime) + QStringLiteral("/corvenna");
    else
        folder = QDir::tempPath() + QStringLiteral("/corvenna-") + QString::number(::getuid());
    return EnsurePrivateFolder(folder) ? folder : QString();
}

QString MachineRuntimeFolder()
{
    if (!TMachine::HasCurrent())
        return MachineRuntimeFolder(QString());
    return MachineRuntimeFolder(TMachine::Current().Folder());
}

QString MachineRuntimeFolder(const QString& machineFolder)
{
    const QString user = UserRuntimeFolder();
    if (user.isEmpty())
        return {};
    QString name = QStringLiteral("nomachine");
    if (!machineFolder.isEmpty()) {
        // A machine is one machine however its folder is spelled (a symbolic link, a bind mount):
        // it is named by the folder's device and inode, a folder not made yet by its clean path.
        QByteArray identity;
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(machineFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            identity = "dev-ino:" + QByteArray::number(qulonglong(st.st_dev)) + ':' +
                       QByteArray::number(qulonglong(st.st_ino));
        else
            identity = QDir::cleanPath(QFileInfo(machineFolder).absoluteFilePath()).toUtf8();
        const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha256);
        name = QStringLiteral("m") + QString::fromLatin1(digest.toHex().left(16));
    }
    const QString folder = user + QLatin1Char('/') + name;
    return EnsurePrivateFolder(folder) ? folder : QString();
}

bool LockFileRetrying(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace cvn
