/*
 * Builds the sign-in page with an account tab and a QR tab and connects both to the host. The
 * account tab checks the account and password with the service module's own checks, then asks the
 * host for the captcha box. CaptchaSubmitted, called from that box, runs the sign-in through
 * DoNetWork. The QR tab's browser, with a page of this file's own kind, is made on the first
 * showing. Each main-frame navigation it starts is passed to the host's WechatAddressLoading,
 * which picks out the redirect. Return or Enter in the password field acts like Login.
 */
#include "ui/account/PageSync.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "sync/KvServiceSettings.h"
#include "sync/dmNet.h"
#include "ui/account/KvNetDispatcher.h"
#include "ui/common/KvPageFrame.h"

namespace {

// The QR tab's page: each navigation is reported before it happens (the
// redirect that carries the sign-in code is one); the report runs after the
// browser's own call has returned.
class KvWechatPage : public QWebEnginePage {
public:
    // The report function is kept and called for each main-frame navigation.
    KvWechatPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QString&)> report)
        : QWebEnginePage(profile, parent), _report(std::move(report)) {}

protected:
    // Navigations inside frames are not reported. Returning true lets every navigation go ahead,
    // the redirect included. The queued call is bound to this page, so Qt drops it if the page is
    // deleted before it runs.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (isMainFrame) {
            const QString address = url.toString();
            QMetaObject::invokeMethod(
                this, [this, address] { _report(address); }, Qt::QueuedConnection);
        }
        return true;
    }

private:
    std::function<void(const QString&)> _report;
};

// A flat button with a pointing-hand cursor, made to look like a link; the caller gives it its
// text and click.
QPushButton* LinkButton(QWidget* parent, const QString& name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

TPageSync::TPageSync(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageSync"));
    KvPageFrame frame(this);
    TrBind(frame.Title(), "text", QStringLiteral("Sync"));
    frame.BackButton()->setObjectName(QStringLiteral("toolSyncBack"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));
    // Back always goes to the home page.
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });

    TabLogin = new QTabWidget(this);
    TabLogin->setObjectName(QStringLiteral("TabLogin"));
    frame.Body()->addWidget(TabLogin, 1);

    TabItemAccount = new QWidget(TabLogin);
    TabItemAccount->setObjectName(QStringLiteral("TabItemAccount"));
    auto* account = new QVBoxLayout(TabItemAccount);
    account->setContentsMargins(24, 24, 24, 24);
    auto* accountLabel = new QLabel(TabItemAccount);
    TrBind(accountLabel, "text", QStringLiteral("Account"));
    account->addWidget(accountLabel);
    EditSyncAccount = new QLineEdit(TabItemAccount);
    EditSyncAccount->setObjectName(QStringLiteral("EditSyncAccount"));
    EditSyncAccount->setClearButtonEnabled(true);
    account->addWidget(EditSyncAccount);
    auto* passwordLabel = new QLabel(TabItemAccount);
    TrBind(passwordLabel, "text", QStringLiteral("Password"));
    account->addWidget(passwordLabel);
    EditSyncPassword = new QLineEdit(TabItemAccount);
    EditSyncPassword->setObjectName(QStringLiteral("EditSyncPassword"));
    EditSyncPassword->setEchoMode(QLineEdit::Password);
    // The filter lets Return or Enter in this field run Login (see eventFilter).
    EditSyncPassword->installEventFilter(this);
    account->addWidget(EditSyncPassword);
    CornerButtonLogin = new QPushButton(TabItemAccount);
    CornerButtonLogin->setObjectName(QStringLiteral("CornerButtonLogin"));
    TrBind(CornerButtonLogin, "text", QStringLiteral("Login"));
    connect(CornerButtonLogin, &QPushButton::clicked, this, &TPageSync::CornerButtonLoginClick);
    account->addSpacing(8);
    account->addWidget(CornerButtonLogin);
    auto* links = new QHBoxLayout();
    auto* forget = LinkButton(TabItemAccount, QStringLiteral("ButtonForget"));
    TrBind(forget, "text", QStringLiteral("Forget password"));
    connect(forget, &QPushButton::clicked, this,
            [this] { Host().OpenUrl(KvServiceSettings::LoginPagesUrl() + QStringLiteral("reset.html")); });
    auto* reg = LinkButton(TabItemAccount, QStringLiteral("ButtonRegister"));
    TrBind(reg, "text", QStringLiteral("Register"));
    connect(reg, &QPushButton::clicked, this,
            [this] { Host().OpenUrl(KvServiceSettings::LoginPagesUrl() + QStringLiteral("register.html")); });
    links->addWidget(forget);
    links->addStretch(1);
    links->addWidget(reg);
    account->addLayout(links);
    account->addStretch(1);

    TabItemWechat = new QWidget(TabLogin);
    TabItemWechat->setObjectName(QStringLiteral("TabItemWechat"));
    _wechatLayout = new QVBoxLayout(TabItemWechat);
    _wechatLayout->setContentsMargins(0, 0, 0, 0);

    // Tabs go in at index 0 and 1, matching kTabAccount and kTabWechat; they start with empty
    // titles, and the callback below sets the titles whenever the texts change.
    TabLogin->addTab(TabItemAccount, QString());
    TabLogin->addTab(TabItemWechat, QString());
    Texts().OnChange([this] {
        TabLogin->setTabText(kTabAccount, Tr(QStringLiteral("Login with account")));
        TabLogin->setTabText(kTabWechat, Tr(QStringLiteral("Login with Wechat")));
    });
    // Connected after the tabs are added, so the first tab becoming current while they are added
    // does not call TabLoginChange.
    connect(TabLogin, &QTabWidget::currentChanged, this, &TPageSync::TabLoginChange);
    SetTabOrder({"toolSyncBack", "TabLogin", "EditSyncAccount", "EditSyncPassword", "CornerButtonLogin", "ButtonForget",
                 "ButtonRegister"});
}

QString TPageSync::Account() const { return EditSyncAccount->text(); }

// The first showing selects the QR tab, which loads its page; a later one
// runs the tab's change again (the QR page is asked for anew).
void TPageSync::OnShown() {
    if (!_shownOnce) {
        _shownOnce = true;
        CreateWechatBrowser();
        // Switching to the QR tab sends currentChanged, whose TabLoginChange loads the page;
        // returning here keeps the page from loading twice.
        if (TabLogin->currentIndex() != kTabWechat) {
            TabLogin->setCurrentIndex(kTabWechat);
            return;
        }
    }
    TabLoginChange(TabLogin->currentIndex());
}

void TPageSync::CreateWechatBrowser() {
    // The browser is made once; later calls return without any change.
    if (_WebBrowserWeChat) return;
    _WebBrowserWeChat = new QWebEngineView(TabItemWechat);
    _WebBrowserWeChat->setObjectName(QStringLiteral("WebBrowserWechat"));
    // A profile of its own that keeps nothing on disk.
    // The page goes with the view, before its profile (a child of the page
    // widget, made after the tabs).
    auto* profile = new QWebEngineProfile(this);
    _WebBrowserWeChat->setPage(new KvWechatPage(
        profile, _WebBrowserWeChat, [this](const QString& address) { Host().WechatAddressLoading(address); }));
    _wechatLayout->addWidget(_WebBrowserWeChat);
}

void TPageSync::TabLoginChange(int index) {
    if (index == kTabWechat) {
        // Before the first showing, choosing the QR tab loads nothing.
        if (!_shownOnce) return;
        CreateWechatBrowser();
        const QUrl address(KvNetDispatcher::QrPageAddress());
        // A view on another address, such as one reached after the QR page, is sent back to the QR
        // page; a view already there is reloaded for a fresh code.
        if (_WebBrowserWeChat->url() != address)
            _WebBrowserWeChat->load(address);
        else
            _WebBrowserWeChat->reload();
    } else {
        // The account tab puts the cursor in the account field.
        EditSyncAccount->setFocus();
    }
}

void TPageSync::CornerButtonLoginClick() {
    // The same checks as every other way in (the service module's).
    QString refusal = TdmNet::CheckAccount(EditSyncAccount->text());
    // The password is checked only when the account passed, so the prompt shows one refusal at a
    // time.
    if (refusal.isEmpty()) refusal = TdmNet::CheckPassword(EditSyncPassword->text());
    if (!refusal.isEmpty()) {
        Host().ShowPrompt(Tr(refusal), false);
        return;
    }
    // Nothing is sent yet: the sign-in starts when the captcha box calls CaptchaSubmitted.
    Host().ShowCaptchaBox(EditSyncAccount->text());
}

void TPageSync::CaptchaSubmitted(const QString& captcha) {
    // Account and password are read again at this moment, so an edit made while the captcha box is
    // open is what gets sent. The number argument is 0, and the captcha goes as the text after it.
    Host().DoNetWork(kvnLogin, EditSyncAccount->text(), EditSyncPassword->text(), 0, captcha);
}

bool TPageSync::eventFilter(QObject* watched, QEvent* event) {
    // The key release is taken rather than the press; only Return and Enter are consumed, and
    // every other event goes on to the base class.
    if (watched == EditSyncPassword && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CornerButtonLoginClick();
            return true;
        }
    }
    return KvPageWidget::eventFilter(watched, event);
}
