#include "ui/window/FormMain.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "ui/account/PageComment.h"
#include "ui/account/PageNotebooksSel.h"
#include "ui/account/PageSync.h"
#include "ui/editor/PageBackups.h"
#include "ui/editor/PageDetail.h"
#include "ui/list/PageHome.h"
#include "ui/lock/KvNotebookFlow.h"
#include "ui/lock/PageInputPwd.h"
#include "ui/lock/PageModifyPwd.h"
#include "ui/lock/PageOpenedDb.h"
#include "ui/tags/KvTagsPanel.h"
#include "shell/KvAppConfig.h"
#include "shell/KvCrossPlatform.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvDataRecords.h"
#include "storage/dmDb.h"
#include "sync/dmNet.h"
#include "ui/window/PageOption.h"

TFormMain::TFormMain(TdmNet& net, TdmDb& db, QWidget* parent) : TfrmDock(parent), _net(net), _dm(db) {
    setObjectName(QStringLiteral("FormMain"));
    FormCreate();
    QCoreApplication::installTranslator(&_language.Translator());
    _RecentList.Load();
    _notebookFlow = std::make_unique<KvNotebookFlow>(*this);
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _TabMain = new QStackedWidget(this);
    _TabMain->setObjectName(QStringLiteral("TabMain"));
    layout->addWidget(_TabMain);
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
    KvInstallTagsPanel(*this);

    LabelMessage = new QLabel(this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    LabelMessage->hide();

    resize(800, 600);
    InitUiTexts();
    StartUp();
}

TFormMain::~TFormMain() {
    SaveState();
    Release();
}

TKvDb& TFormMain::Db() { return _dm.Db(); }

void TFormMain::InitUiTexts() {
    setWindowTitle(GetLocalText(QStringLiteral("Kivero")));
    Db().SetUiText(GetLocalText(QStringLiteral("Items without tag")), GetLocalText(QStringLiteral("Conflicted item")));
}

void TFormMain::StartUp() {
    if (!m_bFirstRun) OpenLastNotebook();
}

void TFormMain::OpenLastNotebook() {
    GoToPage(PageInputPwd);
    QString path = _RecentList.GetLastDbPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        path = KvGlobal::DefaultNotebookPath();
        if (!QFileInfo::exists(path)) {
            const KvActionResult r = Db().CreateDb(path);
            if (r != KVR_SUCCESS) {
                ShowOpenError(path, GetActionResultMsg(r));
                return;
            }
        }
    }
    OpenNotebookFile(path);
}

// Opening, creating and locking notebooks: KvNotebookFlow.
void TFormMain::OpenNotebookFile(const QString& path) { _notebookFlow->OpenNotebookFile(path); }
void TFormMain::CreateNotebookFile(const QString& name, bool complete) {
    _notebookFlow->CreateNotebookFile(name, complete);
}
bool TFormMain::OpenRecentFile(const QString& path) { return _notebookFlow->OpenRecentFile(path); }
void TFormMain::DoLock() { _notebookFlow->DoLock(); }

void TFormMain::RememberNotebook(const QString& path) {
    _RecentList.Add(path);
    SaveUiOptions();
}

void TFormMain::AfterNotebookOpened() {
    GoToPage(PageHome);
    ResetView();
    setWindowTitle(GetLocalText(QStringLiteral("Kivero")) + QStringLiteral(" - ") + Db().config->GetName());
}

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

void TFormMain::ShowPrompt(const QString& text, bool) {
    LabelMessage->setText(text);
    LabelMessage->show();
}

void TFormMain::ShowActionResult(KvActionResult code, const QString& detail) {
    QString text = GetActionResultMsg(code);
    if (code != KVR_SUCCESS && !detail.isEmpty()) text += QLatin1Char('\n') + detail;
    ShowPrompt(text, code == KVR_SUCCESS);
}

void TFormMain::ShowWaiter(bool) {}

void TFormMain::DoAsk(const QString&, std::function<void()>) {}

void TFormMain::ShowMessageBox(const QString& text) { QMessageBox::information(this, windowTitle(), text); }

void TFormMain::OpenUrl(const QString& address) {
    if (!address.isEmpty()) KvCrossPlatform::OpenUrl(address);
}

void TFormMain::GoToPage(KvPage page, bool) { _TabMain->setCurrentIndex(page); }

int TFormMain::CurrentPage() const { return _TabMain->currentIndex(); }

void TFormMain::PageChanged(int index) {
    const KvPageChange change = PageChangeActions(index);
    if (change.closeCurrentRecord) Db().kvrecord->Active(false);
    if (auto* page = qobject_cast<KvPageWidget*>(_TabMain->widget(index))) page->OnShown();
}

void TFormMain::OpenDrawer() {}
void TFormMain::CloseDrawer() {}
void TFormMain::ResetView() { _pageHome->ResetView(); }
void TFormMain::NewRecord() { _pageDetail->NewRecord(); }
void TFormMain::OpenRecord() { _pageDetail->OpenRecord(); }
void TFormMain::ShowRecordOpened() { _pageDetail->ShowRecordOpened(); }
void TFormMain::SaveCurrentRecord() { _pageDetail->SaveCurrentRecord(); }
void TFormMain::ShowRecordPanel(int) {}
void TFormMain::HideRecordPanel() {}
void TFormMain::SetRecordPanelBox(int, QWidget* box) { delete box; }
void TFormMain::ShowHelpPage(bool on) { _pageDetail->ShowHelpPage(on); }
void TFormMain::OnF1() {}
bool TFormMain::IsTimeToLock(qint64) { return false; }
bool TFormMain::IsLockEnabled() { return false; }

void TFormMain::SaveUiOptions() {
    TKvAppConfig::SaveUiOption(_pageDetail->FontIndex(), _pageDetail->ColorScheme(), _pageOption->LockMinutes());
    _RecentList.Save();
}

void TFormMain::SaveState() {
    if (_stateSaved) return;
    _stateSaved = true;
    FormSaveState();
    SaveCurrentRecord();
    SaveUiOptions();
    Db().CloseDb();
}

void TFormMain::Release() {
    if (_released) return;
    _released = true;
    StopDockTimers();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    SaveState();
    Release();
    event->accept();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    TfrmDock::resizeEvent(event);
    for (int i = 0; i < _TabMain->count(); ++i)
        if (auto* page = qobject_cast<KvPageWidget*>(_TabMain->widget(i))) page->OnWindowWidth(width());
}

// Text or a file dropped on the window becomes a new record (the record page).
void TFormMain::dragEnterEvent(QDragEnterEvent* event) { _pageDetail->DragEnter(event); }
void TFormMain::dropEvent(QDropEvent* event) { _pageDetail->Drop(event); }
