/*
 * Draws the record list's pictures and the small menu glyphs from QPainter paths sized by the
 * target rectangle. PaintRecordIcon works out its colours once through InksFor. It then draws
 * either the tag shape alone, or a note or globe base with a heart and a padlock added in the
 * bottom corners from bits of the image index. PaintGlyph draws one KvGlyph shape in a given
 * colour, and GlyphIcon wraps that in an icon whose colour is fixed when the icon is made. Both
 * painting entry points save and restore the painter, so the caller's pen, brush and hints are
 * kept.
 */
#include "ui/list/KvListIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "storage/KvStorageTypes.h"
#include "ui/common/KvTheme.h"

namespace KvListIcons {

namespace {

// The heart colour is used as is on every palette; InksFor lightens the other three for dark
// palettes.
const QColor kNoteColor(0x4A, 0x90, 0xD9);
const QColor kLinkColor(0x3C, 0xA5, 0x5C);
const QColor kTagColor(0xE0, 0x8A, 0x1E);
const QColor kHeartColor(0xE0, 0x3C, 0x50);

// The colours of one picture, from the palette it is drawn on.
struct Inks {
    QColor note, link, tag, fill, lock;
};
Inks InksFor(const QPalette& palette) {
    // A palette counts as dark when the window colour's lightness, on QColor's 0..255 scale, is
    // under 128.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    // On a dark row the hues are lifted, else they sink into the row.
    const int lift = dark ? 145 : 100;
    // lighter(100) returns the colour unchanged, so light palettes keep the hues as defined. On a
    // dark palette note and link go to 145% and the tag only to 120%.
    return {kNoteColor.lighter(lift), kLinkColor.lighter(lift), kTagColor.lighter(dark ? 120 : 100),
            palette.color(QPalette::Base), palette.color(QPalette::Text)};
}

// A rounded sheet with three text lines.
void Note(QPainter& p, const QRectF& r, const Inks& inks) {
    // The stroke scales with the rect: a 32-pixel icon gets a 2-pixel pen.
    p.setPen(QPen(inks.note, r.width() / 16));
    p.setBrush(inks.fill);
    // The inset is 18% on each side horizontally and 8% vertically, giving a portrait page. For a
    // 32 x 32 rect the page is about 20.5 x 26.9.
    const QRectF sheet = r.adjusted(r.width() * 0.18, r.height() * 0.08, -r.width() * 0.18, -r.height() * 0.08);
    p.drawRoundedRect(sheet, 3, 3);
    for (int i = 1; i <= 3; ++i) {
        // Dividing by 4.5 puts the three lines at 22%, 44% and 67% of the sheet's height, leaving
        // more room below the last line than above the first.
        const qreal y = sheet.top() + sheet.height() * i / 4.5;
        p.drawLine(QPointF(sheet.left() + sheet.width() * 0.2, y), QPointF(sheet.right() - sheet.width() * 0.2, y));
    }
}

// A globe: a circle with a meridian and the equator.
void Link(QPainter& p, const QRectF& r, const Inks& inks) {
    p.setPen(QPen(inks.link, r.width() / 16));
    p.setBrush(inks.fill);
    const QRectF globe = r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1, -r.height() * 0.1);
    p.drawEllipse(globe);
    p.setBrush(Qt::NoBrush);
    // The meridian is the globe narrowed by 30% on each side: an ellipse 40% as wide and of full
    // height, drawn as outline only.
    p.drawEllipse(globe.adjusted(globe.width() * 0.3, 0, -globe.width() * 0.3, 0));
    p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
}

// The outline starts at the left middle, slants to 35% of the width at top and bottom, and runs
// square to the right edge.
QPainterPath TagPath(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + r.height() * 0.5);
    path.lineTo(r.left() + r.width() * 0.35, r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left() + r.width() * 0.35, r.bottom());
    path.closeSubpath();
    return path;
}

// Two cubic curves run from the bottom tip to the notch at 25% height and back. Their control
// points lie 10% outside r at the sides and above the top.
QPainterPath HeartPath(const QRectF& r) {
    QPainterPath path;
    const qreal w = r.width(), h = r.height();
    path.moveTo(r.left() + w / 2, r.top() + h * 0.95);
    path.cubicTo(r.left() - w * 0.1, r.top() + h * 0.5, r.left() + w * 0.1, r.top() - h * 0.1, r.left() + w / 2,
                 r.top() + h * 0.25);
    path.cubicTo(r.right() - w * 0.1, r.top() - h * 0.1, r.right() + w * 0.1, r.top() + h * 0.5, r.left() + w / 2,
                 r.top() + h * 0.95);
    return path;
}

// The pen is at least 1.5 pixels so the shackle stays visible when small. An open shackle is
// shifted 20% of the width right and 5% up. The body is filled last, with no pen.
void Lock(QPainter& p, const QRectF& r, bool closed, const QColor& color) {
    const qreal w = r.width(), h = r.height();
    const QRectF body(r.left() + w * 0.15, r.top() + h * 0.45, w * 0.7, h * 0.5);
    p.setPen(QPen(color, qMax<qreal>(1.5, w / 8)));
    p.setBrush(Qt::NoBrush);
    const QRectF shackle(r.left() + w * 0.28, r.top() + h * 0.08, w * 0.44, h * 0.6);
    if (closed) {
        // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 is the upper half of the
        // ellipse.
        p.drawArc(shackle, 0, 180 * 16);
    } else {
        p.drawArc(shackle.translated(w * 0.2, -h * 0.05), 0, 180 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(body, 2, 2);
}

// Ten vertices 36 degrees apart, starting straight up at -90 degrees. They alternate between half
// the width and 45% of that.
QPainterPath StarPath(const QRectF& r) {
    QPainterPath path;
    const QPointF c = r.center();
    const qreal outer = r.width() / 2, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const qreal radius = i % 2 ? inner : outer;
        const QPointF pt(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

}  // namespace

void PaintRecordIcon(QPainter& p, const QRectF& rect, int imageIndex, const QPalette& palette) {
    const Inks inks = InksFor(palette);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The tag picture returns early, so it never gets the note base or the corner marks.
    if (imageIndex == kTagIcon) {
        p.setPen(QPen(inks.tag, rect.width() / 16));
        p.setBrush(inks.fill);
        p.drawPath(TagPath(rect.adjusted(2, rect.height() * 0.2, -2, -rect.height() * 0.2)));
        p.restore();
        return;
    }
    // Since the tag index is already handled, this only turns negative or larger indexes into a
    // plain note.
    if (imageIndex < 0 || imageIndex >= kTagIcon) imageIndex = 0;
    if (imageIndex & kvImageLink)
        Link(p, rect, inks);
    else
        Note(p, rect, inks);
    // Marks in the corners: the heart at the bottom right, the padlock at
    // the bottom left.
    const qreal m = rect.width() * 0.45;
    // Each mark is 45% of the icon's width, e.g. 14.4 pixels on a 32-pixel icon.
    if (imageIndex & kvImageFavorite) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHeartColor);
        p.drawPath(HeartPath(QRectF(rect.right() - m, rect.bottom() - m, m, m)));
    }
    if (imageIndex & kvImageLocked) {
        p.setPen(Qt::NoPen);
        p.setBrush(inks.fill);
        const QRectF corner(rect.left(), rect.bottom() - m, m, m);
        // A Base-coloured disc under the padlock cuts it out of the strokes behind it. The lock
        // itself is drawn 2 pixels inside the disc.
        p.drawEllipse(corner);
        Lock(p, corner.adjusted(2, 2, -2, -2), true, inks.lock);
    }
    p.restore();
}

void PaintGlyph(QPainter& p, const QRectF& r, KvGlyph glyph, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is a twelfth of the width, but never under 1.5 pixels.
    const QPen pen(color, qMax<qreal>(1.5, r.width() / 12));
    switch (glyph) {
        case KvGlyph::HeartFilled:
        case KvGlyph::HeartEmpty:
            p.setPen(pen);
            p.setBrush(glyph == KvGlyph::HeartFilled ? QBrush(kHeartColor) : QBrush(Qt::NoBrush));
            // A filled heart is outlined in the heart colour too, so the colour argument only
            // shows on the empty heart.
            if (glyph == KvGlyph::HeartFilled) p.setPen(QPen(kHeartColor, pen.widthF()));
            p.drawPath(HeartPath(r.adjusted(2, 2, -2, -2)));
            break;
        case KvGlyph::LockClosed:
        case KvGlyph::LockOpen:
            Lock(p, r.adjusted(2, 1, -2, -1), glyph == KvGlyph::LockClosed, color);
            break;
        case KvGlyph::Tag:
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Outline only, and inset 25% top and bottom, so it is slimmer than the record list's
            // tag.
            p.drawPath(TagPath(r.adjusted(2, r.height() * 0.25, -2, -r.height() * 0.25)));
            break;
        case KvGlyph::Bin: {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const qreal w = r.width(), h = r.height();
            p.drawLine(QPointF(r.left() + w * 0.15, r.top() + h * 0.22),
                       QPointF(r.right() - w * 0.15, r.top() + h * 0.22));
            p.drawLine(QPointF(r.left() + w * 0.4, r.top() + h * 0.12),
                       QPointF(r.right() - w * 0.4, r.top() + h * 0.12));
            p.drawRoundedRect(QRectF(r.left() + w * 0.25, r.top() + h * 0.3, w * 0.5, h * 0.6), 2, 2);
            break;
        }
        case KvGlyph::StarFilled:
        case KvGlyph::StarEmpty:
            p.setPen(pen);
            p.setBrush(glyph == KvGlyph::StarFilled ? QBrush(color) : QBrush(Qt::NoBrush));
            p.drawPath(StarPath(r.adjusted(2, 2, -2, -2)));
            break;
        case KvGlyph::More: {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            // Three dots of radius w/8, with centres 2.5 radii apart. In a 20-pixel rect d is 2.5,
            // so the centres are 6.25 apart with 1.25-pixel gaps.
            const qreal d = r.width() / 8;
            for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(r.center().x() + i * d * 2.5, r.center().y()), d, d);
            break;
        }
    }
    p.restore();
}


QIcon GlyphIcon(KvGlyph glyph, const QPalette& palette) {
    // The button text colour is read now and copied into the callback, so a later palette change
    // needs a new icon.
    return KvTheme::PaintedIcon([glyph, color = palette.color(QPalette::ButtonText)](QPainter& p, const QRectF& r) {
        PaintGlyph(p, r, glyph, color);
    });
}

}  // namespace KvListIcons
