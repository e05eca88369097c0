// KvRecentListGeometry: where the recent notebooks list's items and their
// delete marks lie, and what a click on an item does, without the list
// control.
//
// Items are stacked from the top at a fixed height (kDefaultItemHeight when
// the item appearance gives none or a non-positive one) and move up by the
// scroll offset. Every item but the first shows a delete mark, a 24 x 24
// cross near its right edge: the first entry is the notebook opened last and
// cannot be removed from the list this way. The clickable area around the
// cross is larger than the picture: 40 to 8 points left of the item's right
// edge and 8 points in from its top and bottom.
//
// Rectangles are in the control's coordinates, as (left, top, right, bottom)
// with right = left + width, in points (floating, as the toolkit scrolls by
// fractions of a point).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

namespace KvRecentListGeometry {

constexpr double kDefaultItemHeight = 44;
constexpr double kIconSize = 24;
// The cross's picture: from iconRight - 36 to iconRight - 12 of the item.
constexpr double kIconLeftInset = 36;
constexpr double kIconRightInset = 12;
// The clickable area around the cross.
constexpr double kMarkLeftInset = 40;
constexpr double kMarkRightInset = 8;
constexpr double kMarkVerticalInset = 8;

// The item height in use: itemHeight, or kDefaultItemHeight when it is 0 or
// less.
double ItemHeight(double itemHeight);

// The item's rectangle in the control: (0, index * h - scrollOffset, width,
// top + h); an empty rectangle for an index outside 0 .. count - 1.
QRectF GetItemDisplayRect(int index, int count, double itemHeight, double scrollOffset, double width);

// Where the delete cross is drawn for the item: left = right - 36,
// top = item top + (h - 24) / 2, right = right - 12, bottom = item top +
// (h + 24) / 2. Empty for the first item, for an index outside the list and
// for an item that does not show in the control (width x viewHeight).
QRectF GetDeleteIconRect(int index, int count, double itemHeight, double scrollOffset, double width, double viewHeight);

// Whether a click at a point of the item, measured from the item's top-left
// corner, lies in the delete mark's clickable area of an item of this width
// and height (edges included).
bool HitsDeleteMark(QPointF clickInItem, double width, double itemHeight);

// What a click on an item does.
enum class KvRecentClick {
    None,       // nothing: an index outside the list, or the first item's mark
    Open,       // open the entry's path (and drop the entry when that fails)
    AskDelete,  // ask RecentDeleteQuestion; on Yes remove the entry
};

// The item-click decision: a click outside the mark's area opens the entry;
// one inside it asks to remove the entry, except on the first item, where it
// does nothing. The click point is measured from the item's top-left corner,
// so the answer is the same for every item and scroll position.
KvRecentClick RecentItemClick(int index, int count, QPointF clickInItem, double itemHeight, double width);

// The removal question: the entry's text, two line breaks, then the prompt.
QString RecentDeleteQuestion(const QString& entryText, const QString& prompt);

}  // namespace KvRecentListGeometry
