#pragma once
// One-shot messages to the companion agent (a separate tray program, not part of this one). The
// transport is the platform's local socket (platform/uLocalIpc.h); a message is sent only while its
// server runs, and a send returns when the server has handled it.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace cvn {

/// The agent's server id.
inline const QByteArray AgentIPCServerId = QByteArrayLiteral("cvngentIPC");
/// The agent's mutexes; while neither exists the agent does not run.
inline const QString AgentMutexName = QStringLiteral("Corvenna Agent");
inline const QString AgentGlobalMutexName = QStringLiteral("Global\\Corvenna Agent");

/// The message types the program sends to the agent.
inline constexpr std::uint32_t ipcCloseAgent = 2;     ///< empty text: close the agent
inline constexpr std::uint32_t ipcReloadSettings = 4; ///< empty text: reload the settings
inline constexpr std::uint32_t ipcNoticeText = 5;     ///< last part of a notice: its text
inline constexpr std::uint32_t ipcNoticeLevel = 6;    ///< "INFO", "WARNING", "ERROR" or "NONE"
inline constexpr std::uint32_t ipcNoticeNumber = 7;   ///< first part of a notice: a decimal number

/// Sends one message: to `serverId`, or, when it is empty, to the server named after the
/// program's executable file. True when the server was running (and got the message); false, with
/// nothing sent and nothing waited for, when it was not.
bool SendIPCMessage(const QByteArray& serverId, std::uint32_t msgType, const QByteArray& text);

/// True while one of the agent's mutexes exists.
bool AgentIsRunning();
/// Sends an empty message of `msgType` (close, reload) to the agent when it runs; false otherwise.
bool SendAgentCommand(std::uint32_t msgType);

} // namespace cvn
