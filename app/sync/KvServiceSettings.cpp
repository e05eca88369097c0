// The service addresses: the build's defaults, each overridden by its
// environment variable when that is set and not empty. Nothing is cached, so
// a change of the environment takes effect with the next call.
//
// The address check parses with QUrl, and the HTTP layer hands curl the
// address as QUrl normalised it, so the host that was checked is the host
// that is asked ("http://0x7f.1/" is checked and sent as 127.0.0.1).
#include "sync/KvServiceSettings.h"

#include <QUrl>

#include "sync/KvServiceDefaults.h"

namespace KvServiceSettings {

namespace {

QString Setting(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// The part of IsLoopbackHost for dotted IPv4 addresses: four decimal parts
// of 0 to 255, the first 127. QUrl has already turned the other IPv4 forms
// ("127.1", "0x7f.0.0.1") into this one.
bool IsLoopbackIpv4(const QString& host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        if (part.toInt() > 255) return false;
    }
    return parts[0].toInt() == 127;
}

}  // namespace

QString ServiceUrl() {
    QString url = Setting("KIVERO_SERVICE_URL", KvServiceDefaults::kServiceUrl);
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

QString ResourceUrl(const QString& resource) { return ServiceUrl() + QLatin1Char('/') + resource; }

QString LoginPagesUrl() { return Setting("KIVERO_LOGIN_PAGES_URL", KvServiceDefaults::kLoginPagesUrl); }
QString QrLoginUrl() { return Setting("KIVERO_QR_LOGIN_URL", KvServiceDefaults::kQrLoginUrl); }
QString WechatAppId() { return Setting("KIVERO_WECHAT_APP_ID", KvServiceDefaults::kWechatAppId); }
QString MarkdownSyntaxUrl() { return Setting("KIVERO_MARKDOWN_SYNTAX_URL", KvServiceDefaults::kMarkdownSyntaxUrl); }
QString HomeUrl() { return Setting("KIVERO_HOME_URL", KvServiceDefaults::kHomeUrl); }

QString CheckServiceUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // The reason names the address without any user name or password in it.
    const QString shown =
        parsed.isValid() ? parsed.toDisplayString(QUrl::RemoveUserInfo) : QStringLiteral("(unreadable)");
    if (!parsed.isValid() || parsed.isRelative())
        return QStringLiteral("the service address %1 is not a valid address").arg(shown);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.host().isEmpty()) return QStringLiteral("the service address %1 names no host").arg(shown);
    if (scheme == QLatin1String("https")) return QString();
    if (scheme == QLatin1String("http")) {
        if (IsLoopbackHost(parsed.host())) return QString();
        return QStringLiteral("the service address %1 uses plain http to another machine; only https is allowed there")
            .arg(shown);
    }
    return QStringLiteral("the service address %1 is neither https nor http").arg(shown);
}

bool IsLoopbackHost(const QString& host) {
    QString h = host.trimmed().toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
    if (h == QLatin1String("localhost")) return true;
    if (h.contains(QLatin1Char(':'))) {
        // IPv6: QUrl writes ::1 in its shortest form; any other spelling is
        // brought to it the same way.
        const QUrl probe(QStringLiteral("http://[%1]/").arg(h), QUrl::StrictMode);
        return probe.isValid() && probe.host() == QLatin1String("::1");
    }
    const QUrl probe(QStringLiteral("http://%1/").arg(h), QUrl::StrictMode);
    return probe.isValid() && IsLoopbackIpv4(probe.host());
}

}  // namespace KvServiceSettings
