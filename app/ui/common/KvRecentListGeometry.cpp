// The recent notebooks list's arithmetic.

#include "ui/common/KvRecentListGeometry.h"

namespace KvRecentListGeometry {

double ItemHeight(double itemHeight) { return itemHeight > 0 ? itemHeight : kDefaultItemHeight; }

QRectF GetItemDisplayRect(int index, int count, double itemHeight, double scrollOffset, double width) {
    if (index < 0 || index >= count) return QRectF();
    const double h = ItemHeight(itemHeight);
    // Example: index 2, height 44 and scroll 30 give a top of 58 and a bottom of 102.
    const double top = index * h - scrollOffset;
    return QRectF(QPointF(0, top), QPointF(width, top + h));
}

QRectF GetDeleteIconRect(int index, int count, double itemHeight, double scrollOffset, double width,
                         double viewHeight) {
    // Index 0 is the notebook opened last and gets no cross; the range check follows in
    // GetItemDisplayRect.
    if (index <= 0) return QRectF();
    const QRectF item = GetItemDisplayRect(index, count, itemHeight, scrollOffset, width);
    // An item scrolled wholly outside 0..viewHeight gets no cross, so none is placed off screen.
    if (item.isNull() || !item.intersects(QRectF(0, 0, width, viewHeight))) return QRectF();
    const double h = item.height();
    // With h 44 and width 300 the cross spans x 264..288 and y top + 10..top + 34.
    return QRectF(QPointF(item.right() - kIconLeftInset, item.top() + (h - kIconSize) / 2),
                  QPointF(item.right() - kIconRightInset, item.top() + (h + kIconSize) / 2));
}

bool HitsDeleteMark(QPointF clickInItem, double width, double itemHeight) {
    const double h = ItemHeight(itemHeight);
    return clickInItem.x() >= width - kMarkLeftInset && clickInItem.x() <= width - kMarkRightInset &&
           clickInItem.y() >= kMarkVerticalInset && clickInItem.y() <= h - kMarkVerticalInset;
}

KvRecentClick RecentItemClick(int index, int count, QPointF clickInItem, double itemHeight, double width) {
    if (index < 0 || index >= count) return KvRecentClick::None;
    // A click off the mark opens any item, the first included; a hit on the first item's mark
    // returns None rather than Open.
    if (!HitsDeleteMark(clickInItem, width, itemHeight)) return KvRecentClick::Open;
    return index > 0 ? KvRecentClick::AskDelete : KvRecentClick::None;
}

QString RecentDeleteQuestion(const QString& entryText, const QString& prompt) {
    return entryText + QStringLiteral("\n\n") + prompt;
}

}  // namespace KvRecentListGeometry
