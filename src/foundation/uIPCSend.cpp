#include "foundation/uIPCSend.h"

#include "foundation/Fileman.h"
#include "foundation/twocopies.h"
#include "platform/uLocalIpc.h"

#include <QStringList>

namespace cvn {

bool SendIPCMessage(const QByteArray& serverId, std::uint32_t msgType, const QByteArray& text)
{
    QString id = QString::fromUtf8(serverId);
    if (id.isEmpty())
        id = ExtractFileNameW(GetExeFileNameW());
    if (id.isEmpty())
        return false;
    return IpcSendMessage(id, msgType, text) == TIpcSendResult::isSent;
}

bool AgentIsRunning()
{
    return DoesMutexExistW(AgentMutexName) || DoesMutexExistW(AgentGlobalMutexName);
}

bool SendAgentCommand(std::uint32_t msgType)
{
    if (!AgentIsRunning())
        return false;
    return SendIPCMessage(AgentIPCServerId, msgType, QByteArray());
}

bool SendAgentNotice(const QString& level, const QString& text)
{
    static const QStringList levels{QStringLiteral("INFO"), QStringLiteral("WARNING"), QStringLiteral("ERROR"),
                                    QStringLiteral("NONE")};
    if (!levels.contains(level) || !AgentIsRunning())
        return false;
    return SendIPCMessage(AgentIPCServerId, ipcNoticeNumber, QByteArrayLiteral("0")) &&
           SendIPCMessage(AgentIPCServerId, ipcNoticeLevel, level.toLatin1()) &&
           SendIPCMessage(AgentIPCServerId, ipcNoticeText, text.toUtf8());
}

} // namespace cvn
