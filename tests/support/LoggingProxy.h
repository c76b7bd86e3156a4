#pragma once

#include <QByteArrayList>
#include <QTcpServer>
#include <QUrl>

// A real HTTP forward proxy on 127.0.0.1 that keeps each request line it is asked for, on a
// new connection or a kept one, and forwards the request to one server, whatever host it names. Given credentials, it asks for
// them (407, Basic) and forwards only the requests that bring them.
class LoggingProxy : public QObject
{
public:
    explicit LoggingProxy(const QUrl& upstream = {});

    QByteArray address() const;   // "http://127.0.0.1:PORT"
    QUrl upstream;
    QByteArray credentials;   // "user:password"; empty: asks for none
    QByteArrayList requestLines;
    // The Proxy-Authorization of each request, empty where it brought none.
    QByteArrayList authorizations;

private:
    void serve(QTcpSocket* client);

    QTcpServer server;
};
