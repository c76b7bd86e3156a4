/*
 * Serves HTTP on a loopback port, plain or over TLS, recording each complete request. Each answer
 * is chosen from the public fields as they are when the request completes. A GET gets a page. Any
 * other request gets, in this order of precedence, raw bytes and a close, a streamed body of
 * bodySize bytes, or a status from answerFor or status, optionally trickled or delayed. A request
 * that has only partly arrived is buffered on its socket until both head and body are in.
 */
#include "tests/support/LoopbackServer.h"

#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

LoopbackServer::LoopbackServer()
    : LoopbackServer(QSslConfiguration())
{
}

LoopbackServer::LoopbackServer(const QSslConfiguration& tls)
{
    // A null configuration, which the default constructor passes, selects plain HTTP.
    if (tls.isNull()) {
        server = std::make_unique<QTcpServer>();
    } else {
        auto* ssl = new QSslServer;
        ssl->setSslConfiguration(tls);
        server.reset(ssl);
    }
    // The system picks the port; url() reads it back.
    server->listen(QHostAddress::LocalHost);
    // Over TLS a connection is pending once its handshake is done.
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // A readyRead may bring only part of a request; serve accumulates bytes per socket.
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl LoopbackServer::url(const QString& path) const
{
    const bool tls = qobject_cast<QSslServer*>(server.get()) != nullptr;
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls ? "https" : "http")
                    .arg(server->serverPort())
                    .arg(path));
}

// Once the probe closes, nothing listens on the port it was given, so connecting to that port is
// refused.
QUrl LoopbackServer::refusedUrl(const QString& path)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

QList<LoopbackServer::Request> LoopbackServer::requestsTo(const QByteArray& path) const
{
    QList<Request> out;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(out),
                 [&](const Request& r) { return r.path == path; });
    return out;
}

void LoopbackServer::serve(QTcpSocket* socket)
{
    // Earlier bytes are stored as a property of the socket itself, so each connection keeps its
    // own buffer.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request r;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // The start line, e.g. "POST /sms/sms.php HTTP/1.1", gives the method and the path; the
    // version is not kept.
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    r.method = start.value(0);
    r.path = start.value(1);
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        // Names are lower-cased so lookups ignore case; a repeated header keeps its last value.
        r.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
    }
    const qsizetype length = r.headers.value("content-length", "0").toLongLong();
    // The body has not all arrived yet. For example, headEnd 100 and Content-Length 20 need 124
    // bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    r.body = buffer.mid(headEnd + 4, length);
    // Whatever follows this request stays buffered as the start of the next one.
    socket->setProperty("buffer", buffer.mid(headEnd + 4 + length));
    requests.append(r);
    // Emitted for every complete request, before any answer, silent or not.
    emit received(r.path);
    if (silent)
        return;
    const bool isPage = r.method == "GET";
    if (!isPage && rawAnswer) {
        socket->write(*rawAnswer);
        socket->disconnectFromHost();
        return;
    }
    if (!isPage && bodySize > 0) {
        stream(socket);
        return;
    }

    // A GET gets its path's page, else the default page; any other request gets the body "OK".
    const QByteArray content = isPage ? pages.value(r.path, page) : QByteArray("OK");
    // answerFor is consulted only for non-GET requests; a GET always uses status with no extra
    // headers.
    const auto [answerStatus, answerHeaders] = !isPage && answerFor
                                                   ? answerFor(r)
                                                   : std::pair(status, QByteArray());
    // The request is recorded and the socket stays open, but nothing is ever written.
    if (answerStatus == neverAnswered)
        return;
    if (answerStatus == closedUnanswered) {
        socket->disconnectFromHost();
        return;
    }
    const QByteArray reply = "HTTP/1.1 " + QByteArray::number(answerStatus) + " Status\r\n"
                             + (isPage ? "Content-Type: text/html\r\n" + pageHeaders
                                       : "Content-Type: text/plain\r\n" + answerHeaders)
                             + "Content-Length: " + QByteArray::number(content.size())
                             + "\r\n\r\n" + content;
    // Trickling appends 100 000 filler bytes after the reply, so it outlasts any test. At 10 ms
    // per byte, that is over 1000 s.
    if (!isPage && trickleMs > 0)
        trickle(socket, reply + QByteArray(100'000, 'x'));
    else
        QTimer::singleShot(delayMs, socket, [socket, reply] { socket->write(reply); });
}

void LoopbackServer::trickle(QTcpSocket* socket, const QByteArray& reply)
{
    auto* timer = new QTimer(socket);
    // Each trickle keeps its own position in sent, while bytesAnswered counts bytes across all of
    // them.
    connect(timer, &QTimer::timeout, socket, [this, socket, reply, sent = qsizetype(0)]() mutable {
        if (sent < reply.size()) {
            socket->write(reply.mid(sent++, 1));
            ++bytesAnswered;
        }
    });
    timer->start(trickleMs);
}

void LoopbackServer::stream(QTcpSocket* socket)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                  + QByteArray::number(bodySize) + "\r\n\r\n");
    // Keeps a few chunks under way, so that the server itself holds little.
    const QByteArray chunk(256 * 1024, 'x');
    const auto more = [this, socket, chunk] {
        // Refills while fewer than four chunks (1 MiB) wait in the socket, and stops at bodySize.
        // The last part is shortened: a 600 KiB body gives two full chunks, then 88 KiB.
        while (socket->bytesToWrite() < 4 * chunk.size() && bytesAnswered < bodySize) {
            const QByteArray part = chunk.left(qMin<qint64>(chunk.size(), bodySize - bytesAnswered));
            socket->write(part);
            bytesAnswered += part.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // The first fill; bytesWritten triggers each later one as the client reads.
    more();
}
