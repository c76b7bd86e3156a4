#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>

class QNetworkReply;

// The HTTP transfer component: one request at a time, started by Execute and followed
// through StillExecuting and finished().
class Inet : public QObject
{
    Q_OBJECT

public:
    explicit Inet(QObject* parent = nullptr);

    // The longest a request may take in all, however slowly the gateway answers.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Starts the request and returns while it goes on. Returns false, starting nothing,
    // while a request is in progress or when the arguments do not make a request.
    bool Execute(const QUrl& url, const QString& operation, const QByteArray& data,
                 const QByteArray& contentType);
    bool StillExecuting() const { return !reply_.isNull(); }

signals:
    // `succeeded`: the gateway answered with an HTTP 2xx status.
    void finished(bool succeeded);

private:
    void conclude(bool succeeded);

    QNetworkAccessManager manager_;
    QPointer<QNetworkReply> reply_;
    QTimer deadline_;
    std::chrono::milliseconds timeout_{30000};
};
