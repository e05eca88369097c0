/*
 * Shows the recent-notebook entries in a list control and turns clicks on them into opening or
 * removing an entry. TKvListView paints the standard items, then draws a cross on each entry from
 * the second on wherever the geometry gives a non-empty rectangle, and turns a matching left press
 * and release into ItemClickedAt with the point relative to the item. TKvRecentList owns the
 * control, rebuilds every item from KvRecentPaths in Fill after each change, and sends each click
 * through RecentItemClick to open it with the open function or remove it after the ask function's
 * Yes. Both functions come from Init; before then such clicks do nothing.
 */
#include "ui/overlays/KvRecentList.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include "ui/common/KvRecentListGeometry.h"
#include "ui/common/KvTheme.h"

namespace geo = KvRecentListGeometry;

namespace {
// The cross: two grey lines of thickness 2 on a 24 x 24 picture.
QPixmap MakeDeleteIcon() {
    // Each line spans 8 to 16 on both axes, so the two cross at the centre (12, 12).
    QPixmap icon = KvTheme::Canvas(QSize(static_cast<int>(geo::kIconSize), static_cast<int>(geo::kIconSize)));
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFF808080), 2));
    p.drawLine(QPointF(8, 8), QPointF(16, 16));
    p.drawLine(QPointF(16, 8), QPointF(8, 16));
    return icon;
}
}  // namespace

TKvListView::TKvListView(QWidget* parent) : QListWidget(parent), FDeleteIcon(MakeDeleteIcon()) {
    setObjectName(QStringLiteral("ListViewRecent"));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every item gets kItemHeight in Fill, so the view can lay them all out from one size.
    setUniformItemSizes(true);
    setIconSize(QSize(32, 32));
    // A click only opens or asks; it never marks an item.
    setSelectionMode(QAbstractItemView::NoSelection);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
}

QRectF TKvListView::GetItemDisplayRect(int index) const {
    return geo::GetItemDisplayRect(index, count(), kItemHeight, verticalScrollBar()->value(), viewport()->width());
}

QRectF TKvListView::DeleteIconRect(int index) const {
    return geo::GetDeleteIconRect(index, count(), kItemHeight, verticalScrollBar()->value(), viewport()->width(),
                                  viewport()->height());
}

void TKvListView::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    QPainter p(viewport());
    _crossesDrawn = 0;
    // Starts at 1: the first entry, the notebook opened last, never gets a cross.
    for (int i = 1; i < count(); ++i) {
        const QRectF r = DeleteIconRect(i);
        if (r.isEmpty()) continue;
        p.drawPixmap(r.topLeft(), FDeleteIcon);
        ++_crossesDrawn;
    }
}

void TKvListView::mousePressEvent(QMouseEvent* event) {
    // -1 when the press misses every item, since row() of an invalid index is -1.
    _pressedIndex = indexAt(event->position().toPoint()).row();
    event->accept();
}

// A click is a press and a release on the same item; the position is the
// release's, measured from the item's top-left corner.
void TKvListView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPointF pos = event->position();
    const int index = indexAt(pos.toPoint()).row();
    const int pressed = _pressedIndex;
    _pressedIndex = -1;
    // Example: a press on row 2 and a release on row 3 emit nothing, as do a right click and a
    // release below the last item.
    if (event->button() != Qt::LeftButton || index < 0 || index != pressed) return;
    const QRectF item = GetItemDisplayRect(index);
    emit ItemClickedAt(index, pos - item.topLeft());
}

TKvRecentList::TKvRecentList(QWidget* parent) : QObject(parent) {
    _ListView = new TKvListView(parent);
    if (parent && parent->layout()) parent->layout()->addWidget(_ListView);
    connect(_ListView, &TKvListView::ItemClickedAt, this, &TKvRecentList::ListViewRecentItemClickEx);
    _paths.Load();
    Fill();
}

// The control is a child of the parent widget, not of this object, so it is deleted here with the
// list.
TKvRecentList::~TKvRecentList() { delete _ListView; }

void TKvRecentList::Init(const QIcon& icon, const QString& deletePrompt, OpenFunc open, AskFunc ask) {
    _icon = icon;
    _DeletePromptString = deletePrompt;
    _OpenRecentFile = std::move(open);
    _ask = std::move(ask);
    // Refilled so the items carry the new icon.
    Fill();
}

void TKvRecentList::Add(const QString& path) {
    // Refills only when the paths report a change.
    if (_paths.Add(path)) Fill();
}

void TKvRecentList::Save() const { _paths.Save(); }

void TKvRecentList::Repaint() {
    Fill();
    _ListView->viewport()->update();
}

void TKvRecentList::Fill() {
    _ListView->clear();
    for (int i = 0; i < _paths.Count(); ++i) {
        // Two lines per item: the entry's text over its detail, which the click handler also uses
        // as the path.
        auto* item = new QListWidgetItem(_icon, _paths.Text(i) + QLatin1Char('\n') + _paths.Detail(i));
        item->setData(Qt::UserRole, _paths.Detail(i));
        // A tooltip that looks like markup is drawn as markup: the path is
        // escaped inside a paragraph that keeps its blanks.
        item->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(_paths.Detail(i).toHtmlEscaped()));
        // Width 0 leaves the width to the view; only the height is fixed.
        item->setSizeHint(QSize(0, TKvListView::kItemHeight));
        _ListView->addItem(item);
    }
}

void TKvRecentList::ListViewRecentItemClickEx(int index, QPointF clickInItem) {
    // Read before any callback runs, because opening or asking may rebuild the list and shift the
    // indexes.
    const QString path = _paths.Detail(index);
    const QRectF item = _ListView->GetItemDisplayRect(index);
    switch (geo::RecentItemClick(index, _paths.Count(), clickInItem, item.height(), item.width())) {
    case geo::KvRecentClick::None:
        return;
    case geo::KvRecentClick::Open: {
        if (!_OpenRecentFile) return;
        // Opening may rebuild the list (the opened path moves to the top):
        // remove the entry by its path, not by the index it had.
        QPointer<TKvRecentList> self(this);
        // The self guard covers an open function that deletes this list; only a failed open
        // removes the entry.
        if (!_OpenRecentFile(path) && self) {
            const int at = _paths.Paths().indexOf(path);
            if (at >= 0 && _paths.Remove(at)) Fill();
        }
        return;
    }
    case geo::KvRecentClick::AskDelete: {
        if (!_ask) return;
        const QString question = geo::RecentDeleteQuestion(_paths.Text(index), _DeletePromptString);
        QPointer<TKvRecentList> self(this);
        // The answer may come after this object is gone or the list has changed, so the lambda
        // keeps a guarded pointer and the path, not the index.
        _ask(question, [self, path] {
            if (!self) return;
            // -1 when the path has left the list meanwhile, and then nothing is removed.
            const int at = self->_paths.Paths().indexOf(path);
            // The top entry is the notebook opened last and stays.
            if (at > 0 && self->_paths.Remove(at)) self->Fill();
        });
        return;
    }
    }
}
