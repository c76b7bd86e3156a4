/*
 * Sends one HTTP request at a time with any method, body and headers, and reports through finished
 * whether the server took it: no network error and a 2xx status. The reply stays in reply_ until
 * it finishes.
 */
#include "Inet.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

Inet::Inet(QObject* parent)
    : QObject(parent)
{
    // A gateway that redirects has not taken the message; no proxy stands between.
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_.setProxy(QNetworkProxy::NoProxy);
}

bool Inet::Execute(const QUrl& url, const QString& operation, const QByteArray& data,
                   const QString& headers)
{
    // Refused while a request is still running, for an invalid address or for an empty method.
    if (StillExecuting() || !url.isValid() || operation.isEmpty())
        return false;

    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout_.count()));
    // Headers come as CRLF-separated lines; a line with no name before its colon, such as ": x" or
    // "x", refuses the whole request before anything is sent.
    for (const QString& line : headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            return false;
        request.setRawHeader(line.left(colon).trimmed().toLatin1(),
                             line.mid(colon + 1).trimmed().toLatin1());
    }

    QNetworkReply* reply = manager_.sendCustomRequest(request, operation.toLatin1(), data);
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    return true;
}

void Inet::onFinished(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    reply_ = nullptr;
    emit finished(reply->error() == QNetworkReply::NoError && status >= 200 && status < 300);
}
