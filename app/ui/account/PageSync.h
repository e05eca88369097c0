// TPageSync: signing in to the notebook service. Two tabs: the account tab
// (account, password, "Login", and the service's pages for a forgotten
// password and for registering, opened in the user's browser) and the QR
// tab, whose embedded browser shows the service's QR sign-in page. The
// browser is made, and the QR page asked for, only when the page is first
// shown: a start of the program sends nothing to any address.
#pragma once

#include "ui/common/KvPageWidget.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWebEngineView;

class TPageSync : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageSync(KvHost& host, QWidget* parent = nullptr);

    void OnShown() override;
    // The captcha box's "Ok": sign in with the account, password and captcha.
    void CaptchaSubmitted(const QString& captcha);
    QString Account() const;
    // The QR tab's browser; null until the page was first shown.
    QWebEngineView* WechatBrowser() const { return _WebBrowserWeChat; }

    static constexpr int kTabAccount = 0;
    static constexpr int kTabWechat = 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CornerButtonLoginClick();
    void TabLoginChange(int index);
    void CreateWechatBrowser();

    QTabWidget* TabLogin = nullptr;
    QWidget* TabItemAccount = nullptr;
    QWidget* TabItemWechat = nullptr;
    QVBoxLayout* _wechatLayout = nullptr;
    QLineEdit* EditSyncAccount = nullptr;
    QLineEdit* EditSyncPassword = nullptr;
    QPushButton* CornerButtonLogin = nullptr;
    QWebEngineView* _WebBrowserWeChat = nullptr;
    bool _shownOnce = false;
};
