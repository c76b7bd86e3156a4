/*
 * Posts one message through the gateway client and waits for its reply inside send. Each call
 * pushes its state onto underWay, and a scope guard pops it on every return, so a send started
 * during another's wait stacks above it.
 */
#include "app/MessageSender.h"

#include "app/Pause.h"
#include "gateway/MessagePost.h"
#include "gateway/RequestBody.h"

#include <QScopeGuard>

using gateway::Inet;
using gateway::TransferResult;
using gateway::requestBody;
using windowkit::waitForSignal;

MessageSender::MessageSender(const QUrl& gatewayUrl, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds resultShown,
                             const QString& trustedCertificates, QObject* parent)
    : QObject(parent)
    , gatewayUrl(gatewayUrl)
    , resultShown(resultShown)
    , Inet1(new Inet(this))
{
    Inet1->setObjectName(QStringLiteral("Inet1"));
    gateway::prepareForGateway(*Inet1, timeout, trustedCertificates);
}

void MessageSender::enter(qsizetype level, StatusLine state)
{
    underWay[level] = state;
    emit stateChanged(state);
}

bool MessageSender::send(const QString& phone, const QString& message, const QString& name)
{
    // An empty optional means the texts cannot be encoded: nothing is posted and no state changes.
    const std::optional<QByteArray> body = requestBody(phone, message, name);
    if (!body)
        return false;

    // This send's index in the stack: an outer send has 0, and a send nested in its wait has 1.
    const qsizetype level = underWay.size();
    underWay.append(StatusLine::Idle);
    const auto done = qScopeGuard([this] { underWay.removeLast(); });

    TransferResult result;
    // Busy stays as the outcome when the post cannot start, so no wait happens and the send is
    // reported as not sent.
    result.outcome = TransferResult::Outcome::Busy;
    if (gateway::postMessage(*Inet1, gatewayUrl, *body)) {
        enter(level, StatusLine::Sending);
        // The outcome of this request, even if a send nested in the wait starts another.
        QObject scope;
        connect(Inet1, &Inet::finished, &scope,
                [&result](const TransferResult& r) { result = r; }, Qt::SingleShotConnection);
        // A false wait means the program is ending, so nothing further is reported.
        if (!waitForSignal(Inet1, &Inet::finished))
            return true;
    }

    emit concluded(result);
    enter(level, result.accepted() ? StatusLine::Sent : StatusLine::NotSent);
    if (!Pause(resultShown))
        return true;
    if (result.accepted())
        emit delivered();
    // A send that this one ran inside of is still under way: its state shows again.
    emit stateChanged(level > 0 ? underWay.at(level - 1) : StatusLine::Idle);
    return true;
}
