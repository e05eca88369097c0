// KvRecordColumns: the stored columns that carry a record's fields, named
// once. For each: its column (in records and, where it has one, in
// record_backups; the sync documents use the same names as members), the
// code its value is stored in, the name messages give it, and the longest
// text accepted for it from any entry point.
//
// The notebook check, the sync exchange, the CSV exchange, re-encoding under
// a new key and the list loader all read this table, so a column's code and
// its name in messages cannot drift apart between them.
//
// The stored forms:
// - title code: empty, or upper-case hex under the record key; a text of
//   more than kTitleCodeReach UTF-8 bytes has no title code (older builds
//   kept such a text in clear);
// - content code: empty, or unpadded base64url of a cipher container under
//   the record key (or under the record's own password when it has one);
//   a document is compressed before it is enciphered;
// - password mask: empty, or kMaskLength base64url characters, stored as
//   they are.
#pragma once

#include <QStringView>
#include <kvrecord_forms.h>
#include <string_view>

enum class KvColumnCode {
    TitleCode,
    ContentCode,
    Mask,  // no code: the mask is stored as it is
};

struct KvRecordColumn {
    const char* column;  // the stored column, and the sync documents' member
    const char* name;    // how messages name the field ("password hint")
    KvColumnCode code;
    bool compressed;     // content codes: compressed before they are enciphered
    qsizetype maxBytes;  // the longest text accepted, in UTF-8 bytes; 0: no limit of its own
    bool inCopies;       // record_backups has the column too
};

namespace KvRecordColumns {

// The title code reaches texts of up to this many UTF-8 bytes.
inline constexpr qsizetype kTitleCodeReach = static_cast<qsizetype>(KvRecordForms::kTitleCodeReach);
// The longest document accepted, in UTF-8 bytes (reading refuses frames
// that declare more than 64 MiB; documents stay well below).
inline constexpr qsizetype kMaxDocumentBytes = 16 * 1024 * 1024;
// A stored password mask: the base64url form of a 16-byte container.
inline constexpr qsizetype kMaskLength = static_cast<qsizetype>(KvRecordForms::kMaskLength);

// Positions in kAll.
enum Index { Title, Url, Tags, Mask, Hint, Account, AccountPassword, Document, kCount };

// In the order of the sync documents' record members.
inline constexpr KvRecordColumn kAll[kCount] = {
    {"title", "title", KvColumnCode::TitleCode, false, kTitleCodeReach, true},
    {"url", "link", KvColumnCode::TitleCode, false, kTitleCodeReach, true},
    {"tags", "tag list", KvColumnCode::TitleCode, false, kTitleCodeReach, false},
    {"password_checksum", "password mask", KvColumnCode::Mask, false, kMaskLength, true},
    {"password_tip", "password hint", KvColumnCode::TitleCode, false, kTitleCodeReach, true},
    {"url_account", "account", KvColumnCode::ContentCode, false, 0, true},
    {"url_password", "account password", KvColumnCode::ContentCode, false, 0, true},
    {"doc", "document", KvColumnCode::ContentCode, true, kMaxDocumentBytes, true},
};

inline constexpr const KvRecordColumn& Of(Index i) { return kAll[i]; }

// A base64url character (A-Z a-z 0-9 - _).
inline constexpr bool IsBase64Url(char16_t c) { return KvRecordForms::IsBase64Url(c); }

// Whether a non-empty value is of a stored password mask's form. (An empty
// mask means "no password"; each caller says whether it takes one.)
inline bool IsMaskForm(std::string_view value) { return KvRecordForms::IsMaskForm(value); }
inline bool IsMaskForm(QStringView value) {
    if (value.size() != kMaskLength) return false;
    for (const QChar c : value)
        if (!IsBase64Url(c.unicode())) return false;
    return true;
}

}  // namespace KvRecordColumns
