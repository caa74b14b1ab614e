#pragma once
// The system's folders: the Windows folder, the system folder, the temporary folder and the
// shell's special folders by CSIDL number, all of the current machine.

#include "platform/uSpecialFolders.h"

#include <QByteArray>
#include <QString>

namespace cvn {

/// The Windows folder, without trailing backslash.
QString GetWindowsDirW();
/// The same in the ANSI code page.
QByteArray GetWindowsDirA();
/// The same, at most 259 characters (what a 260-character buffer holds).
QByteArray GetWindowsDirBufA();
/// The system folder (system32), without trailing backslash.
QString GetSystemDirW();
/// The temporary folder, with its trailing backslash.
QString GetTempDirW();
/// The folder of a CSIDL number with a trailing backslash; empty when the machine knows no path
/// for it (virtual folders, unknown numbers) or the folder does not exist.
QString GetSpecialFolderW(int csidl);
/// GetSpecialFolderW with every trailing backslash removed (a drive root gives "D:").
QString GetSpecialFolderNoSlashW(int csidl);
/// The desktop folder without trailing backslash.
QString GetDesktopDirNoSlashW();

} // namespace cvn
