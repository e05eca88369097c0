#include "ui/web/KvMdPage.h"

#include <QTimer>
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

// The page behind a link that asked for a new window: it takes the first
// navigation as a link click of the view's page, never loads anything and
// goes away.
class KvNewWindowCatcher : public QWebEnginePage {
public:
    KvNewWindowCatcher(QWebEngineProfile* profile, QObject* parent, KvMdPage::DecisionHandler handler)
        : QWebEnginePage(profile, parent), _handler(std::move(handler)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!_done) {
            _done = true;
            try {
                KvNavFilter::Request request{url, KvNavFilter::Kind::LinkClicked, isMainFrame, false};
                const KvNavFilter::Decision d = KvNavFilter::Decide(request);
                if (d == KvNavFilter::Decision::OpenLink && _handler) _handler(d, url);
            } catch (const std::exception& e) {
                KvLog::Log(QStringLiteral("new window link failed: ") + QString::fromUtf8(e.what()));
            }
            deleteLater();
        }
        return false;
    }

private:
    KvMdPage::DecisionHandler _handler;
    bool _done = false;
};

}  // namespace

KvMdPage::KvMdPage(QWebEngineProfile* profile, QObject* parent, DecisionHandler handler)
    : QWebEnginePage(profile, parent), _handler(std::move(handler)) {
    // A scheme the browser does not know (the click address among them)
    // is never handed to the desktop.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool) { _ownLoadPending = false; });
}

void KvMdPage::LoadOwnPage(const QString& html) {
    _ownLoadPending = true;
    setHtml(html, QUrl());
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

bool KvMdPage::Filter(const QUrl& url, NavigationType type, bool isMainFrame) {
    const KvNavFilter::Request request{url, KindOf(type), isMainFrame, _ownLoadPending};
    const KvNavFilter::Decision decision = KvNavFilter::Decide(request);
    if (decision == KvNavFilter::Decision::Accept) {
        _ownLoadPending = false;
        return true;
    }
    if (decision != KvNavFilter::Decision::Stop && _handler) {
        // Handed on after the browser is done asking: a handler that loads
        // a new page must not do so inside the browser's own call.
        QTimer::singleShot(0, this, [handler = _handler, decision, url]() { handler(decision, url); });
    }
    return false;
}

QWebEnginePage* KvMdPage::createWindow(WebWindowType) { return new KvNewWindowCatcher(profile(), this, _handler); }
