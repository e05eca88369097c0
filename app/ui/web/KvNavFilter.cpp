#include "ui/web/KvNavFilter.h"

KvNavFilter::Decision KvNavFilter::Decide(const Request& request) {
    const QUrl& url = request.url;
    if (url.isEmpty()) return Decision::Stop;
    const QString scheme = url.scheme().toLower();

    // The page the view loads with setHtml arrives as a data: (or, for an
    // empty page, about:) address in the main frame, a page too long for
    // that as the view's own kvpage: address. Only the load the view itself
    // started is let through: a document cannot reach this by a link.
    if (request.ownLoadPending && request.mainFrame && request.kind != Kind::LinkClicked &&
        (scheme == QLatin1String("data") || scheme == QLatin1String("about") ||
         scheme == QLatin1String("kvpage")))
        return Decision::Accept;

    // The page's click script navigates as a link would; a timed refresh or
    // a redirect is the page moving by itself.
    if (!request.clickAddress.isEmpty() && url.toString() == request.clickAddress) {
        const bool byClick = request.kind == Kind::LinkClicked || request.kind == Kind::Other;
        return byClick && request.mainFrame && request.userClicked ? Decision::Enter : Decision::Stop;
    }

    // A link of the document opens outside, and only when the user clicked
    // it in the page itself: a redirect or a timed refresh inside a
    // document must not open anything on its own.
    if (request.kind == Kind::LinkClicked && request.mainFrame &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")))
        return Decision::OpenLink;

    return Decision::Stop;
}
