// The Markdown view in the running window: a note's own scripts never run
// while the page's click script does, a click of the mouse into the page is
// reported and keeps the page (the page going to the click address by
// itself is not), a link opens outside and keeps the page, and the help
// texts render in both languages.
#include <QSignalSpy>
#include <QWebEnginePage>

#include "gui_fixture.h"
#include "ui/web/KvMdBrowser.h"
#include "ui/web/KvTextResources.h"
#include "web_input.h"

namespace {

class WebFixture : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        Start();
        _browser = new KvMdBrowser(&Window());
        _browser->setGeometry(0, 0, 700, 500);
        _browser->show();
        _browser->raise();
    }

    // Shows the Markdown and waits for the page; false when it did not load.
    bool Show(const QString& markdown) {
        QSignalSpy loaded(_browser, &KvMdBrowser::PageLoaded);
        _browser->ShowMdString(markdown, 14, QColor(0x33, 0x33, 0x33), QColor(0xFF, 0xFF, 0xFF));
        if (!WaitFor([&] { return loaded.count() > 0; })) return false;
        return loaded.first().first().toBool();
    }

    // Runs script on the page and waits for its value.
    QVariant Js(const QString& script) {
        QVariant value;
        bool done = false;
        _browser->page()->runJavaScript(script, [&](const QVariant& v) {
            value = v;
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done; })) << script.toStdString();
        return value;
    }

    KvMdBrowser* _browser = nullptr;
};

TEST_F(WebFixture, ScriptsOfANoteNeverRunButThePageScriptDoes) {
    ASSERT_TRUE(Show(QStringLiteral("# Note\n\n<script>document.title='x'</script>\n\n"
                                    "<img src=x onerror=\"document.title='y'\">\n\n"
                                    "<a id=\"j\" href=\"javascript:document.title='z'\">j</a>\n")));
    Js(QStringLiteral("document.getElementById('j').click()"));
    Settle(500);  // room for a handler or a late script to run
    EXPECT_EQ(Js(QStringLiteral("document.title")).toString(), QString());
    // The note's elements are there, only their scripts did not run.
    EXPECT_EQ(Js(QStringLiteral("document.images.length")).toInt(), 1);
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('h1').textContent")).toString(), QStringLiteral("Note"));

    // The page's own click script ran under the policy, and its nonce is the
    // policy's.
    EXPECT_EQ(Js(QStringLiteral("typeof handleInteraction")).toString(), QStringLiteral("function"));
    const QString policy = Js(QStringLiteral("document.head.firstElementChild.getAttribute('content')")).toString();
    const QString nonce = Js(QStringLiteral("document.scripts[0].nonce")).toString();
    EXPECT_FALSE(nonce.isEmpty());
    EXPECT_EQ(nonce, _browser->LastNonce());
    EXPECT_TRUE(policy.contains(QStringLiteral("script-src 'nonce-") + nonce + QStringLiteral("'")))
        << policy.toStdString();
    EXPECT_EQ(Js(QStringLiteral("document.head.firstElementChild.httpEquiv")).toString(),
              QStringLiteral("Content-Security-Policy"));
    // A new page has a new nonce.
    ASSERT_TRUE(Show(QStringLiteral("again")));
    EXPECT_NE(_browser->LastNonce(), nonce);
}

TEST_F(WebFixture, ClickIntoThePageIsReportedAndThePageStays) {
    ASSERT_TRUE(Show(QStringLiteral("Some *text*")));
    const QUrl before = _browser->page()->url();
    QSignalSpy enter(_browser, &KvMdBrowser::EnterClicked);
    QSignalSpy first(_browser, &KvMdBrowser::FirstClick);
    QSignalSpy loaded(_browser, &KvMdBrowser::PageLoaded);

    const QPoint text = KvWebInput::PointOf(_browser, QStringLiteral("p"));
    ASSERT_NE(text, QPoint(-1, -1));
    KvWebInput::Click(_browser, text);
    ASSERT_TRUE(WaitFor([&] { return enter.count() == 1; }));
    EXPECT_EQ(first.count(), 1);
    KvWebInput::Click(_browser, text);
    ASSERT_TRUE(WaitFor([&] { return enter.count() == 2; }));
    EXPECT_EQ(first.count(), 1) << "only the first click since the page was shown";
    Settle(200);
    EXPECT_EQ(_browser->page()->url(), before);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(Js(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("Some text")));

    // The page going to a click address by itself is no click: the bare
    // address, the page's own address without a click of the user, another
    // address of the scheme.
    EXPECT_TRUE(_browser->LastClickAddress().startsWith(QStringLiteral("kvweb://enter/?")));
    for (const QString& address :
         {QStringLiteral("kvweb://enter/"), _browser->LastClickAddress(), QStringLiteral("kvweb://other/")})
        Js(QStringLiteral("window.location.href='%1'").arg(address));
    Settle(300);
    EXPECT_EQ(enter.count(), 2);

    // A new page counts its first click again.
    ASSERT_TRUE(Show(QStringLiteral("next")));
    KvWebInput::Click(_browser, KvWebInput::PointOf(_browser, QStringLiteral("p")));
    ASSERT_TRUE(WaitFor([&] { return enter.count() == 3; }));
    EXPECT_EQ(first.count(), 2);
}

TEST_F(WebFixture, LinkOpensOutsideAndThePageStays) {
    ASSERT_TRUE(Show(QStringLiteral("[site](https://example.org/a) [file](file:///etc/passwd) "
                                    "<a id=\"n\" target=\"_blank\" href=\"https://example.org/n\">n</a>")));
    const QUrl before = _browser->page()->url();
    QSignalSpy link(_browser, &KvMdBrowser::LinkClicked);
    QSignalSpy enter(_browser, &KvMdBrowser::EnterClicked);

    Js(QStringLiteral("document.querySelectorAll('a')[1].click()"));  // file: is stopped
    Js(QStringLiteral("document.querySelectorAll('a')[0].click()"));
    ASSERT_TRUE(WaitFor([&] { return link.count() >= 1; }));
    Settle(300);
    ASSERT_EQ(link.count(), 1);
    EXPECT_EQ(link.first().first().toUrl(), QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(enter.count(), 0);
    EXPECT_EQ(_browser->page()->url(), before);
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('a').length")).toInt(), 3);
}

// A click into the page is a navigation the filter stops, and the end of
// that stopped load arrives after the click was reported: a page asked for
// in answer to the click is shown all the same, and its own load is the one
// reported.
TEST_F(WebFixture, APageShownInAnswerToAClickIsShown) {
    ASSERT_TRUE(Show(QStringLiteral("first")));
    QSignalSpy loaded(_browser, &KvMdBrowser::PageLoaded);
    int round = 0;
    QObject::connect(_browser, &KvMdBrowser::EnterClicked, _browser, [&] {
        _browser->ShowMdString(QStringLiteral("page %1").arg(++round), 14, Qt::black, Qt::white);
    });
    for (int i = 1; i <= 3; ++i) {
        loaded.clear();
        KvWebInput::Click(_browser, KvWebInput::PointOf(_browser, QStringLiteral("p")));
        ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; })) << i;
        EXPECT_TRUE(loaded.first().first().toBool()) << i;
        const QString text = QStringLiteral("page %1").arg(i);
        EXPECT_TRUE(WaitFor([&] {
            return Js(QStringLiteral("document.body ? document.body.textContent : ''")).toString().trimmed() == text;
        })) << i;
    }
}

// setHtml carries a page in an address of at most 2 MB; a longer document
// is shown all the same, under the same policy.
TEST_F(WebFixture, LongDocumentIsShown) {
    QString md;
    for (int i = 0; i < 40000; ++i) md += QStringLiteral("line %1 of a long note\n\n").arg(i);
    md += QStringLiteral("<script>document.title='x'</script>\n\nthe end\n");
    ASSERT_TRUE(Show(md));
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('p').length")).toInt(), 40001);
    EXPECT_EQ(Js(QStringLiteral("document.body.lastElementChild.textContent")).toString(), QStringLiteral("the end"));
    EXPECT_EQ(Js(QStringLiteral("document.title")).toString(), QString());
    EXPECT_EQ(Js(QStringLiteral("document.scripts[0].nonce")).toString(), _browser->LastNonce());
    EXPECT_EQ(Js(QStringLiteral("typeof handleInteraction")).toString(), QStringLiteral("function"));

    // Clicks and the next, short page work as before.
    QSignalSpy enter(_browser, &KvMdBrowser::EnterClicked);
    KvWebInput::Click(_browser, KvWebInput::PointOf(_browser, QStringLiteral("p")));
    ASSERT_TRUE(WaitFor([&] { return enter.count() == 1; }));
    ASSERT_TRUE(Show(QStringLiteral("short")));
    EXPECT_EQ(Js(QStringLiteral("document.body.textContent")).toString().trimmed(), QStringLiteral("short"));
}

TEST_F(WebFixture, HelpRendersInBothLanguages) {
    ASSERT_TRUE(Show(KvTextResources::HelpText(QStringLiteral("en"))));
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('h1').textContent")).toString(), QStringLiteral("Kivero"));
    EXPECT_TRUE(Js(QStringLiteral("document.body.textContent")).toString().contains(QStringLiteral("Ctrl+F")));
    EXPECT_EQ(Js(QStringLiteral("getComputedStyle(document.body).fontSize")).toString(), QStringLiteral("21px"));
    EXPECT_EQ(Js(QStringLiteral("getComputedStyle(document.body).color")).toString(),
              QStringLiteral("rgb(51, 51, 51)"));

    ASSERT_TRUE(Show(KvTextResources::HelpText(QStringLiteral("cn"))));
    const QString body = Js(QStringLiteral("document.body.textContent")).toString();
    EXPECT_TRUE(body.contains(QStringLiteral("快捷键"))) << body.left(80).toStdString();
    EXPECT_FALSE(body.contains(QChar(0xFEFF)));
    EXPECT_FALSE(KvTextResources::PrivacyText(QStringLiteral("cn")).isEmpty());
    EXPECT_FALSE(KvTextResources::PrivacyText(QStringLiteral("en")).isEmpty());
}

}  // namespace
