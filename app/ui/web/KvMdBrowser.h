// KvMdBrowser: the embedded browser that shows a record's document (and the
// help text) rendered from Markdown. It builds the page from the template
// with the font size and the colours it is given, and it filters every
// navigation: a click into the page (the page's own click address, right
// after a mouse button was released or a touch ended in the view) is
// reported as EnterClicked, a link the user clicks as LinkClicked (the view
// stays on the document), and nothing else loads.
//
// The browser keeps nothing between runs: its profile is off the record
// (no disk cache, no cookies or storage on disk).
//
// The browser engine (its profile, page and view, and with the first of
// them the engine's own processes) is made when a page is first shown, not
// with the widget: the window starts without it. A page given while the
// widget is hidden waits, and only the last one given is loaded when the
// widget shows.
#pragma once

#include <QColor>
#include <QUrl>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;
class QWebEnginePage;
class KvMdPage;
class KvMdPageServer;

// Registers the page scheme the view serves long pages under. Must run
// before the application object is created (main and the test mains).
void KvRegisterWebSchemes();

// The colours of links, code and block quotes on a page; a colour left
// invalid is the page's text colour.
struct KvPageAccents {
    QColor link;
    QColor code;
    QColor quote;
};

class KvMdBrowser : public QWidget {
    Q_OBJECT
public:
    explicit KvMdBrowser(QWidget* parent = nullptr);
    ~KvMdBrowser() override;

    // Renders the Markdown text and loads the page (when the widget is
    // hidden, once it shows). fontPoints is the editor's font size; the
    // colours are the scheme's text and background.
    void ShowMdString(const QString& markdown, int fontPoints, const QColor& text, const QColor& background,
                      const KvPageAccents& accents = {});

    // Whether a click into the page has been seen since the last
    // ShowMdString.
    bool FirstClickSeen() const { return _FirstClickInBrowser; }

    // The last page text ShowMdString built (tests).
    const QString& LastPageHtml() const { return _lastPage; }
    // The nonce of that page's click script (tests).
    const QString& LastNonce() const { return _lastNonce; }
    // The click address of that page (tests).
    const QString& LastClickAddress() const { return _lastClickAddress; }
    // The browser page, to run script on it (tests only). Makes the engine
    // when there is none yet.
    QWebEnginePage* page();
    // The widget of the view that takes the mouse and the keyboard (makes
    // the engine when there is none yet).
    QWidget* InputWidget();
    // Whether the engine has been made.
    bool HasEngine() const { return _view != nullptr; }

    // A colour as the page writes it: "#" and six upper-case hex digits.
    static QString ColorText(const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

signals:
    // The page's click address: the user clicked into the rendered text.
    void EnterClicked();
    // The first such click since the last ShowMdString (the window opens and
    // closes the drawer once; it may ignore this).
    void FirstClick();
    // A link of the document (http, https, mailto); the window opens it
    // outside.
    void LinkClicked(const QUrl& url);
    // The page finished loading (tests, benchmarks).
    void PageLoaded(bool ok);

private:
    // Makes the profile, the page and the view, once.
    void EnsureEngine();
    // Loads the last page ShowMdString built.
    void LoadLastPage();

    QWebEngineProfile* _profile = nullptr;
    KvMdPage* _page = nullptr;
    KvMdPageServer* _server = nullptr;
    QWebEngineView* _view = nullptr;
    QString _lastPage;
    QString _lastNonce;
    QString _lastClickAddress;
    // A mouse button was released (or a touch ended) in the view since the
    // page was shown or the last click was taken.
    bool _userClicked = false;
    bool _FirstClickInBrowser = false;
    // A page was built while the widget was hidden and is not loaded yet.
    bool _pagePending = false;
};
