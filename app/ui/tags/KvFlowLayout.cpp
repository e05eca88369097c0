/*
 * Lays items out left to right and wraps them into lines within the given width. doLayout both
 * places the items, from setGeometry, and measures them, from heightForWidth, so the height it
 * reports matches the lines it places. Spacing comes from the constructor when it is not negative.
 * Otherwise it comes from the parent's style or layout, and failing that from each widget's style.
 */
#include "ui/tags/KvFlowLayout.h"

#include <QWidget>

KvFlowLayout::KvFlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), _hSpace(hSpacing), _vSpace(vSpacing) {
    setContentsMargins(margin, margin, margin, margin);
}

// The layout owns its items: each one taken is deleted here.
KvFlowLayout::~KvFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void KvFlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

int KvFlowLayout::horizontalSpacing() const {
    return _hSpace >= 0 ? _hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int KvFlowLayout::verticalSpacing() const {
    return _vSpace >= 0 ? _vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int KvFlowLayout::count() const { return int(_items.size()); }

QLayoutItem* KvFlowLayout::itemAt(int index) const { return _items.value(index); }

QLayoutItem* KvFlowLayout::takeAt(int index) {
    if (index >= 0 && index < _items.size()) return _items.takeAt(index);
    return nullptr;
}

Qt::Orientations KvFlowLayout::expandingDirections() const { return {}; }

bool KvFlowLayout::hasHeightForWidth() const { return true; }

int KvFlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), true); }

void KvFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize KvFlowLayout::sizeHint() const { return minimumSize(); }

// The widest minimum item plus margins, so the layout may shrink to one item per line.
QSize KvFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    size += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    return size;
}

int KvFlowLayout::doLayout(const QRect& rect, bool testOnly) const {
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(+left, +top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;

    for (QLayoutItem* item : _items) {
        const QWidget* widget = item->widget();
        // Hidden widgets take no room and no spacing.
        if (widget && widget->isHidden()) continue;
        int spaceX = horizontalSpacing();
        if (spaceX == -1 && widget)
            spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && widget)
            spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // Wrap when the item would pass the right edge and the line is not
        // empty (an item wider than the line gets a line of its own).
        if (nextX - spaceX > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly) item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // Height from rect's top through both margins: with width 200, no margins, spacing 6 and three
    // 80x36 items, two fit on the first line (the second ends at 166) and the third wraps to y 42,
    // giving 78.
    return y + lineHeight - rect.y() + bottom;
}

int KvFlowLayout::smartSpacing(QStyle::PixelMetric pm) const {
    QObject* parent = this->parent();
    // No parent gives -1, which doLayout replaces with the widget's own style spacing.
    if (!parent) return -1;
    if (parent->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(parent);
        return widget->style()->pixelMetric(pm, nullptr, widget);
    }
    // A parent that is not a widget is taken to be a layout, whose spacing is used.
    return static_cast<QLayout*>(parent)->spacing();
}
