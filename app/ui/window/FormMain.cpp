#include "ui/window/FormMain.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/KvAppConfig.h"
#include "shell/KvCrossPlatform.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDataRecords.h"
#include "storage/dmDb.h"
#include "sync/dmNet.h"
#include "ui/account/KvNetDispatcher.h"
#include "ui/account/PageComment.h"
#include "ui/account/PageNotebooksSel.h"
#include "ui/account/PageSync.h"
#include "ui/common/KvFieldBinder.h"
#include "ui/editor/PageBackups.h"
#include "ui/editor/PageDetail.h"
#include "ui/list/PageHome.h"
#include "ui/lock/KvNotebookFlow.h"
#include "ui/lock/PageInputPwd.h"
#include "ui/lock/PageModifyPwd.h"
#include "ui/lock/PageOpenedDb.h"
#include "ui/overlays/KvCaptchaBox.h"
#include "ui/overlays/KvDrawer.h"
#include "ui/overlays/KvMessageBar.h"
#include "ui/overlays/KvPrivacyNotice.h"
#include "ui/overlays/KvRecentList.h"
#include "ui/overlays/KvRecordPanel.h"
#include "ui/overlays/KvWaiter.h"
#include "ui/web/KvTextResources.h"
#include "ui/common/KvResizeRules.h"
#include "ui/window/KvVersion.h"
#include "ui/tags/KvTagsPanel.h"
#include "ui/window/PageOption.h"

namespace {
// How often the idle lock looks at the time since the last input.
constexpr int kLockCheckMs = 5000;
// How often the window looks for changes another program made to the open
// notebook (besides each time the window becomes active).
constexpr int kOutsideChangeCheckMs = 3000;
// The error of a privacy notice whose text the program does not carry.
const char* const kMissingResource = "It could not find the resource!";
}  // namespace

TFormMain::TFormMain(TdmNet& net, TdmDb& db, QWidget* parent) : TfrmDock(parent), _net(net), _dm(db) {
    setObjectName(QStringLiteral("FormMain"));
    // 1. The first-run flag and, unless this is the first start, the saved
    //    placement.
    FormCreate();
    // 2. The log, then the window's parts: pages, overlays, drawer and the
    //    recent list on it.
    KvLog::Init();
    KvLog::Log(QStringLiteral("on form created"));
    // The language the user chose on the settings page, else the system's.
    // The table answers the layouts' fixed texts, which are translated as
    // each page is built: it is installed before the pages, after Qt's own
    // translation, so that the table is asked first.
    _language.Load(KvLanguage::ForChoice(TKvAppConfig::LoadLanguage()));
    QCoreApplication::installTranslator(&_language.QtTranslator());
    QCoreApplication::installTranslator(&_language.Translator());
    _notebookFlow = std::make_unique<KvNotebookFlow>(*this);
    _dispatcher = new KvNetDispatcher(_net, *this, this);
    _configFields = new KvFieldBinder(_dm.FDMemTableConfig, this);
    setAcceptDrops(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _TabMain = new QStackedWidget(this);
    _TabMain->setObjectName(QStringLiteral("TabMain"));
    layout->addWidget(_TabMain, 1);
    // The wide window's left pane: the record list beside the open record.
    // It holds the home page only while the two panes are shown.
    _listPane = new QWidget(this);
    _listPane->setObjectName(QStringLiteral("ListPane"));
    auto* paneLayout = new QVBoxLayout(_listPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    // Its pages' own minimum widths must not hold the window wide: a window
    // made narrower goes back to the page stack (ArrangePanes).
    _listPane->setMinimumWidth(1);
    _listPane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _listPane->hide();
    layout->insertWidget(0, _listPane, 2);
    layout->setStretchFactor(_TabMain, 3);
    // A hairline in the palette's mid tone between the panes: the list's
    // scroll bar reads as the list's edge, not as a blank strip.
    _paneRule = new QWidget(this);
    _paneRule->setObjectName(QStringLiteral("PaneRule"));
    _paneRule->setFixedWidth(1);
    _paneRule->setBackgroundRole(QPalette::Mid);
    _paneRule->setAutoFillBackground(true);
    _paneRule->hide();
    layout->insertWidget(1, _paneRule);
    _homeStandIn = new QWidget(this);
    _homeStandIn->setObjectName(QStringLiteral("HomeStandIn"));
    _homeStandIn->hide();
    // The pages, in their fixed order (KvPage).
    _pageInputPwd = new TPageInputPwd(*this, _TabMain);
    _pageHome = new TPageHome(*this, _TabMain);
    _pageDetail = new TPageDetail(*this, _TabMain);
    _pageOption = new TPageOption(*this, _TabMain);
    _pageComment = new TPageComment(*this, _TabMain);
    _pageSync = new TPageSync(*this, _TabMain);
    _pageNotebooksSel = new TPageNotebooksSel(*this, _TabMain);
    _pageOpenedDb = new TPageOpenedDb(*this, _TabMain);
    _pageModifyPwd = new TPageModifyPwd(*this, _TabMain);
    _pageBackups = new TPageBackups(*this, _TabMain);
    for (QWidget* page : {static_cast<QWidget*>(_pageInputPwd), static_cast<QWidget*>(_pageHome),
                          static_cast<QWidget*>(_pageDetail), static_cast<QWidget*>(_pageOption),
                          static_cast<QWidget*>(_pageComment), static_cast<QWidget*>(_pageSync),
                          static_cast<QWidget*>(_pageNotebooksSel), static_cast<QWidget*>(_pageOpenedDb),
                          static_cast<QWidget*>(_pageModifyPwd), static_cast<QWidget*>(_pageBackups)})
        _TabMain->addWidget(page);
    connect(_TabMain, &QStackedWidget::currentChanged, this, &TFormMain::PageChanged);
    CreateOverlays();
    ConnectNetwork();
    _RecentList = new TKvRecentList(_drawer->RecentArea());
    KvInstallTagsPanel(*this);

    // 3. Texts; 4. the desktop layout; 5. the recent list's open function.
    InitUiTexts();
    DesktopLayout();
    InitRecentList();

    // The idle lock: every input anywhere in the program is noted, and a
    // timer asks whether the open notebook has been idle long enough.
    connect(_pageOption, &TPageOption::LockMinutesChanged, this,
            [this](int minutes) { _idleLock.SetLockMinutes(minutes); });
    _pageOption->SetLanguageChoice(TKvAppConfig::LoadLanguage());
    connect(_pageOption, &TPageOption::LanguageChosen, this, &TFormMain::SetLanguageChoice);
    qApp->installEventFilter(this);
    _lockTimer.setInterval(kLockCheckMs);
    connect(&_lockTimer, &QTimer::timeout, this, &TFormMain::CheckIdleLock);
    _lockTimer.start();
    // Lock now: the header's button, the drawer's and Ctrl+L (eventFilter).
    connect(_pageHome, &TPageHome::LockRequested, this, &TFormMain::LockNow);

    // Another program (kivero-cli, a second window) may change the open
    // notebook: the list follows on the next activation or timer tick.
    _outsideChangeTimer.setInterval(kOutsideChangeCheckMs);
    connect(&_outsideChangeTimer, &QTimer::timeout, this, &TFormMain::CheckOutsideChange);
    _outsideChangeTimer.start();

    // 6. The machine id (an identifier, not a secret) and the start-up report.
    // Without the library (it failed to load) start-up goes on; the line
    // says so instead of an id.
    QString machineId;
    try {
        machineId = KvEncrypt::GetMachineId();
    } catch (const KvEncryptNotInitialized&) {
        machineId = QStringLiteral("(library not loaded)");
    }
    KvLog::Log(QStringLiteral("GetMachineId --------------- : ") + machineId);
    _net.DoReportTask(QLatin1String(kKiveroVersion));

    // 7. The application events, then the privacy notice or the last notebook.
    StartUp();
}

TFormMain::~TFormMain() {
    qApp->removeEventFilter(this);
    QCoreApplication::removeTranslator(&_language.Translator());
    QCoreApplication::removeTranslator(&_language.QtTranslator());
    SaveState();
    Release();
}

TKvDb& TFormMain::Db() { return _dm.Db(); }

void TFormMain::CreateOverlays() {
    _drawer = new TKvDrawer(this, _dm.FDMemTableConfig);
    _recordPanel = new TKvRecordPanel(this);
    for (const auto& [kind, box] : std::as_const(_pendingPanelBoxes)) _recordPanel->SetBox(kind, box);
    _pendingPanelBoxes.clear();
    _captcha = new TKvCaptchaBox(this);
    _privacy = new TKvPrivacyNotice(this);
    _waiter = new TKvWaiter(this);
    _message = new TKvMessageBar(this);

    connect(_drawer, &TKvDrawer::Shown, this, [this] {
        if (_RecentList) _RecentList->Repaint();
    });
    connect(_drawer, &TKvDrawer::DbMoreClicked, this, [this] {
        CloseDrawer();
        GoToPage(PageOpenedDb);
    });
    connect(_drawer, &TKvDrawer::MultiSelectClicked, this, [this] {
        CloseDrawer();
        _pageHome->ToggleMultiSelect();
    });
    connect(_drawer, &TKvDrawer::LockClicked, this, &TFormMain::LockNow);
    connect(_drawer, &TKvDrawer::CreateDbClicked, this, [this] {
        CloseDrawer();
        _notebookFlow->CreateDbClick();
    });
    connect(_drawer, &TKvDrawer::OpenDbClicked, this, [this] {
        CloseDrawer();
        _notebookFlow->OpenDbClick();
    });
    connect(_drawer, &TKvDrawer::OptionClicked, this, [this] {
        CloseDrawer();
        GoToPage(PageOption);
    });
    connect(_drawer, &TKvDrawer::HelpClicked, this, &TFormMain::OnF1);

    // The page that asked for the record panel follows its showing and hiding.
    auto tellPage = [this](int kind, bool shown) {
        if (auto* page = qobject_cast<KvPageWidget*>(_TabMain->currentWidget())) page->OnRecordPanel(kind, shown);
    };
    connect(_recordPanel, &TKvRecordPanel::PanelShown, this, [tellPage](int kind) { tellPage(kind, true); });
    connect(_recordPanel, &TKvRecordPanel::PanelHidden, this, [tellPage](int kind) { tellPage(kind, false); });

    connect(_privacy, &TKvPrivacyNotice::Agreed, this, &TFormMain::PrivacyAgreed);
    connect(_privacy, &TKvPrivacyNotice::Declined, this, &QWidget::close);
}

// The dispatcher's results that pages show, and the captcha box's requests.
void TFormMain::ConnectNetwork() {
    connect(_dispatcher, &KvNetDispatcher::SyncRunning, this, &TFormMain::DoSyncAnimation);
    connect(_dispatcher, &KvNetDispatcher::LoginAnswered, this, [this] { _captcha->ShowBox(false); });
    connect(_dispatcher, &KvNetDispatcher::NotebookListChanged, _pageNotebooksSel, &TPageNotebooksSel::HideNoNotebooks);
    connect(_dispatcher, &KvNetDispatcher::CommentSent, _pageComment, &TPageComment::InsertSent);
    connect(_captcha, &TKvCaptchaBox::RefreshRequested, this, &TFormMain::GetCaptcha);
    connect(_captcha, &TKvCaptchaBox::Submitted, _pageSync, &TPageSync::CaptchaSubmitted);
}

void TFormMain::InitUiTexts() {
    // Texts set at run time go through GetLocalText; the pages keep their
    // own (KvPageWidget::TrBind) and redraw them on a change of language.
    UpdateCaption();
    _drawer->SetTexts([this](const QString& key) { return GetLocalText(key); });
    _privacy->SetTexts(GetLocalText(QStringLiteral("Decline")), GetLocalText(QStringLiteral("Agree")));
    _captcha->SetTexts([this](const QString& key) { return GetLocalText(key); });
    // Messages from the service's team are signed with the product's name.
    _net.SetTeamName(GetLocalText(QStringLiteral("Kivero")));
    Db().SetUiText(GetLocalText(QStringLiteral("Items without tag")), GetLocalText(QStringLiteral("Conflicted item")));
    if (_RecentList) _RecentList->SetDeletePrompt(GetLocalText(QStringLiteral("Delete item")));
}

void TFormMain::UpdateCaption() {
    QString caption = GetLocalText(QStringLiteral("Kivero"));
    if (!_captionName.isNull()) caption += QStringLiteral(" - ") + _captionName;
    setWindowTitle(caption);
}

void TFormMain::SetLanguageChoice(const QString& choice) {
    TKvAppConfig::SaveLanguage(choice);
    const QString language = KvLanguage::ForChoice(TKvAppConfig::LoadLanguage());
    if (language == _language.Language()) return;
    if (!_language.Load(language)) return;
    KvLog::Log(QStringLiteral("Language: ") + language);
    // Every window of the program (this one, and a dialog it holds open) and
    // each of its widgets is told at once, so every text is redrawn before
    // the next paint; nothing waits for a restart.
    QEvent change(QEvent::LanguageChange);
    for (QWidget* top : QApplication::topLevelWidgets()) QCoreApplication::sendEvent(top, &change);
}

void TFormMain::changeEvent(QEvent* event) {
    TfrmDock::changeEvent(event);
    // Qt also reports a translator installed at start-up this way, before
    // the parts exist.
    if (event->type() == QEvent::LanguageChange && _drawer) InitUiTexts();
}

void TFormMain::DesktopLayout() {
    // A normal window, never kept above the others.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
}

void TFormMain::InitRecentList() {
    _RecentList->Init(
        style()->standardIcon(QStyle::SP_FileIcon), GetLocalText(QStringLiteral("Delete item")),
        [this](const QString& path) { return OpenRecentFile(path); },
        [this](const QString& question, std::function<void()> onYes) { DoAsk(question, std::move(onYes)); });
}

void TFormMain::StartUp() {
    RegisterApplicationEvents();
    // The record page makes its embedded browser itself.
    if (m_bFirstRun || !TKvAppConfig::GetPrivacyAgreement())
        ShowPrivacyNotice();
    else
        OpenLastNotebook();
}

// --- application events

QString TFormMain::ApplicationEventName(int event) {
    static const char* const kNames[] = {"FinishedLaunching",  "BecameActive",         "WillBecomeInactive",
                                         "EnteredBackground", "WillBecomeForeground", "WillTerminate"};
    if (event < 0 || event >= static_cast<int>(std::size(kNames))) return QString();
    return QLatin1String(kNames[event]);
}

bool TFormMain::OnApplicationEvent(int event, QObject*) {
    const QString name = ApplicationEventName(event);
    if (!name.isEmpty()) KvLog::Log(name);
    return false;
}

// Qt reports the application's state and its end; they map onto the named
// events: launching once the event loop runs, active, inactive, hidden
// (background), coming back from hidden (foreground) and the end.
void TFormMain::RegisterApplicationEvents() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    QTimer::singleShot(0, this, [this] { OnApplicationEvent(0, this); });
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool wasHidden = _appState == Qt::ApplicationHidden || _appState == Qt::ApplicationSuspended;
        _appState = state;
        switch (state) {
        case Qt::ApplicationActive:
            if (wasHidden) OnApplicationEvent(4, this);
            OnApplicationEvent(1, this);
            CheckOutsideChange();
            break;
        case Qt::ApplicationInactive:
            OnApplicationEvent(wasHidden ? 4 : 2, this);
            break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            OnApplicationEvent(3, this);
            break;
        }
    });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { OnApplicationEvent(5, this); });
}

// --- privacy notice

void TFormMain::ShowPrivacyNotice() {
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    const QString text = KvTextResources::PrivacyText(_language.Language());
    _privacy->ShowNotice(text);
    if (text.isEmpty()) {
        KvLog::Log(QStringLiteral("privacy notice: resource missing"));
        ShowMessageBox(GetLocalText(QLatin1String(kMissingResource)));
    }
}

void TFormMain::PrivacyAgreed() {
    TKvAppConfig::SetPrivacyAgreement();
    m_bFirstRun = false;
    OpenLastNotebook();
}

// --- notebooks

void TFormMain::OpenLastNotebook() {
    GoToPage(PageInputPwd);
    LoadUiOptions();
    QString path = LastNotebookPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        path = KvGlobal::DefaultNotebookPath();
        if (!QFileInfo::exists(path)) {
            const KvActionResult r = Db().CreateDb(path);
            if (r != KVR_SUCCESS) {
                ShowOpenError(path, KvNotebookFlow::WithDetail(GetActionResultMsg(r), Db().LastDetail()));
                ApplyResizeRules();
                return;
            }
        }
    }
    OpenNotebookFile(path);
    ApplyResizeRules();
}

void TFormMain::LoadUiOptions() {
    int font = 0, color = 0, lockMinutes = 0;
    TKvAppConfig::LoadUiOption(font, color, lockMinutes);
    _pageDetail->SetUiOptions(font, color);
    _pageOption->SetLockMinutes(lockMinutes);
    _idleLock.SetLockMinutes(_pageOption->LockMinutes());
}

QString TFormMain::LastNotebookPath() const { return _RecentList ? _RecentList->GetLastDbPath() : QString(); }

// Opening, creating and locking notebooks: KvNotebookFlow.
void TFormMain::OpenNotebookFile(const QString& path) { _notebookFlow->OpenNotebookFile(path); }
void TFormMain::CreateNotebookFile(const QString& name, bool complete) {
    _notebookFlow->CreateNotebookFile(name, complete);
}
bool TFormMain::OpenRecentFile(const QString& path) { return _notebookFlow->OpenRecentFile(path); }
// Once the notebook is closed, everything still open over the window
// belongs to it: questions are answered No (their text, a record's title
// say, does not stay over the lock page, and their action cannot run on a
// closed notebook), file dialogs are cancelled (a file chosen afterwards
// would act on no notebook), and multi-select ends with its checks. A lock
// put off because the open record could not be saved leaves them all.
void TFormMain::DoLock() {
    if (!_notebookFlow->DoLock()) return;
    CloseDialogs();
    _pageHome->EndMultiSelect();
}

void TFormMain::CloseDialogs() {
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible()) dialog->reject();
}

void TFormMain::RememberNotebook(const QString& path) {
    if (_RecentList) _RecentList->Add(path);
    SaveUiOptions();
}

void TFormMain::AfterNotebookOpened() {
    _idleLock.NoteInput();
    // Checks of the notebook shown before (or before the lock) mean nothing
    // here: record ids repeat across notebooks.
    _pageHome->EndMultiSelect();
    GoToPage(PageHome);
    ResetView();
    // Changes by other programs count from this opening on.
    if (Db().DataVersion(_dataVersion) != KVR_SUCCESS) _dataVersion = -1;
    // Asks the service whether it holds changes for this notebook; only a
    // notebook bound to a service notebook (and fully synced) asks at all.
    _net.DoGetSyncedFlagTask();
    _captionName = Db().Config().GetName();
    UpdateCaption();
    // The search index holds the decoded text of every record, so it costs
    // memory in the size of the notebook: it is built in the background
    // once the list is painted only when the search box searches inside
    // records; otherwise the first search inside them builds it.
    if (TKvAppConfig::LoadSearchEverything()) QTimer::singleShot(0, this, [this] { Db().StartContentIndex(); });
}

bool TFormMain::IsNotebookOpen() const { return _configFields->FieldValue(QStringLiteral("db_opened")).toBool(); }

void TFormMain::ShowPasswordPage(KvPasswordType mode, const QString& text) {
    _pageInputPwd->ShowPasswordPage(mode, text);
}

void TFormMain::ShowOpenError(const QString& path, const QString& message) {
    _pageInputPwd->SetError(message);
    ShowPasswordPage(kvpOpenDatabaseError, path);
}

void TFormMain::ShowModifyPasswordPage(bool create, KvPasswordType mode, const QString& tip) {
    _pageModifyPwd->ShowModifyPasswordPage(create, mode, tip);
}

// --- feedback

void TFormMain::ShowPrompt(const QString& text, bool success) { _message->ShowPrompt(text, success); }

void TFormMain::ShowActionResult(KvActionResult code, const QString& detail) {
    QString text = GetActionResultMsg(code);
    if (code != KVR_SUCCESS && !detail.isEmpty()) text += QLatin1Char('\n') + detail;
    ShowPrompt(text, code == KVR_SUCCESS);
}

void TFormMain::ShowWaiter(bool on) { _waiter->ShowWaiter(on); }

// A window-modal question that does not block: the answer arrives through
// finished(), and only Yes runs the action. Esc and closing the box are No.
void TFormMain::DoAsk(const QString& question, std::function<void()> onYes) {
    auto* box = new QMessageBox(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                this);
    box->setObjectName(QStringLiteral("QuestionBox"));
    // Questions carry the user's texts (a record's title, a file's name):
    // shown as they are, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [onYes = std::move(onYes)](int result) {
        if (result == QMessageBox::Yes && onYes) onYes();
    });
    _question = box;
    box->open();
}

// The plain message box; shown window-modal without blocking the caller.
void TFormMain::ShowMessageBox(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("MessageBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TFormMain::OpenUrl(const QString& address) {
    if (!address.isEmpty()) KvCrossPlatform::OpenUrl(address);
}

// --- pages and the drawer

// The slide transition is left out: every page change is immediate.
void TFormMain::GoToPage(KvPage page, bool) {
    // The panes are arranged for the page to come while the current page
    // still shows, so the stack never shows the home page's stand-in.
    ArrangePanes(page, width());
    _TabMain->setCurrentIndex(page);
}

bool TFormMain::IsTwoPane() const { return _pageHome && _pageHome->parentWidget() == _listPane; }

int TFormMain::ListPaneWidth(int windowWidth) { return std::clamp(windowWidth / 3, 300, 420); }

// Two panes while a record is shown (not the help) in a window at least
// kTwoPaneWidth wide: the home page moves into the left pane and a hidden
// stand-in keeps its place in the stack, so every page keeps its index.
// The stack's signals are held during the swap: the current page does not
// change, and no page-change actions (closing the record) may run.
void TFormMain::ArrangePanes(int page, int windowWidth) {
    if (!_pageHome || !_pageDetail) return;
    const bool wide = windowWidth >= kTwoPaneWidth && page == PageDetail && !_pageDetail->IsHelpShown();
    // Beside the open record, the list marks its row.
    _pageHome->MarkOpenRecord(wide ? _dm.FDMemTableRecord->AsInt(KvField::Id) : 0);
    if (wide == IsTwoPane()) {
        if (wide) _listPane->setMaximumWidth(ListPaneWidth(windowWidth));
        return;
    }
    const QSignalBlocker block(_TabMain);
    if (wide) {
        _TabMain->insertWidget(PageHome, _homeStandIn);
        _TabMain->removeWidget(_pageHome);
        _listPane->layout()->addWidget(_pageHome);
        _listPane->setMaximumWidth(ListPaneWidth(windowWidth));
        _pageHome->show();
        _listPane->show();
        _paneRule->show();
    } else {
        _listPane->hide();
        _paneRule->hide();
        _listPane->layout()->removeWidget(_pageHome);
        _TabMain->insertWidget(PageHome, _pageHome);
        _TabMain->removeWidget(_homeStandIn);
        _homeStandIn->setParent(this);
        _homeStandIn->hide();
    }
    ApplyResizeRules();
}

// --- resize rules and overlays (two panes)

int TFormMain::CurrentPage() const { return _TabMain->currentIndex(); }

void TFormMain::PageChanged(int index) {
    _previousPage = _currentPage;
    _currentPage = index;
    const KvPageChange change = PageChangeActions(index);
    if (change.closeCurrentRecord) Db().CloseRecord();
    // The help is a state of the record page: any other page ends it (a lock
    // while it is shown, say), so F1 finds it closed afterwards.
    if (index != PageDetail && _pageDetail->IsHelpShown()) _pageDetail->ShowHelpPage(false);
    // The on-screen keyboard timer never runs on the desktop; the password
    // page focuses its box when shown.
    if (auto* page = qobject_cast<KvPageWidget*>(_TabMain->widget(index))) page->OnShown();
}

void TFormMain::OpenDrawer() { _drawer->OpenDrawer(); }
void TFormMain::CloseDrawer() { _drawer->CloseDrawer(); }

void TFormMain::ResetView() { _pageHome->ResetView(); }
void TFormMain::NewRecord() { _pageDetail->NewRecord(); }
void TFormMain::OpenRecord() {
    // Beside the list another record may be open: it is saved and closed
    // first, and a refused save keeps it (and its text) where it is.
    if (CurrentPage() == PageDetail && !_pageDetail->IsHelpShown()) {
        if (!SaveCurrentRecord()) return;
        Db().CloseRecord();
    }
    _pageDetail->OpenRecord();
}
void TFormMain::ShowRecordOpened() { _pageDetail->ShowRecordOpened(); }
bool TFormMain::SaveCurrentRecord() { return _pageDetail->SaveCurrentRecord(); }
void TFormMain::ShowRecordPanel(int kind) { _recordPanel->ShowKind(kind); }
void TFormMain::HideRecordPanel() { _recordPanel->HidePanel(); }
// Pages are built before the overlays (which must lie above them), so a box
// handed over while a page is built waits until the panel exists.
void TFormMain::SetRecordPanelBox(int kind, QWidget* box) {
    if (_recordPanel)
        _recordPanel->SetBox(kind, box);
    else
        _pendingPanelBoxes.append({kind, box});
}
void TFormMain::ShowHelpPage(bool on) { _pageDetail->ShowHelpPage(on); }

// --- help and the lock

void TFormMain::OnF1() {
    if (!isVisible() || _pageDetail->IsHelpShown()) return;
    if (CurrentPage() == PageInputPwd && _pageInputPwd->PasswordType() == kvpLock) return;
    // The open record is saved first; a refused save keeps its page and the
    // text (the strip says why), as everywhere else.
    if (PageHoldsOpenRecord(CurrentPage()) && !SaveCurrentRecord()) return;
    CloseDrawer();
    ShowHelpPage(true);
}

bool TFormMain::IsLockEnabled() { return _idleLock.IsLockEnabled(); }
bool TFormMain::IsTimeToLock(qint64 idleSeconds) { return _idleLock.IsTimeToLock(idleSeconds); }

bool TFormMain::CanLock() const {
    if (_released || !IsNotebookOpen()) return false;
    // Already locked: the lock page waits for the password.
    return !(CurrentPage() == PageInputPwd && _pageInputPwd->PasswordType() == kvpLock);
}

void TFormMain::CheckIdleLock() {
    // A service call under way finishes first: it writes to the notebook.
    if (_dispatcher->Busy()) return;
    if (!CanLock() || !IsLockEnabled()) return;
    if (!IsTimeToLock(_idleLock.IdleSeconds())) return;
    KvLog::Log(QStringLiteral("idle lock"));
    DoLock();
    // Counting starts afresh after a lock, so a notebook the lock could not
    // close is not locked again at every tick.
    _idleLock.NoteInput();
}

void TFormMain::LockNow() {
    if (!CanLock() || _dispatcher->Busy()) return;
    KvLog::Log(QStringLiteral("lock now"));
    DoLock();
    _idleLock.NoteInput();
}

void TFormMain::CheckOutsideChange() {
    // While the waiter is shown a call of the window's own (a sync, say) is
    // under way, its event loop running; the list is left to it until then.
    if (_released || !IsNotebookOpen() || _waiter->isVisible()) return;
    // The record menu and a record's password pages act on the list's
    // current row: the list is read again only where none of them is shown,
    // else at a later check.
    const int page = CurrentPage();
    if (_recordPanel->IsShown() || !(page == PageHome || PageHoldsOpenRecord(page))) return;
    qint64 version = 0;
    // A file busy with another program's write is looked at again later.
    if (Db().DataVersion(version) != KVR_SUCCESS || version == _dataVersion) return;
    _dataVersion = version;
    KvLog::Log(QStringLiteral("notebook changed by another program: reloading the list"));
    // The list is read again in the view shown; the open record (and what
    // is typed into it) stays as it is: a save that would undo the other
    // program's change to it is refused by the record page.
    const qint64 current = Db().Records().GetId();
    const KvActionResult r = Db().LoadData();
    if (r != KVR_SUCCESS) {
        ShowActionResult(r, Db().LastDetail());
        return;
    }
    // The same record stays current, unless the other program deleted it.
    if (current > 0) Db().LocateRecord(current);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        _idleLock.NoteInput();
        break;
    default:
        break;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const Qt::KeyboardModifiers modifiers = static_cast<QKeyEvent*>(event)->modifiers();
            if (key == Qt::Key_Escape) {
                // The page may use Esc as well (the editor's find bar): the
                // key goes on to it. A record shown for reading goes back to
                // the list, unless Esc closed the record panel over it.
                // An open drawer is closed first, and that is all Esc does.
                if (_drawer && _drawer->IsOpen()) {
                    CloseDrawer();
                    return true;
                }
                const bool panelShown = _recordPanel && _recordPanel->isVisible();
                ShowWaiter(false);
                HideRecordPanel();
                if (!panelShown && CurrentPage() == PageDetail &&
                    (!_pageDetail->IsEditMode() || _pageDetail->IsHelpShown())) {
                    _pageDetail->GoBack();
                    return true;
                }
            } else if (modifiers == Qt::ControlModifier && HandleShortcut(key, widget)) {
                return true;
            } else if (key == Qt::Key_F1) {
                OnF1();
                return true;
            } else if (key == Qt::Key_L && modifiers == Qt::ControlModifier) {
                // Control, not Command, as the editor's keys.
                LockNow();
                return true;
            }
        }
    }
    return TfrmDock::eventFilter(watched, event);
}

// The window's keys with Control (not Command, as the editor's keys): new
// record, search or find, save. True when the key was used.
bool TFormMain::HandleShortcut(int key, QWidget* target) {
    if (!IsNotebookOpen()) return false;
    const int page = CurrentPage();
    switch (key) {
        case Qt::Key_N:
            if (page != PageHome && page != PageDetail) return false;
            // The record being edited is kept first; a refused save stays.
            if (page == PageDetail && !SaveCurrentRecord()) return true;
            NewRecord();
            return true;
        case Qt::Key_F:
            // In the editor Ctrl+F finds in the record (the page's own key).
            if (page != PageHome) return false;
            _pageHome->FocusSearch();
            return true;
        case Qt::Key_S:
            if (page != PageDetail) return false;
            if (_pageDetail->SaveKeepEditing()) ShowPrompt(GetLocalText(QStringLiteral("Saved")), true);
            return true;
        default:
            break;
    }
    Q_UNUSED(target);
    return false;
}

// --- resize rules and overlays

void TFormMain::ApplyResizeRules() {
    // Each page is given the width it has: beside the list the record page
    // has the window less the list's pane.
    const int pane = IsTwoPane() ? ListPaneWidth(width()) : 0;
    const int rule = IsTwoPane() ? _paneRule->width() : 0;
    for (int i = 0; i < _TabMain->count(); ++i)
        if (auto* page = qobject_cast<KvPageWidget*>(_TabMain->widget(i))) page->OnWindowWidth(width() - pane - rule);
    if (pane > 0) _pageHome->OnWindowWidth(pane);
}

void TFormMain::PlaceOverlays() {
    for (QWidget* overlay : {static_cast<QWidget*>(_drawer), static_cast<QWidget*>(_recordPanel),
                             static_cast<QWidget*>(_captcha), static_cast<QWidget*>(_privacy),
                             static_cast<QWidget*>(_waiter)})
        if (overlay) overlay->setGeometry(rect());
    if (_message) _message->Place(size());
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    TfrmDock::resizeEvent(event);
    ArrangePanes(CurrentPage(), width());
    PlaceOverlays();
    ApplyResizeRules();
}

// --- closing

void TFormMain::SaveUiOptions() {
    TKvAppConfig::SaveUiOption(_pageDetail->FontIndex(), _pageDetail->ColorScheme(), _pageOption->LockMinutes());
    if (_RecentList) _RecentList->Save();
}

void TFormMain::SaveState() {
    if (_stateSaved) return;
    _stateSaved = true;
    KvLog::Log(QStringLiteral("on form close: saving state"));
    FormSaveState();
    if (!_recordSettled) SaveCurrentRecord();
    SaveUiOptions();
    Db().CloseDb();
}

void TFormMain::Release() {
    if (_released) return;
    _released = true;
    KvLog::Log(QStringLiteral("on form close: releasing"));
    StopDockTimers();
    _lockTimer.stop();
    _outsideChangeTimer.stop();
    // The record page's browser and the tags panel go with their pages.
    delete _RecentList;
    _RecentList = nullptr;
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // An open record that cannot be saved (refused or a failed write) keeps
    // the window open: the strip says why, and the question lets the user
    // close anyway, knowingly dropping the unsaved text. A record saved here
    // is not saved again by the save-state step. The history page holds the
    // same record as the record page.
    if (!_stateSaved && !_recordSettled && PageHoldsOpenRecord(CurrentPage())) {
        if (!SaveCurrentRecord()) {
            event->ignore();
            DoAsk(GetLocalText(QStringLiteral("Unsaved record")), [this] {
                _recordSettled = true;
                close();
            });
            return;
        }
        _recordSettled = true;
    }
    SaveState();
    Release();
    event->accept();
}

// Text or a file dropped on the window becomes a new record (the record page).
void TFormMain::dragEnterEvent(QDragEnterEvent* event) { _pageDetail->DragEnter(event); }
void TFormMain::dropEvent(QDropEvent* event) { _pageDetail->Drop(event); }

// --- the notebook service

KvActionResult TFormMain::DoNetWork(int kind, const QString& text1, const QString& text2, qint64 number,
                                    const QString& text3) {
    return _dispatcher->DoNetWork(kind, text1, text2, number, text3);
}
KvMemTable* TFormMain::NotebooksTable() const { return _net.FDMemTableNotebooks(); }
KvMemTable* TFormMain::CommentsTable() const { return _net.FDMemTableComments(); }
void TFormMain::StartNotebookSelection() { _dispatcher->StartNotebookSelection(); }
void TFormMain::SyncClick() { _dispatcher->SyncClick(); }
void TFormMain::HandleLoginResult(KvActionResult result, const QString& message) {
    _dispatcher->HandleLoginResult(result, message);
}
void TFormMain::OnRelogin() { _dispatcher->OnRelogin(); }
void TFormMain::DoSyncAnimation(bool on) { _pageHome->SetSyncSpinning(on); }
void TFormMain::WechatAddressLoading(const QString& address) { _dispatcher->WechatAddressLoading(address); }

void TFormMain::ShowCaptchaBox(const QString&) {
    _captcha->ShowBox(true);
    GetCaptcha();
}

void TFormMain::GetCaptcha() {
    QByteArray picture;
    if (_dispatcher->GetCaptcha(_pageSync->Account(), picture)) _captcha->SetPicture(picture);
}
