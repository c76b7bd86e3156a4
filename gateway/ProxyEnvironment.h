#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <functional>

namespace gateway {

// The proxy that a Linux desktop program uses for an address, from the environment:
// http_proxy or https_proxy by the address's scheme, else all_proxy (each also in upper case,
// the lower-case form first), unless no_proxy names the host ("*", a host, or a domain with or
// without its leading dot; a port, if given, must match). Loopback is never proxied. Empty: a
// direct connection.
QByteArray proxyFor(const QUrl& url,
                    const std::function<QByteArray(const char*)>& environment = qgetenv);

// A proxy as the environment writes it, "http://" understood where no scheme is given; its
// user name and password, if any, decoded by QUrl::userName and QUrl::password.
QUrl proxyUrl(const QByteArray& proxy);

// Every proxy that the environment names (http_proxy, https_proxy, all_proxy, in lower or
// upper case), each once.
QList<QUrl> namedProxies(const std::function<QByteArray(const char*)>& environment = qgetenv);

} // namespace gateway
