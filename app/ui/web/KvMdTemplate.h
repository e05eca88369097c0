// KvMdTemplate: the HTML page that shows a rendered document. The page is
// one fixed template filled with the font size in pixels, the text and
// background colours, the page's click address and the HTML fragment of
// the document.
//
// The template's own click script is the only script the page may run: a
// Content-Security-Policy meta element, the first element of <head>, allows
// scripts only with a nonce that is made fresh for each page and written
// onto that one <script> element. Scripts, inline handlers and javascript:
// links inside a document therefore never run, and nothing is fetched from
// the network (images only from data: addresses). Apart from the policy and
// the nonce the template is kept byte for byte.
#pragma once

#include <QString>

namespace KvMdTemplate {

// The address that means "edit". Each page's click script navigates to it
// with a fresh token of that page as its query (ClickAddress), which no
// document can know: a link or a timed refresh inside a note that names
// the bare address is not a click.
inline constexpr const char* kClickAddress = "kvweb://enter/";

// The click address of one page: kClickAddress, "?" and the token.
QString ClickAddress(const QString& token);
// A fresh page token: 16 random bytes from the system's generator, in hex.
QString NewToken();

// The page's font size in pixels for the editor's font size in points:
// points * 16 / 14 (in single precision), times 1.3, rounded half to even.
int PixelSize(int points);

// A fresh nonce for a page: 16 random bytes from the system's generator,
// in base64.
QString NewNonce();

// The page: the template with the policy and nonce, filled with px, the
// colours (written as given, e.g. "#333333"), the click address and the
// fragment. extraRules (style rules without a percent sign) are added at
// the end of the template's style element.
QString Fill(int px, const QString& textColor, const QString& backgroundColor, const QString& clickAddress,
             const QString& htmlFragment, const QString& nonce, const QString& extraRules = QString());

// The style rules that colour links, code and block quotes.
QString AccentRules(const QString& linkColor, const QString& codeColor, const QString& quoteColor);

// The template as it stands before the policy is added, for checks.
QString BareTemplate();

}  // namespace KvMdTemplate
