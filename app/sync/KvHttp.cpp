// One HTTP exchange over a curl easy handle of its own. See the header for
// what every call keeps true.
//
// The read time-out. curl has a connect time-out but no "nothing received
// for N ms" one (its low-speed limit counts whole seconds and bytes per
// second), so a watchdog in the progress callback does it: once the
// connection is made (for https: once the TLS handshake is done, which the
// connect time-out covers), every header line, body chunk or uploaded byte
// restarts the clock, and a silence longer than readTimeoutMs aborts the
// transfer. curl calls the progress callback at least about once a second
// while it waits, so the abort comes within a second of the limit.
#include "sync/KvHttp.h"

#include <QUrl>
#include <chrono>

#include "sync/KvCurlApi.h"
#include "sync/KvServiceSettings.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    const KvCurlApi* curl = nullptr;
    CURL* handle = nullptr;
    KvHttpResponse* response = nullptr;
    bool tls = false;
    bool connected = false;
    bool readTimedOut = false;
    int readTimeoutMs = 0;
    Clock::time_point lastMove;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->response->body.append(data, static_cast<qsizetype>(n));
    t->lastMove = Clock::now();
    return n;
}

// Header lines arrive one at a time, status line included. A new status
// line (after a "100 Continue", say) starts the header list afresh, so the
// list is that of the final answer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastMove = Clock::now();
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->response->headers.clear();
        // "HTTP/1.1 200 OK": the reason phrase is what follows the code.
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        t->response->statusText = second < 0 ? QString() : QString::fromUtf8(line.mid(second + 1).trimmed());
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) t->response->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
    auto* t = static_cast<Transfer*>(user);
    const Clock::time_point now = Clock::now();
    if (!t->connected) {
        curl_off_t at = 0;
        t->curl->easyGetinfo(t->handle, t->tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &at);
        if (at <= 0) return 0;  // still connecting: the connect time-out's business
        t->connected = true;
        t->lastMove = now;
        t->lastDown = downNow;
        t->lastUp = upNow;
        return 0;
    }
    if (downNow != t->lastDown || upNow != t->lastUp) {
        t->lastDown = downNow;
        t->lastUp = upNow;
        t->lastMove = now;
        return 0;
    }
    if (now - t->lastMove > std::chrono::milliseconds(t->readTimeoutMs)) {
        t->readTimedOut = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

bool HasLineBreakOrNul(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

struct EasyHandle {
    const KvCurlApi& curl;
    CURL* handle = curl.easyInit();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        curl.slistFreeAll(headers);
        if (handle) curl.easyCleanup(handle);
    }
};

}  // namespace

namespace KvHttp {

KvHttpResponse Perform(const KvHttpRequest& request) {
    KvHttpResponse response;
    const QUrl url(request.url, QUrl::StrictMode);
    response.url = url.isValid() ? url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded) : request.url;
    response.error = KvServiceSettings::CheckServiceUrl(request.url);
    if (!response.error.isEmpty()) return response;
    for (const auto& header : request.headers) {
        if (header.first.isEmpty() || HasLineBreakOrNul(header.first) || HasLineBreakOrNul(header.second)) {
            response.error = QStringLiteral("the request header %1 holds a line break or a NUL")
                                 .arg(QString::fromLatin1(header.first.left(40)));
            return response;
        }
    }
    if (request.method != "GET" && request.method != "POST") {
        response.error =
            QStringLiteral("the request method %1 is not supported").arg(QString::fromLatin1(request.method));
        return response;
    }
    const KvCurlApi* curl = KvCurl::Api(&response.error);
    if (!curl) return response;
    EasyHandle easy{*curl};
    if (!easy.handle) {
        response.error = QStringLiteral("the HTTP library could not make a transfer");
        return response;
    }
    CURL* h = easy.handle;
    // The address as QUrl normalised it, so curl asks the host that was checked.
    const QByteArray target = url.toEncoded();
    char errorText[CURL_ERROR_SIZE] = {0};

    Transfer transfer;
    transfer.curl = curl;
    transfer.handle = h;
    transfer.response = &response;
    transfer.tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    transfer.readTimeoutMs = request.readTimeoutMs;

    curl->easySetopt(h, CURLOPT_URL, target.constData());
    curl->easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easySetopt(h, CURLOPT_NOSIGNAL, 1L);
    curl->easySetopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl->easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    // A service on this machine is never reached through a proxy.
    if (KvServiceSettings::IsLoopbackHost(url.host())) curl->easySetopt(h, CURLOPT_NOPROXY, "*");
    if (!request.acceptEncoding.isNull())
        curl->easySetopt(h, CURLOPT_ACCEPT_ENCODING, request.acceptEncoding.constData());

    for (const auto& header : request.headers) {
        // "Name;" is curl's way to send a header with an empty value.
        const QByteArray line = header.second.isEmpty() ? header.first + ';' : header.first + ": " + header.second;
        easy.headers = curl->slistAppend(easy.headers, line.constData());
    }
    // No "Expect: 100-continue" round trip before a larger body.
    easy.headers = curl->slistAppend(easy.headers, "Expect:");
    curl->easySetopt(h, CURLOPT_HTTPHEADER, easy.headers);

    if (request.method == "POST") {
        curl->easySetopt(h, CURLOPT_POST, 1L);
        curl->easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl->easySetopt(h, CURLOPT_POSTFIELDS, request.body.constData());
    } else {
        curl->easySetopt(h, CURLOPT_HTTPGET, 1L);
    }

    curl->easySetopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl->easySetopt(h, CURLOPT_WRITEDATA, &transfer);
    curl->easySetopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl->easySetopt(h, CURLOPT_HEADERDATA, &transfer);
    curl->easySetopt(h, CURLOPT_NOPROGRESS, 0L);
    curl->easySetopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl->easySetopt(h, CURLOPT_XFERINFODATA, &transfer);

    const Clock::time_point start = Clock::now();
    transfer.lastMove = start;
    const CURLcode code = curl->easyPerform(h);
    response.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

    if (code != CURLE_OK) {
        response.status = 0;
        response.statusText.clear();
        response.headers.clear();
        response.body.clear();
        if (transfer.readTimedOut)
            response.error =
                QStringLiteral("The service sent nothing for %1 ms (read time-out)").arg(request.readTimeoutMs);
        else
            response.error = QString::fromUtf8(errorText[0] ? errorText : curl->easyStrerror(code)).trimmed();
        return response;
    }
    long status = 0;
    curl->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

}  // namespace KvHttp
