// KvsText: the checks every input of the service passes before it is used,
// in one place so that each resource refuses bad input the same way: valid
// UTF-8, lengths counted in UTF-16 code units (the unit the client's own
// field limits use), whole decimal integers without sign tricks or overflow,
// and comma-separated id lists as the sync documents carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KvsText {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF) and holds no NUL character.
bool IsValidUtf8(std::string_view text);

// The length of valid UTF-8 text in UTF-16 code units (a character above
// U+FFFF counts two).
size_t Utf16Length(std::string_view text);

// A non-negative decimal integer of at most 18 digits ("0" to
// "999999999999999999"); anything else (sign, space, empty, letters,
// overflow) gives nothing.
std::optional<int64_t> ParseId(std::string_view text);

// Service ids joined by commas ("900,901"), as "deletes" carries them. The
// empty text is the empty list; an empty entry or one that is not an id
// makes the whole list invalid.
std::optional<std::vector<int64_t>> ParseIdList(std::string_view text);

// Ids joined by commas, the form the answers use.
std::string JoinIds(const std::vector<int64_t>& ids);

// Letters and digits only ([A-Za-z0-9]) and of the given length: the shape
// of sign-in codes and request ids the service hands out itself.
bool IsAlnumOfLength(std::string_view text, size_t length);

// The text with HTML's special characters escaped, for the pages.
std::string HtmlEscape(std::string_view text);

}  // namespace KvsText

namespace KvsText {
// Standard base64 with padding (for pictures inlined as data: addresses).
std::string Base64(std::string_view bytes);
}  // namespace KvsText
