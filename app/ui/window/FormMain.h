// TFormMain: the main window. A thin host: it owns the page stack TabMain
// (the pages in their fixed order), the drawer and the overlays, and it
// implements KvHost by forwarding each request to the page or overlay that
// does the work. Start-up (OpenLastNotebook, the privacy notice) and
// shutdown (save state, release) are its own.
#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <memory>

#include "ui/common/KvLanguage.h"
#include "ui/lock/KvIdleLock.h"
#include "ui/common/KvHost.h"
#include "ui/window/frmDock.h"

class TdmNet;
class TdmDb;
class TPageInputPwd;
class TPageHome;
class TPageDetail;
class TPageOption;
class TPageComment;
class TPageSync;
class TPageNotebooksSel;
class TPageOpenedDb;
class TPageModifyPwd;
class TPageBackups;
class QLabel;
#include <QMessageBox>
class KvNotebookFlow;
class KvFieldBinder;
class TKvMessageBar;
class TKvWaiter;
class TKvPrivacyNotice;
class TKvRecordPanel;
class TKvCaptchaBox;
class TKvDrawer;
class TKvRecentList;
class KvNetDispatcher;

class TFormMain : public TfrmDock, public KvHost {
    Q_OBJECT
public:
    // The modules must outlive the window.
    TFormMain(TdmNet& net, TdmDb& db, QWidget* parent = nullptr);
    ~TFormMain() override;

    // --- KvHost
    TKvDb& Db() override;
    TdmDb& Storage() override { return _dm; }
    KvLanguage& Language() override { return _language; }
    QString GetLocalText(const QString& key) const override { return _language.GetLocalText(key); }
    void ShowPrompt(const QString& text, bool success) override;
    void ShowActionResult(KvActionResult code, const QString& detail = QString()) override;
    QString GetActionResultMsg(KvActionResult code) const override { return _language.GetActionResultMsg(code); }
    void ShowWaiter(bool on) override;
    void DoAsk(const QString& question, std::function<void()> onYes) override;
    void ShowMessageBox(const QString& text) override;
    void OpenUrl(const QString& address) override;
    void GoToPage(KvPage page, bool slide = false) override;
    int CurrentPage() const override;
    void OpenDrawer() override;
    void CloseDrawer() override;
    void ShowPasswordPage(KvPasswordType mode, const QString& text) override;
    void ShowOpenError(const QString& path, const QString& message) override;
    void ShowModifyPasswordPage(bool create, KvPasswordType mode, const QString& tip) override;
    void AfterNotebookOpened() override;
    QString LastNotebookPath() const override;
    void RememberNotebook(const QString& path) override;
    void ResetView() override;
    void NewRecord() override;
    void OpenRecord() override;
    void ShowRecordOpened() override;
    bool SaveCurrentRecord() override;
    void ShowRecordPanel(int kind) override;
    void HideRecordPanel() override;
    void SetRecordPanelBox(int kind, QWidget* box) override;
    bool IsFirstRun() const override { return m_bFirstRun; }
    void ClearFirstRun() override { m_bFirstRun = false; }
    void OpenLastNotebook() override;
    int PreviousPage() const override { return _previousPage; }
    KvActionResult DoNetWork(int kind, const QString& text1 = QString(), const QString& text2 = QString(),
                             qint64 number = 0, const QString& text3 = QString()) override;
    KvMemTable* NotebooksTable() const override;
    KvMemTable* CommentsTable() const override;
    void StartNotebookSelection() override;
    void SyncClick() override;
    void ShowCaptchaBox(const QString& account) override;
    void WechatAddressLoading(const QString& address) override;

    // --- the notebook service's results in the window
    void HandleLoginResult(KvActionResult result, const QString& message);
    void OnRelogin();
    void DoSyncAnimation(bool on);
    // Fetches a captcha picture for the sign-in page's account into the box.
    void GetCaptcha();
    KvNetDispatcher& Dispatcher() const { return *_dispatcher; }

    // --- the window's own notebook and help operations: the recent list,
    // the idle lock, F1 and the start-up call them, no page does
    void OpenNotebookFile(const QString& path);
    void CreateNotebookFile(const QString& name, bool complete);
    void DoLock();
    // Lock now (the header's and the drawer's lock buttons, Ctrl+L): the
    // idle lock's steps at once, while a notebook is open and not locked.
    void LockNow();
    // Opens a file chosen in the recent list: true when it could be taken
    // for opening; false (and the error page) when the file is gone.
    bool OpenRecentFile(const QString& path);
    void ShowHelpPage(bool on);

    // --- the base window's operations
    void OnF1() override;
    bool IsTimeToLock(qint64 idleSeconds) override;
    bool IsLockEnabled() override;

    // The language as the settings page's "Language" row chose it ("system",
    // "cn" or "en"): kept in the settings file, loaded, and every open
    // window redrawn in it at once.
    void SetLanguageChoice(const QString& choice);

    // The wide window's two panes: the list beside the open record, from
    // the width where the record page beside a third of it still keeps its
    // colour and font selectors.
    static constexpr int kTwoPaneWidth = 1000;
    bool IsTwoPane() const;
    QWidget* ListPane() const { return _listPane; }
    // The page stack, for tests and the screenshots.
    QStackedWidget* TabMain() const { return _TabMain; }
    // The overlays and the drawer, for tests and the screenshots.
    TKvMessageBar* MessageBar() const { return _message; }
    TKvWaiter* Waiter() const { return _waiter; }
    TKvPrivacyNotice* PrivacyNotice() const { return _privacy; }
    TKvRecordPanel* RecordPanel() const { return _recordPanel; }
    TKvCaptchaBox* CaptchaBox() const { return _captcha; }
    TKvDrawer* Drawer() const { return _drawer; }
    TKvRecentList* RecentList() const { return _RecentList; }
    const KvIdleLock& IdleLock() const { return _idleLock; }
    // The last question DoAsk put up while it is open (tests).
    QMessageBox* OpenQuestion() const { return _question; }

    // The platform's application events (0 to 5 are named); logs the name
    // and returns false so that the default handling applies.
    static bool OnApplicationEvent(int event, QObject* context);
    // The name logged for an application event; empty for numbers the
    // handler does not name.
    static QString ApplicationEventName(int event);
    // Checks the idle time now and locks when it is time (the lock timer).
    void CheckIdleLock();
    // Reloads the list when another program changed the open notebook since
    // it was opened or last looked at (the window's activation and a timer).
    void CheckOutsideChange();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A change of language redraws the window's own texts.
    void changeEvent(QEvent* event) override;
    // Input anywhere in the program: the idle lock's clock, Esc and F1.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateOverlays();
    bool HandleShortcut(int key, QWidget* target);
    void ArrangePanes(int page, int windowWidth);
    static int ListPaneWidth(int windowWidth);
    void ConnectNetwork();
    void InitUiTexts();
    // The caption: "Kivero", then " - " and the name of the notebook opened last.
    void UpdateCaption();
    void DesktopLayout();
    void InitRecentList();
    void StartUp();
    void RegisterApplicationEvents();
    void ShowPrivacyNotice();
    void PrivacyAgreed();
    void LoadUiOptions();
    void ApplyResizeRules();
    void PlaceOverlays();
    bool IsNotebookOpen() const;
    // A notebook is open and not already behind the lock page.
    bool CanLock() const;
    // Cancels every dialog and question shown over the window.
    void CloseDialogs();
    void PageChanged(int index);
    void SaveUiOptions();
    // The save-state and release steps of a close; each runs once.
    void SaveState();
    void Release();

    TdmNet& _net;
    TdmDb& _dm;
    KvNetDispatcher* _dispatcher = nullptr;
    int _previousPage = -1;
    int _currentPage = -1;
    KvLanguage _language;
    QString _captionName;
    TKvRecentList* _RecentList = nullptr;
    std::unique_ptr<KvNotebookFlow> _notebookFlow;
    KvIdleLock _idleLock;
    QTimer _lockTimer;
    QTimer _outsideChangeTimer;
    // The open notebook's data version when last looked at (-1: unknown).
    qint64 _dataVersion = -1;
    KvFieldBinder* _configFields = nullptr;

    QStackedWidget* _TabMain = nullptr;
    QWidget* _listPane = nullptr;
    QWidget* _paneRule = nullptr;
    QWidget* _homeStandIn = nullptr;
    TPageInputPwd* _pageInputPwd = nullptr;
    TPageHome* _pageHome = nullptr;
    TPageDetail* _pageDetail = nullptr;
    TPageOption* _pageOption = nullptr;
    TPageComment* _pageComment = nullptr;
    TPageSync* _pageSync = nullptr;
    TPageNotebooksSel* _pageNotebooksSel = nullptr;
    TPageOpenedDb* _pageOpenedDb = nullptr;
    TPageModifyPwd* _pageModifyPwd = nullptr;
    TPageBackups* _pageBackups = nullptr;
    TKvMessageBar* _message = nullptr;
    TKvWaiter* _waiter = nullptr;
    TKvPrivacyNotice* _privacy = nullptr;
    TKvRecordPanel* _recordPanel = nullptr;
    QList<QPair<int, QWidget*>> _pendingPanelBoxes;
    TKvCaptchaBox* _captcha = nullptr;
    TKvDrawer* _drawer = nullptr;
    QPointer<QMessageBox> _question;

    // The application's last state, to tell a return from the background.
    Qt::ApplicationState _appState = Qt::ApplicationInactive;
    bool _stateSaved = false;
    // The open record needs no save at close: the close request saved it
    // already, or the user chose to close although it could not be saved.
    bool _recordSettled = false;
    bool _released = false;
};
