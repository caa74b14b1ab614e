/*
 * Sends one-shot framed messages over local sockets. IpcServerSocketPath places each server's
 * socket in the machine's runtime folder. IpcSendMessage connects, writes one frame and waits for
 * a one-byte acknowledgement. TLocalIpcServer runs a QLocalServer on its own thread: it reads the
 * header and the body with ReadExactly, calls the handler, and then sends the acknowledgement.
 * Listen and the thread share m_state, which Listen waits on until the thread reports listening or
 * failed. Stop sets m_stop, which the thread's polling loop checks.
 */
#include "platform/uLocalIpc.h"

#include "platform/uRuntimeFolder.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <chrono>
#include <thread>

namespace cvn {

namespace {

// Written only after the handler has returned, so a sender that reads it knows its message was
// handled.
constexpr char kAck = 0x06;

// For example, type 3 with 5 data bytes gives 03 00 00 00 05 00 00 00 and then the 5 bytes, 13
// bytes in all.
QByteArray Frame(std::uint32_t type, const QByteArray& data)
{
    QByteArray frame(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(type, frame.data());
    qToLittleEndian<quint32>(quint32(data.size()), frame.data() + 4);
    return frame + data;
}

/// Reads exactly `count` bytes, waiting at most `timeoutMs` for each piece.
bool ReadExactly(QLocalSocket& socket, qsizetype count, QByteArray& out, int timeoutMs)
{
    out.clear();
    // Asks only for the bytes still missing, so it never reads past `count`. The timeout applies
    // to each wait, so a slow trickle can take longer than `timeoutMs` in all.
    while (out.size() < count) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs))
            return false;
        out += socket.read(count - out.size());
    }
    return true;
}

} // namespace

QString IpcServerSocketPath(const QString& serverId)
{
    const QString folder = MachineRuntimeFolder();
    if (folder.isEmpty())
        return {};
    // Socket paths are short (108 bytes): a long or odd id becomes a digest.
    QByteArray name = QUrl::toPercentEncoding(serverId);
    // Percent encoding can make the name grow. A name over 40 bytes, or an empty id, becomes "h"
    // plus 32 hex digits of the SHA-256 digest, which is always 33 characters.
    if (name.size() > 40 || name.isEmpty())
        name = "h" + QCryptographicHash::hash(serverId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return folder + QStringLiteral("/ipc-") + QString::fromLatin1(name);
}

TIpcSendResult IpcSendMessage(const QString& serverId, std::uint32_t type, const QByteArray& data, int timeoutMs)
{
    const QString path = IpcServerSocketPath(serverId);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return TIpcSendResult::isNotRunning;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return TIpcSendResult::isNotRunning; // a socket file left by an agent that died
    const QByteArray frame = Frame(type, data);
    qsizetype written = 0;
    // write may take only part of the frame, so it repeats until every byte is queued.
    while (written < frame.size()) {
        const qint64 n = socket.write(frame.constData() + written, frame.size() - written);
        if (n < 0)
            return TIpcSendResult::isFailed;
        written += n;
    }
    // Flushes the frame before reading, since the server sends the acknowledgement only after it
    // has the whole body.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return TIpcSendResult::isFailed;
    QByteArray ack;
    if (!ReadExactly(socket, 1, ack, timeoutMs) || ack.at(0) != kAck)
        return TIpcSendResult::isFailed;
    socket.disconnectFromServer();
    return TIpcSendResult::isSent;
}

// --- TLocalIpcServer ----------------------------------------------------------------------------

TLocalIpcServer::TLocalIpcServer(QString serverId, THandler handler)
    : m_serverId(std::move(serverId)), m_handler(std::move(handler))
{
}

TLocalIpcServer::~TLocalIpcServer()
{
    Stop();
}

bool TLocalIpcServer::Listen()
{
    // A second call starts no thread of its own. A failed start resets m_thread, so a later call
    // tries again.
    if (m_thread)
        return m_state.load() == 1;
    const QString path = IpcServerSocketPath(m_serverId);
    if (path.isEmpty())
        return false;
    // Reset before the thread starts, so the wait below sees only this thread's outcome.
    m_stop = false;
    m_state = 0;
    m_thread.reset(QThread::create([this, path] { Run(path); }));
    m_thread->start();
    while (m_state.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread has already returned here; waiting joins it.
    if (m_state.load() != 1) {
        m_thread->wait();
        m_thread.reset();
        return false;
    }
    return true;
}

void TLocalIpcServer::Stop()
{
    // The server loop sees this flag within one 50 ms poll, after any message it is handling.
    m_stop = true;
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

void TLocalIpcServer::Run(const QString& path)
{
    QLocalServer server;
    // Only this user may connect to the socket.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left behind by a server that died is taken over; one that answers is not.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        // If a live server answers, this one fails rather than removing that server's socket.
        if (probe.waitForConnected(200)) {
            m_state = 2;
            return;
        }
    }
    QLocalServer::removeServer(path);
    if (!server.listen(path)) {
        m_state = 2;
        return;
    }
    m_state = 1;
    while (!m_stop.load()) {
        if (!server.waitForNewConnection(50))
            continue;
        // The unique_ptr deletes each socket at the end of its pass, even on `continue`. A bad
        // frame therefore drops the connection without an acknowledgement, and its sender gets
        // isFailed.
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            std::unique_ptr<QLocalSocket> owned(socket);
            QByteArray head;
            if (!ReadExactly(*socket, 8, head, 2000))
                continue;
            const quint32 type = qFromLittleEndian<quint32>(head.constData());
            const quint32 size = qFromLittleEndian<quint32>(head.constData() + 4);
            // An oversized frame is dropped before its body is read.
            if (size > kIpcMaxMessageBytes)
                continue;
            QByteArray data;
            if (!ReadExactly(*socket, qsizetype(size), data, 2000))
                continue;
            if (m_handler)
                m_handler(type, data);
            socket->write(&kAck, 1);
            // Waits for the acknowledgement to go out before disconnecting, so the sender can read
            // it.
            socket->waitForBytesWritten(2000);
            socket->disconnectFromServer();
        }
    }
    server.close();
}

} // namespace cvn
