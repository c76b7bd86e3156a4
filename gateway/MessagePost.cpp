/*
 * Wraps Inet for the gateway: the settings are applied once, then each message becomes one
 * form-encoded POST.
 */
#include "gateway/MessagePost.h"

namespace gateway {

void prepareForGateway(Inet& inet, std::chrono::milliseconds timeout,
                       const QString& trustedCertificates)
{
    inet.setTimeout(timeout);
    inet.setTrustedCertificates(trustedCertificates);
}

bool postMessage(Inet& inet, const QUrl& gatewayUrl, const QByteArray& body)
{
    // Execute's false passes through unchanged: a request already running, or a URL that is
    // invalid or not http(s).
    return inet.Execute(gatewayUrl, QStringLiteral("POST"), body,
                        QByteArrayLiteral("application/x-www-form-urlencoded"));
}

} // namespace gateway
