// The Markdown view's navigation decisions: its own page load passes once,
// the page's click address after the user's click is a click, links the
// user clicks open outside, and everything else is stopped.

#include <gtest/gtest.h>

#include "ui/web/KvNavFilter.h"

namespace {

using Kind = KvNavFilter::Kind;
using Decision = KvNavFilter::Decision;

// Turns a decision into text so EXPECT_STREQ prints a readable name when a row fails; the final
// return covers a value outside the enum.
const char* Name(Decision d) {
    switch (d) {
    case Decision::Accept: return "Accept";
    case Decision::Stop: return "Stop";
    case Decision::Enter: return "Enter";
    case Decision::OpenLink: return "OpenLink";
    }
    return "?";
}

// The page's own click address; it is passed as the request's expected click address, and only an
// exact match of it can become Enter.
const QString kPageClick = QStringLiteral("kvweb://enter/?0123456789abcdef0123456789abcdef");

// Accept needs the view's own pending load, the main frame, a kind of Typed or Other and an
// address that is not empty; OpenLink needs a LinkClicked in the main frame to http, https or
// mailto, with the scheme compared without case; everything else, including redirect, script, form
// and frame navigations to those addresses, is stopped.
TEST(KvNavFilter, DecisionTable) {
    // A data: URL holding HTML, the form in which the view loads its own content.
    const QString page = QStringLiteral("data:text/html;charset=UTF-8,%3Chead%3E");
    const struct {
        const char* what;
        QString url;
        Kind kind;
        bool mainFrame;
        // True while the view's own page load is pending; with it a data:, about:blank or kvpage
        // address in the main frame passes, and without it the same addresses are stopped.
        bool ownLoad;
        Decision expected;
    } cases[] = {
        {"own page load", page, Kind::Typed, true, true, Decision::Accept},
        {"own page load reported as other", page, Kind::Other, true, true, Decision::Accept},
        {"own empty page", QStringLiteral("about:blank"), Kind::Typed, true, true, Decision::Accept},
        {"own long page", QStringLiteral("kvpage://page/1"), Kind::Typed, true, true, Decision::Accept},
        {"kvpage link", QStringLiteral("kvpage://page/1"), Kind::LinkClicked, true, false, Decision::Stop},
        {"kvpage by script", QStringLiteral("kvpage://page/1"), Kind::Other, true, false, Decision::Stop},
        {"data: page not started by the view", page, Kind::Typed, true, false, Decision::Stop},
        {"data: link while a load is pending", page, Kind::LinkClicked, true, true, Decision::Stop},
        {"data: page in a frame", page, Kind::Other, false, true, Decision::Stop},
        {"empty address", QString(), Kind::LinkClicked, true, false, Decision::Stop},
        {"empty address during own load", QString(), Kind::Typed, true, true, Decision::Stop},
        {"bare click address", QStringLiteral("kvweb://enter/"), Kind::Other, true, false, Decision::Stop},
        {"bare click address as a link", QStringLiteral("kvweb://enter/"), Kind::LinkClicked, true, false,
         Decision::Stop},
        {"click address without slash", QStringLiteral("kvweb://enter"), Kind::Other, true, false, Decision::Stop},
        {"click address with a query", QStringLiteral("kvweb://enter/?x=1"), Kind::Other, true, false, Decision::Stop},
        {"other kvweb address", QStringLiteral("kvweb://other/"), Kind::LinkClicked, true, false, Decision::Stop},
        {"https link", QStringLiteral("https://example.org/a?b=1"), Kind::LinkClicked, true, false, Decision::OpenLink},
        {"http link", QStringLiteral("http://example.org/"), Kind::LinkClicked, true, false, Decision::OpenLink},
        {"mailto link", QStringLiteral("mailto:someone@example.org"), Kind::LinkClicked, true, false,
         Decision::OpenLink},
        {"upper-case scheme", QStringLiteral("HTTPS://example.org/"), Kind::LinkClicked, true, false,
         Decision::OpenLink},
        {"https by redirect or refresh", QStringLiteral("https://example.org/"), Kind::Redirect, true, false,
         Decision::Stop},
        {"https by script", QStringLiteral("https://example.org/"), Kind::Other, true, false, Decision::Stop},
        {"https form post", QStringLiteral("https://example.org/"), Kind::FormSubmitted, true, false, Decision::Stop},
        {"https in a frame", QStringLiteral("https://example.org/"), Kind::LinkClicked, false, false, Decision::Stop},
        {"javascript link", QStringLiteral("javascript:alert(1)"), Kind::LinkClicked, true, false, Decision::Stop},
        {"file link", QStringLiteral("file:///etc/passwd"), Kind::LinkClicked, true, false, Decision::Stop},
        {"data link", page, Kind::LinkClicked, true, false, Decision::Stop},
        {"ftp link", QStringLiteral("ftp://example.org/"), Kind::LinkClicked, true, false, Decision::Stop},
        {"reload", page, Kind::Reload, true, false, Decision::Stop},
        {"history move", page, Kind::BackForward, true, false, Decision::Stop},
    };
    // The request's fields are, in order, the address, the navigation kind, main frame, own
    // pending load, the page's click address and whether the user just clicked.
    for (const auto& c : cases) {
        // Every row with the user's click just seen: none of them is the
        // page's own click address.
        const KvNavFilter::Request request{QUrl(c.url), c.kind, c.mainFrame, c.ownLoad, kPageClick, true};
        // Decisions are compared by name so a failure prints both names along with the row's
        // description.
        EXPECT_STREQ(Name(KvNavFilter::Decide(request)), Name(c.expected)) << c.what;
    }
}

// The page's own click address is a click only when the user has just
// clicked in the view and the page went there as a link goes; the page
// moving there by itself (a timed refresh, a redirect) is stopped.
TEST(KvNavFilter, ClickAddressNeedsTheUsersClick) {
    // With no own load, Enter needs the address to equal kPageClick exactly, a kind of LinkClicked
    // or Other, the main frame and the user's click; a missing click, a wrong kind, a subframe or
    // any other address gives Stop.
    const struct {
        const char* what;
        QString url;
        Kind kind;
        bool mainFrame;
        bool userClicked;
        Decision expected;
    } cases[] = {
        {"click script after a click", kPageClick, Kind::LinkClicked, true, true, Decision::Enter},
        {"click script reported as other", kPageClick, Kind::Other, true, true, Decision::Enter},
        {"no click of the user", kPageClick, Kind::LinkClicked, true, false, Decision::Stop},
        {"timed refresh", kPageClick, Kind::Redirect, true, true, Decision::Stop},
        {"reload", kPageClick, Kind::Reload, true, true, Decision::Stop},
        {"history move", kPageClick, Kind::BackForward, true, true, Decision::Stop},
        {"form post", kPageClick, Kind::FormSubmitted, true, true, Decision::Stop},
        {"in a frame", kPageClick, Kind::LinkClicked, false, true, Decision::Stop},
        {"a link to the bare address", QStringLiteral("kvweb://enter/"), Kind::LinkClicked, true, true, Decision::Stop},
        {"another page's address", QStringLiteral("kvweb://enter/?00ff"), Kind::LinkClicked, true, true,
         Decision::Stop},
        {"the address with more after it", kPageClick + QStringLiteral("#x"), Kind::LinkClicked, true, true,
         Decision::Stop},
    };
    for (const auto& c : cases) {
        // Every row has no own pending load and kPageClick as the expected address; only the
        // address, kind, frame and userClicked vary.
        const KvNavFilter::Request request{QUrl(c.url), c.kind, c.mainFrame, false, kPageClick, c.userClicked};
        EXPECT_STREQ(Name(KvNavFilter::Decide(request)), Name(c.expected)) << c.what;
    }
    // A view that has shown no page yet has no click address.
    EXPECT_STREQ(Name(KvNavFilter::Decide({QUrl(kPageClick), Kind::LinkClicked, true, false, QString(), true})),
                 Name(Decision::Stop));
}

}  // namespace
