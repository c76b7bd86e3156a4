#pragma once

#include "gateway/Inet.h"

#include <QString>
#include <QUrl>
#include <chrono>

namespace gateway {

// How every message reaches the gateway: the transfer's deadline and the certificates it
// trusts.
void prepareForGateway(Inet& inet, std::chrono::milliseconds timeout,
                       const QString& trustedCertificates);

// Starts the request that sends one message: a form-encoded POST of its body (see
// requestBody) to the gateway. False, starting nothing, as Execute.
bool postMessage(Inet& inet, const QUrl& gatewayUrl, const QByteArray& body);

} // namespace gateway
