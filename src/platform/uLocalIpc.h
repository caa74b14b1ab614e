#pragma once
// One-shot messages between the program and its companion agent: a local socket per server id
// in the machine's runtime folder (so two machines never reach each other's agent, and no other
// user can connect or listen in its place).
//
// A message is one frame on a fresh connection: the type (32-bit, little-endian), the number of
// bytes (32-bit, little-endian) and the bytes. The server answers each frame it has handled with
// the one byte 0x06, so a send returns only after the server has handled the message, as the
// window message it stands in for did.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QThread;

namespace cvn {

/// The socket of an IPC server of the current machine; empty when the runtime folder is refused.
QString IpcServerSocketPath(const QString& serverId);

enum class TIpcSendResult : std::uint8_t
{
    isNotRunning = 0, ///< no server listens: nothing was sent
    isSent = 1,       ///< the server received and handled the message
    isFailed = 2,     ///< the server was there but the message did not get through in time
};

/// Sends one message to the server `serverId`, waiting at most `timeoutMs` for each step.
TIpcSendResult IpcSendMessage(const QString& serverId, std::uint32_t type, const QByteArray& data,
                              int timeoutMs = 5000);

/// The largest message a server accepts (a frame announcing more is dropped with its connection).
inline constexpr std::uint32_t kIpcMaxMessageBytes = 1u << 20;

/// A server as the agent runs one (and the tests do): listens on its own thread and hands each
/// message to the handler on that thread, in the order the messages arrive.
class TLocalIpcServer
{
public:
    using THandler = std::function<void(std::uint32_t type, const QByteArray& data)>;
    TLocalIpcServer(QString serverId, THandler handler);
    ~TLocalIpcServer();
    TLocalIpcServer(const TLocalIpcServer&) = delete;
    TLocalIpcServer& operator=(const TLocalIpcServer&) = delete;

    /// Starts listening; false when the socket cannot be made (another server of that id runs, or
    /// the runtime folder is refused).
    [[nodiscard]] bool Listen();
    /// Stops listening and waits for the thread.
    void Stop();

private:
    void Run(const QString& path);
    QString m_serverId;
    THandler m_handler;
    std::unique_ptr<QThread> m_thread; ///< a QThread: Qt's sockets need one
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_state{0}; // 0 starting, 1 listening, 2 failed
};

} // namespace cvn
