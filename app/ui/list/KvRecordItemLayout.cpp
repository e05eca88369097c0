/*
 * Turns the header's constants into rectangles relative to one item's rect, so they work at any
 * row position. It also lays out the tag chips and finds which area a point falls in, so painting
 * and click handling share one geometry.
 */
#include "ui/list/KvRecordItemLayout.h"

#include "storage/KvTags.h"

namespace KvRecordItemLayout {

QRect IconRect(const QRect& item) {
    return {item.left() + kIconLeft, item.top() + (item.height() - kIconSize) / 2, kIconSize, kIconSize};
}

QRect MoreRect(const QRect& item) {
    // QRect::right() is left + width - 1, hence the + 1: the more area ends exactly at the item's
    // right edge.
    return {item.right() + 1 - kMoreSize, item.top() + (item.height() - kMoreSize) / 2, kMoreSize, kMoreSize};
}

// Title and detail end where the "more" button starts.
QRect TitleRect(const QRect& item) {
    return {item.left() + kTextLeft, item.top() + kTitleTop, item.width() - kTextLeft - kMoreSize, 22};
}

QRect DetailRect(const QRect& item) {
    return {item.left() + kTextLeft, item.top() + kDetailTop, item.width() - kTextLeft - kMoreSize, 18};
}

std::vector<KvChip> LayoutChips(const QString& tags, const QRect& item, const KvTextWidth& width) {
    std::vector<KvChip> chips;
    if (tags.isEmpty()) return chips;
    const int trailing = item.right() + 1 - kMoreSize;
    const int top = item.bottom() + 1 - kChipBottom - kChipHeight;
    int x = kChipStart;
    for (const QString& tag : KvTags::Split(tags)) {
        if (tag.isEmpty()) continue;
        const int w = width(tag) + kChipPadding;
        // x counts the distance already used from the trailing edge. With the trailing edge at
        // 350, a 40-pixel tag gives w = 58 and a chip from 247 to 304; the next chip ends 10
        // further left.
        chips.push_back({tag, QRect(trailing - x - w, top, w, kChipHeight)});
        x += w + kChipGap;
    }
    return chips;
}

KvItemArea HitItem(const QPoint& pos, const QRect& item, const std::vector<KvChip>& chips, int* chip) {
    if (!item.contains(pos)) return KvItemArea::None;
    if (MoreRect(item).contains(pos)) return KvItemArea::More;
    for (size_t i = 0; i < chips.size(); ++i)
        if (chips[i].rect.contains(pos)) {
            if (chip) *chip = static_cast<int>(i);
            return KvItemArea::Chip;
        }
    if (IconRect(item).contains(pos)) return KvItemArea::Icon;
    return KvItemArea::Body;
}

bool InLinkTipSquare(const QPointF& pos, int itemTop) {
    const qreal x = pos.x(), y = pos.y();
    if (!(x > 19 && x < 45)) return false;
    // The square is measured from the list's left edge and from the given item top, not from an
    // item rect.
    return x >= 20 && x < 44 && y >= itemTop + 20 && y < itemTop + 44;
}

}  // namespace KvRecordItemLayout
