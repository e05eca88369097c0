// KvListIcons: the pictures of the record list and its menus, drawn with
// QPainter so that they scale with the screen and need no image files.
//
// The record pictures follow the list row's image_index: 0 note, 1 note
// favourite, 2 note locked, 3 note favourite locked, 4 link, 5 link
// favourite, 6 link locked, 7 link favourite locked, 8 tag. The bits of the
// index add marks to the base picture: a heart for a favourite, a padlock
// for a record password.
#pragma once

#include <QIcon>
#include <QPalette>
#include <QRect>

class QPainter;

namespace KvListIcons {

constexpr int kRecordIconCount = 9;
constexpr int kTagIcon = 8;

// One record picture in rect; an index outside 0..8 draws the note. The
// sheet is filled with the palette's base, and the strokes are lightened
// on a dark palette, so the pictures read on light and dark rows alike.
void PaintRecordIcon(QPainter& p, const QRectF& rect, int imageIndex, const QPalette& palette = QPalette());

enum class KvGlyph { HeartFilled, HeartEmpty, LockClosed, LockOpen, Tag, Bin, StarFilled, StarEmpty, More };
void PaintGlyph(QPainter& p, const QRectF& rect, KvGlyph glyph, const QColor& color);
// The glyph as an icon (menus, footer buttons, the drawer's button), in
// the palette's button text colour, drawn at whatever size and device pixel
// ratio it is shown.
QIcon GlyphIcon(KvGlyph glyph, const QPalette& palette);

}  // namespace KvListIcons
