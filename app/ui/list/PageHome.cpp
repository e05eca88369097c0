/*
 * The notebook's home page: a header with the drawer button, a view selector with record counts,
 * and the sync, lock and add buttons. Two bars take the header's place, one for multi-select and
 * one for a single tag's records. Below them sit a search box (titles, or everything inside the
 * records), the record list, the tag list, a hover tip and a footer of batch actions. View changes
 * and searches go through Host().Db(), which refills the headers table the list shows. Clicks and
 * keys first move the database to the row's 1-based position, then act on db.Records(). Checks are
 * kept as record ids in _checked, which the delegate also draws from.
 */
#include "ui/list/PageHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "shell/KvAppConfig.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvContentIndex.h"
#include "storage/KvDataRecords.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "storage/dmDb.h"
#include "ui/common/KvFieldBinder.h"
#include "ui/common/KvTheme.h"
#include "ui/list/KvListIcons.h"
#include "ui/list/KvRecordDelegate.h"
#include "ui/list/KvRecordItemLayout.h"
#include "ui/list/KvRecordMenuBox.h"
#include "ui/list/KvSyncButton.h"

using namespace KvRecordItemLayout;
using KvListIcons::GlyphIcon;
using KvListIcons::KvGlyph;

namespace {

// The view selector's items, in the order of their view numbers.
const char* const kViewItems[] = {"All", "Visited", "Notes", "Links", "Favorites", "Tags"};

// Builds a flat (auto-raised) tool button; the object names given here are the ones the
// constructor's SetTabOrder list refers to.
QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    return b;
}

// Works on a copy of the widget's font, so only the point size changes and the family and weight
// stay as they were.
void SetPointSize(QWidget* w, int size) {
    QFont f = w->font();
    f.setPointSize(size);
    w->setFont(f);
}

}  // namespace

// The header and tag tables from storage serve directly as the two lists' models, so whatever
// refills them refills the lists. Top-to-bottom order: header, multi-select bar, tag bar, search
// row, search info, records, tags, tip, footer.
TPageHome::TPageHome(KvHost& host, QWidget* parent)
    : KvPageWidget(host, parent), _headers(*host.Storage().FDMemTableHeaders), _tags(*host.Storage().FDMemTableTags) {
    setObjectName(QStringLiteral("PageHome"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    BuildHeader(outer);
    BuildBars(outer);

    EditSearch = new QLineEdit(this);
    EditSearch->setObjectName(QStringLiteral("ListViewRecordsSearch"));
    EditSearch->setClearButtonEnabled(true);
    // The leading action starts with an empty icon; the theme binding on the next line supplies
    // and updates it.
    QAction* searchIcon = EditSearch->addAction(QIcon(), QLineEdit::LeadingPosition);
    KvTheme::BindIcon(searchIcon, EditSearch, QStringLiteral("search"));
    TrBind(EditSearch, "placeholderText", QStringLiteral("Find"));
    connect(EditSearch, &QLineEdit::textChanged, this, &TPageHome::ListViewRecordsSearchChange);
    // The switch beside the box: titles only, or everything inside the
    // records; the choice is remembered.
    ButtonSearchScope = new QToolButton(this);
    ButtonSearchScope->setObjectName(QStringLiteral("ButtonSearchScope"));
    ButtonSearchScope->setCheckable(true);
    ButtonSearchScope->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TrBind(ButtonSearchScope, "toolTip", QStringLiteral("SearchScopeTip"));
    // The saved scope is applied before toggled is connected, so setting it does not call
    // SetSearchEverything or save the value again.
    _searchEverything = TKvAppConfig::LoadSearchEverything();
    ButtonSearchScope->setChecked(_searchEverything);
    connect(ButtonSearchScope, &QToolButton::toggled, this, &TPageHome::SetSearchEverything);
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(2);
    searchRow->addWidget(EditSearch, 1);
    searchRow->addWidget(ButtonSearchScope);
    outer->addLayout(searchRow);
    LabelSearchInfo = new QLabel(this);
    LabelSearchInfo->setObjectName(QStringLiteral("LabelSearchInfo"));
    LabelSearchInfo->setTextFormat(Qt::PlainText);
    LabelSearchInfo->setContentsMargins(6, 2, 6, 2);
    LabelSearchInfo->hide();
    outer->addWidget(LabelSearchInfo);
    // Content search waits for typing to pause: each keystroke restarts this single-shot 200 ms
    // timer, so only the last text is searched.
    _searchDelay = new QTimer(this);
    _searchDelay->setSingleShot(true);
    _searchDelay->setInterval(200);
    connect(_searchDelay, &QTimer::timeout, this, &TPageHome::RunContentSearch);
    // Repeating 50 ms poll used while the content index is still being built; RunContentSearch
    // starts it and the waiter stays up until it stops.
    _indexWait = new QTimer(this);
    _indexWait->setInterval(50);
    // Keeps polling while the index has started but is not ready. Once it is ready, or no longer
    // started, the poll stops, the waiter hides, and the search runs only if the index exists.
    connect(_indexWait, &QTimer::timeout, this, [this] {
        const KvContentIndex& index = Host().Db().ContentIndex();
        if (index.Started() && !index.Ready()) return;
        _indexWait->stop();
        Host().ShowWaiter(false);
        // A notebook locked or closed meanwhile has no index to search.
        if (index.Started()) RunContentSearch();
    });
    // On a text change, the scope button's label and the search info are translated again.
    Texts().OnChange([this] {
        ButtonSearchScope->setText(
            Tr(_searchEverything ? QStringLiteral("SearchEverything") : QStringLiteral("SearchTitles")));
        ShowSearchInfo();
    });

    // The list: the headers table is the model; uniform items, so the view
    // never asks every row for its size.
    ListViewRecords = new QListView(this);
    ListViewRecords->setObjectName(QStringLiteral("ListViewRecords"));
    ListViewRecords->setUniformItemSizes(true);
    // With NoSelection the view still keeps a current index, which the Enter and Delete keys and
    // the marked open record use.
    ListViewRecords->setSelectionMode(QAbstractItemView::NoSelection);
    ListViewRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewRecords->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListViewRecords->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListViewRecords->setFrameShape(QFrame::NoFrame);
    ListViewRecords->setMouseTracking(true);
    // The delegate is handed the headers table and the check set, so the checks it draws come from
    // the same set the page edits.
    _delegate = new KvRecordDelegate(_headers, _checked, ListViewRecords);
    ListViewRecords->setItemDelegate(_delegate);
    ListViewRecords->setModel(&_headers);
    // After every reset (save, sync, search), the open record's row is found again by id.
    connect(&_headers, &QAbstractItemModel::modelReset, this, [this] { FollowMarkedRecord(); });
    // Mouse events arrive on the viewport and key presses on the view itself, so both are
    // filtered.
    ListViewRecords->viewport()->installEventFilter(this);
    ListViewRecords->installEventFilter(this);
    outer->addWidget(ListViewRecords, 1);

    LayoutTags = new QWidget(this);
    LayoutTags->setObjectName(QStringLiteral("LayoutTags"));
    auto* tagsLayout = new QVBoxLayout(LayoutTags);
    tagsLayout->setContentsMargins(0, 0, 0, 0);
    ListViewTags = new QListView(LayoutTags);
    ListViewTags->setObjectName(QStringLiteral("ListViewTags"));
    ListViewTags->setUniformItemSizes(true);
    ListViewTags->setSelectionMode(QAbstractItemView::NoSelection);
    ListViewTags->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewTags->setFrameShape(QFrame::NoFrame);
    ListViewTags->setItemDelegate(new KvTagItemDelegate(_tags, ListViewTags));
    ListViewTags->setModel(&_tags);
    // Clicks on empty space give an invalid index and are ignored.
    connect(ListViewTags, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) ListViewTagsItemClick(index.row());
    });
    tagsLayout->addWidget(ListViewTags);
    LayoutTags->hide();
    outer->addWidget(LayoutTags, 1);

    LayoutRecordItemTip = new QWidget(this);
    LayoutRecordItemTip->setObjectName(QStringLiteral("LayoutRecordItemTip"));
    KvTheme::MakeTip(LayoutRecordItemTip);
    auto* tipLayout = new QHBoxLayout(LayoutRecordItemTip);
    tipLayout->setContentsMargins(8, 4, 8, 4);
    LabelRecordTip = new QLabel(LayoutRecordItemTip);
    LabelRecordTip->setObjectName(QStringLiteral("LabelRecordTip"));
    LabelRecordTip->setTextFormat(Qt::PlainText);
    tipLayout->addWidget(LabelRecordTip);
    LayoutRecordItemTip->hide();
    outer->addWidget(LayoutRecordItemTip);

    // The footer is built last so it sits below the tip at the bottom of the page.
    BuildFooter(outer);
    BindCounts();

    // Registers the record menu panel that the More area of a row opens with kvrpMenu.
    Host().SetRecordPanelBox(kvrpMenu, new KvRecordMenuBox(Host(), _headers));

    // The tag list names its two pseudo-tags in the window's language: after
    // a change it is read again, and the records of one tag (titled with
    // the old name) give way to it.
    Texts().OnLanguageChange([this] {
        // With no open notebook there is no tag list to reload.
        if (!Host().Storage().FDMemTableConfig->AsBool(KvField::DbOpened)) return;
        // If one tag's records are showing, going back reloads the tag list. If the tag list is
        // showing, reselecting the tags view reloads it.
        if (!ToolBarTagRecords->isHidden())
            SpeedButtonBackToRecordsClick();
        else if (ComboBoxView->currentIndex() == kvViewTags)
            ComboBoxViewChange(kvViewTags);
    });
    // Keyboard order over the page's controls, given by their object names.
    SetTabOrder({"toolMore", "ComboBoxView", "toolSync", "toolLock", "toolAdd", "ButtonMultiSelectBack",
                 "SpeedButtonBackToRecords", "ListViewRecordsSearch", "ButtonSearchScope", "ListViewRecords", "ListViewTags",
                 "CheckBoxAllSelect", "ButtonAllSelect", "ButtonFavorite", "ButtonUnfavorite", "ButtonDelete"});
}

void TPageHome::BuildHeader(QLayout* outer) {
    HeaderMaster = new QWidget(this);
    HeaderMaster->setObjectName(QStringLiteral("HeaderMaster"));
    HeaderMaster->setFixedHeight(52);
    // Stretches on both sides of the selector column keep it centred between the drawer button and
    // the three right-hand buttons.
    auto* bar = new QHBoxLayout(HeaderMaster);
    bar->setContentsMargins(6, 2, 6, 2);
    auto* more = NewToolButton(HeaderMaster, QStringLiteral("toolMore"), QString());
    // The glyph is drawn from the palette, so it is redrawn whenever the palette changes and its
    // colour follows the theme.
    KvTheme::OnPaletteChange(more, [more] { more->setIcon(GlyphIcon(KvGlyph::More, more->palette())); });
    connect(more, &QToolButton::clicked, this, [this] { Host().OpenDrawer(); });
    bar->addWidget(more);
    bar->addStretch(1);

    auto* selector = new QVBoxLayout();
    selector->setSpacing(0);
    ComboBoxView = new QComboBox(HeaderMaster);
    ComboBoxView->setObjectName(QStringLiteral("ComboBoxView"));
    // Empty items come first so each index equals a view number; their texts arrive from the
    // translation callback below.
    for (size_t i = 0; i < std::size(kViewItems); ++i) ComboBoxView->addItem(QString());
    Texts().OnChange([this] {
        for (int i = 0; i < static_cast<int>(std::size(kViewItems)); ++i)
            ComboBoxView->setItemText(i, Tr(QString::fromLatin1(kViewItems[i])));
    });
    // The new index is passed on as the view number; ResetView blocks this signal when it sets the
    // index itself.
    connect(ComboBoxView, &QComboBox::currentIndexChanged, this, &TPageHome::ComboBoxViewChange);
    selector->addWidget(ComboBoxView, 0, Qt::AlignHCenter);
    LabelCounts = new QLabel(HeaderMaster);
    LabelCounts->setObjectName(QStringLiteral("LabelCounts"));
    LabelCounts->setTextFormat(Qt::PlainText);
    SetPointSize(LabelCounts, 11);
    selector->addWidget(LabelCounts, 0, Qt::AlignHCenter);
    bar->addLayout(selector);
    bar->addStretch(1);

    // The sync button: its action follows the sign-in state (the host
    // decides), its mark the notebook's sync state.
    toolSync = new KvSyncButton(HeaderMaster);
    connect(toolSync, &QToolButton::clicked, this, [this] { Host().SyncClick(); });
    bar->addWidget(toolSync);
    // The binder watches the configuration table. ToSync drives the red mark, and Logined decides
    // whether the tooltip says Synchronize or Login.
    _syncBinder = new KvFieldBinder(Host().Storage().FDMemTableConfig, this);
    _syncBinder->Bind(QString(KvField::ToSync), [this](const QVariant& v) { toolSync->SetMarked(v.toBool()); });
    _syncBinder->Bind(QString(KvField::Logined), [this](const QVariant&) {
        // The tooltip reads the current Logined value through the binder, not the callback's
        // argument, so Refresh can rebuild it at any time.
        toolSync->setToolTip(Tr(_syncBinder->FieldValue(QString(KvField::Logined)).toBool()
                                    ? QStringLiteral("Synchronize")
                                    : QStringLiteral("Login")));
    });
    // Refreshing re-runs the bindings, so the sync tooltip is translated again in the new
    // language.
    Texts().OnLanguageChange([this] { _syncBinder->Refresh(); });

    auto* lock = NewToolButton(HeaderMaster, QStringLiteral("toolLock"), QString());
    KvTheme::BindIcon(lock, QStringLiteral("lock"));
    TrBind(lock, "accessibleName", QStringLiteral("Lock now"));
    // The tooltip gets the shortcut as a suffix in the platform's own notation, for example "Lock
    // now (Ctrl+L)" outside macOS.
    Texts().Bind(lock, "toolTip", QStringLiteral("Lock now"), QString(),
                 QStringLiteral(" (") + QKeySequence(Qt::CTRL | Qt::Key_L).toString(QKeySequence::NativeText) +
                     QLatin1Char(')'));
    // The button does no locking itself; it only hands the request to LockRequested.
    connect(lock, &QToolButton::clicked, this, &TPageHome::LockRequested);
    bar->addWidget(lock);

    auto* add = NewToolButton(HeaderMaster, QStringLiteral("toolAdd"), QStringLiteral("+"));
    add->setToolButtonStyle(Qt::ToolButtonIconOnly);
    KvTheme::BindIcon(add, QStringLiteral("new"));
    Texts().Bind(add, "toolTip", QStringLiteral("Add note"), QString(),
                 QStringLiteral(" (") + QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText) +
                     QLatin1Char(')'));
    TrBind(add, "accessibleName", QStringLiteral("Add note"));
    connect(add, &QToolButton::clicked, this, [this] { Host().NewRecord(); });
    bar->addWidget(add);
    outer->addWidget(HeaderMaster);
}

// Turns the sync arrows on or off while a sync runs.
void TPageHome::SetSyncSpinning(bool on) { toolSync->SetSpinning(on); }

// Both bars are 52 pixels high like the header and start hidden; each is shown in the header's
// place when its mode is active.
void TPageHome::BuildBars(QLayout* outer) {
    ToolBarMultiSelect = new QWidget(this);
    ToolBarMultiSelect->setObjectName(QStringLiteral("ToolBarMultiSelect"));
    ToolBarMultiSelect->setFixedHeight(52);
    auto* multi = new QHBoxLayout(ToolBarMultiSelect);
    multi->setContentsMargins(6, 2, 6, 2);
    auto* back = NewToolButton(ToolBarMultiSelect, QStringLiteral("ButtonMultiSelectBack"), QString());
    back->setArrowType(Qt::LeftArrow);
    connect(back, &QToolButton::clicked, this, &TPageHome::ButtonMultiSelectBackClick);
    multi->addWidget(back);
    auto* title = new QLabel(ToolBarMultiSelect);
    TrBind(title, "text", QStringLiteral("MultiSelect"));
    title->setObjectName(QStringLiteral("LabelMultiSelect"));
    multi->addWidget(title, 1, Qt::AlignCenter);
    ToolBarMultiSelect->hide();
    outer->addWidget(ToolBarMultiSelect);

    ToolBarTagRecords = new QWidget(this);
    ToolBarTagRecords->setObjectName(QStringLiteral("ToolBarTagRecords"));
    ToolBarTagRecords->setFixedHeight(52);
    auto* tagBar = new QHBoxLayout(ToolBarTagRecords);
    tagBar->setContentsMargins(6, 2, 6, 2);
    auto* backToRecords = NewToolButton(ToolBarTagRecords, QStringLiteral("SpeedButtonBackToRecords"), QString());
    // The back button reads "Go to " followed by a left arrow and returns to the tag list.
    TrBind(backToRecords, "text", QStringLiteral("Go to "));
    backToRecords->setArrowType(Qt::LeftArrow);
    backToRecords->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(backToRecords, &QToolButton::clicked, this, &TPageHome::SpeedButtonBackToRecordsClick);
    tagBar->addWidget(backToRecords);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    LabelTagTitle = new QLabel(ToolBarTagRecords);
    LabelTagTitle->setObjectName(QStringLiteral("LabelTagTitle"));
    LabelTagTitle->setTextFormat(Qt::PlainText);
    titles->addWidget(LabelTagTitle, 0, Qt::AlignHCenter);
    // Shows the record count of the tag that is open, in the form "(n)".
    LabelTagedRecordCount = new QLabel(ToolBarTagRecords);
    LabelTagedRecordCount->setObjectName(QStringLiteral("LabelTagedRecordCount"));
    LabelTagedRecordCount->setTextFormat(Qt::PlainText);
    SetPointSize(LabelTagedRecordCount, 11);
    titles->addWidget(LabelTagedRecordCount, 0, Qt::AlignHCenter);
    tagBar->addLayout(titles, 1);
    ToolBarTagRecords->hide();
    outer->addWidget(ToolBarTagRecords);
}

// The first cell holds the all-select box and button; then three buttons with equal stretch fill
// the rest of the 44-pixel row.
void TPageHome::BuildFooter(QLayout* outer) {
    Footer = new QWidget(this);
    Footer->setObjectName(QStringLiteral("Footer"));
    Footer->setFixedHeight(44);
    auto* cells = new QHBoxLayout(Footer);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);

    auto* selectCell = new QWidget(Footer);
    auto* selectLayout = new QHBoxLayout(selectCell);
    selectLayout->setContentsMargins(0, 0, 0, 0);
    selectLayout->addStretch(1);
    CheckBoxAllSelect = new QCheckBox(selectCell);
    CheckBoxAllSelect->setObjectName(QStringLiteral("CheckBoxAllSelect"));
    // A click on the box itself says the new state; the button inverts it.
    connect(CheckBoxAllSelect, &QCheckBox::clicked, this, &TPageHome::SetAllChecked);
    selectLayout->addWidget(CheckBoxAllSelect);
    auto* select = NewToolButton(selectCell, QStringLiteral("ButtonAllSelect"), QString());
    TrBind(select, "text", QStringLiteral("Select"));
    // The Select button flips the box's current state through SetAllChecked.
    connect(select, &QToolButton::clicked, this, &TPageHome::ButtonAllSelectClick);
    selectLayout->addWidget(select);
    selectLayout->addStretch(1);
    cells->addWidget(selectCell, 1);

    // One row per batch button: object name, translation key, glyph and action.
    struct Cell {
        const char* name;
        const char* key;
        KvGlyph glyph;
        std::function<void()> action;
    };
    const Cell footer[] = {
        {"ButtonFavorite", "Favorite", KvGlyph::StarFilled, [this] { BatchFavorite(kvBatchFavorite); }},
        {"ButtonUnfavorite", "Unfavorite", KvGlyph::StarEmpty, [this] { BatchFavorite(kvBatchUnfavorite); }},
        {"ButtonDelete", "Delete", KvGlyph::Bin, [this] { BatchDelete(); }},
    };
    for (const Cell& c : footer) {
        auto* b = NewToolButton(Footer, QString::fromLatin1(c.name), QString());
        TrBind(b, "text", QString::fromLatin1(c.key));
        // The glyph is captured by value, since the loop variable is gone by the time the palette
        // changes.
        KvTheme::OnPaletteChange(b, [b, glyph = c.glyph] { b->setIcon(GlyphIcon(glyph, b->palette())); });
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Each button gets its own copy of the action; every action captures the page.
        connect(b, &QToolButton::clicked, this, c.action);
        cells->addWidget(b, 1);
    }
    // Hidden until multi-select turns on.
    Footer->hide();
    outer->addWidget(Footer);
}

// LabelCounts shows the configuration row's records_number_str, one way:
// whenever the row changes, the label follows.
void TPageHome::BindCounts() {
    // These four signals cover edits, resets and added or removed rows, so the label follows every
    // change to the row; the final call fills the label at once.
    KvMemTable* config = Host().Storage().FDMemTableConfig;
    auto update = [this, config] { LabelCounts->setText(config->AsString(KvField::RecordsNumberStr)); };
    connect(config, &QAbstractItemModel::dataChanged, this, update);
    connect(config, &QAbstractItemModel::modelReset, this, update);
    connect(config, &QAbstractItemModel::rowsInserted, this, update);
    connect(config, &QAbstractItemModel::rowsRemoved, this, update);
    update();
}

// Returns the page to the All view.
void TPageHome::ResetView() {
    {
        // The index is set with signals blocked, and the view is then applied once below. An index
        // that was already kvViewAll would emit nothing, so the explicit call is always needed.
        const QSignalBlocker block(ComboBoxView);
        ComboBoxView->setCurrentIndex(kvViewAll);
    }
    ComboBoxViewChange(kvViewAll);
}

void TPageHome::ComboBoxViewChange(int index) {
    // The combo reports -1 when it has no current item; there is no view to show.
    if (index < 0) return;
    // The search box would otherwise show a text the list no longer follows.
    if (!EditSearch->text().isEmpty()) {
        // Clearing with signals blocked keeps textChanged from starting a title search. A pending
        // content search is dropped and the hits are forgotten.
        const QSignalBlocker block(EditSearch);
        EditSearch->clear();
        _searchDelay->stop();
        _hitFields.clear();
        ShowSearchInfo();
    }
    // Each view starts with no filter text. The tag view then shows the tag list in place of the
    // records.
    Host().Db().SetView(index, QString());
    ShowRecordsOrTags(index == kvViewTags);
}

void TPageHome::ShowRecordsOrTags(bool tags) {
    // Any hover tip belongs to a list that is about to change.
    HideLinkTip();
    EditSearch->setVisible(!tags);
    ListViewRecords->setVisible(!tags);
    LayoutTags->setVisible(tags);
}

// Title search (or empty text) applies at once on every change, and empty text restores the full
// list. Content search with non-blank text only restarts the delay timer.
void TPageHome::ListViewRecordsSearchChange(const QString& text) {
    HideLinkTip();
    if (!_searchEverything || text.trimmed().isEmpty()) {
        _searchDelay->stop();
        _hitFields.clear();
        ShowSearchInfo();
        Host().Db().SetView(kvViewTitleSearch, text);
        return;
    }
    // Typing goes on: the search runs once the text rests a moment.
    _searchDelay->start();
}

// Saves the scope, relabels the button and searches the current text again under the new scope, at
// once for titles or after the delay for everything.
void TPageHome::SetSearchEverything(bool on) {
    _searchEverything = on;
    TKvAppConfig::SaveSearchEverything(on);
    ButtonSearchScope->setText(Tr(on ? QStringLiteral("SearchEverything") : QStringLiteral("SearchTitles")));
    ListViewRecordsSearchChange(EditSearch->text());
}

// The scope or text may have changed while the delay ran, so both are checked again. The index is
// started on first use. If it is not ready, the waiter is shown and the poll retries; the isActive
// check keeps repeated calls from stacking waiters.
void TPageHome::RunContentSearch() {
    const QString text = EditSearch->text();
    if (!_searchEverything || text.trimmed().isEmpty()) return;
    TKvDb& db = Host().Db();
    db.StartContentIndex();
    if (!db.ContentIndex().Ready()) {
        if (!_indexWait->isActive()) {
            Host().ShowWaiter(true);
            _indexWait->start();
        }
        return;
    }
    KvSearchResult result;
    const KvActionResult r = db.SearchContent(text, result);
    _hitFields.clear();
    // Stores the result's skipped count, which the info label reports next to the hits.
    _hitsSkipped = result.skipped;
    if (r == KVR_INVALID_INPUT) {
        // Only quotes: no term to look for, so the whole list.
        db.SetView(kvViewTitleSearch, QString());
    } else if (r != KVR_SUCCESS) {
        Host().ShowActionResult(r, db.LastDetail());
        return;
    } else {
        // Each hit's id maps to the bit set of fields it matched; the hover tip and the hit count
        // read this map.
        for (const KvSearchHit& hit : result.hits) _hitFields.insert(hit.id, hit.fields);
        db.ShowSearchHits(result);
    }
    ShowSearchInfo();
}

void TPageHome::ShowSearchInfo() {
    // Shown only for a non-blank search of everything that is not still waiting for the index. For
    // example, 3 hits with 2 skipped give the SearchFound text with 3, then " · " and the
    // SearchSkipped text with 2.
    const bool on = _searchEverything && !EditSearch->text().trimmed().isEmpty() && !_indexWait->isActive();
    if (!on) {
        LabelSearchInfo->hide();
        return;
    }
    QString info = Tr(QStringLiteral("SearchFound")).arg(_hitFields.size());
    if (_hitsSkipped > 0) info += QStringLiteral(" · ") + Tr(QStringLiteral("SearchSkipped")).arg(_hitsSkipped);
    LabelSearchInfo->setText(info);
    LabelSearchInfo->show();
}

// Names the matched fields in a fixed order. For example, title and tags bits give the
// SearchFoundIn text followed by "Title, Tags" in the window's language. A value of 0 gives the
// prefix alone.
QString TPageHome::FoundInText(unsigned fields) const {
    static const std::pair<unsigned, const char*> kNames[] = {{kvSearchTitle, "FieldTitle"},
                                                              {kvSearchLink, "FieldLink"},
                                                              {kvSearchTags, "FieldTags"},
                                                              {kvSearchAccount, "FieldAccount"},
                                                              {kvSearchDocument, "FieldDocument"}};
    QStringList names;
    for (const auto& [bit, key] : kNames)
        if (fields & bit) names << Tr(QLatin1StringView(key));
    return Tr(QStringLiteral("SearchFoundIn")) + names.join(QStringLiteral(", "));
}

// In multi-select a click anywhere on a row toggles its check. Otherwise the row's tag chips are
// laid out with the list's font metrics so the click can be matched to the icon, More, a chip or
// the rest of the row.
void TPageHome::ListViewRecordsItemClick(const QPoint& pos) {
    const QModelIndex index = ListViewRecords->indexAt(pos);
    if (!index.isValid()) return;
    if (_multiSelect) {
        ToggleChecked(index.row());
        return;
    }
    const QRect item = ListViewRecords->visualRect(index);
    const QFontMetrics fm(ListViewRecords->font());
    const auto chips = LayoutChips(KvRecordDelegate::Field(index, _headers.FieldIndex(KvField::Tags)).toString(), item,
                                   [&fm](const QString& s) { return fm.horizontalAdvance(s); });
    int chip = -1;
    const KvItemArea area = HitItem(pos, item, chips, &chip);
    if (area == KvItemArea::None) return;

    TKvDb& db = Host().Db();
    const TKvDataRecords& rec = db.Records();
    // Holding the list's notifications resets the view when they are
    // released; the scroll position is put back afterwards.
    const int scroll = ListViewRecords->verticalScrollBar()->value();
    // The database position is 1-based, hence row + 1. It is set before the switch so that rec is
    // the clicked record.
    db.HoldListUpdates();
    db.LocatePosition(index.row() + 1);
    switch (area) {
        case KvItemArea::Icon:
            // Only unlocked link records open; the URL is normalized before it is handed over.
            if (rec.IsLink() && !rec.IsLock()) Host().OpenUrl(KvGlobal::NormalizeUrl(rec.GetUrl()));
            break;
        case KvItemArea::More:
            Host().ShowRecordPanel(kvrpMenu);
            break;
        case KvItemArea::Chip: {
            // HitItem sets chip only for the Chip area, so the index is read only here.
            const QString tag = chips[static_cast<size_t>(chip)].text;
            ShowTagRecords(tag);
            SetTagTitle(tag);
            break;
        }
        default:
            Host().OpenRecord();
            break;
    }
    db.ReleaseListUpdates();
    // A chip switches to that tag's records, so the old scroll position does not apply there.
    if (area != KvItemArea::Chip) ListViewRecords->verticalScrollBar()->setValue(scroll);
    // A chip's records have no count from the tag list: take the view's.
    if (area == KvItemArea::Chip) LabelTagedRecordCount->setText(QStringLiteral("(%1)").arg(rec.RecordsGetNumber()));
}

// Hover tip. The x range 19 to 45 is a quick pre-check before the exact link-square test. While
// content hits are shown, any point on a row counts.
void TPageHome::ListViewRecordsMouseMove(const QPointF& pos) {
    if (_multiSelect) return;
    int r = -1;
    // The hits of a search inside the records tell, anywhere on the row,
    // where the terms were found; otherwise the link square shows the link.
    const bool hits = !_hitFields.isEmpty() && LabelSearchInfo->isVisible();
    if (hits || (pos.x() > 19 && pos.x() < 45)) {
        const QModelIndex index = ListViewRecords->indexAt(pos.toPoint());
        if (index.isValid() && (hits || InLinkTipSquare(pos, ListViewRecords->visualRect(index).top())))
            r = index.row();
    }
    // The same row as last time needs no work; this keeps every mouse move from relocating the
    // database.
    if (r == _FocusRecrodIndex) return;
    _FocusRecrodIndex = r;
    bool tip = false;
    if (r >= 0) {
        TKvDb& db = Host().Db();
        // Moves the database to the hovered row (1-based) so that rec describes it.
        db.LocatePosition(r + 1);
        const TKvDataRecords& rec = db.Records();
        if (hits) {
            tip = true;
            // An id that is not among the hits gives 0 fields and therefore the bare prefix.
            LabelRecordTip->setText(FoundInText(_hitFields.value(rec.GetId())));
        } else {
            tip = rec.IsLink() && !rec.IsLock();
            if (tip) LabelRecordTip->setText(rec.GetUrl());
        }
    }
    ListViewRecords->viewport()->setCursor(tip ? Qt::PointingHandCursor : Qt::ArrowCursor);
    LayoutRecordItemTip->setVisible(tip);
}

// Resetting the remembered row makes the next mouse move evaluate the tip again.
void TPageHome::HideLinkTip() {
    _FocusRecrodIndex = -1;
    ListViewRecords->viewport()->setCursor(Qt::ArrowCursor);
    LayoutRecordItemTip->hide();
}

void TPageHome::FocusSearch() {
    // Selecting the whole text lets typing replace the old search.
    EditSearch->setFocus(Qt::ShortcutFocusReason);
    EditSearch->selectAll();
}

// The delegate draws the open mark for this id. The row becomes current, and a repaint shows the
// change.
void TPageHome::MarkOpenRecord(qint64 id) {
    _delegate->SetOpenId(id);
    FollowMarkedRecord();
    ListViewRecords->viewport()->update();
}

// The marked record's row becomes current again, also after the list is
// read anew (a save, a sync, a search).
void TPageHome::FollowMarkedRecord() {
    // Id 0 means no record is open. Rows are scanned one by one; an id not in the list changes
    // nothing.
    const qint64 id = _delegate->OpenId();
    if (id == 0) return;
    for (int row = 0; row < _headers.RecordCount(); ++row) {
        if (_headers.ValueAt(row, KvField::Id).toLongLong() != id) continue;
        const QModelIndex index = _headers.index(row, 0);
        if (ListViewRecords->currentIndex() != index) {
            // NoUpdate moves only the current index and leaves the selection alone. Scrolling
            // happens only when the row was not already current, so a reset does not make the list
            // jump.
            ListViewRecords->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            ListViewRecords->scrollTo(index);
        }
        return;
    }
}

qint64 TPageHome::MarkedRecord() const { return _delegate->OpenId(); }

// The list's keys: Enter opens the current record (or checks it in
// multi-select), Delete asks before deleting it (or the checked ones).
bool TPageHome::ListKey(int key) {
    const QModelIndex index = ListViewRecords->currentIndex();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!index.isValid()) return false;
        if (_multiSelect) {
            ToggleChecked(index.row());
            return true;
        }
        TKvDb& db = Host().Db();
        // Holding updates keeps the list from refreshing while the database is repositioned and
        // the record opens.
        db.HoldListUpdates();
        db.LocatePosition(index.row() + 1);
        Host().OpenRecord();
        db.ReleaseListUpdates();
        return true;
    }
    if (key == Qt::Key_Delete) {
        if (_multiSelect) {
            BatchDelete();
            return true;
        }
        if (!index.isValid()) return false;
        const qint64 id = _headers.ValueAt(index.row(), KvField::Id).toLongLong();
        const QString title = _headers.ValueAt(index.row(), KvField::Title).toString();
        // The id is captured rather than the row, because the list may refill before the answer
        // and rows would then point elsewhere.
        Host().DoAsk(title + QStringLiteral("\n\n") + Tr(QStringLiteral("Are you sure to delete the items?")), [this, id] {
            TKvDb& db = Host().Db();
            const KvActionResult r = db.DeleteRecords({id});
            if (r != KVR_SUCCESS) Host().ShowActionResult(r, db.LastDetail());
        });
        return true;
    }
    return false;
}

bool TPageHome::eventFilter(QObject* watched, QEvent* event) {
    // Only unmodified key presses go to ListKey, so shortcuts such as Ctrl+L still reach their own
    // handlers.
    if (watched == ListViewRecords && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier &&
        ListKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    if (watched == ListViewRecords->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(event);
                // A click is acted on when the left button is released, not when it is pressed.
                if (e->button() == Qt::LeftButton) ListViewRecordsItemClick(e->position().toPoint());
                break;
            }
            case QEvent::MouseMove:
                ListViewRecordsMouseMove(static_cast<QMouseEvent*>(event)->position());
                break;
            case QEvent::Leave:
                // Leaving the list hides a tip only if one is showing.
                if (_FocusRecrodIndex >= 0) HideLinkTip();
                break;
            default:
                break;
        }
    }
    // Events are always passed on as well, so the view still gets its own mouse handling.
    return KvPageWidget::eventFilter(watched, event);
}

void TPageHome::ListViewTagsItemClick(int row) {
    QString name, tag, count;
    // Tag rows are 1-based in the database. SelectTag fills the display name, the filter tag and
    // the count text, which is shown unchanged.
    Host().Db().SelectTag(row + 1, name, tag, count);
    LabelTagedRecordCount->setText(count);
    SetTagTitle(name);
    ShowTagRecords(tag);
}

void TPageHome::ShowTagRecords(const QString& tag) {
    // A search left in the box would not match the tag's records; it is cleared without firing
    // textChanged, as in a view change.
    if (!EditSearch->text().isEmpty()) {
        const QSignalBlocker block(EditSearch);
        EditSearch->clear();
        _searchDelay->stop();
        _hitFields.clear();
        ShowSearchInfo();
    }
    Host().Db().SetView(kvViewOneTag, tag);
    // The tag bar takes the header's place and the record list replaces the tag list.
    HeaderMaster->hide();
    ShowRecordsOrTags(false);
    ToolBarTagRecords->show();
    LabelTagTitle->show();
}

void TPageHome::SetTagTitle(const QString& name) {
    const QString untagged = Tr(QStringLiteral("Items without tag"));
    // The untagged pseudo-tag shows alone; any other name gets a prefix, for example "work" shows
    // as the translated Tags, then " -> work".
    LabelTagTitle->setText(name == untagged ? untagged : Tr(QStringLiteral("Tags")) + QStringLiteral(" -> ") + name);
}

void TPageHome::SpeedButtonBackToRecordsClick() {
    // Showing the tag list and then reapplying the combo's view also covers a chip opened from a
    // records view: that view's records come back and the tag list hides again.
    HeaderMaster->show();
    ToolBarTagRecords->hide();
    ShowRecordsOrTags(true);
    ComboBoxViewChange(ComboBoxView->currentIndex());
}

// --- multi-select -------------------------------------------------------------

void TPageHome::ToggleMultiSelect() {
    // Multi-select always starts from the All view on this page, with the drawer closed.
    ResetView();
    Host().CloseDrawer();
    Host().GoToPage(PageHome);
    SetMultiSelect(!_multiSelect);
}

// Checks are cleared both on entering and on leaving. The tag bar is hidden, and the all-select
// box starts unchecked on entering.
void TPageHome::SetMultiSelect(bool on) {
    _multiSelect = on;
    _delegate->SetMultiSelect(on);
    _checked.clear();
    HideLinkTip();
    Footer->setVisible(on);
    HeaderMaster->setVisible(!on);
    ToolBarMultiSelect->setVisible(on);
    ToolBarTagRecords->hide();
    if (on) CheckBoxAllSelect->setChecked(false);
    ListViewRecords->viewport()->update();
}

// Outside multi-select only the checks are dropped; the bars stay as they are.
void TPageHome::EndMultiSelect() {
    if (_multiSelect)
        SetMultiSelect(false);
    else
        _checked.clear();
}

void TPageHome::ButtonMultiSelectBackClick() { SetMultiSelect(false); }

void TPageHome::ButtonAllSelectClick() { SetAllChecked(!CheckBoxAllSelect->isChecked()); }

// Every item of the current view at once, one repaint.
void TPageHome::SetAllChecked(bool on) {
    CheckBoxAllSelect->setChecked(on);
    _checked.clear();
    if (on) {
        const int id = _headers.FieldIndex(KvField::Id);
        _checked.reserve(_headers.RecordCount());
        for (int row = 0; row < _headers.RecordCount(); ++row) _checked.insert(_headers.ValueAt(row, id).toLongLong());
    }
    ListViewRecords->viewport()->update();
}

void TPageHome::ToggleChecked(int row) {
    const qint64 id = _headers.ValueAt(row, KvField::Id).toLongLong();
    // remove returns false for an id that was not checked, which then gets inserted, so one lookup
    // toggles the check. Only that row repaints.
    if (!_checked.remove(id)) _checked.insert(id);
    ListViewRecords->update(_headers.index(row, 0));
}

// Gives the 1-based positions of checked rows that are still in the view, from the last row to the
// first. For example, checked rows 0 and 2 give "3", "1".
QStringList TPageHome::CheckedPositions() const {
    QStringList positions;
    if (_checked.isEmpty()) return positions;
    const int id = _headers.FieldIndex(KvField::Id);
    for (int row = _headers.RecordCount() - 1; row >= 0; --row)
        if (_checked.contains(_headers.ValueAt(row, id).toLongLong())) positions << QString::number(row + 1);
    return positions;
}

// The checks are kept by record id, so the same records stay checked after
// the list refills.
void TPageHome::BatchFavorite(int operation) {
    // Nothing checked in the current view means no batch call.
    const QStringList positions = CheckedPositions();
    if (positions.isEmpty()) return;
    TKvDb& db = Host().Db();
    const KvActionResult r = db.DoBatch(positions, operation);
    if (r != KVR_SUCCESS) Host().ShowActionResult(r, db.LastDetail());
    ListViewRecords->viewport()->update();
}

void TPageHome::BatchDelete() {
    // Skips the question when nothing is checked. The positions are read again after the answer
    // because the list may have changed meanwhile.
    if (CheckedPositions().isEmpty()) return;
    Host().DoAsk(Tr(QStringLiteral("Are you sure to delete the items?")), [this] {
        const QStringList positions = CheckedPositions();
        if (positions.isEmpty()) return;
        TKvDb& db = Host().Db();
        const KvActionResult r = db.DoBatch(positions, kvBatchDelete);
        if (r != KVR_SUCCESS) Host().ShowActionResult(r, db.LastDetail());
        // Deleted ids are gone for good; forget their checks.
        for (auto it = _checked.begin(); it != _checked.end();) {
            // An id is kept only while the refilled headers table still holds it.
            if (!_headers.FindRow(KvField::Id, *it))
                it = _checked.erase(it);
            else
                ++it;
        }
        ListViewRecords->viewport()->update();
    });
}
