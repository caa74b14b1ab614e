/*
 * Sends one-shot messages over the platform's local IPC. An empty server id falls back to the
 * executable's file name, and agent commands go out only while one of the agent's mutexes exists.
 */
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
    // Without any name there is no server to address, so nothing is sent.
    if (id.isEmpty())
        return false;
    // Any send result other than isSent counts as failure.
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

} // namespace cvn
