#include "foundation/uNTReg_RegEdit.h"

#include "foundation/uMsgBox.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "platform/uPrivileges.h"
#include "platform/uProcess.h"

namespace cvn {

QString GetRegEditRootPrefix(const QString& LastKey)
{
    if (LastKey.isEmpty())
        return QStringLiteral("Computer");
    const qsizetype slash = LastKey.indexOf(QLatin1Char('\\'), 1);
    return slash < 0 ? LastKey : LastKey.left(slash);
}

bool OpenRegEditAtKey(const QString& KeyPath, const QString& /*ValueName*/)
{
    if (!IsWinVersionAtLeast(5, 0, 0))
        return false;
    TProcessId id = 0;
    const DWORD error =
        StartWindowsProgram(QStringLiteral("regedit.exe"), {QStringLiteral("/m"), KeyPath}, QString(), false, id);
    if (error != 0) {
        QString text = QStringLiteral("Unable to start \"regedit.exe\"");
        if (error == DWORD(ERROR_NOT_SUPPORTED_HERE))
            text += QStringLiteral("\r\nThe registry editor is not available on this system.");
        MsgBoxW(0, text, QStringLiteral("NTReg"), MB_OK);
        return false;
    }
    ProcessHost().Release(id);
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
