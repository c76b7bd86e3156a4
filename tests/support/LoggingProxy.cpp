#include "tests/support/LoggingProxy.h"

#include <QTcpSocket>

LoggingProxy::LoggingProxy(const QUrl& upstream)
    : upstream(upstream)
{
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
    auto* origin = new QTcpSocket(client);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(origin, &QTcpSocket::readyRead, client, [client, origin] {
        client->write(origin->readAll());
    });
    connect(origin, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    connect(client, &QTcpSocket::readyRead, origin, [this, client, origin] {
        QByteArray bytes = client->readAll();
        if (client->property("refused").toBool())
            return;
        if (!client->property("started").toBool()) {
            // "POST http://host/path HTTP/1.1": logged, and sent on as "POST /path HTTP/1.1".
            client->setProperty("started", true);
            const qsizetype lineEnd = bytes.indexOf("\r\n");
            const QByteArray line = bytes.left(lineEnd);
            requestLines << line;
            QByteArray authorization;
            for (const QByteArray& header : bytes.left(bytes.indexOf("\r\n\r\n")).split('\n')) {
                if (header.toLower().startsWith("proxy-authorization:"))
                    authorization = header.mid(header.indexOf(':') + 1).trimmed();
            }
            authorizations << authorization;
            if (!credentials.isEmpty() && authorization != "Basic " + credentials.toBase64()) {
                client->setProperty("refused", true);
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
            bytes = words.value(0) + ' ' + target.path(QUrl::FullyEncoded).toLatin1() + ' '
                    + words.value(2) + bytes.mid(lineEnd);
            origin->connectToHost(upstream.host(), quint16(upstream.port()));
        }
        origin->write(bytes);
    });
}
