/*
 * Turns how a send's transfer ended into one Russian sentence for the user, chosen by the result's
 * outcome. The gateway's host, the timeout in seconds and the answer's status line are worked out
 * first, whether or not a case uses them. Two tails are added only where they fit: the transfer
 * library's detail (for proxy unreachable, certificate and other failures) and the warning that a
 * request sent whole may have gone out (for a timeout or a closed connection).
 */
#include "app/SendReason.h"

#include "gateway/ProxyEnvironment.h"

#include <QLocale>

using gateway::TransferResult;
using gateway::proxyFor;
using gateway::proxyUrl;

QString sendReason(const TransferResult& result, const QUrl& gatewayUrl,
                   std::chrono::milliseconds timeout)
{
    using Outcome = TransferResult::Outcome;
    const QString host = gatewayUrl.host();
    // In seconds with the Russian decimal comma: 30000 ms gives "30", 1500 ms gives "1,5".
    const QString seconds = QLocale(QLocale::Russian).toString(timeout.count() / 1000.0);
    // Status and reason phrase, as "200 OK"; trimmed so that an empty phrase leaves "404", not
    // "404 " with a space.
    const QString status = QStringLiteral("%1 %2").arg(result.status)
                               .arg(QString::fromLatin1(result.reasonPhrase)).trimmed();
    // The transfer library's own words, in English, for the curious: after the reason.
    const QString detail = result.detail.isEmpty()
                               ? QString()
                               : QStringLiteral(" Подробности: %1").arg(result.detail);
    // Without an answer the gateway may still have taken a request that went out whole.
    const QString maybeSent = result.requestSent
        ? QStringLiteral(" Сообщение было передано шлюзу целиком: возможно, оно отправлено.")
        : QString();
    switch (result.outcome) {
    case Outcome::Answered:
        return result.accepted() ? QStringLiteral("Шлюз принял сообщение (ответ %1).").arg(status)
                                 : QStringLiteral("Шлюз отказал (ответ %1).").arg(status);
    case Outcome::Refused:
        return QStringLiteral("Сервер %1 отклонил соединение.").arg(host);
    case Outcome::HostNotFound:
        return QStringLiteral("Имя сервера %1 не найдено.").arg(host);
    case Outcome::ProxyFailed:
        // A 407 is told apart by the proxy address that proxyFor gives for the gateway: with no
        // user name in it, the user is told that credentials are missing; with one, that they were
        // not accepted.
        if (result.status == 407) {
            return proxyUrl(proxyFor(gatewayUrl)).userName().isEmpty()
                ? QStringLiteral("Прокси-сервер требует имя и пароль (ответ 407), а в его адресе "
                                 "(переменная среды http_proxy, https_proxy или all_proxy) они "
                                 "не указаны.")
                : QStringLiteral("Прокси-сервер не принял имя и пароль, указанные в его адресе "
                                 "(переменная среды http_proxy, https_proxy или all_proxy), "
                                 "ответ 407.");
        }
        // A proxy that answered with a status refused the way to the host; a zero status means no
        // answer from the proxy at all, and only then is the detail added.
        return result.status
            ? QStringLiteral("Прокси-сервер отказал в соединении с %1 (ответ %2).")
                  .arg(host).arg(result.status)
            : QStringLiteral("Прокси-сервер недоступен.") + detail;
    case Outcome::TimedOut:
        return QStringLiteral("Шлюз не ответил за %1 с.").arg(seconds) + maybeSent;
    case Outcome::Closed:
        return QStringLiteral("Шлюз закрыл соединение, не ответив.") + maybeSent;
    case Outcome::CertificateFailed:
        return QStringLiteral("Сертификат сервера %1 не прошел проверку: система ему не "
                              "доверяет, срок его действия истек или он выдан другому серверу.")
                   .arg(host)
               + detail;
    case Outcome::OtherFailure:
        return QStringLiteral("Сообщение не удалось передать шлюзу.") + detail;
    case Outcome::Busy:
        return QStringLiteral("Предыдущее сообщение еще отправляется.");
    }
    // Reached only for an outcome value outside the cases above: an empty text.
    return {};
}
