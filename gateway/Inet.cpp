#include "gateway/Inet.h"

#include "gateway/ProxyEnvironment.h"

#include <curl/curl.h>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <thread>

namespace gateway {

namespace {

using Outcome = TransferResult::Outcome;

constexpr int proxyAuthenticationRequired = 407;

Outcome outcomeOf(CURLcode code, bool throughProxy)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return throughProxy ? Outcome::ProxyFailed : Outcome::Refused;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Outcome::ProxyFailed;
    case CURLE_COULDNT_RESOLVE_HOST:
        return Outcome::HostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
        return Outcome::TimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return Outcome::Closed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return Outcome::CertificateFailed;
    default:
        return Outcome::OtherFailure;
    }
}

// Retry-After in seconds or as an HTTP date (IMF-fixdate, or either obsolete form of RFC 9110,
// which libcurl's date parser reads); -1 when it is neither. Never shorter than the gateway
// asked: a date counts from the start of the current second.
int retryAfter(const QByteArray& value)
{
    constexpr qint64 longest = std::numeric_limits<int>::max();
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!value.isEmpty() && std::all_of(value.begin(), value.end(), digit)) {
        bool fits = false;
        const qint64 seconds = value.toLongLong(&fits);
        return int(fits ? qMin(seconds, longest) : longest);
    }
    const time_t when = curl_getdate(value.constData(), nullptr);
    if (when == -1)
        return -1;
    return int(std::clamp<qint64>(qint64(when) - qint64(std::time(nullptr)), 0, longest));
}

} // namespace

// One request, carried by libcurl on a thread of its own so that the window stays alive.
class Inet::Transfer
{
public:
    Transfer(Inet* owner, const QUrl& url, const QString& operation, const QByteArray& data,
             const QByteArray& contentType, std::chrono::milliseconds timeout,
             const QString& trustedCertificates)
        : owner(owner)
        , url(url.toEncoded())
        , operation(operation.toLatin1())
        , data(data)
        , proxy(proxyFor(url))
        , multi(curl_multi_init())
        , easy(curl_easy_init())
    {
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).constData());
        // No waiting for a "100 Continue" that a gateway may never send.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_URL, this->url.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, this->operation.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, this->data.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(this->data.size()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        // A connection of its own, closed after it: nothing to re-send a request on.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(timeout.count()));
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Set even when empty: libcurl then reads no environment of its own.
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!trustedCertificates.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, trustedCertificates.toLocal8Bit().constData());
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_multi_add_handle(multi, easy);
        worker = std::thread(&Transfer::run, this);
    }

    ~Transfer()
    {
        stopping = true;
        curl_multi_wakeup(multi);
        worker.join();
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }

private:
    // The status line decides: the transfer ends once the answer's head is in.
    static size_t onHeader(char* bytes, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const QByteArray line(bytes, qsizetype(size * count));
        if (line.startsWith("HTTP/")) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            t->result.status = words.value(1).toInt();
            t->result.reasonPhrase = words.mid(2).join(' ');
            t->result.retryAfterSeconds = -1;
        } else if (line.toLower().startsWith("retry-after:")) {
            t->result.retryAfterSeconds = retryAfter(line.mid(12).trimmed());
        } else if (line.trimmed().isEmpty() && t->result.status >= 200) {
            return 0;
        }
        return line.size();
    }
    // The answer's body is never read.
    static size_t onBody(char*, size_t, size_t, void*) { return 0; }

    void run()
    {
        int running = 1;
        while (running && !stopping) {
            curl_multi_perform(multi, &running);
            if (running)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        if (stopping)
            return;
        int queued = 0;
        const CURLMsg* message = curl_multi_info_read(multi, &queued);
        const CURLcode code = message ? message->data.result : CURLE_FAILED_INIT;

        curl_off_t uploaded = 0;
        long requestSize = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize);
        result.requestSent = requestSize > 0 && uploaded >= data.size();
        if (result.status == proxyAuthenticationRequired && !proxy.isEmpty()) {
            // A plain-HTTP proxy answers in the gateway's stead: the gateway never saw it.
            result.outcome = Outcome::ProxyFailed;
            result.requestSent = false;
        } else if (result.status >= 200 && (code == CURLE_OK || code == CURLE_WRITE_ERROR)) {
            result.outcome = Outcome::Answered;
        } else {
            long proxyStatus = 0;
            curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
            result.outcome = proxyStatus >= 300 ? Outcome::ProxyFailed
                                                : outcomeOf(code, !proxy.isEmpty());
            // What a proxy that would not open the way answered, if it did.
            result.status = proxyStatus >= 300 ? int(proxyStatus) : 0;
            result.reasonPhrase.clear();
            result.detail = QString::fromLocal8Bit(error[0] ? error : curl_easy_strerror(code));
        }
        QMetaObject::invokeMethod(
            owner, [owner = owner, result = result] { owner->conclude(result); },
            Qt::QueuedConnection);
    }

    Inet* const owner;
    const QByteArray url;
    const QByteArray operation;
    const QByteArray data;
    const QByteArray proxy;
    CURLM* const multi;
    CURL* const easy;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    TransferResult result;
    std::atomic<bool> stopping = false;
    std::thread worker;
};

Inet::Inet(QObject* parent)
    : QObject(parent)
{
}

Inet::~Inet() = default;

bool Inet::Execute(const QUrl& url, const QString& operation, const QByteArray& data,
                   const QByteArray& contentType)
{
    const QString scheme = url.scheme().toLower();
    if (StillExecuting() || !url.isValid() || operation.isEmpty()
        || (scheme != u"http" && scheme != u"https"))
        return false;
    // Once for the process, from the main thread, before any transfer's thread runs; not
    // earlier, for it sets up TLS, which the window's start-up need not wait for.
    [[maybe_unused]] static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    transfer = std::make_unique<Transfer>(this, url, operation, data, contentType, requestTimeout,
                                          certificateFile);
    return true;
}

void Inet::conclude(const TransferResult& result)
{
    transfer.reset();
    emit finished(result);
}

} // namespace gateway
