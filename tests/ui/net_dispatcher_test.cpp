// The dispatcher's plain parts: the QR sign-in redirect's code, the QR page
// address, and what the strip says after a sync.
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "sync/dmNet.h"
#include "ui/account/KvNetDispatcher.h"

namespace {
// The redirect address the QR sign-in returns to; CodeFromRedirect gets it as the required prefix,
// and RedirectAddress must rebuild exactly this string from the pages variable set further down.
const QString kPrefix = QStringLiteral("http://127.0.0.1:7416/b/pages/wxapp.html");
// A 32-character code; the cases expect a code of exactly this length after "?code=", and its
// first 31 characters alone yield no code.
const QString kCode = QStringLiteral("A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6");
}  // namespace

// Each row pairs an address with the code CodeFromRedirect must return, where an empty string
// means no code: the address must start with the prefix, the code must be whole, and anything from
// the ampersand on is dropped.
TEST(NetDispatcherRedirect, TakesTheCodeOnlyFromAFullRedirect) {
    struct Case {
        QString address;
        QString code;
    } const cases[] = {
        {kPrefix + QStringLiteral("?code=") + kCode, kCode},
        // More after the code (the state field) is left out.
        {kPrefix + QStringLiteral("?code=") + kCode + QStringLiteral("&state=10"), kCode},
        // One character short.
        {kPrefix + QStringLiteral("?code=") + kCode.left(31), QString()},
        {kPrefix, QString()},
        // Another page, and the QR page itself.
        {QStringLiteral("http://127.0.0.1:7416/b/pages/reset.html?code=") + kCode, QString()},
        {QStringLiteral("http://evil.example/b/pages/wxapp.html?code=") + kCode, QString()},
    };
    // The address goes into the failure message so a failing row shows which input it was.
    for (const Case& c : cases)
        EXPECT_EQ(KvNetDispatcher::CodeFromRedirect(c.address, kPrefix), c.code) << c.address.toStdString();
}

// QrPageAddress and RedirectAddress read these three environment variables, so they are set first
// and cleared at the end to keep them from other tests.
TEST(NetDispatcherRedirect, QrPageCarriesItsFieldsInOrder) {
    qputenv("KIVERO_QR_LOGIN_URL", "http://127.0.0.1:7416/b/pages/connect/qrconnect");
    qputenv("KIVERO_LOGIN_PAGES_URL", "http://127.0.0.1:7416/b/pages/");
    qputenv("KIVERO_WECHAT_APP_ID", "kivero-desktop");
    const QString address = KvNetDispatcher::QrPageAddress();
    // The fields come in a fixed order: appid, the percent-encoded redirect (pages variable plus
    // wxapp.html), response_type, scope, state 10, then the #wechat_redirect fragment.
    EXPECT_EQ(address, QStringLiteral("http://127.0.0.1:7416/b/pages/connect/qrconnect?appid=kivero-desktop"
                                      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A7416%2Fb%2Fpages%2Fwxapp.html"
                                      "&response_type=code&scope=snsapi_login&state=10#wechat_redirect"));
    EXPECT_EQ(KvNetDispatcher::RedirectAddress(), kPrefix);
    // EXPECT_EQ does not abort the test, so this line runs and clears the variables even when an
    // expectation above fails.
    for (const char* name : {"KIVERO_QR_LOGIN_URL", "KIVERO_LOGIN_PAGES_URL", "KIVERO_WECHAT_APP_ID"}) qunsetenv(name);
}

// The second argument translates a text key; the identity lambda makes the expected strings the
// untranslated English texts.
TEST(NetDispatcherSummary, SaysWhatTheSyncDid) {
    const auto same = [](const QString& key) { return key; };
    struct Case {
        KvSyncSummary summary;
        // The three numbers are sent, received and records changed on both sides; a third value of
        // 0 adds no second line, 1 takes the singular wording and 2 the plural.
        QString text;
    } const cases[] = {
        {{0, 0, 0}, QStringLiteral("Sent 0, received 0")},
        {{3, 12, 0}, QStringLiteral("Sent 3, received 12")},
        {{1, 1, 1},
         QStringLiteral("Sent 1, received 1\n1 record was changed on another device too; both versions are kept")},
        {{2, 2, 2},
         QStringLiteral("Sent 2, received 2\n2 records were changed on another device too; both versions are kept")},
    };
    for (const Case& c : cases) EXPECT_EQ(KvNetDispatcher::SyncSummaryText(c.summary, same), c.text);
}
