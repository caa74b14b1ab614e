/*
 * Turns the platform layer's machine folder lookups into the path forms callers need: ANSI copies,
 * a 259-byte cap, and special folders that exist on disk, with or without a trailing backslash.
 */
#include "foundation/uFolders.h"

#include "foundation/uStrTools.h"
#include "platform/uEnvironment.h"
#include "platform/uWinFiles.h"

namespace cvn {

QString GetWindowsDirW()
{
    return MachineSpecialFolder(CSIDL_WINDOWS);
}

QByteArray GetWindowsDirA()
{
    return WideToAnsi(GetWindowsDirW());
}

QByteArray GetWindowsDirBufA()
{
    return GetWindowsDirA().left(259);
}

QString GetSystemDirW()
{
    return MachineSpecialFolder(CSIDL_SYSTEM);
}

QString GetTempDirW()
{
    return MachineTempPath();
}

QString GetSpecialFolderW(int csidl)
{
    QString path = MachineSpecialFolder(csidl);
    if (path.isEmpty())
        return {};
    // The shell gives no path for a folder that is not there.
    const DWORD attributes = GetFileAttributesW(path);
    // A path that names a file, or whose attributes cannot be read, counts as no folder.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    if (!path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    return path;
}

QString GetSpecialFolderNoSlashW(int csidl)
{
    QString path = GetSpecialFolderW(csidl);
    // Removes every trailing backslash, so a drive root "D:\" becomes "D:"; an empty path stays
    // empty.
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

QString GetDesktopDirNoSlashW()
{
    return GetSpecialFolderNoSlashW(CSIDL_DESKTOPDIRECTORY);
}

} // namespace cvn
