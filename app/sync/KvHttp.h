// KvHttp: one HTTP exchange with the notebook service over libcurl, which
// is opened on the first call (KvCurlApi.h).
//
// Every call makes its own easy handle and frees it, so calls on several
// threads share nothing but curl's global state, which is set up once for
// the process. What a call keeps true:
// - only http and https are spoken, redirects are never followed, and
//   certificates and host names are always verified;
// - the address must pass KvServiceSettings::CheckServiceUrl (https, or
//   plain http to a loopback host); a refused address sends nothing and is
//   the call's error;
// - the connection must be made within connectTimeoutMs, and once it is,
//   the transfer fails when no byte moves for readTimeoutMs;
// - nothing here writes a log line: the caller decides what may be logged.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct KvHttpRequest {
    QByteArray method = "GET";  // "GET" or "POST"
    QString url;                // full address, query included
    // Sent as they are; an empty value sends the header with no value. A
    // name or value holding a line break or a NUL refuses the call.
    QList<QPair<QByteArray, QByteArray>> headers;
    // The Accept-Encoding offered; curl decodes the encodings it knows.
    // Null: no Accept-Encoding header, the answer comes as sent.
    QByteArray acceptEncoding;
    QByteArray body;  // POST only
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 5000;
};

struct KvHttpResponse {
    QString url;  // the address asked, as it was sent (user info removed)
    int status = 0;
    QString statusText;  // the reason phrase of the status line
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 elapsedMs = 0;
    QString error;  // why no answer came; empty when one did
};

namespace KvHttp {

KvHttpResponse Perform(const KvHttpRequest& request);

}  // namespace KvHttp
