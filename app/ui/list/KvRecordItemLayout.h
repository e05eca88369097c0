// KvRecordItemLayout: where things sit inside one item of the record list,
// with no widget behind it, so the painting delegate, the page's click
// handling and the tests all use the same numbers.
//
// An item is kItemHeight high and as wide as the list. From the left: the
// icon, the title and the creation time; at the right the "more" button;
// the tag chips run from right to left along the bottom, ending before the
// "more" button. A point of an item belongs to at most one area, tested in
// the order more button, chips, icon, body, so a chip that reaches under
// the icon wins over it.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace KvRecordItemLayout {

constexpr int kItemHeight = 56;
// The icon: 32 x 32, offset 4 from an item space of 8, centred vertically.
constexpr int kIconLeft = 12;
constexpr int kIconSize = 32;
// Title and creation time.
constexpr int kTextLeft = 50;
constexpr int kTitleTop = 4;
constexpr int kDetailTop = 26;
constexpr int kTitlePointSize = 14;
// The "more" button at the right.
constexpr int kMoreSize = 50;
// Chips: the first ends kChipStart from the trailing edge (the left edge of
// the "more" button), each as wide as its text + kChipPadding, kChipGap
// apart, kChipHeight high, kChipBottom above the item's bottom.
constexpr int kChipStart = 45;
constexpr int kChipPadding = 18;
constexpr int kChipGap = 10;
constexpr int kChipHeight = 20;
constexpr int kChipBottom = 6;

// What a point of an item hits.
enum class KvItemArea { None, Icon, More, Chip, Body };

struct KvChip {
    QString text;
    QRect rect;
};

// Measures a text in the list's font (QFontMetrics::horizontalAdvance).
using KvTextWidth = std::function<int(const QString&)>;

QRect IconRect(const QRect& item);
QRect MoreRect(const QRect& item);
QRect TitleRect(const QRect& item);
QRect DetailRect(const QRect& item);

// The chips of a tag list text (comma text): one per non-empty tag, the
// first at the right. An empty text gives none.
std::vector<KvChip> LayoutChips(const QString& tags, const QRect& item, const KvTextWidth& width);

// The area under pos (list coordinates) in an item; chip is set to the
// chip's index when the area is Chip. A point outside the item is None.
KvItemArea HitItem(const QPoint& pos, const QRect& item, const std::vector<KvChip>& chips, int* chip = nullptr);

// The link tip's rule: the pointer's x lies strictly between 19 and 45 and
// the pointer lies in the square from (20, top + 20) to (44, top + 44) of
// the item whose top is given.
bool InLinkTipSquare(const QPointF& pos, int itemTop);

}  // namespace KvRecordItemLayout
