#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// A real HTTP server on 127.0.0.1 that keeps every request's bytes; HTTPS when given a TLS
// configuration.
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;   // names in lower case
        QByteArray body;
    };

    LoopbackServer();
    explicit LoopbackServer(const QSslConfiguration& tls);

    QUrl url(const QString& path) const;
    // An address on which nothing listens: connections are refused.
    static QUrl refusedUrl(const QString& path);

    int status = 200;
    int delayMs = 0;
    bool silent = false;   // never answers
    // For the gateway only: these bytes instead of an answer, then the connection is closed.
    std::optional<QByteArray> rawAnswer;
    // For the gateway (POST) only: answers one byte at a time, this far apart, for minutes.
    int trickleMs = 0;
    // For the gateway only: a 200 answer with a body this long, sent as fast as it is read.
    qint64 bodySize = 0;
    qint64 bytesAnswered = 0;   // by the two above
    // Pages (GET): by path, else `page`; `pageHeaders` are further header lines of each.
    QByteArray page = "<html><body>page</body></html>";
    QMap<QByteArray, QByteArray> pages;
    QByteArray pageHeaders;

    // For the gateway only: the status and further header lines of the answer to a request,
    // instead of `status`; `neverAnswered`: no answer at all, `closedUnanswered`: the
    // connection closed without one.
    std::function<std::pair<int, QByteArray>(const Request&)> answerFor;
    static constexpr int neverAnswered = 0;
    static constexpr int closedUnanswered = -1;

    QList<Request> requests;
    QList<Request> requestsTo(const QByteArray& path) const;
    int count(const QByteArray& path) const { return int(requestsTo(path).size()); }

signals:
    void received(const QByteArray& path);

private:
    void serve(QTcpSocket* socket);
    void trickle(QTcpSocket* socket, const QByteArray& reply);
    void stream(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> server;
};
