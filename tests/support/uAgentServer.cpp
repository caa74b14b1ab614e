/*
 * Records every message sent to the agent's IPC name: the server callback appends each one under
 * the mutex, and Messages stops the server before copying the list.
 */
#include "support/uAgentServer.h"

#include "foundation/uIPCSend.h"

namespace cvn::test {

TAgentServer::TAgentServer()
    : m_server(QString::fromLatin1(AgentIPCServerId), [this](std::uint32_t type, const QByteArray& data) {
          std::lock_guard guard(m_lock);
          m_messages.emplace_back(type, data);
      })
{
}

std::vector<std::pair<std::uint32_t, QByteArray>> TAgentServer::Messages()
{
    m_server.Stop();
    std::lock_guard guard(m_lock);
    return m_messages;
}

} // namespace cvn::test
