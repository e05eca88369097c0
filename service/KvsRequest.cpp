// KvsRequest: target and form parsing. Decoding never fails: a stray "%"
// is kept as a character, so every byte sequence becomes some request the
// routes then accept or refuse.
#include "KvsRequest.h"

#include <cctype>

namespace {

// Returns -1 for any character that is not a hex digit, which is how Decode tells a real escape
// from a stray "%"; "B" and "b" both give 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes its argument by value and lowers it in place. The cast to unsigned char matters:
// std::tolower on a negative char, such as a UTF-8 byte, is undefined.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// A query parameter hides a form parameter of the same name. Because absence returns an empty
// string, a parameter sent empty cannot be told from one not sent.
std::string KvsRequest::Param(const std::string& name) const {
    if (const auto it = query.find(name); it != query.end()) return it->second;
    if (const auto it = form.find(name); it != form.end()) return it->second;
    return {};
}

// Lowers the asked name so that it matches the keys AddHeader stored; "Content-Type" finds
// "content-type".
std::string KvsRequest::Header(std::string name) const {
    const auto it = headers.find(Lower(std::move(name)));
    return it == headers.end() ? std::string() : it->second;
}

void KvsRequest::AddHeader(std::string name, std::string value) {
    headers.emplace(Lower(std::move(name)), std::move(value));
}

// The result has the same length or is shorter. "%41+b" gives "A b" with plusIsSpace and "A+b"
// without it. "%zz" and a trailing "%4" stay literal. "%00" yields a NUL byte.
std::string KvsRequest::Decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits, and the output is not decoded again, so "%2541" becomes
                // "%41", not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

// Adds pairs to out without clearing it. Empty pieces are skipped, as in "a=1&&b". A piece with no
// "=" gets an empty value. Only the first "=" splits, so "a=b=c" gives a: "b=c". Splitting happens
// before decoding, so "%26" and "%3D" stay inside names and values.
void KvsRequest::ParsePairs(std::string_view text, std::multimap<std::string, std::string>& out) {
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        out.emplace(Decode(name, true), Decode(value, true));
    }
}

// The "?" is looked for before decoding, so an encoded "%3F" stays part of the path. "+" in the
// path is kept as "+".
void KvsRequest::SetTarget(std::string_view target) {
    const size_t mark = target.find('?');
    path = Decode(target.substr(0, mark), false);
    query.clear();
    if (mark != std::string_view::npos) ParsePairs(target.substr(mark + 1), query);
}

// This needs headers and body filled in first. The prefix match also accepts
// "application/x-www-form-urlencoded; charset=utf-8". Any other type leaves form empty.
void KvsRequest::ParseForm() {
    form.clear();
    const std::string type = Lower(Header("content-type"));
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) ParsePairs(body, form);
}
