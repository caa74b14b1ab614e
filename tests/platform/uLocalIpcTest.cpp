/*
 * Tests the local message channel: a TLocalIpcServer listens under an id, and IpcSendMessage
 * delivers a type plus a byte payload to its handler and reports whether it was sent. Each test
 * opens a TTempMachine first, because the server's socket path belongs to the current machine, as
 * ServersArePerMachine shows. TReceived records each handler call in arrival order behind a mutex.
 * The tests cover order and binary payloads, a stale socket file, a refused second server,
 * separation between machines, and an oversized frame that the server must survive.
 */
#include "platform/uLocalIpc.h"

#include "support/uTempMachine.h"

#include <QFile>
#include <QLocalSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

struct TReceived
{
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, QByteArray>> messages;
    // The lambda captures this, so the TReceived must outlive the server that calls it; each test
    // declares it before the server, so it is destroyed after it.
    TLocalIpcServer::THandler Handler()
    {
        return [this](std::uint32_t type, const QByteArray& data) {
            std::lock_guard guard(lock);
            messages.emplace_back(type, data);
        };
    }
};

} // namespace

TEST(LocalIpcTest, MessagesArriveInOrder)
{
    TTempMachine m;
    m.Open();
    TReceived received;
    TLocalIpcServer server(QStringLiteral("cvngentIPC"), received.Handler());
    ASSERT_TRUE(server.Listen());
    // The literal "0" becomes a one-byte payload.
    EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 7, "0"), TIpcSendResult::isSent);
    EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 6, "WARNING"), TIpcSendResult::isSent);
    // The explicit length of 3 keeps the embedded NUL; a plain literal would end the payload at
    // "a".
    EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 5, QByteArray("a\0b", 3)), TIpcSendResult::isSent);
    // An empty payload must still arrive as a message with zero bytes.
    EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 4, QByteArray()), TIpcSendResult::isSent);
    server.Stop();
    // The send returns after the server handled the message, so everything is there already.
    ASSERT_EQ(received.messages.size(), 4u);
    EXPECT_EQ(received.messages[0], std::make_pair(7u, QByteArray("0")));
    EXPECT_EQ(received.messages[1], std::make_pair(6u, QByteArray("WARNING")));
    EXPECT_EQ(received.messages[2], std::make_pair(5u, QByteArray("a\0b", 3)));
    EXPECT_EQ(received.messages[3], std::make_pair(4u, QByteArray()));
}

TEST(LocalIpcTest, NothingIsSentWithoutAServer)
{
    TTempMachine m;
    m.Open();
    // With no server under this id, the send must give up and report isNotRunning instead of
    // isSent.
    EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 2, QByteArray(), 500), TIpcSendResult::isNotRunning);

    // A socket file left behind by a server that died: not running, and a new server takes it over.
    const QString path = IpcServerSocketPath(QStringLiteral("cvngentIPC"));
    ASSERT_FALSE(path.isEmpty());
    // A raw AF_UNIX socket is bound at the server's path and closed without listening, which
    // leaves a socket file on disk that no process answers.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // No terminator is copied, but addr was zero-initialised, so the byte after the path stays NUL
    // as long as the path is shorter than sun_path.
    std::memcpy(addr.sun_path, native.constData(), std::size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 2, QByteArray(), 500), TIpcSendResult::isNotRunning);

    TReceived received;
    TLocalIpcServer server(QStringLiteral("cvngentIPC"), received.Handler());
    ASSERT_TRUE(server.Listen());
    EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 2, QByteArray()), TIpcSendResult::isSent);
    // A second server of the same id is refused while the first one answers.
    TLocalIpcServer second(QStringLiteral("cvngentIPC"), {});
    EXPECT_FALSE(second.Listen());
    EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 4, QByteArray()), TIpcSendResult::isSent);
    server.Stop();
    // The two messages, types 2 and 4, both reached the first server; the refused second one took
    // none.
    EXPECT_EQ(received.messages.size(), 2u);
}

TEST(LocalIpcTest, ServersArePerMachine)
{
    TTempMachine a;
    a.Open();
    TReceived received;
    TLocalIpcServer server(QStringLiteral("cvngentIPC"), received.Handler());
    ASSERT_TRUE(server.Listen());
    {
        // Opening b makes it the current machine, so the send looks for the server under b's path,
        // where nothing listens.
        TTempMachine b;
        b.Open();
        EXPECT_EQ(IpcSendMessage(QStringLiteral("cvngentIPC"), 2, QByteArray(), 500), TIpcSendResult::isNotRunning);
    }
    server.Stop();
    // The send made inside b never reached a's server.
    EXPECT_TRUE(received.messages.empty());
}

// A frame that announces more than a message may hold is dropped; the server goes on.
TEST(LocalIpcTest, OversizedFrameIsDropped)
{
    TTempMachine m;
    m.Open();
    TReceived received;
    TLocalIpcServer server(QStringLiteral("x"), received.Handler());
    ASSERT_TRUE(server.Listen());
    {
        QLocalSocket raw;
        raw.connectToServer(IpcServerSocketPath(QStringLiteral("x")));
        ASSERT_TRUE(raw.waitForConnected(2000));
        // The 8-byte head is the type (5) followed by the body length, both little-endian, and no
        // body follows.
        QByteArray head(8, '\0');
        qToLittleEndian<quint32>(5, head.data());
        qToLittleEndian<quint32>(kIpcMaxMessageBytes + 1, head.data() + 4);
        raw.write(head);
        raw.waitForBytesWritten(2000);
        // This waits for the server to close the connection, but the result is not checked.
        raw.waitForDisconnected(2000);
    }
    // A normal send after the bad frame shows the server still accepts connections.
    EXPECT_EQ(IpcSendMessage(QStringLiteral("x"), 5, "after"), TIpcSendResult::isSent);
    server.Stop();
    ASSERT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(received.messages[0].second, QByteArray("after"));
}
