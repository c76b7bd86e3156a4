#include "MessageSender.h"

#include "Inet.h"
#include "RequestBody.h"
#include "Pause.h"

namespace {

const QByteArray contentType("application/x-www-form-urlencoded");

} // namespace

MessageSender::MessageSender(const QUrl& gatewayUrl, std::chrono::milliseconds timeout,
                             QObject* parent)
    : QObject(parent)
    , gatewayUrl(gatewayUrl)
    , Inet1(new Inet(this))
{
    Inet1->setObjectName(QStringLiteral("Inet1"));
    Inet1->setTimeout(timeout);
}

bool MessageSender::send(const QString& phone, const QString& message, const QString& name)
{
    const std::optional<QByteArray> body = requestBody(phone, message, name);
    if (!body)
        return false;

    bool delivered = false;
    if (Inet1->Execute(gatewayUrl, QStringLiteral("POST"), *body, contentType)) {
        emit stateChanged(StatusLine::Sending);
        // The outcome of this request, even if a send nested in the wait starts another.
        QObject scope;
        connect(Inet1, &Inet::finished, &scope, [&delivered](bool ok) { delivered = ok; },
                Qt::SingleShotConnection);
        if (!waitForSignal(Inet1, &Inet::finished))
            return true;
    }

    emit stateChanged(delivered ? StatusLine::Sent : StatusLine::NotSent);
    if (!Pause(resultShownSeconds))
        return true;
    if (delivered)
        emit this->delivered();
    emit stateChanged(StatusLine::Idle);
    return true;
}
