// KvNavFilter: what the Markdown view does with a navigation before it
// happens. The view shows a page it built itself; nothing inside that page
// may replace it. The decision is a plain function of the request so that
// every case can be checked without a browser:
//
// - the load the view started itself (its own page, a data: or about:
//   address in the main frame, not a link) passes, once;
// - an empty address is stopped;
// - exactly the page's own click address, asked for in the main frame just
//   after the user pressed and released the mouse (or ended a touch) in
//   the view, is stopped and reported as a click; the same address at any
//   other time (a timed refresh, a redirect) is only stopped;
// - a link the user clicked to http, https or mailto is stopped and handed
//   to the user's browser, so the view stays on the document;
// - everything else (javascript:, file:, data:, other kvweb addresses,
//   redirects, form posts, reloads, history moves, sub-frames) is stopped
//   and nothing happens.
#pragma once

#include <QUrl>

class KvNavFilter {
public:
    // How the navigation came about (mirrors the browser's own kinds, so
    // this class needs no browser header).
    enum class Kind { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

    enum class Decision {
        Accept,    // the view's own page load
        Stop,      // stopped, nothing else
        Enter,     // stopped: the user clicked into the page
        OpenLink,  // stopped: open the address outside
    };

    struct Request {
        QUrl url;
        Kind kind = Kind::Other;
        bool mainFrame = true;
        // The view has started a load of its own page that has not been
        // let through yet.
        bool ownLoadPending = false;
        // The click address of the page shown (with its token).
        QString clickAddress;
        // The user released a mouse button or ended a touch in the view
        // since the last click was taken.
        bool userClicked = false;
    };

    static Decision Decide(const Request& request);
};
