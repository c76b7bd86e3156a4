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
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { conclude(false); });
}

bool Inet::Execute(const QUrl& url, const QString& operation, const QByteArray& data,
                   const QByteArray& contentType)
{
    if (StillExecuting() || !url.isValid() || operation.isEmpty())
        return false;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = manager_.sendCustomRequest(request, operation.toLatin1(), data);
    reply_ = reply;
    // The status line decides; the answer's body is never read, so it is not kept either.
    const auto status = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    };
    const auto accepted = [status] { return status().toInt() >= 200 && status().toInt() < 300; };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, status, accepted] {
        if (status().isValid())
            conclude(accepted());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, accepted] {
        conclude(reply->error() == QNetworkReply::NoError && accepted());
    });
    deadline_.start(timeout_);
    return true;
}

void Inet::conclude(bool succeeded)
{
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    reply_ = nullptr;
    deadline_.stop();
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    emit finished(succeeded);
}
