#pragma once
// An HTTP server for the shell tests on 127.0.0.1 only, run by the test's own event loop.

#include "shell/uShellTestKit.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>

namespace cvn::test {

/// One answer of the server.
struct THttpAnswer
{
    int Status = 200;
    QByteArray Body;
    bool Stall = false; ///< send the headers and part of the body, then nothing more
    bool NoContentLength = false;
};

/// A tiny HTTP/1.0 server for the tests: answers GET requests by path, records each request
/// target (path with query) and its headers. Listens on the loopback address only.
class TTestHttpServer : public QObject
{
public:
    TTestHttpServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { Accept(); });
    }
    bool Listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return m_server.serverPort(); }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }
    void Route(const QByteArray& path, THttpAnswer answer) { m_routes[path] = std::move(answer); }
    const QList<QByteArray>& Targets() const { return m_targets; }
    const QList<QByteArray>& Headers() const { return m_headers; }

private:
    void Accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    void Serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_pending[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        m_pending.remove(socket);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        const QByteArray target = request.value(1);
        m_targets << target;
        m_headers << head;
        const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        const THttpAnswer answer = m_routes.value(path, THttpAnswer{404, "not here"});
        QByteArray reply = "HTTP/1.0 " + QByteArray::number(answer.Status) + " X\r\nContent-Type: text/html\r\n";
        if (answer.Stall) {
            reply += "Content-Length: " + QByteArray::number(answer.Body.size() + 1000) + "\r\n\r\n" +
                     answer.Body.left(answer.Body.size() / 2);
            socket->write(reply);
            return; // the connection stays open and silent
        }
        if (!answer.NoContentLength)
            reply += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
        reply += "Connection: close\r\n\r\n" + answer.Body;
        socket->write(reply);
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
    QMap<QByteArray, THttpAnswer> m_routes;
    QMap<QTcpSocket*, QByteArray> m_pending;
    QList<QByteArray> m_targets;
    QList<QByteArray> m_headers;
};

} // namespace cvn::test
