// KvTheme: the window's light or dark look and its icons. The look follows
// the desktop's palette (a dark window colour means a dark desktop); the
// icons are the bundled outline drawings, coloured from the palette and
// drawn again whenever the palette changes.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <functional>

class QAbstractButton;
class QAction;
class QPainter;
class QWidget;

namespace KvTheme {

// Whether a palette is a dark one: its window colour is darker than mid-grey.
bool IsDark(const QPalette& palette);

// The icon of a name in the bundled set (":/kivero/icons/<name>.svg"),
// drawn in the palette's button text colour at whatever size and device
// pixel ratio it is shown. A null icon for an unknown name.
QIcon Icon(const QString& name, const QPalette& palette);

// An icon drawn by a function into the rectangle it is shown in, at the
// screen's resolution whatever the size (no small picture enlarged).
using IconPainter = std::function<void(QPainter&, const QRectF&)>;
QIcon PaintedIcon(IconPainter painter);

// Keeps a button's or an action's icon in step with the palette of the
// widget that shows it: set now and again on every palette change.
void BindIcon(QAbstractButton* button, const QString& name);
void BindIcon(QAction* action, QWidget* shownOn, const QString& name);

// Runs a function now and whenever the widget's palette changes.
void OnPaletteChange(QWidget* widget, std::function<void()> apply);

// A transparent picture of a size in the window's units, with as many
// pixels as the screen shows there (twice as many each way at 200 %), so
// what is painted on it stays sharp.
QPixmap Canvas(const QSize& size);

// The colour a, moved a share of the way towards b.
QColor Mix(const QColor& a, const QColor& b, qreal share);

// Text of second rank (a detail under a setting, a version): the palette's
// text colour part of the way to its window colour, readable on light and
// dark.
QColor SecondaryText(const QPalette& palette);
// A tag chip in the list: a light wash of the highlight colour over the
// base, with a stronger rim; the chip's text is the palette's text colour.
QColor ChipFill(const QPalette& palette);
QColor ChipBorder(const QPalette& palette);
// A thin line between rows, and the row under the pointer.
QColor Separator(const QPalette& palette);
QColor Hover(const QPalette& palette);

// Sets some colour roles of a widget's own palette from its other roles,
// now and whenever the palette changes (light to dark and back). The
// function must read only roles it does not set: those keep following the
// window.
void DeriveColours(QWidget* widget, std::function<void(QPalette&)> derive);
// A label in the secondary text colour.
void MakeSecondary(QWidget* widget);
// A strip that reads as a tooltip: its background and text in the
// palette's tooltip colours.
void MakeTip(QWidget* widget);

// A dark palette of the same roles as the style's light one, for a desktop
// without a dark theme of its own (and the dark screenshots).
QPalette DarkPalette();

}  // namespace KvTheme
