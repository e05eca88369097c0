// KvsText: input checks shared by every resource (see the header).
#include "KvsText.h"

#include <cctype>

namespace KvsText {

namespace {
// Decodes one character at text[i]; returns its byte length or 0 when the
// sequence is malformed. cp receives the code point.
size_t DecodeOne(std::string_view text, size_t i, uint32_t& cp) {
    // b(k) reads byte i+k as unsigned. b(0) relies on callers looping only while i < text.size();
    // later bytes are read only after the bounds check below.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = b(0);
    size_t len;
    // An ASCII byte is a whole character. A NUL passes here with cp 0; IsValidUtf8 refuses it, not
    // this function.
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed.
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        // Each continuation byte must be 10xxxxxx and adds six bits. For example, E2 82 AC gives
        // 0x2, then 0x82, then 0x20AC.
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past the Unicode range.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}
}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t len = DecodeOne(text, i, cp);
        // A NUL decodes as a valid one-byte character, so it is rejected here by its code point.
        if (len == 0 || cp == 0) return false;
        i += len;
    }
    return true;
}

size_t Utf16Length(std::string_view text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        size_t len = DecodeOne(text, i, cp);
        if (len == 0) len = 1;  // callers check validity first; count a stray byte once
        // A code point above U+FFFF takes a surrogate pair. U+1F600 (four bytes) counts 2, while
        // "é" (two bytes) counts 1.
        units += cp > 0xFFFF ? 2 : 1;
        i += len;
    }
    return units;
}

std::optional<int64_t> ParseId(std::string_view text) {
    // At most 18 digits keeps value * 10 + digit below INT64_MAX, so no overflow check is needed.
    // Leading zeros are accepted: "007" gives 7.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::vector<int64_t>> ParseIdList(std::string_view text) {
    std::vector<int64_t> ids;
    // An empty text is the valid empty list, not a failure.
    if (text.empty()) return ids;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // Each entry runs up to the next comma. "900,,901" and a trailing "900," both produce an
        // empty entry, which ParseId refuses.
        const auto id = ParseId(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (!id) return std::nullopt;
        ids.push_back(*id);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ids;
}

// Ids are written without padding, so ParseIdList reads the output back as the same list. An empty
// vector gives "".
std::string JoinIds(const std::vector<int64_t>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(ids[i]);
    }
    return out;
}

bool IsAlnumOfLength(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Escaping these five characters is enough for text and for values inside either kind of
    // quoted attribute.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace KvsText

namespace KvsText {
std::string Base64(std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes makes four characters; for example, 5 bytes reserve (7 /
    // 3) * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // The loop takes only whole groups of three. i + 2 < size means three bytes remain.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and "=". For
    // example, "M" becomes "TQ==".
    if (i < bytes.size()) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
}  // namespace KvsText
