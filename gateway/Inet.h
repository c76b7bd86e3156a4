#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

namespace gateway {

// How one request ended.
struct TransferResult {
    enum class Outcome {
        Answered,           // an HTTP status came back
        Refused,            // nothing accepted the connection
        HostNotFound,       // the server's name is not known
        ProxyFailed,        // the proxy could not be reached, or refused: its status, if any
        TimedOut,           // no answer within the time allowed
        Closed,             // the connection ended before an answer
        CertificateFailed,  // the server's certificate is not trusted
        OtherFailure,
        Busy,               // not started: a request is already under way
    };
    Outcome outcome = Outcome::OtherFailure;
    int status = 0;             // when answered, or the proxy's refusal
    QByteArray reasonPhrase;    // when answered
    // When answered with Retry-After: the seconds to wait before asking again; else -1.
    int retryAfterSeconds = -1;
    // The whole request went out: the server may have taken it even without an answer.
    bool requestSent = false;
    QString detail;             // the transfer library's own words, for a failure
    bool accepted() const { return outcome == Outcome::Answered && status >= 200 && status < 300; }
};

// The HTTP transfer component: one request at a time, started by Execute and followed
// through StillExecuting and finished(). Each request goes out once, on a connection of its
// own, never sent again by the transfer itself whatever the connection does; the
// environment's proxy settings apply.
class Inet : public QObject
{
    Q_OBJECT

public:
    explicit Inet(QObject* parent = nullptr);
    ~Inet() override;

    // The longest a request may take in all, however slowly the server answers.
    void setTimeout(std::chrono::milliseconds timeout) { requestTimeout = timeout; }
    // Certificates (PEM) trusted instead of the system's; empty: the system's.
    void setTrustedCertificates(const QString& file) { certificateFile = file; }

    // Starts the request and returns while it goes on. Returns false, starting nothing,
    // while a request is in progress or when the arguments do not make a request.
    bool Execute(const QUrl& url, const QString& operation, const QByteArray& data,
                 const QByteArray& contentType);
    bool StillExecuting() const { return transfer != nullptr; }

signals:
    void finished(const TransferResult& result);

private:
    class Transfer;
    void conclude(const TransferResult& result);

    std::unique_ptr<Transfer> transfer;
    std::chrono::milliseconds requestTimeout{30000};
    QString certificateFile;
};

} // namespace gateway
