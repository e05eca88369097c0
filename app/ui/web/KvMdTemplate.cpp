#include "ui/web/KvMdTemplate.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <cmath>

namespace KvMdTemplate {

namespace {

// The page template: five placeholders (font size, text colour, background,
// click address, fragment) and one literal percent sign ("%%"). The click
// script turns a short tap or a left-button press released close to where
// it started into a navigation to the click address; longer moves are
// scrolls. A click on a link belongs to the link, and a release that ends a
// selection belongs to the selection (so text can be copied from the
// view): neither counts. A mouse click counts once the time for a second
// click has passed, so a double click selects a word instead. The font list ends in the generic sans-serif, so a
// machine without the named fonts still shows a sans-serif face.
const char kTemplate[] =
    R"(<head><style type="text/css">body {font-family: "Microsoft Yahei",Arial,sans-serif;font-size: %dpx;color: %s;background-color: %s;line-height:150%%}</style> <script>let startY = 0; let isMouseDown = false; let mouseStartY = 0; function onLinkOrSelection(e) { const t = e.target; if (t && t.closest && t.closest("a, area")) return true; const s = window.getSelection(); return s !== null && !s.isCollapsed && s.toString() !== "";} function handleInteraction(e) {  window.location.href ="%s";} document.addEventListener("touchstart", function(e) {   startY = e.touches[0].clientY;}); document.addEventListener("touchend", function(e) { const endY = e.changedTouches[0].clientY; const deltaY = endY - startY; if (Math.abs(deltaY) < 10 && e.isTrusted && !onLinkOrSelection(e)) { handleInteraction();}}); let clickTimer = 0; document.addEventListener("mousedown", function(e) { if (clickTimer) { clearTimeout(clickTimer); clickTimer = 0; } if (e.button !== 0) return; isMouseDown = true;  mouseStartY = e.clientY;}); document.addEventListener("mouseup", function(e) { if (!isMouseDown || e.button !== 0) return; isMouseDown = false; const mouseEndY = e.clientY; const deltaY = mouseEndY - mouseStartY; if (Math.abs(deltaY) < 5 && e.isTrusted && !onLinkOrSelection(e)) { clickTimer = setTimeout(function() { clickTimer = 0; if (!onLinkOrSelection(e)) handleInteraction(); }, 300); }}); </script></head><body>%s</body>)";

// Allows the template's style element and the inline styles of a document,
// the nonce-carrying click script, and images written into the document as
// data: addresses; everything else (scripts of the document, frames,
// fetches, fonts, form posts, a changed base address) is refused.
QString Policy(const QString& nonce) {
    return QStringLiteral("default-src 'none'; script-src 'nonce-%1'; style-src 'unsafe-inline'; img-src data:; "
                          "form-action 'none'; base-uri 'none'")
        .arg(nonce);
}

}  // namespace

int PixelSize(int points) {
    const float scaled = static_cast<float>(points) * 16.0f / 14.0f;
    // nearbyint rounds in the current mode, which is to nearest, halves to even.
    return static_cast<int>(std::nearbyint(static_cast<double>(scaled) * 1.3));
}

QString NewNonce() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toBase64());
}

QString NewToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

QString ClickAddress(const QString& token) { return QString::fromLatin1(kClickAddress) + QLatin1Char('?') + token; }

QString AccentRules(const QString& linkColor, const QString& codeColor, const QString& quoteColor) {
    return QStringLiteral(
               "a, a:visited {color: %1;} code, pre {color: %2;font-family: monospace;} "
               "blockquote {color: %3;border-left: 3px solid %3;margin-left: 0;padding-left: 1em;}")
        .arg(linkColor, codeColor, quoteColor);
}

QString BareTemplate() { return QString::fromUtf8(kTemplate); }

QString Fill(int px, const QString& textColor, const QString& backgroundColor, const QString& clickAddress,
             const QString& htmlFragment, const QString& nonce, const QString& extraRules) {
    QString page = BareTemplate();
    // The extra rules close the template's style element, before any
    // placeholder is filled (the fragment may hold a "</style>" of its own).
    page.insert(page.indexOf(QLatin1String("</style>")), extraRules);
    page.replace(QLatin1String("<script>"), QStringLiteral("<script nonce=\"%1\">").arg(nonce));
    page.insert(int(qstrlen("<head>")),
                QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">").arg(Policy(nonce)));

    // The placeholders are filled in one pass from left to right, so a "%"
    // inside a filled value (a document's text) is never read as one.
    const QString values[] = {QString::number(px), textColor, backgroundColor, clickAddress, htmlFragment};
    QString out;
    out.reserve(page.size() + htmlFragment.size());
    int next = 0;
    for (qsizetype i = 0; i < page.size(); ++i) {
        const QChar c = page.at(i);
        if (c == QLatin1Char('%') && i + 1 < page.size()) {
            const QChar kind = page.at(i + 1);
            if (kind == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if ((kind == QLatin1Char('d') || kind == QLatin1Char('s')) && next < 5) {
                out += values[next++];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace KvMdTemplate
