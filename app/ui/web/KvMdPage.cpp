#include "ui/web/KvMdPage.h"

#include <QBuffer>
#include <QTimer>
#include <QUuid>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>
#include <exception>

#include "shell/KvLog.h"

namespace {

KvNavFilter::Kind KindOf(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return KvNavFilter::Kind::LinkClicked;
    case QWebEnginePage::NavigationTypeTyped: return KvNavFilter::Kind::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted: return KvNavFilter::Kind::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return KvNavFilter::Kind::BackForward;
    case QWebEnginePage::NavigationTypeReload: return KvNavFilter::Kind::Reload;
    case QWebEnginePage::NavigationTypeRedirect: return KvNavFilter::Kind::Redirect;
    default: return KvNavFilter::Kind::Other;
    }
}

}  // namespace

KvMdPage::KvMdPage(QWebEngineProfile* profile, QObject* parent, DecisionHandler handler)
    : QWebEnginePage(profile, parent), _handler(std::move(handler)) {
    // The click address has a scheme the browser does not know, and a
    // navigation to such a scheme reaches acceptNavigationRequest only when
    // the policy lets it start. Nothing is handed to the desktop by the
    // browser even so: the filter runs first and stops every scheme but the
    // view's own page load.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    _retryTimer.setSingleShot(true);
    _retryTimer.setInterval(kRetryAfterMs);
    connect(&_retryTimer, &QTimer::timeout, this, [this] {
        if (_attempts.isEmpty() || _ownLoadPending) return;
        if (_ownTries < kMaxOwnTries) {
            StartOwnLoad();
        } else {
            EndOwnLoad(false);
        }
    });
    // A load the browser never starts: on a busy machine a page asked for
    // while the one before was still loading can be let through the filter
    // and then vanish without a start or an end. Without a sign of it the
    // page is loaded again, under a new address, a few times at most.
    _silenceTimer.setSingleShot(true);
    _silenceTimer.setInterval(kSilentAfterMs);
    connect(&_silenceTimer, &QTimer::timeout, this, [this] {
        if (_ownHtml.isEmpty()) return;
        KvLog::Log(QStringLiteral("page load never started; try %1 of %2").arg(_ownTries).arg(kMaxOwnTries));
        if (_ownTries < kMaxOwnTries) {
            StartOwnLoad();
        } else {
            EndOwnLoad(false);
        }
    });
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // Only the ends of the page asked for last are reported, never that
        // of a navigation the filter stopped (the click address, a refused
        // link): such an end may arrive after the next page was asked for.
        const qsizetype attempt = _attempts.indexOf(info.url());
        if (attempt < 0) return;
        const bool latest = attempt == _attempts.size() - 1;
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            if (latest) _silenceTimer.stop();
            return;
        }
        _silenceTimer.stop();
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            // Every attempt carries the same page.
            EndOwnLoad(true);
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // Stopping a navigation the filter refused reports the page
            // load under way as stopped too, and that load mostly goes on
            // to its end all the same. When no end follows, the page is
            // loaded again under a new address, a few times at most.
            if (latest) _retryTimer.start();
            return;
        default:
            // An earlier attempt fails when a later one replaces it.
            if (latest) EndOwnLoad(false);
            return;
        }
    });
}

void KvMdPage::EndOwnLoad(bool ok) {
    _retryTimer.stop();
    _silenceTimer.stop();
    _attempts.clear();
    _ownHtml.clear();
    emit OwnPageLoaded(ok);
}

namespace {

// setHtml's limit: the browser's longest address, which the page's text
// percent-encoded must fit.
constexpr qsizetype kMaxDataAddressBytes = 2 * 1024 * 1024;

}  // namespace

const QByteArray KvMdPageServer::kScheme = QByteArrayLiteral("kvpage");

void KvMdPageServer::SetPage(const QUrl& url, const QByteArray& bytes) {
    _url = url;
    _bytes = bytes;
}

void KvMdPageServer::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestUrl() != _url || _url.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    // The byte-order mark tells the browser the text is UTF-8; it is no
    // element, so the policy stays the first element of <head>.
    buffer->setData(QByteArrayLiteral("\xEF\xBB\xBF") + _bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html"), buffer);
}

void KvMdPage::LoadOwnPage(const QString& html, KvMdPageServer* server) {
    _ownHtml = html;
    _ownServer = server;
    _ownTries = 0;
    _attempts.clear();
    _retryTimer.stop();
    StartOwnLoad();
}

void KvMdPage::StartOwnLoad() {
    ++_ownTries;
    // A load started again gets an address of its own (a comment after the
    // page changes the data: address, a kvpage: address is new each time),
    // so a late end of the earlier attempt is never taken for this one's.
    const QString html = _ownTries == 1 ? _ownHtml : _ownHtml + QStringLiteral("<!-- %1 -->").arg(_ownTries);
    // Until the browser starts this load.
    _silenceTimer.start();
    KvMdPageServer* server = _ownServer;
    const QByteArray bytes = html.toUtf8();
    // Percent-encoding at most triples a byte; below a third of the limit
    // setHtml always fits.
    const bool fits = bytes.size() * 3 < kMaxDataAddressBytes ||
                      QByteArray("data:text/html;charset=UTF-8,").append(bytes.toPercentEncoding()).size() <
                          kMaxDataAddressBytes;
    _ownLoadPending = true;
    if (fits) {
        if (server) server->SetPage(QUrl(), QByteArray());
        setHtml(html, QUrl());
        return;
    }
    if (!server) {
        _ownLoadPending = false;
        KvLog::Log(QStringLiteral("page too long to show: ") + QString::number(bytes.size()));
        EndOwnLoad(false);
        return;
    }
    // A fresh address per page, so a page can never be fetched again once
    // another one is shown.
    const QUrl url(QStringLiteral("kvpage://page/") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    server->SetPage(url, bytes);
    load(url);
}

bool KvMdPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Nothing may escape the filter: any failure stops the navigation.
    try {
        return Filter(url, type, isMainFrame);
    } catch (const std::exception& e) {
        KvLog::Log(QStringLiteral("navigation filter failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        KvLog::Log(QStringLiteral("navigation filter failed"));
    }
    return false;
}

void KvMdPage::SetClickGate(const QString& clickAddress, std::function<bool()> userClicked) {
    _clickAddress = clickAddress;
    _userClicked = std::move(userClicked);
}

bool KvMdPage::Filter(const QUrl& url, NavigationType type, bool isMainFrame) {
    const KvNavFilter::Request request{
        url, KindOf(type), isMainFrame, _ownLoadPending, _clickAddress, _userClicked && _userClicked()};
    const KvNavFilter::Decision decision = KvNavFilter::Decide(request);
    if (decision == KvNavFilter::Decision::Accept) {
        _ownLoadPending = false;
        _attempts.append(url);
        return true;
    }
    if (decision != KvNavFilter::Decision::Stop && _handler) {
        // Handed on after the browser is done asking: a handler that loads
        // a new page must not do so inside the browser's own call.
        QTimer::singleShot(0, this, [handler = _handler, decision, url]() { handler(decision, url); });
    }
    return false;
}

