#pragma once
// A stand-in for the agent: listens on the agent's IPC name and keeps every message it receives.

#include "platform/uLocalIpc.h"

#include <QByteArray>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace cvn::test {

class TAgentServer
{
public:
    TAgentServer();
    bool Listen() { return m_server.Listen(); }
    /// Stops listening and returns what came, in order of arrival.
    std::vector<std::pair<std::uint32_t, QByteArray>> Messages();

private:
    std::mutex m_lock;
    std::vector<std::pair<std::uint32_t, QByteArray>> m_messages;
    TLocalIpcServer m_server;
};

} // namespace cvn::test
