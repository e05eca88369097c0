#include "ui/web/KvMdBrowser.h"

#include <QChildEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "ui/web/KvMdPage.h"
#include "ui/web/KvMdTemplate.h"

KvMdBrowser::KvMdBrowser(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WebBrowserMd"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void KvMdBrowser::EnsureEngine() {
    if (_view) return;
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
            // One release, one click.
            _userClicked = false;
            emit EnterClicked();
            if (!_FirstClickInBrowser) {
                _FirstClickInBrowser = true;
                emit FirstClick();
            }
        }
    });
    connect(_page, &KvMdPage::OwnPageLoaded, this, &KvMdBrowser::PageLoaded);
    _page->SetClickGate(QString(), [this] { return _userClicked; });
    // The page's font list ends in the generic sans-serif: let that be the
    // sans-serif face the toolkit itself finds installed on this machine.
    QFont sans(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    sans.setStyleHint(QFont::SansSerif);
    const QString family = QFontInfo(sans).family();
    if (!family.isEmpty()) _page->settings()->setFontFamily(QWebEngineSettings::SansSerifFont, family);

    _view = new QWebEngineView(this);
    _view->setObjectName(QStringLiteral("WebViewMd"));
    _view->setPage(_page);
    _view->setContextMenuPolicy(Qt::NoContextMenu);
    layout()->addWidget(_view);
    // Made while the widget shows: the view shows now, not a turn later.
    if (isVisible()) _view->show();
    // The view draws the page in a child widget that gets the mouse; it may
    // be made again (a new render process), so children are watched as
    // they come.
    _view->installEventFilter(this);
    for (QWidget* child : _view->findChildren<QWidget*>()) child->installEventFilter(this);
}

QWidget* KvMdBrowser::InputWidget() {
    EnsureEngine();
    return _view->focusProxy() ? _view->focusProxy() : _view;
}

bool KvMdBrowser::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
            if (watched == _view) {
                QObject* child = static_cast<QChildEvent*>(event)->child();
                if (child->isWidgetType()) child->installEventFilter(this);
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) _userClicked = true;
            break;
        case QEvent::TouchEnd:
            _userClicked = true;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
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

QWebEnginePage* KvMdBrowser::page() {
    EnsureEngine();
    return _page;
}

QString KvMdBrowser::ColorText(const QColor& color) { return color.name(QColor::HexRgb).toUpper(); }

void KvMdBrowser::ShowMdString(const QString& markdown, int fontPoints, const QColor& text, const QColor& background,
                               const KvPageAccents& accents) {
    QString html;
    try {
        html = KvEncrypt::GetHTMLFromMarkdownString(markdown);
    } catch (const KvEncryptNotInitialized&) {
        // Without the library there is no renderer; the page stays empty
        // rather than showing the raw text as HTML.
        KvLog::Log(QStringLiteral("ShowMdString: KvEncrypt not initialized"));
    }
    const auto accent = [&text](const QColor& c) { return ColorText(c.isValid() ? c : text); };
    _lastNonce = KvMdTemplate::NewNonce();
    _lastClickAddress = KvMdTemplate::ClickAddress(KvMdTemplate::NewToken());
    _lastPage = KvMdTemplate::Fill(
        KvMdTemplate::PixelSize(fontPoints), ColorText(text), ColorText(background), _lastClickAddress, html,
        _lastNonce, KvMdTemplate::AccentRules(accent(accents.link), accent(accents.code), accent(accents.quote)));
    _FirstClickInBrowser = false;
    _userClicked = false;
    // Hidden (the record page not shown, or the window not yet shown):
    // the engine is not made for a page nobody sees; the last page given
    // is loaded when the widget shows.
    if (!_view && !isVisible()) {
        _pagePending = true;
        return;
    }
    LoadLastPage();
}

void KvMdBrowser::LoadLastPage() {
    EnsureEngine();
    _pagePending = false;
    _page->SetClickGate(_lastClickAddress, [this] { return _userClicked; });
    _page->LoadOwnPage(_lastPage, _server);
}

void KvMdBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_pagePending) LoadLastPage();
}

void KvRegisterWebSchemes() {
    QWebEngineUrlScheme scheme(KvMdPageServer::kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}
