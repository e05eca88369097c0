/*
 * Builds a fixed-width menu panel: a bold, wrapping title over five list rows in Row order, with a
 * separator at row 3. Texts and glyphs are refilled by callbacks when the language or the palette
 * changes. The title and the favourite and password icons are refreshed when the box is shown and,
 * while it is visible, when the headers' current row changes. A click runs Choose, which acts on
 * the record that the database's Records() exposes, and does nothing while the headers table is
 * empty.
 */
#include "ui/list/KvRecordMenuBox.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "storage/KvDb.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "ui/common/KvTheme.h"
#include "ui/list/KvListIcons.h"
#include "ui/common/KvUiTexts.h"
#include "ui/common/KvHost.h"

using KvListIcons::GlyphIcon;
using KvListIcons::KvGlyph;

KvRecordMenuBox::KvRecordMenuBox(KvHost& host, KvMemTable& headers, QWidget* parent)
    : QWidget(parent), _host(host), _headers(headers) {
    setObjectName(QStringLiteral("RecordMenuBox"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFixedWidth(260);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    LabelRecord = new QLabel(this);
    LabelRecord->setObjectName(QStringLiteral("LabelRecord"));
    LabelRecord->setTextFormat(Qt::PlainText);  // the record's title, never markup
    QFont font = LabelRecord->font();
    font.setBold(true);
    LabelRecord->setFont(font);
    LabelRecord->setWordWrap(true);
    layout->addWidget(LabelRecord);

    ListBoxRecordMenu = new QListWidget(this);
    ListBoxRecordMenu->setObjectName(QStringLiteral("ListBoxRecordMenu"));
    ListBoxRecordMenu->setFrameShape(QFrame::NoFrame);
    ListBoxRecordMenu->setIconSize(QSize(22, 22));
    ListBoxRecordMenu->setSelectionMode(QAbstractItemView::NoSelection);
    // Items are added in Row order; every item(kFavorite..kDelete) call below relies on this
    // order.
    ListBoxRecordMenu->addItem(new QListWidgetItem());
    ListBoxRecordMenu->addItem(new QListWidgetItem());
    ListBoxRecordMenu->addItem(new QListWidgetItem());
    auto* separator = new QListWidgetItem();
    // No flags means the separator is disabled and unselectable. Its only content is the line
    // widget set on it.
    separator->setFlags(Qt::NoItemFlags);
    separator->setSizeHint(QSize(10, 9));
    separator->setData(Qt::DecorationRole, QVariant());
    ListBoxRecordMenu->addItem(separator);
    auto* line = new QFrame(ListBoxRecordMenu);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    KvTheme::DeriveColours(line, [](QPalette& p) { p.setColor(QPalette::WindowText, KvTheme::Separator(p)); });
    ListBoxRecordMenu->setItemWidget(separator, line);
    ListBoxRecordMenu->addItem(new QListWidgetItem());
    // The glyphs take the palette's colours, again on every change of it.
    KvTheme::OnPaletteChange(ListBoxRecordMenu, [this] {
        // Tag and bin never change shape, so they are set here only; the favourite and password
        // icons depend on record state and go through RefreshIcons.
        ListBoxRecordMenu->item(kTags)->setIcon(GlyphIcon(KvGlyph::Tag, ListBoxRecordMenu->palette()));
        ListBoxRecordMenu->item(kDelete)->setIcon(GlyphIcon(KvGlyph::Bin, ListBoxRecordMenu->palette()));
        RefreshIcons();
    });
    auto* texts = new KvUiTexts(this, [this](const QString& key) { return _host.GetLocalText(key); });
    texts->OnChange([this] {
        ListBoxRecordMenu->item(kFavorite)->setText(Tr("Favorite"));
        ListBoxRecordMenu->item(kPassword)->setText(Tr("Password"));
        ListBoxRecordMenu->item(kTags)->setText(Tr("Tags"));
        ListBoxRecordMenu->item(kDelete)->setText(Tr("Delete"));
    });
    for (int i = 0; i < ListBoxRecordMenu->count(); ++i)
        if (i != kSeparator) ListBoxRecordMenu->item(i)->setSizeHint(QSize(10, 40));
    // Four 40-pixel action rows, the 9-pixel separator and 4 pixels to spare.
    ListBoxRecordMenu->setFixedHeight(4 * 40 + 9 + 4);
    layout->addWidget(ListBoxRecordMenu);
    connect(ListBoxRecordMenu, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Choose(ListBoxRecordMenu->row(item)); });
    // The title follows the list's current row.
    connect(&_headers, &KvMemTable::currentRowChanged, this, [this] {
        // Updates are skipped while hidden; showEvent refreshes on the next show instead.
        if (isVisible()) Refresh();
    });
    Refresh();
}

QString KvRecordMenuBox::Tr(const char* key) const { return _host.GetLocalText(QString::fromLatin1(key)); }

void KvRecordMenuBox::Refresh() {
    const TKvDataRecords& rec = _host.Db().Records();
    // With no rows the title is cleared rather than read from the records.
    LabelRecord->setText(_headers.IsEmpty() ? QString() : rec.GetTitle());
    RefreshIcons();
}

void KvRecordMenuBox::RefreshIcons() {
    const TKvDataRecords& rec = _host.Db().Records();
    const QPalette& palette = ListBoxRecordMenu->palette();
    ListBoxRecordMenu->item(kFavorite)->setIcon(
        GlyphIcon(rec.IsFavorite() ? KvGlyph::HeartFilled : KvGlyph::HeartEmpty, palette));
    ListBoxRecordMenu->item(kPassword)->setIcon(
        GlyphIcon(rec.IsLock() ? KvGlyph::LockClosed : KvGlyph::LockOpen, palette));
}

void KvRecordMenuBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
}

void KvRecordMenuBox::Choose(int row) {
    TKvDb& db = _host.Db();
    const TKvDataRecords& rec = db.Records();
    // An empty headers table means there is no record to act on, so every action is ignored.
    if (_headers.IsEmpty()) return;
    switch (row) {
        case kFavorite: {
            _host.HideRecordPanel();
            // The panel is hidden before the call. A result other than success is shown with the
            // database's detail.
            const KvActionResult r = db.ResetFavorite(rec.GetId());
            if (r != KVR_SUCCESS) _host.ShowActionResult(r, db.LastDetail());
            break;
        }
        case kPassword:
            _host.HideRecordPanel();
            // The flag passed is true when the record currently has no lock.
            _host.ShowModifyPasswordPage(!rec.IsLock(), kvpRecord, rec.GetTitle());
            break;
        case kTags:
            _host.ShowRecordPanel(kvrpTags);
            break;
        case kDelete: {
            // The record is the one asked about, even if the list's current
            // row moves (the link tip moves it) before the answer comes.
            const qint64 id = rec.GetId();
            // The question is the record's title, a blank line, then the localized prompt. The
            // panel is hidden after the delete attempt, whether it failed or not.
            _host.DoAsk(rec.GetTitle() + QStringLiteral("\n\n") + Tr("Are you sure to delete the items?"), [this, id] {
                TKvDb& db = _host.Db();
                const KvActionResult r = db.DeleteRecords({id});
                if (r != KVR_SUCCESS) _host.ShowActionResult(r, db.LastDetail());
                _host.HideRecordPanel();
            });
            break;
        }
        default:
            break;
    }
}
