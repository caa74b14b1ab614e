#pragma once
// Opening the registry editor at a key, and the privileges of the program's process.

#include <QByteArray>
#include <QString>

namespace cvn {

/// The first element of the registry editor's last-key text: "Computer" for an empty text, else
/// the text before the first backslash found from the second character on, or the whole text when
/// it has none.
QString GetRegEditRootPrefix(const QString& LastKey);

/// Starts the registry editor for the key `KeyPath` (the full path with its root name,
/// "HKEY_LOCAL_MACHINE\..."). The key goes to the editor as an argument ("/m", KeyPath); the
/// editor's own settings are not touched and nothing is typed into any window, so `ValueName`
/// is not selected. False, with nothing started, before Windows 2000; false after the message box
/// "Unable to start "regedit.exe"" (caption "NTReg") when the editor cannot be started, which is
/// always the case where the host has no registry editor.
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
