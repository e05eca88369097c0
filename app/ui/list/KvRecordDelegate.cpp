/*
 * Paints record and tag list rows straight from model data, reading each field through the table's
 * field roles with indexes looked up once in the constructors. A record row is built in layers:
 * the background (plain, hover or open tint), then the focus or open bar, separator, icon, elided
 * title and creation time. After those come the check box or more glyph, and last the tag chips.
 * Rectangles come from KvRecordItemLayout, so hit testing uses the same geometry. The check set is
 * only referenced, so the owner must keep it alive, and its changes show at the next paint.
 */
#include "ui/list/KvRecordDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "ui/common/KvTheme.h"
#include "ui/list/KvListIcons.h"
#include "ui/list/KvRecordItemLayout.h"

using namespace KvRecordItemLayout;

namespace {
using KvTheme::Mix;

// The row's background: the palette's base; the pointer's row a shade apart.
QColor RowFill(const QStyleOptionViewItem& option) {
    return option.state & QStyle::State_MouseOver ? KvTheme::Hover(option.palette)
                                                  : option.palette.color(QPalette::Base);
}
// The open record's row: the palette's highlight mixed into the base, so
// the row's text keeps its own colour and stays readable.
QColor OpenFill(const QStyleOptionViewItem& option) {
    // A dark palette gets the larger factor, 0.35 against 0.22.
    return Mix(option.palette.color(QPalette::Base), option.palette.color(QPalette::Highlight),
               KvTheme::IsDark(option.palette) ? 0.35 : 0.22);
}
// The secondary text (creation time, counts, the "more" glyph): the
// palette's text colour a part of the way to the base, on light and dark.
QColor Secondary(const QPalette& palette) {
    return Mix(palette.color(QPalette::Text), palette.color(QPalette::Base), 0.4);
}
}  // namespace

// The field indexes are stored and not looked up again. This assumes the table's field layout
// stays fixed for the delegate's life.
KvRecordDelegate::KvRecordDelegate(const KvMemTable& table, const QSet<qint64>& checked, QObject* parent)
    : QStyledItemDelegate(parent),
      _checked(checked),
      _id(table.FieldIndex(KvField::Id)),
      _title(table.FieldIndex(KvField::Title)),
      _tags(table.FieldIndex(KvField::Tags)),
      _createdAtStr(table.FieldIndex(KvField::CreatedAtStr)),
      _imageIndex(table.FieldIndex(KvField::ImageIndex)) {}

QVariant KvRecordDelegate::Field(const QModelIndex& index, int field) {
    // Each field has its own role, kFieldRoleBase plus the field index, so every column is read
    // through the row's one model index.
    return index.data(KvMemTable::kFieldRoleBase + field);
}

QSize KvRecordDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Before layout, option.rect may have no width; 200 is then used so the hint is never
    // zero-wide.
    return {option.rect.width() > 0 ? option.rect.width() : 200, kItemHeight};
}

void KvRecordDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect item = option.rect;
    painter->save();
    // Selection is not shown; the pointer's row is lit faintly, the row of
    // the record open beside the list plainly.
    const bool open = _openId != 0 && Field(index, _id).toLongLong() == _openId;
    painter->fillRect(item, open ? OpenFill(option) : RowFill(option));
    // The keyboard's row (arrow keys, Enter, Delete) carries a bar on its left.
    if (open) {
        // The open row gets the highlight bar even when focused, and skips the focus tint.
        painter->fillRect(QRect(item.left(), item.top(), 3, item.height()), option.palette.color(QPalette::Highlight));
    } else if (option.state & QStyle::State_HasFocus) {
        // A focused row that is not open gets the hover shade nudged 3% toward the text colour,
        // plus the same 3-pixel bar.
        painter->fillRect(item, Mix(KvTheme::Hover(option.palette), option.palette.color(QPalette::Text), 0.03));
        painter->fillRect(QRect(item.left(), item.top(), 3, item.height()), option.palette.color(QPalette::Highlight));
    }
    painter->setPen(KvTheme::Separator(option.palette));
    // The separator starts at the text column (50), so the icon area has no line under it.
    painter->drawLine(item.left() + kTextLeft, item.bottom(), item.right(), item.bottom());

    KvListIcons::PaintRecordIcon(*painter, IconRect(item), Field(index, _imageIndex).toInt(), option.palette);

    QFont titleFont = option.font;
    titleFont.setPointSize(kTitlePointSize);
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect title = TitleRect(item);
    painter->drawText(
        title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(Field(index, _title).toString(), Qt::ElideRight, title.width()));

    painter->setFont(option.font);
    painter->setPen(Secondary(option.palette));
    painter->drawText(DetailRect(item), Qt::AlignLeft | Qt::AlignVCenter, Field(index, _createdAtStr).toString());

    const QRect more = MoreRect(item);
    // In multi-select mode an 18-pixel check box is centred in the more area, checked when the
    // row's id is in the shared set.
    if (_multiSelect) {
        QStyleOptionButton box;
        box.state = QStyle::State_Enabled |
                    (_checked.contains(Field(index, _id).toLongLong()) ? QStyle::State_On : QStyle::State_Off);
        const int side = 18;
        box.rect = QRect(more.center().x() - side / 2, more.center().y() - side / 2, side, side);
        // The list's own style is used when there is a widget, so the box matches the list.
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    } else {
        KvListIcons::PaintGlyph(*painter, QRectF(more.center().x() - 10, more.center().y() - 10, 20, 20),
                                KvListIcons::KvGlyph::More, Secondary(option.palette));
    }

    const QFontMetrics fm(option.font);
    // Chips are measured with the same font they are drawn in, so measured and drawn widths agree.
    const auto chips =
        LayoutChips(Field(index, _tags).toString(), item, [&fm](const QString& s) { return fm.horizontalAdvance(s); });
    // Antialiasing reaches only the chips; the restore at the end undoes it.
    painter->setRenderHint(QPainter::Antialiasing);
    for (const KvChip& chip : chips) {
        painter->setPen(KvTheme::ChipBorder(option.palette));
        painter->setBrush(KvTheme::ChipFill(option.palette));
        // The half-pixel inset puts the 1-pixel border on pixel centres; a radius of 9 on a height
        // of 20 gives nearly round ends.
        painter->drawRoundedRect(QRectF(chip.rect).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(chip.rect, Qt::AlignCenter, chip.text);
    }
    painter->restore();
}

KvTagItemDelegate::KvTagItemDelegate(const KvMemTable& table, QObject* parent)
    : QStyledItemDelegate(parent), _name(table.FieldIndex(KvField::Name)), _number(table.FieldIndex(KvField::Number)) {}

QSize KvTagItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Tag rows are a fixed 44 pixels high, with the same 200-pixel fallback width.
    return {option.rect.width() > 0 ? option.rect.width() : 200, 44};
}

void KvTagItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect item = option.rect;
    painter->save();
    painter->fillRect(item, RowFill(option));
    painter->setPen(KvTheme::Separator(option.palette));
    painter->drawLine(item.left() + 44, item.bottom(), item.right(), item.bottom());
    KvListIcons::PaintRecordIcon(*painter, QRectF(item.left() + 10, item.top() + 10, 24, 24), KvListIcons::kTagIcon,
                                 option.palette);
    const QRect text = item.adjusted(44, 0, -12, 0);
    painter->setPen(Secondary(option.palette));
    const QString number = KvRecordDelegate::Field(index, _number).toString();
    painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, number);
    painter->setPen(option.palette.color(QPalette::Text));
    // The count is drawn first and the name gets what is left, minus a 12-pixel gap. A 300-pixel
    // row gives 244 pixels of text; a count 20 wide leaves 212 for the name.
    const int room = text.width() - option.fontMetrics.horizontalAdvance(number) - 12;
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        option.fontMetrics.elidedText(KvRecordDelegate::Field(index, _name).toString(), Qt::ElideRight, room));
    painter->restore();
}
