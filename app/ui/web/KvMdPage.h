// KvMdPage: the browser page of the Markdown view. Its only job beyond a
// plain page is the navigation filter: every navigation is put to
// KvNavFilter before it happens, and what is not the view's own page load
// is stopped here; clicks and links are handed on as the filter decides.
#pragma once

#include <QWebEnginePage>
#include <functional>

#include "ui/web/KvNavFilter.h"

class KvMdPage : public QWebEnginePage {
    Q_OBJECT
public:
    // Gets each decision other than Accept and Stop (a click, a link).
    using DecisionHandler = std::function<void(KvNavFilter::Decision, const QUrl&)>;

    KvMdPage(QWebEngineProfile* profile, QObject* parent, DecisionHandler handler);

    // Loads the page text; only this load passes the filter.
    void LoadOwnPage(const QString& html);

signals:
    // The page's own load ended (a stopped navigation ends a load too, but
    // not this one).
    void OwnPageLoaded(bool ok);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    bool Filter(const QUrl& url, NavigationType type, bool isMainFrame);

    DecisionHandler _handler;
    bool _ownLoadPending = false;
};
