#include "ui/editor/PageDetail.h"

#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/KvAppConfig.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvDataRecords.h"
#include "storage/KvDb.h"
#include "storage/KvInputCheck.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "storage/dmDb.h"
#include "ui/common/KvLanguage.h"
#include "ui/common/KvResizeRules.h"
#include "ui/common/KvTheme.h"
#include "ui/editor/KvColorSchemes.h"
#include "ui/editor/KvDropRule.h"
#include "ui/editor/KvGeneratorPopup.h"
#include "ui/editor/KvSecretClipboard.h"
#include "ui/editor/KvTotpRow.h"
#include "ui/lock/KvPasswordEye.h"
#include "ui/web/KvMdBrowser.h"
#include "ui/web/KvTextResources.h"

namespace {

// The narrowest an input field gets, whichever field has the focus: room
// for about a dozen characters beside its buttons.
constexpr int kReadableFieldWidth = 160;
// The narrowest window in which the three fields share one row.
constexpr int kFieldsInARowWidth = 3 * kReadableFieldWidth + 140;
// The opacity of the input fields' background over the scheme colour.
constexpr double kFieldBackgroundOpacity = 0.6;
const QString kSingleSpace = QStringLiteral(" ");
// The page's titles (keys of the language table).
constexpr char kAddNoteTitle[] = "Add note";
constexpr char kEditNoteTitle[] = "Edit note";
constexpr char kViewNoteTitle[] = "View note";
const QString kNoHelpText = QStringLiteral("It could not find the help content.");

// A toolbar button whose caption and hint are the key's text.
QToolButton* ToolButton(KvUiTexts& texts, QWidget* parent, const char* name, const QString& key) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    texts.Bind(b, "text", key);
    texts.Bind(b, "toolTip", key);
    texts.Bind(b, "accessibleName", key);
    b->setAutoRaise(true);
    return b;
}

// A toolbar button with an icon of the bundled set beside its caption.
QToolButton* IconButton(KvUiTexts& texts, QWidget* parent, const char* name, const QString& key, const QString& icon) {
    QToolButton* b = ToolButton(texts, parent, name, key);
    KvTheme::BindIcon(b, icon);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

// A label showing the key's text.
QLabel* KeyLabel(KvUiTexts& texts, QWidget* parent, const QString& key) {
    auto* label = new QLabel(parent);
    texts.Bind(label, "text", key);
    return label;
}

}  // namespace

KvMemTable* TPageDetail::RecordTable() { return Host().Storage().FDMemTableRecord; }

bool TPageDetail::NotebookOpen() { return Host().Storage().FDMemTableConfig->AsBool(KvField::DbOpened); }

TPageDetail::TPageDetail(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageDetail"));
    _clipboard = new KvSecretClipboard(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    BuildToolbars();
    outer->addWidget(ToolbarDetail);
    outer->addWidget(ToolbarHelp);
    // Under the new record's title: titles, links and tags are only lightly
    // coded in the file, so secrets belong in the document or the account.
    LabelNotSecret = new QLabel(this);
    TrBind(LabelNotSecret, "text", QStringLiteral("Titles, links and tags are not secret"));
    LabelNotSecret->setObjectName(QStringLiteral("LabelNotSecret"));
    LabelNotSecret->setContentsMargins(12, 2, 12, 4);
    LabelNotSecret->hide();
    outer->addWidget(LabelNotSecret);
    BuildBody();
    outer->addWidget(PanelDetailInput);
    outer->addWidget(LayoutBrowser, 1);
    outer->addWidget(VertScrollBoxKv, 1);
    ToolbarHelp->hide();
    ShowInput(false);
    ShowFindBar(false);
    UiStateEditMode(false);
    SetMemoFontSize(KvColorSchemes::FontSizeAt(_fontIndex));
    _schemeChosen = TKvAppConfig::ColorSchemeChosen();
    // Until the user picks a scheme the page follows the desktop: the dark
    // scheme on a dark palette, and again at every change of palette.
    KvTheme::OnPaletteChange(this, [this] { ApplyColorScheme(); });
    // The colour and font selectors hide when the window gets narrow
    // (OnWindowWidth), so the wide toolbar's width must not hold the window
    // wide: the page asks for no minimum width of its own.
    setMinimumWidth(1);
    // Tab goes as the page reads: the toolbar, the sign-in details above
    // the note, the find and conflict bars, then the note itself.
    SetTabOrder({toolHelpBack, toolBack, ComboBoxColor, ComboBoxFontSize, toolEdit, toolDone, toolArchive, toolFindBar,
                 toolExpand, EditLogin, EditPwd, EditUrl, toolOpenLink, _hideInput, EditFind, toolFindNext, toolPrev,
                 LayoutFindPro->findChild<QToolButton*>(QStringLiteral("toolFindHide")), toolConflictReload,
                 toolConflictCopy, MemoDoc});
    // The record panel is the window's; it takes the boxes once the window
    // has finished building itself.
    QTimer::singleShot(0, this, [this] { BuildPanelBoxes(); });
}

void TPageDetail::BuildToolbars() {
    ToolbarDetail = new QWidget(this);
    ToolbarDetail->setObjectName(QStringLiteral("ToolbarDetail"));
    ToolbarDetail->setFixedHeight(48);
    auto* bar = new QHBoxLayout(ToolbarDetail);
    bar->setContentsMargins(6, 0, 6, 0);
    toolBack = IconButton(Texts(), ToolbarDetail, "toolBack", QStringLiteral("Back"), QStringLiteral("back"));
    bar->addWidget(toolBack);
    LabelTitle = new QLabel(ToolbarDetail);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    QFont titleFont = LabelTitle->font();
    titleFont.setBold(true);
    LabelTitle->setFont(titleFont);
    bar->addWidget(LabelTitle, 1);
    Texts().OnChange([this] {
        if (!_titleKey.isEmpty()) LabelTitle->setText(Tr(_titleKey));
    });

    LayoutFC = new QWidget(ToolbarDetail);
    LayoutFC->setObjectName(QStringLiteral("LayoutFC"));
    auto* fc = new QHBoxLayout(LayoutFC);
    fc->setContentsMargins(0, 0, 0, 0);
    fc->addWidget(KeyLabel(Texts(), LayoutFC, QStringLiteral("Color")));
    ComboBoxColor = new QComboBox(LayoutFC);
    ComboBoxColor->setObjectName(QStringLiteral("ComboBoxColor"));
    for (int i = 0; i < KvColorSchemes::SchemeNames().size(); ++i) ComboBoxColor->addItem(QString());
    Texts().OnChange([this] {
        const QStringList names = KvColorSchemes::SchemeNames();
        for (int i = 0; i < names.size(); ++i) ComboBoxColor->setItemText(i, Tr(names[i]));
    });
    fc->addWidget(ComboBoxColor);
    fc->addWidget(KeyLabel(Texts(), LayoutFC, QStringLiteral("Font")));
    ComboBoxFontSize = new QComboBox(LayoutFC);
    ComboBoxFontSize->setObjectName(QStringLiteral("ComboBoxFontSize"));
    for (int size : KvColorSchemes::FontSizes()) ComboBoxFontSize->addItem(QString::number(size));
    fc->addWidget(ComboBoxFontSize);
    bar->addWidget(LayoutFC);
    ComboBoxColor->setCurrentIndex(_colorScheme);
    connect(ComboBoxColor, &QComboBox::activated, this, [this](int index) {
        // A scheme picked by the user stays, light desktop or dark.
        _schemeChosen = true;
        TKvAppConfig::SetColorSchemeChosen();
        SetColorScheme(index);
    });
    connect(ComboBoxFontSize, &QComboBox::activated, this, [this](int index) {
        _fontIndex = index;
        SetMemoFontSize(KvColorSchemes::FontSizeAt(index));
        RefreshView();
    });

    toolDone = IconButton(Texts(), ToolbarDetail, "toolDone", QStringLiteral("Save"), QStringLiteral("save"));
    toolEdit = IconButton(Texts(), ToolbarDetail, "toolEdit", QStringLiteral("Edit"), QStringLiteral("edit"));
    toolArchive = IconButton(Texts(), ToolbarDetail, "toolArchive", QStringLiteral("Archive"), QStringLiteral("history"));
    toolFindBar = IconButton(Texts(), ToolbarDetail, "toolFindBar", QStringLiteral("Find"), QStringLiteral("find"));
    toolExpand = ToolButton(Texts(), ToolbarDetail, "toolExpand", QStringLiteral("Details"));
    for (QToolButton* b : {toolDone, toolEdit, toolArchive, toolFindBar, toolExpand}) bar->addWidget(b);
    connect(toolBack, &QToolButton::clicked, this, [this] { toolBackClick(); });
    connect(toolDone, &QToolButton::clicked, this, [this] { toolDoneClick(); });
    connect(toolEdit, &QToolButton::clicked, this, [this] { toolEditClick(); });
    connect(toolArchive, &QToolButton::clicked, this, [this] { toolArchiveClick(); });
    connect(toolFindBar, &QToolButton::clicked, this, [this] { ShowFindBar(!_findShown); });
    connect(toolExpand, &QToolButton::clicked, this, [this] { ShowInput(!_inputShown); });

    ToolbarHelp = new QWidget(this);
    ToolbarHelp->setObjectName(QStringLiteral("ToolbarHelp"));
    ToolbarHelp->setFixedHeight(48);
    auto* help = new QHBoxLayout(ToolbarHelp);
    help->setContentsMargins(6, 0, 6, 0);
    toolHelpBack = IconButton(Texts(), ToolbarHelp, "toolHelpBack", QStringLiteral("Back"), QStringLiteral("back"));
    help->addWidget(toolHelpBack);
    auto* helpTitle = KeyLabel(Texts(), ToolbarHelp, QStringLiteral("Help"));
    helpTitle->setObjectName(QStringLiteral("LabelHelpTitle"));
    helpTitle->setFont(titleFont);
    help->addWidget(helpTitle, 1);
    connect(toolHelpBack, &QToolButton::clicked, this, [this] { toolHelpBackClick(); });
}

void TPageDetail::BuildBody() {
    LayoutBrowser = new QWidget(this);
    LayoutBrowser->setObjectName(QStringLiteral("LayoutBrowser"));
    auto* browserLayout = new QVBoxLayout(LayoutBrowser);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    _WebBrowserMd = new KvMdBrowser(LayoutBrowser);
    _WebBrowserMd->setObjectName(QStringLiteral("WebBrowserMd"));
    browserLayout->addWidget(_WebBrowserMd);
    // A click into the rendered record starts editing; the help page is
    // only read.
    connect(_WebBrowserMd, &KvMdBrowser::EnterClicked, this, [this] {
        if (!_helpShown) toolEditClick();
    });
    connect(_WebBrowserMd, &KvMdBrowser::LinkClicked, this, [this](const QUrl& url) { Host().OpenUrl(url.toString()); });

    VertScrollBoxKv = new QWidget(this);
    VertScrollBoxKv->setObjectName(QStringLiteral("VertScrollBoxKv"));
    auto* box = new QVBoxLayout(VertScrollBoxKv);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);

    // The find bar.
    LayoutFindPro = new QWidget(VertScrollBoxKv);
    LayoutFindPro->setObjectName(QStringLiteral("LayoutFindPro"));
    auto* find = new QHBoxLayout(LayoutFindPro);
    find->setContentsMargins(6, 2, 6, 2);
    EditFind = new QLineEdit(LayoutFindPro);
    EditFind->setObjectName(QStringLiteral("EditFind"));
    TrBind(EditFind, "placeholderText", QStringLiteral("Find"));
    EditFind->setClearButtonEnabled(true);
    QAction* search = EditFind->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    connect(search, &QAction::triggered, this, [this] { DoFind(true); });
    find->addWidget(EditFind, 1);
    toolFindNext = ToolButton(Texts(), LayoutFindPro, "toolFindNext", QStringLiteral("Next"));
    toolPrev = ToolButton(Texts(), LayoutFindPro, "toolPrev", QStringLiteral("Previous"));
    QToolButton* hideFind = ToolButton(Texts(), LayoutFindPro, "toolFindHide", QStringLiteral("Hide"));
    LabelFindIndex = new QLabel(QStringLiteral("0"), LayoutFindPro);
    LabelFindIndex->setObjectName(QStringLiteral("LabelFindIndex"));
    LabelFindSlash = KeyLabel(Texts(), LayoutFindPro, QStringLiteral("/"));
    LabelFindSlash->setObjectName(QStringLiteral("LabelFindSlash"));
    LabelFindTotal = new QLabel(QStringLiteral("0"), LayoutFindPro);
    LabelFindTotal->setObjectName(QStringLiteral("LabelFindTotal"));
    for (QWidget* w : std::initializer_list<QWidget*>{toolFindNext, toolPrev, hideFind, LabelFindIndex, LabelFindSlash,
                                                      LabelFindTotal})
        find->addWidget(w);
    connect(EditFind, &QLineEdit::returnPressed, this, [this] { DoFind(true); });
    connect(toolFindNext, &QToolButton::clicked, this, [this] { DoFind(true); });
    connect(toolPrev, &QToolButton::clicked, this, [this] { DoFind(false); });
    connect(hideFind, &QToolButton::clicked, this, [this] { ShowFindBar(false); });
    EditFind->installEventFilter(this);
    box->addWidget(LayoutFindPro);

    BuildConflictBar();
    box->addWidget(LayoutConflict);

    // The document.
    MemoDoc = new QPlainTextEdit(VertScrollBoxKv);
    MemoDoc->setObjectName(QStringLiteral("MemoDoc"));
    MemoDoc->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoDoc->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MemoDoc->setContextMenuPolicy(Qt::CustomContextMenu);
    MemoDoc->setAutoFillBackground(true);
    connect(MemoDoc, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { MemoContextMenu(pos); });
    MemoDoc->installEventFilter(this);
    box->addWidget(MemoDoc, 1);

    // The account, password and address fields.
    PanelDetailInput = new QWidget(VertScrollBoxKv);
    PanelDetailInput->setObjectName(QStringLiteral("PanelDetailInput"));
    // The fields' readable widths must not hold the window wide: at a
    // narrow width the row turns into a column (OnWindowWidth).
    PanelDetailInput->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* input = new QHBoxLayout(PanelDetailInput);
    input->setContentsMargins(6, 2, 6, 2);
    EditLogin = new QLineEdit(PanelDetailInput);
    EditLogin->setObjectName(QStringLiteral("EditLogin"));
    TrBind(EditLogin, "placeholderText", QStringLiteral("Login"));
    EditPwd = new QLineEdit(PanelDetailInput);
    EditPwd->setObjectName(QStringLiteral("EditPwd"));
    TrBind(EditPwd, "placeholderText", QStringLiteral("Password"));
    QAction* eye = AddPasswordEye(EditPwd, QStringLiteral("ActionDisplayPassword"), Tr(QStringLiteral("Display password")));
    TrBind(eye, "toolTip", QStringLiteral("Display password"));
    // Copy buttons, so a sign-in is copied rather than retyped; a copied
    // password leaves the clipboard again after a while.
    QAction* copyLogin = EditLogin->addAction(QIcon(), QLineEdit::TrailingPosition);
    KvTheme::BindIcon(copyLogin, EditLogin, QStringLiteral("copy"));
    copyLogin->setObjectName(QStringLiteral("ActionCopyLogin"));
    TrBind(copyLogin, "toolTip", QStringLiteral("Copy login"));
    connect(copyLogin, &QAction::triggered, this, [this] {
        if (!EditLogin->text().isEmpty()) _clipboard->CopyText(EditLogin->text());
    });
    QAction* copyPwd = EditPwd->addAction(QIcon(), QLineEdit::TrailingPosition);
    KvTheme::BindIcon(copyPwd, EditPwd, QStringLiteral("copy"));
    copyPwd->setObjectName(QStringLiteral("ActionCopyPassword"));
    TrBind(copyPwd, "toolTip", QStringLiteral("Copy password"));
    connect(copyPwd, &QAction::triggered, this, [this] {
        if (!EditPwd->text().isEmpty())
            _clipboard->CopySecret(EditPwd->text(), TKvAppConfig::GetClipboardClearSeconds());
    });
    // The generator: a fresh password in a popup, put into the field on "Use".
    QAction* generate = EditPwd->addAction(QIcon(), QLineEdit::TrailingPosition);
    KvTheme::BindIcon(generate, EditPwd, QStringLiteral("generate"));
    generate->setObjectName(QStringLiteral("ActionGeneratePassword"));
    _generateAction = generate;
    TrBind(generate, "toolTip", QStringLiteral("Generate password"));
    connect(generate, &QAction::triggered, this, [this] {
        if (!_generator) {
            _generator = new KvGeneratorPopup([this](const QString& key) { return Tr(key); }, this);
            connect(_generator, &KvGeneratorPopup::Accepted, this, [this](const QString& password) {
                EditPwd->setText(password);
                EditPwd->setFocus();
            });
        }
        _generator->ShowUnder(EditPwd);
    });
    EditUrl = new QLineEdit(PanelDetailInput);
    EditUrl->setObjectName(QStringLiteral("EditUrl"));
    TrBind(EditUrl, "placeholderText", QStringLiteral("Link"));
    toolOpenLink = ToolButton(Texts(), PanelDetailInput, "toolOpenLink", QStringLiteral("Open link"));
    KvTheme::BindIcon(toolOpenLink, QStringLiteral("open"));
    connect(toolOpenLink, &QToolButton::clicked, this,
            [this] { Host().OpenUrl(KvGlobal::NormalizeUrl(EditUrl->text())); });
    QToolButton* hideInput = ToolButton(Texts(), PanelDetailInput, "toolHideInput", QStringLiteral("Hide"));
    connect(hideInput, &QToolButton::clicked, this, [this] { ShowInput(false); });
    _hideInput = hideInput;
    _fieldRow = input;
    // Each field under its label, in columns of one width: the focus moves,
    // the widths stay, so what is typed goes where the user looks.
    const auto labelled = [this](QLineEdit* field, const QString& key, QWidget* action) {
        auto* column = new QWidget(PanelDetailInput);
        column->setObjectName(field->objectName() + QStringLiteral("Column"));
        auto* v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        QLabel* label = KeyLabel(Texts(), column, key);
        label->setObjectName(QStringLiteral("Label") + field->objectName());
        label->setBuddy(field);
        v->addWidget(label);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(field, 1);
        if (action) row->addWidget(action);
        v->addLayout(row);
        field->setParent(column);
        return column;
    };
    input->addWidget(labelled(EditLogin, QStringLiteral("Login"), nullptr), 1);
    input->addWidget(labelled(EditPwd, QStringLiteral("Password"), nullptr), 1);
    input->addWidget(labelled(EditUrl, QStringLiteral("Link"), toolOpenLink), 1);
    input->addWidget(hideInput, 0, Qt::AlignBottom);
    for (QLineEdit* e : {EditLogin, EditPwd, EditUrl}) {
        e->setMinimumWidth(kReadableFieldWidth);
        e->setAutoFillBackground(true);
        e->installEventFilter(this);
    }
    // A details panel above the note: in edit mode on request, in view mode
    // whenever the record has a sign-in (read-only there, its actions kept).
    PanelDetailInput->setParent(this);
    // The one-time code of a document that holds an otpauth:// address.
    PanelTotp = new KvTotpRow([this](const QString& key) { return Tr(key); }, _clipboard, VertScrollBoxKv);
    connect(MemoDoc, &QPlainTextEdit::textChanged, this, [this] { PanelTotp->SetDocument(MemoDoc->toPlainText()); });
    box->addWidget(PanelTotp);
}

// The colour and font lists of the record panel. A choice there changes the
// page as the selectors do; the colour box then names the scheme shown, the
// font box stays as it is.
void TPageDetail::BuildPanelBoxes() {
    auto* colors = new QListWidget();
    colors->setObjectName(QStringLiteral("ListBoxColor"));
    const QStringList names = KvColorSchemes::SchemeNames();
    for (int i = 0; i < names.size(); ++i) {
        QPixmap swatch = KvTheme::Canvas(QSize(16, 16));
        swatch.fill(KvColorSchemes::Background(i));
        QPainter(&swatch).fillRect(4, 4, 8, 8, KvColorSchemes::TextColor(i));
        colors->addItem(new QListWidgetItem(QIcon(swatch), QString()));
    }
    // The record panel owns the list; it may go first when the window closes.
    Texts().OnChange([this, colors = QPointer<QListWidget>(colors)] {
        if (!colors) return;
        const QStringList names = KvColorSchemes::SchemeNames();
        for (int i = 0; i < names.size() && i < colors->count(); ++i) colors->item(i)->setText(Tr(names[i]));
    });
    connect(colors, &QListWidget::itemClicked, this, [this, colors](QListWidgetItem* item) {
        Host().HideRecordPanel();
        _colorScheme = colors->row(item);
        _schemeChosen = true;
        ApplyColorScheme();
    });
    Host().SetRecordPanelBox(kvrpColor, colors);

    auto* fonts = new QListWidget();
    fonts->setObjectName(QStringLiteral("ListBoxFont"));
    const QList<int> sizes = KvColorSchemes::FontSizes();
    for (int i = 0; i < KvColorSchemes::kPanelFontCount; ++i) fonts->addItem(QString::number(sizes[i]));
    connect(fonts, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        Host().HideRecordPanel();
        SetMemoFontSize(item->text().toInt());
        RefreshView();
    });
    Host().SetRecordPanelBox(kvrpFont, fonts);
}

void TPageDetail::SetTitleKey(const QString& key) {
    _titleKey = key;
    LabelTitle->setText(Tr(key));
}

// --- modes ------------------------------------------------------------------------------

void TPageDetail::UiStateEditMode(bool on) {
    _editMode = on;
    if (on) _find.ResetCounts();
    // Editing a sign-in starts with its details open.
    if (on && (!EditLogin->text().isEmpty() || !EditPwd->text().isEmpty() || !EditUrl->text().isEmpty()))
        _inputShown = true;
    ShowModeParts();
}

void TPageDetail::ShowModeParts() {
    const bool edit = _editMode && !_helpShown;
    // A record being read is titled as read, and as edited once the user
    // edits it; a new record keeps its own title until it is stored.
    if (_titleKey != QLatin1String(kAddNoteTitle) || !_editMode)
        SetTitleKey(QString::fromLatin1(_editMode ? kEditNoteTitle : kViewNoteTitle));
    LayoutBrowser->setVisible(!edit);
    VertScrollBoxKv->setVisible(edit);
    toolEdit->setVisible(!_editMode);
    toolDone->setVisible(_editMode);
    EditFind->setEnabled(_editMode);
    toolFindBar->setVisible(_editMode);
    toolExpand->setVisible(_editMode);
    const bool signIn = !EditLogin->text().isEmpty() || !EditPwd->text().isEmpty() || !EditUrl->text().isEmpty();
    PanelDetailInput->setVisible(edit ? _inputShown : signIn && !_helpShown);
    for (QLineEdit* e : {EditLogin, EditPwd, EditUrl}) e->setReadOnly(!edit);
    _hideInput->setVisible(edit);
    if (_generateAction) _generateAction->setVisible(edit);
}

void TPageDetail::ShowInput(bool on) {
    _inputShown = on;
    ShowModeParts();
}

void TPageDetail::ShowFindBar(bool on) {
    _findShown = on;
    LayoutFindPro->setVisible(on);
    if (on) EditFind->setFocus();
}

void TPageDetail::ResetFindBar() {
    ShowFindBar(false);
    EditFind->clear();
}

// --- records ----------------------------------------------------------------------------

void TPageDetail::NewRecord() {
    if (_helpShown) ShowHelpPage(false);
    UiStateEditMode(true);
    ShowInput(false);
    ResetFindBar();
    toolArchive->hide();
    ShowConflict(false);
    Host().Db().NewRecord();
    SetTitleKey(QString::fromLatin1(kAddNoteTitle));
    LabelNotSecret->show();
    LoadFromRecord();
    // Empty, so that what is typed first (a "# " heading) starts the text;
    // an untouched new record is never stored (SaveCurrentRecord).
    MemoDoc->clear();
    Host().GoToPage(PageDetail, true);
    // The keyboard goes to the editor at once: the "+" pressed a moment ago
    // sits on the page just hidden.
    MemoDoc->setFocus(Qt::OtherFocusReason);
}

void TPageDetail::OpenRecord() {
    UiStateEditMode(false);
    ShowInput(false);
    ResetFindBar();
    TKvDb& db = Host().Db();
    const KvActionResult r = db.FetchRecord(QString());
    if (r == KVR_SUCCESS)
        ShowRecordOpened();
    else if (r == KVR_INVALID_PWD)
        Host().ShowPasswordPage(kvpRecord, db.Records().GetTitle());
    else
        KvLog::Log(QStringLiteral("Open record failed, result : %1").arg(r));
}

void TPageDetail::ShowRecordOpened() {
    if (_helpShown) ShowHelpPage(false);
    UiStateEditMode(false);
    ShowConflict(false);
    LoadFromRecord();
    toolArchive->show();
    LabelNotSecret->hide();
    RefreshView();
    Host().GoToPage(PageDetail);
}

void TPageDetail::LoadFromRecord() {
    const KvMemTable* rec = RecordTable();
    if (!rec) return;
    MemoDoc->setPlainText(rec->AsString(KvField::Doc));
    EditLogin->setText(rec->AsString(KvField::UrlAccount));
    EditPwd->setText(rec->AsString(KvField::UrlPassword));
    EditUrl->setText(rec->AsString(KvField::Url));
    // Each field shows the start of its text.
    for (QLineEdit* e : {EditLogin, EditPwd, EditUrl}) e->setCursorPosition(0);
    ShowModeParts();
}

void TPageDetail::WriteBackRecord() {
    KvMemTable* rec = RecordTable();
    const QList<QPair<QLatin1StringView, QString>> values{{KvField::Doc, MemoDoc->toPlainText()},
                                                          {KvField::Url, EditUrl->text()},
                                                          {KvField::UrlAccount, EditLogin->text()},
                                                          {KvField::UrlPassword, EditPwd->text()}};
    for (const auto& [field, value] : values) {
        if (rec->AsString(field) == value) continue;
        if (!rec->Editing()) rec->Edit();
        rec->SetValue(field, value);
    }
}

bool TPageDetail::SaveCurrentRecord() {
    KvMemTable* rec = RecordTable();
    if (!rec || !rec->Active()) return true;
    const QString doc = MemoDoc->toPlainText();
    // A new record the user never typed into is not a record: leaving it
    // stores nothing. A record is stored only with a document, so sign-in
    // fields typed into a new record without one are refused, not dropped.
    if (rec->AsInt(KvField::Id) == 0 && (doc.isEmpty() || doc == kSingleSpace)) {
        if (!HasTypedFields()) return true;
        ReportEmptyDocument();
        return false;
    }
    const QString reason = KvInputCheck::CheckRecord(doc, EditUrl->text(), EditLogin->text(), EditPwd->text(),
                                                     QString(), QString());
    if (!reason.isEmpty()) {
        Host().ShowActionResult(KVR_INVALID_INPUT, reason);
        return false;
    }
    WriteBackRecord();
    const KvActionResult r = Host().Db().SaveRecord();
    if (r != KVR_SUCCESS && r != KVR_NO_CHANGE) {
        Host().ShowActionResult(r, Host().Db().LastDetail());
        if (r == KVR_CHANGED_ELSEWHERE) ShowConflict(true);
        return false;
    }
    ShowConflict(false);
    toolArchive->setVisible(rec->AsInt(KvField::Id) > 0);
    return true;
}

void TPageDetail::BuildConflictBar() {
    LayoutConflict = new QWidget(VertScrollBoxKv);
    LayoutConflict->setObjectName(QStringLiteral("LayoutConflict"));
    auto* bar = new QHBoxLayout(LayoutConflict);
    bar->setContentsMargins(6, 2, 6, 2);
    LabelConflict = new QLabel(LayoutConflict);
    LabelConflict->setObjectName(QStringLiteral("LabelConflict"));
    LabelConflict->setTextFormat(Qt::PlainText);
    LabelConflict->setWordWrap(true);
    bar->addWidget(LabelConflict, 1);
    toolConflictReload = ToolButton(Texts(), LayoutConflict, "toolConflictReload", QStringLiteral("Reload"));
    toolConflictCopy = ToolButton(Texts(), LayoutConflict, "toolConflictCopy", QStringLiteral("Save as copy"));
    bar->addWidget(toolConflictReload);
    bar->addWidget(toolConflictCopy);
    connect(toolConflictReload, &QToolButton::clicked, this, [this] { ReloadRecord(); });
    connect(toolConflictCopy, &QToolButton::clicked, this, [this] { SaveAsCopy(); });
    LayoutConflict->hide();
}

void TPageDetail::ShowConflict(bool on) {
    if (on) {
        LabelConflict->setText(Host().GetActionResultMsg(KVR_CHANGED_ELSEWHERE));
        // A copy is a new record, which has no record password: the text
        // of a locked record is not stored again without its lock.
        const KvMemTable* rec = RecordTable();
        toolConflictCopy->setVisible(rec && rec->AsString(KvField::Password).isEmpty());
    }
    LayoutConflict->setVisible(on);
}

// The typed text is dropped for the record as stored now.
void TPageDetail::ReloadRecord() {
    const KvMemTable* rec = RecordTable();
    if (!rec) return;
    const qint64 id = rec->AsInt(KvField::Id);
    const KvActionResult r = Host().Db().LoadRecord(id, rec->AsString(KvField::Password));
    if (r != KVR_SUCCESS) {
        Host().ShowActionResult(r, Host().Db().LastDetail());
        return;
    }
    ShowConflict(false);
    LoadFromRecord();
    RefreshView();
}

// The typed text becomes a new record; the record changed elsewhere stays
// as the other program stored it.
void TPageDetail::SaveAsCopy() {
    const QString doc = MemoDoc->toPlainText(), url = EditUrl->text(), login = EditLogin->text(),
                  password = EditPwd->text();
    Host().Db().NewRecord();
    KvMemTable* rec = RecordTable();
    if (!rec) return;
    rec->SetValue(KvField::Doc, doc);
    rec->SetValue(KvField::Url, url);
    rec->SetValue(KvField::UrlAccount, login);
    rec->SetValue(KvField::UrlPassword, password);
    const KvActionResult r = Host().Db().SaveRecord();
    if (r != KVR_SUCCESS) {
        // The page keeps the text; the next save stores it as a new record.
        Host().ShowActionResult(r, Host().Db().LastDetail());
        return;
    }
    ShowConflict(false);
    SetTitleKey(QString::fromLatin1(kEditNoteTitle));
    LabelNotSecret->hide();
    toolArchive->show();
    Host().ShowActionResult(KVR_SUCCESS);
}

void TPageDetail::toolEditClick() {
    UiStateEditMode(true);
    QTextCursor cursor = MemoDoc->textCursor();
    cursor.setPosition(0);
    MemoDoc->setTextCursor(cursor);
    MemoDoc->setFocus();
}

bool TPageDetail::HasTypedFields() const {
    return !EditLogin->text().isEmpty() || !EditPwd->text().isEmpty() || !EditUrl->text().isEmpty();
}

void TPageDetail::ReportEmptyDocument() {
    Host().ShowActionResult(KVR_INVALID_INPUT,
                            QStringLiteral("the document is empty: a record needs a first line as its title"));
}

void TPageDetail::toolDoneClick() {
    const QString doc = MemoDoc->toPlainText();
    if (doc.isEmpty() || doc == kSingleSpace) {
        if (HasTypedFields()) ReportEmptyDocument();
        return;
    }
    if (!SaveCurrentRecord()) return;
    RefreshView();
    UiStateEditMode(false);
}

// Leaving the page saves; a save that fails keeps the page (and the text)
// so that nothing typed is lost when the record table closes.
void TPageDetail::toolBackClick() {
    if (!SaveCurrentRecord()) return;
    Host().GoToPage(PageHome);
    UiStateEditMode(false);
}

bool TPageDetail::SaveKeepEditing() {
    if (!_editMode || _helpShown) return false;
    const QString doc = MemoDoc->toPlainText();
    if (doc.isEmpty() || doc == kSingleSpace) {
        if (HasTypedFields()) ReportEmptyDocument();
        return false;
    }
    return SaveCurrentRecord();
}

void TPageDetail::GoBack() {
    if (_helpShown)
        toolHelpBackClick();
    else
        toolBackClick();
}

void TPageDetail::toolArchiveClick() {
    int count = 0;
    TKvDb& db = Host().Db();
    // The open record's own id: the list may have been read again meanwhile.
    const KvActionResult r = db.GetBackups(RecordTable()->AsInt(KvField::Id), count);
    if (r != KVR_SUCCESS) {
        Host().ShowActionResult(r, Host().Db().LastDetail());
        return;
    }
    if (count == 0) {
        Host().ShowMessageBox(Tr(QStringLiteral("No backup historys!")));
        return;
    }
    Host().GoToPage(PageBackups);
}

// --- rendering, colours and fonts --------------------------------------------------------

void TPageDetail::RefreshView() { ShowPage(MemoDoc->toPlainText()); }

int TPageDetail::ShownScheme() const {
    return !_schemeChosen && KvTheme::IsDark(palette()) ? KvColorSchemes::kDarkScheme : _colorScheme;
}

void TPageDetail::ShowPage(const QString& markdown) {
    const int scheme = ShownScheme();
    _WebBrowserMd->ShowMdString(
        markdown, _memoFontSize, KvColorSchemes::TextColor(scheme), KvColorSchemes::Background(scheme),
        {KvColorSchemes::LinkColor(scheme), KvColorSchemes::CodeColor(scheme), KvColorSchemes::QuoteColor(scheme)});
}

void TPageDetail::SetColorScheme(int scheme) {
    _colorScheme = scheme;
    ApplyColorScheme();
}

void TPageDetail::ApplyColorScheme() {
    // The box names the scheme the page shows: the dark one on a dark
    // desktop until the user picks one, else the user's.
    const int shown = ShownScheme();
    if (shown >= 0 && shown < ComboBoxColor->count()) ComboBoxColor->setCurrentIndex(shown);
    RefreshView();
    SetMemoBackground(KvColorSchemes::Background(ShownScheme()), KvColorSchemes::TextColor(ShownScheme()));
}

// The editor and the three fields take the scheme: its text colour, and its
// background (the fields' a little see-through).
void TPageDetail::SetMemoBackground(const QColor& background, const QColor& text) {
    QPalette memo = MemoDoc->palette();
    memo.setColor(QPalette::Base, background);
    memo.setColor(QPalette::Window, background);
    memo.setColor(QPalette::Text, text);
    MemoDoc->setPalette(memo);
    QColor fieldBackground = background;
    fieldBackground.setAlphaF(kFieldBackgroundOpacity);
    for (QLineEdit* e : {EditLogin, EditPwd, EditUrl}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, fieldBackground);
        p.setColor(QPalette::Text, text);
        e->setPalette(p);
    }
}

void TPageDetail::SetMemoFontSize(int points) {
    _memoFontSize = points;
    QFont font = MemoDoc->font();
    font.setPointSize(points);
    MemoDoc->setFont(font);
}

void TPageDetail::SetUiOptions(int fontIndex, int colorScheme) {
    _fontIndex = fontIndex;
    if (fontIndex >= 0 && fontIndex < ComboBoxFontSize->count()) ComboBoxFontSize->setCurrentIndex(fontIndex);
    SetMemoFontSize(KvColorSchemes::FontSizeAt(fontIndex));
    // An index outside the table is kept as it is (it is the user's
    // setting) and shows as the first scheme.
    if (colorScheme >= 0 && colorScheme < ComboBoxColor->count()) ComboBoxColor->setCurrentIndex(colorScheme);
    SetColorScheme(colorScheme);
}

void TPageDetail::OnWindowWidth(int width) {
    const KvResizeLayout layout = ResizeLayout(width);
    LayoutFC->setVisible(layout.showColourAndFontSelectors);
    EditUrl->setVisible(layout.showRecordAddress);
    toolOpenLink->setVisible(layout.showRecordAddress);
    EditUrl->parentWidget()->setVisible(layout.showRecordAddress);
    // Where the three fields cannot sit side by side at a readable width,
    // they go one under the other, each as wide as the window.
    _fieldRow->setDirection(width >= kFieldsInARowWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// --- find ---------------------------------------------------------------------------------

void TPageDetail::DoFind(bool forward) {
    const KvFindOutcome out = _find.Step(MemoDoc->toPlainText(), EditFind->text(), forward);
    if (out.hideCounters) {
        for (QLabel* l : {LabelFindIndex, LabelFindSlash, LabelFindTotal}) l->hide();
        return;
    }
    if (out.showCounters)
        for (QLabel* l : {LabelFindIndex, LabelFindSlash, LabelFindTotal}) l->show();
    if (out.showCounters) {
        QTextCursor cursor = MemoDoc->textCursor();
        if (out.select) {
            MemoDoc->setFocus();
            cursor.setPosition(out.position);
            cursor.setPosition(out.position + out.length, QTextCursor::KeepAnchor);
        } else {
            cursor.clearSelection();
        }
        MemoDoc->setTextCursor(cursor);
    }
    LabelFindIndex->setText(QString::number(_find.FindIndex()));
    LabelFindTotal->setText(QString::number(_find.FindTotal()));
}

// --- input fields -------------------------------------------------------------------------

bool TPageDetail::eventFilter(QObject* watched, QEvent* event) {
    const bool field = watched == EditLogin || watched == EditPwd || watched == EditUrl;
    if (event->type() != QEvent::KeyPress) return KvPageWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Control, not Command, on every platform.
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (watched == MemoDoc) {
        if (ctrl && key->key() == Qt::Key_F) {
            ShowFindBar(!_findShown);
            return true;
        }
        if (ctrl && key->key() == Qt::Key_E) {
            ShowInput(!_inputShown);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (_findShown)
                ShowFindBar(false);
            else
                ShowInput(false);
            return true;
        }
    } else if (watched == EditFind && key->key() == Qt::Key_Escape) {
        ShowFindBar(false);
        MemoDoc->setFocus();
        return true;
    } else if (field && key->key() == Qt::Key_Escape) {
        ShowInput(false);
        MemoDoc->setFocus();
        return true;
    }
    return KvPageWidget::eventFilter(watched, event);
}

void TPageDetail::MemoContextMenu(const QPoint& pos) {
    QMenu menu(this);
    const bool selected = MemoDoc->textCursor().hasSelection();
    const bool writable = !MemoDoc->isReadOnly();
    menu.addAction(Tr(QStringLiteral("Undo")), MemoDoc, &QPlainTextEdit::undo)
        ->setEnabled(writable && MemoDoc->document()->isUndoAvailable());
    menu.addSeparator();
    menu.addAction(Tr(QStringLiteral("Cut")), MemoDoc, &QPlainTextEdit::cut)->setEnabled(writable && selected);
    menu.addAction(Tr(QStringLiteral("Copy")), MemoDoc, &QPlainTextEdit::copy)->setEnabled(selected);
    menu.addAction(Tr(QStringLiteral("Paste")), MemoDoc, &QPlainTextEdit::paste)->setEnabled(MemoDoc->canPaste());
    menu.addSeparator();
    menu.addAction(Tr(QStringLiteral("Select all")), MemoDoc, &QPlainTextEdit::selectAll);
    menu.exec(MemoDoc->mapToGlobal(pos));
}

// --- help ---------------------------------------------------------------------------------

void TPageDetail::ShowHelpPage(bool on) {
    _helpShown = on;
    ToolbarHelp->setVisible(on);
    ToolbarDetail->setVisible(!on);
    ShowModeParts();
    if (!on) return;
    Host().GoToPage(PageDetail);
    ShowHelpMessage();
}

void TPageDetail::ShowHelpMessage() {
    QString text = KvTextResources::HelpText(Host().Language().Language());
    if (text.isEmpty()) text = Tr(kNoHelpText);
    ShowPage(text);
}

void TPageDetail::toolHelpBackClick() {
    if (Host().IsFirstRun()) {
        ShowHelpPage(false);
        Host().ClearFirstRun();
        Host().OpenLastNotebook();
        return;
    }
    Host().GoToPage(PageHome);
    ShowHelpPage(false);
}

// --- drag and drop ------------------------------------------------------------------------

namespace {

QString FirstLocalFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return QString();
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return QString();
}

}  // namespace

void TPageDetail::DragEnter(QDragEnterEvent* event) {
    event->setDropAction(FirstLocalFile(event->mimeData()).isEmpty() ? Qt::LinkAction : Qt::CopyAction);
    event->accept();
}

void TPageDetail::Drop(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    QString text;
    const QString path = FirstLocalFile(mime);
    if (path.isEmpty()) {
        text = mime ? mime->text() : QString();
    } else {
        if (!KvDropRule::IsAcceptedDropFile(path)) return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            Host().ShowActionResult(KVR_INVALID_INPUT, file.errorString());
            return;
        }
        // A file too long to be a document is refused, not cut.
        if (file.size() > KvInputCheck::kMaxDocumentBytes) {
            Host().ShowActionResult(KVR_INVALID_INPUT, QStringLiteral("the file is %1 bytes long; at most %2 are stored")
                                                           .arg(file.size())
                                                           .arg(KvInputCheck::kMaxDocumentBytes));
            return;
        }
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        const QString reason = KvInputCheck::DecodeUtf8(bytes, QStringLiteral("the dropped file"), text);
        if (!reason.isEmpty()) {
            Host().ShowActionResult(KVR_INVALID_INPUT, reason);
            return;
        }
    }
    event->acceptProposedAction();
    if (text.isEmpty()) return;
    // Without an open notebook there is nowhere to keep the record.
    if (!NotebookOpen()) return;
    // A record open in the editor (or its history shown) is saved first, so
    // the drop loses nothing; a refused save keeps the page and the text.
    if (PageHoldsOpenRecord(Host().CurrentPage()) && !SaveCurrentRecord()) return;
    NewRecord();
    MemoDoc->setPlainText(text);
}
