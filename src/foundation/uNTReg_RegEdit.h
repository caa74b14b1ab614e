#pragma once
// Opening the registry editor at a key, and the privileges of the program's process.

#include <QByteArray>
#include <QString>

namespace cvn {

/// The first element of the registry editor's last-key text: "Computer" for an empty text, else
/// the text before the first backslash found from the second character on, or the whole text when
/// it has none.
QString GetRegEditRootPrefix(const QString& LastKey);

/// Starts the registry editor at the key `KeyPath` (the full path with its root name,
/// "HKEY_LOCAL_MACHINE\..."): first the editor's own setting "LastKey" (in the key
/// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Applets\Regedit, only when that
/// key exists) is set to the key
/// and written through to the hive, then the editor is started ("/m"), and it opens where it was
/// told. Nothing is ever typed into the editor, so `ValueName` is not selected. While the machine's
/// registry cannot be changed (a Wine server owns it) the editor is started without any change and
/// an information box (caption "NTReg") says so. False, with nothing started, before Windows 2000;
/// false after the message box "Unable to start "regedit.exe"" when the editor cannot be started
/// (no Wine on the host, among others), and then nothing was written either.
bool OpenRegEditAtKey(const QString& KeyPath, const QString& ValueName);

/// Enables or disables a privilege of the process. True without doing anything outside the NT
/// family. False for an unknown name and for a privilege the process does not hold (the system
/// call reports success for those and only its last error tells; that is checked here).
bool SetPrivilegeW(const QString& Name, bool Enable);
/// SetPrivilegeW with an ANSI name.
bool SetPrivilegeA(const QByteArray& Name, bool Enable);
/// SetPrivilegeA with Enable true (callers use it with "SeShutdownPrivilege").
bool EnablePrivilegeA(const QByteArray& Name);

} // namespace cvn
