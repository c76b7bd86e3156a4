/*
 * Accepts clients on a loopback port and gives each one a second socket to the upstream server.
 * Bytes from upstream are copied back to the client unchanged, while the client's byte stream is
 * parsed into requests. Each request head is logged and, when credentials are set, checked against
 * the expected Proxy-Authorization value. The head is then rewritten from an absolute URL to a
 * bare path and sent on, followed by exactly Content-Length body bytes. A refused request gets a
 * 407 page and the connection is closed.
 */
#include "tests/support/LoggingProxy.h"

#include <QTcpSocket>
#include <memory>

LoggingProxy::LoggingProxy(const QUrl& upstream)
    : upstream(upstream)
{
    // The system picks the port; address() reads it back.
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* client = server.nextPendingConnection())
            serve(client);
    });
}

QByteArray LoggingProxy::address() const
{
    return "http://127.0.0.1:" + QByteArray::number(server.serverPort());
}

void LoggingProxy::serve(QTcpSocket* client)
{
    // Parented to the client, so the upstream socket goes away with it.
    auto* origin = new QTcpSocket(client);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(origin, &QTcpSocket::readyRead, client, [client, origin] {
        client->write(origin->readAll());
    });
    // When upstream closes, the client connection is closed too.
    connect(origin, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    // A client keeps the connection for further requests, to any host: each one is logged,
    // checked and sent on by itself.
    struct Connection {
        QByteArray unread;
        qint64 bodyLeft = 0;
        bool refused = false;
    };
    // The lambda's context is origin, so it stops running once origin is destroyed. The shared
    // Connection state lives exactly as long as this lambda.
    connect(client, &QTcpSocket::readyRead, origin,
            [this, client, origin, c = std::make_shared<Connection>()] {
        c->unread += client->readAll();
        while (!c->refused && !c->unread.isEmpty()) {
            // Body bytes of the current request go on verbatim before any further head is searched
            // for. For example, with Content-Length 10 and 4 body bytes in this read, bodyLeft is
            // 6 for the next read.
            if (c->bodyLeft > 0) {
                const QByteArray part = c->unread.left(c->bodyLeft);
                origin->write(part);
                c->bodyLeft -= part.size();
                c->unread.remove(0, part.size());
                continue;
            }
            const qsizetype headEnd = c->unread.indexOf("\r\n\r\n");
            // The head is still incomplete: its bytes stay in unread until more arrive.
            if (headEnd < 0)
                return;
            const QByteArray head = c->unread.left(headEnd + 4);
            c->unread.remove(0, head.size());
            // "POST http://host/path HTTP/1.1": logged, and sent on as "POST /path HTTP/1.1".
            const qsizetype lineEnd = head.indexOf("\r\n");
            const QByteArray line = head.left(lineEnd);
            requestLines << line;
            QByteArray authorization;
            // Splitting at '\n' also yields the request line and the blank last line; neither
            // matches either header name, so they change nothing.
            for (const QByteArray& header : head.split('\n')) {
                const QByteArray name = header.left(header.indexOf(':')).trimmed().toLower();
                const QByteArray value = header.mid(header.indexOf(':') + 1).trimmed();
                if (name == "proxy-authorization")
                    authorization = value;
                else if (name == "content-length")
                    c->bodyLeft = value.toLongLong();
            }
            authorizations << authorization;
            // With credentials set, anything but the exact Basic value is refused, a missing
            // header included. The request line and the authorization were already recorded, so
            // refused requests are logged too.
            if (!credentials.isEmpty() && authorization != "Basic " + credentials.toBase64()) {
                c->refused = true;
                const QByteArray page = "<html><body>Access denied</body></html>";
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"office\"\r\n"
                              "Content-Type: text/html\r\nContent-Length: "
                              + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n"
                              + page);
                client->disconnectFromHost();
                return;
            }
            const QList<QByteArray> words = line.split(' ');
            const QUrl target = QUrl::fromEncoded(words.value(1));
            // The upstream connection is opened on the first accepted request and reused by every
            // later request from this client.
            if (origin->state() == QAbstractSocket::UnconnectedState)
                origin->connectToHost(upstream.host(), quint16(upstream.port()));
            // The method, the target's path and the version are sent, then the rest of the head
            // from its first CRLF on, with the headers unchanged.
            origin->write(words.value(0) + ' ' + target.path(QUrl::FullyEncoded).toLatin1() + ' '
                          + words.value(2) + head.mid(lineEnd));
        }
    });
}
