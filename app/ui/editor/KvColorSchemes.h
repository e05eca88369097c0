// KvColorSchemes: the seven colour schemes of the record page and the font
// sizes of its selectors. The scheme index is the one the settings keep;
// an index outside the table (a settings file written by hand, an older
// build) gives the first scheme, Black, rather than failing.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace KvColorSchemes {

constexpr int kSchemeCount = 7;
constexpr int kDefaultScheme = 5;  // White
// What the record page shows on a dark desktop until the user picks one.
constexpr int kDarkScheme = 0;  // Black

// The scheme names in selector order; they are also the language keys.
QStringList SchemeNames();
// The scheme's background and text colours as six hex digits (RRGGBB).
void GetSchemeColors(int scheme, QString& background, QString& text);
QColor Background(int scheme);
QColor TextColor(int scheme);
// The rendered view's colours of links, inline and block code, and block
// quotes in the scheme.
QColor LinkColor(int scheme);
QColor CodeColor(int scheme);
QColor QuoteColor(int scheme);

// The editor's font sizes in points: the record toolbar's selector lists
// all of them, the record panel's font list all but the last.
QList<int> FontSizes();
constexpr int kPanelFontCount = 7;
// The font size at a selector index; the first size for any other index.
int FontSizeAt(int index);
// The rendered page's font size in pixels for an editor size in points:
// points x 16 / 14 (in single precision) x 1.3, rounded half to even.
int PagePixels(int points);

}  // namespace KvColorSchemes
