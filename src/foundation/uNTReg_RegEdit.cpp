#include "foundation/uNTReg_RegEdit.h"

#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTReg_Internal.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "platform/uMachine.h"
#include "platform/uPrivileges.h"
#include "platform/uProcess.h"
#include "platform/uRegistryStore.h"

namespace cvn {

QString GetRegEditRootPrefix(const QString& LastKey)
{
    if (LastKey.isEmpty())
        return QStringLiteral("Computer");
    const qsizetype slash = LastKey.indexOf(QLatin1Char('\\'), 1);
    return slash < 0 ? LastKey : LastKey.left(slash);
}

namespace {

const QString RegEditSettingsKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit");
const QString RegEditLastKey = QStringLiteral("LastKey");

/// Why the machine's registry cannot be changed now (a Wine server owns it); empty when it can.
QString RegistryReadOnlyReason()
{
    return TMachine::HasCurrent() ? TMachine::Current().Registry().ReadOnlyReason() : QString();
}

/// The editor's last-key text that shows `keyPath`. Windows' editor keeps its computer node as the
/// first element ("Computer\HKEY_..."), and that element stays; Wine's editor writes the path from
/// the root key on and reads it so, with or without a node of its own name in front, which is
/// why a text without a node, or no text at all, gets the plain path.
QString RegEditLastKeyText(const QString& oldText, const QString& keyPath)
{
    const QString prefix = GetRegEditRootPrefix(oldText);
    if (oldText.isEmpty() || RootKeyFromNameW(prefix) != 0)
        return keyPath;
    return prefix + QLatin1Char('\\') + keyPath;
}

/// Writes the editor's last key, in the editor's own settings key (made when the editor never ran,
/// so that it opens at the key all the same), and writes the hive through so that the editor, a
/// process of its own, reads it at start.
void WriteRegEditLastKey(const QString& keyPath)
{
    HKEY key = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, RegEditSettingsKey, 0, 0x2001F, &key, nullptr) != ERROR_SUCCESS)
        return;
    const QString text = RegEditLastKeyText(ntreg::ReadStringValue(key, RegEditLastKey), keyPath);
    if (ntreg::WriteStringValue(key, RegEditLastKey, REG_SZ, text) == ERROR_SUCCESS)
        (void)RegFlushKey(key);
    RegCloseKey(key);
}

} // namespace

bool OpenRegEditAtKey(const QString& KeyPath, const QString& /*ValueName*/)
{
    if (!IsWinVersionAtLeast(5, 0, 0))
        return false;
    const QString regedit = QStringLiteral("regedit.exe");
    const QStringList args{QStringLiteral("/m")};
    // Whether the editor can start at all is known before anything is written for it.
    TResolvedProgram resolved;
    DWORD error = ResolveWindowsProgram(regedit, args, QString(), resolved);
    const QString readOnly = error == 0 ? RegistryReadOnlyReason() : QString();
    if (error == 0 && readOnly.isEmpty())
        WriteRegEditLastKey(TrimRightCharW(KeyPath, u'\\'));
    TProcessId id = 0;
    if (error == 0)
        error = StartWindowsProgram(regedit, args, QString(), false, id);
    if (error != 0) {
        QString text = QStringLiteral("Unable to start \"regedit.exe\"");
        if (error == DWORD(ERROR_NOT_SUPPORTED_HERE))
            text += QStringLiteral("\r\nThe registry editor is not available on this system.");
        MsgBoxW(0, text, QStringLiteral("NTReg"), MB_OK);
        return false;
    }
    ProcessHost().Release(id);
    if (!readOnly.isEmpty())
        MsgBoxW(0,
                QStringLiteral("The registry editor was started without going to the key \"%1\": the registry "
                               "cannot be changed now (%2).")
                    .arg(KeyPath, readOnly),
                QStringLiteral("NTReg"), MB_OK | MB_ICONINFORMATION);
    return true;
}

bool SetPrivilegeW(const QString& Name, bool Enable)
{
    if (!IsWinNT)
        return true;
    LONG error = 0;
    return AdjustTokenPrivilege(Name, Enable, error);
}

bool SetPrivilegeA(const QByteArray& Name, bool Enable)
{
    if (!IsWinNT)
        return true;
    return SetPrivilegeW(AnsiToWide(Name), Enable);
}

bool EnablePrivilegeA(const QByteArray& Name)
{
    return SetPrivilegeA(Name, true);
}

} // namespace cvn
