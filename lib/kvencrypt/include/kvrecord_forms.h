// kvrecord_forms: the forms a record's stored fields take, as texts of
// plain bytes, so that every side that receives records checks them by the
// same rules: the notebook program before it applies a sync answer or sends
// a record, and the notebook service before it stores a client's record.
// Header only and free of any other library: it checks forms, never keys.
//
// - title code: empty, or upper-case hex of even length that reaches texts
//   of up to kTitleCodeReach UTF-8 bytes;
// - content code: empty, or unpadded base64url of a cipher container (at
//   least one 16-byte block, whole blocks with an optional 4-byte tail);
// - password mask: empty, or kMaskLength base64url characters;
// - favourite mark: 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KvRecordForms {

// The title code reaches texts of up to this many UTF-8 bytes.
inline constexpr size_t kTitleCodeReach = 999;
// A stored password mask: the base64url form of a 16-byte container.
inline constexpr size_t kMaskLength = 22;

enum class Code { TitleCode, ContentCode, Mask };

struct Field {
    const char* member;  // the record member of the sync documents
    Code code;
};

// The coded record members of a client's record, in the order of the sync
// documents (the match codes "titleex" and "urlex" are title codes too).
inline constexpr Field kClientFields[] = {
    {"title", Code::TitleCode},         {"titleex", Code::TitleCode},      {"url", Code::TitleCode},
    {"urlex", Code::TitleCode},         {"tags", Code::TitleCode},         {"password_checksum", Code::Mask},
    {"password_tip", Code::TitleCode},  {"url_account", Code::ContentCode}, {"url_password", Code::ContentCode},
    {"doc", Code::ContentCode},
};

// A base64url character (A-Z a-z 0-9 - _).
inline constexpr bool IsBase64Url(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' ||
           c == U'_';
}

// Upper-case hex of even length within the code's reach (the empty text
// included). Whether it decodes to a storable text needs the record key.
inline bool IsTitleCodeForm(std::string_view value) {
    if (value.size() > 2 * kTitleCodeReach || value.size() % 2 != 0) return false;
    for (const char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// A non-empty value of a stored password mask's form.
inline bool IsMaskForm(std::string_view value) {
    if (value.size() != kMaskLength) return false;
    for (const char c : value)
        if (!IsBase64Url(static_cast<unsigned char>(c))) return false;
    return true;
}

// Empty, or unpadded base64url of a cipher container.
inline bool IsContentCodeForm(std::string_view value) {
    if (value.empty()) return true;
    // Unpadded base64url: a length of 4·q + 1 characters holds no whole byte.
    if (value.size() % 4 == 1) return false;
    for (const char c : value)
        if (!IsBase64Url(static_cast<unsigned char>(c))) return false;
    const size_t bytes = value.size() / 4 * 3 + (value.size() % 4 == 0 ? 0 : value.size() % 4 - 1);
    return bytes >= 16 && (bytes % 16 == 0 || bytes % 16 == 4);
}

// Whether value is of the form code asks for (the empty text always is).
inline bool MeetsForm(Code code, std::string_view value) {
    switch (code) {
    case Code::TitleCode:
        return IsTitleCodeForm(value);
    case Code::Mask:
        return value.empty() || IsMaskForm(value);
    case Code::ContentCode:
        return IsContentCodeForm(value);
    }
    return false;
}

// What a refusal says of a value not of its form.
inline const char* FormRefusal(Code code) {
    switch (code) {
    case Code::TitleCode:
        return "is not empty or a title code";
    case Code::Mask:
        return "is not empty or a password mask";
    case Code::ContentCode:
        return "is not empty or a content code";
    }
    return "is not of its form";
}

inline bool IsFavouriteMark(int64_t value) { return value == 0 || value == 1; }

}  // namespace KvRecordForms
