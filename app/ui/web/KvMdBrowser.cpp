#include "ui/web/KvMdBrowser.h"

#include <QWebEngineUrlScheme>

#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "ui/web/KvMdPage.h"
#include "ui/web/KvMdTemplate.h"

KvMdBrowser::KvMdBrowser(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WebBrowserMd"));
    // A profile without a storage name is off the record: nothing of a
    // document reaches the disk through the browser.
    _profile = new QWebEngineProfile(this);
    _profile->setHttpCacheType(QWebEngineProfile::NoCache);
    _profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    _server = new KvMdPageServer(this);
    _profile->installUrlSchemeHandler(KvMdPageServer::kScheme, _server);

    _page = new KvMdPage(_profile, this, [this](KvNavFilter::Decision decision, const QUrl& url) {
        if (decision == KvNavFilter::Decision::OpenLink) {
            emit LinkClicked(url);
        } else if (decision == KvNavFilter::Decision::Enter) {
            emit EnterClicked();
            if (!_FirstClickInBrowser) {
                _FirstClickInBrowser = true;
                emit FirstClick();
            }
        }
    });
    connect(_page, &KvMdPage::OwnPageLoaded, this, &KvMdBrowser::PageLoaded);

    _view = new QWebEngineView(this);
    _view->setObjectName(QStringLiteral("WebViewMd"));
    _view->setPage(_page);
    _view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
}

KvMdBrowser::~KvMdBrowser() {
    // The page must go before its profile, and the view must not outlive
    // the page it shows.
    delete _view;
    _view = nullptr;
    delete _page;
    _page = nullptr;
    delete _profile;
    _profile = nullptr;
    delete _server;
    _server = nullptr;
}

QWebEnginePage* KvMdBrowser::page() const { return _page; }

QString KvMdBrowser::ColorText(const QColor& color) { return color.name(QColor::HexRgb).toUpper(); }

void KvMdBrowser::ShowMdString(const QString& markdown, int fontPoints, const QColor& text, const QColor& background) {
    QString html;
    try {
        html = KvEncrypt::GetHTMLFromMarkdownString(markdown);
    } catch (const KvEncryptNotInitialized&) {
        // Without the library there is no renderer; the page stays empty
        // rather than showing the raw text as HTML.
        KvLog::Log(QStringLiteral("ShowMdString: KvEncrypt not initialized"));
    }
    _lastNonce = KvMdTemplate::NewNonce();
    _lastPage = KvMdTemplate::Fill(KvMdTemplate::PixelSize(fontPoints), ColorText(text), ColorText(background),
                                   QString::fromLatin1(KvMdTemplate::kClickAddress), html, _lastNonce);
    _FirstClickInBrowser = false;
    _page->LoadOwnPage(_lastPage, _server);
}

void KvRegisterWebSchemes() {
    QWebEngineUrlScheme scheme(KvMdPageServer::kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}
