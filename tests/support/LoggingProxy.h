#pragma once

#include <QByteArrayList>
#include <QTcpServer>
#include <QUrl>

// A real HTTP forward proxy on 127.0.0.1 that keeps each request line it is asked for and
// forwards the request to one server, whatever host it names.
class LoggingProxy : public QObject
{
public:
    explicit LoggingProxy(const QUrl& upstream = {});

    QByteArray address() const;   // "http://127.0.0.1:PORT"
    QUrl upstream;
    QByteArrayList requestLines;

private:
    void serve(QTcpSocket* client);

    QTcpServer server;
};
