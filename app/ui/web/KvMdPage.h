// KvMdPage: the browser page of the Markdown view. Its only job beyond a
// plain page is the navigation filter: every navigation is put to
// KvNavFilter before it happens, and what is not the view's own page load
// is stopped here; clicks and links are handed on as the filter decides.
//
// A page is loaded from its text with setHtml, which carries it in a data:
// address; the browser refuses addresses over 2 MB, so a longer page (a long
// document) is served instead under the view's own scheme "kvpage:" by a
// handler on the view's profile that answers only the current page's
// address.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <functional>

#include "ui/web/KvNavFilter.h"

class KvMdPageServer;

class KvMdPage : public QWebEnginePage {
    Q_OBJECT
public:
    // Gets each decision other than Accept and Stop (a click, a link).
    using DecisionHandler = std::function<void(KvNavFilter::Decision, const QUrl&)>;

    KvMdPage(QWebEngineProfile* profile, QObject* parent, DecisionHandler handler);

    // Loads the page text; only this load passes the filter. server serves
    // pages too long for setHtml (null: the page is not loaded when too long).
    void LoadOwnPage(const QString& html, KvMdPageServer* server);
    // The click address of the page being shown, and whether the user has
    // just clicked in the view: together they decide whether a navigation
    // to that address is a click.
    void SetClickGate(const QString& clickAddress, std::function<bool()> userClicked);

signals:
    // The page's own load ended (a stopped navigation ends a load too, but
    // not this one).
    void OwnPageLoaded(bool ok);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    static constexpr int kMaxOwnTries = 4;
    // How long a load reported stopped may take to end before the page is
    // loaded again.
    static constexpr int kRetryAfterMs = 3000;
    // How long a page let through may go without its load starting before
    // it is loaded again.
    static constexpr int kSilentAfterMs = 5000;

    bool Filter(const QUrl& url, NavigationType type, bool isMainFrame);
    // Starts (again) the load of the page LoadOwnPage was given.
    void StartOwnLoad();
    // Reports the page's load and forgets the page.
    void EndOwnLoad(bool ok);

    DecisionHandler _handler;
    QString _clickAddress;
    std::function<bool()> _userClicked;
    // Set from LoadOwnPage until the filter lets that load through.
    bool _ownLoadPending = false;
    // The addresses under which the filter let the page asked for through,
    // oldest first, until its end is reported.
    QList<QUrl> _attempts;
    QTimer _retryTimer;
    QTimer _silenceTimer;
    // The page asked for, until its load has ended, and how often its load
    // was started.
    QString _ownHtml;
    KvMdPageServer* _ownServer = nullptr;
    int _ownTries = 0;
};

// Serves the one page a KvMdPage has put under "kvpage:"; any other address
// of the scheme is not found.
class KvMdPageServer : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    static const QByteArray kScheme;

    void SetPage(const QUrl& url, const QByteArray& bytes);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QUrl _url;
    QByteArray _bytes;
};
