/*
 * Chooses a proxy for a URL from variables read through a lookup that defaults to qgetenv:
 * loopback and no_proxy are checked first, then the scheme's variable, then all_proxy. proxyUrl
 * parses one value, and namedProxies collects every distinct one.
 */
#include "gateway/ProxyEnvironment.h"

#include <arpa/inet.h>

namespace gateway {

namespace {

using Environment = std::function<QByteArray(const char*)>;

// A lower-case value that is unset or set empty falls back to the upper-case name.
QByteArray variable(const Environment& environment, const QByteArray& lowerCaseName)
{
    const QByteArray value = environment(lowerCaseName.constData());
    return value.isEmpty() ? environment(lowerCaseName.toUpper().constData()) : value;
}

bool isLoopbackAddress(const QString& host)
{
    const QByteArray text = host.toLatin1();
    in_addr v4;
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    // ::1, or an IPv4 loopback address written as IPv6.
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

bool isLoopback(const QString& host)
{
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0
           || host.endsWith(u".localhost", Qt::CaseInsensitive) || isLoopbackAddress(host);
}

bool bypassed(const QUrl& url, const QByteArray& noProxy)
{
    const QString host = url.host().toLower();
    // Without an explicit port, an https URL compares as 443 and any other scheme as 80.
    const int port = url.port(url.scheme() == u"https" ? 443 : 80);
    for (const QByteArray& entry : noProxy.split(',')) {
        QString pattern = QString::fromLatin1(entry.trimmed()).toLower();
        if (pattern == u"*")
            return true;
        // A port after the host, but not the colons of an IPv6 address.
        const qsizetype colon = pattern.lastIndexOf(u':');
        // With port 443, the entry "example.com:8080" is skipped; with 8080, it is cut to
        // "example.com". An IPv6 literal has several colons, so it keeps them all.
        if (colon > 0 && pattern.count(u':') == 1) {
            if (pattern.mid(colon + 1).toInt() != port)
                continue;
            pattern.truncate(colon);
        }
        if (pattern.startsWith(u'['))
            pattern = pattern.mid(1, pattern.size() - 2);
        if (pattern.startsWith(u'.'))
            pattern.remove(0, 1);
        if (!pattern.isEmpty()
            && (host == pattern || host.endsWith(QStringLiteral(".") + pattern)))
            return true;
    }
    return false;
}

} // namespace

QByteArray proxyFor(const QUrl& url, const Environment& environment)
{
    if (isLoopback(url.host()) || bypassed(url, variable(environment, "no_proxy")))
        return {};
    const QByteArray byScheme = variable(environment, url.scheme().toLower().toLatin1() + "_proxy");
    return byScheme.isEmpty() ? variable(environment, "all_proxy") : byScheme;
}

QUrl proxyUrl(const QByteArray& proxy)
{
    return QUrl::fromEncoded(proxy.contains("://") ? proxy : "http://" + proxy);
}

QList<QUrl> namedProxies(const Environment& environment)
{
    QList<QUrl> proxies;
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) {
        for (const QByteArray& spelling : {QByteArray(name), QByteArray(name).toUpper()}) {
            const QByteArray value = environment(spelling.constData());
            // Duplicates are compared as parsed URLs, so the same value under both spellings is
            // listed once.
            if (!value.isEmpty() && !proxies.contains(proxyUrl(value)))
                proxies.append(proxyUrl(value));
        }
    }
    return proxies;
}

} // namespace gateway
