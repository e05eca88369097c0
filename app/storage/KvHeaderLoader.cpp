// KvHeaderLoader: row-by-row decoding of the list query; see the header.
#include "storage/KvHeaderLoader.h"

#include <sqlite3.h>

#include "storage/KvRecordColumns.h"
#include "storage/KvStorageTypes.h"

namespace {

// Column of the statement for each entry of KvHeaderLoader::_pos: the four
// numbers, then the five texts.
constexpr int kNumberColumn[4] = {0, 6, 7, 8};   // id, favorited, created_at, visited_at
constexpr int kTextColumn[5] = {1, 2, 3, 4, 5};  // title, url, tags, password_checksum, password_tip
// The record column of each text, for its code.
constexpr KvRecordColumns::Index kTextField[5] = {KvRecordColumns::Title, KvRecordColumns::Url,
                                                  KvRecordColumns::Tags, KvRecordColumns::Mask,
                                                  KvRecordColumns::Hint};
// Tag lists and hints repeat across records: their texts are shared.
constexpr int kTags = 2;
constexpr int kTip = 4;

constexpr bool IsTitleCoded(int k) { return KvRecordColumns::Of(kTextField[k]).code == KvColumnCode::TitleCode; }

bool Ascii(const char* s, int n) {
    unsigned char high = 0;
    for (int i = 0; i < n; ++i) high |= static_cast<unsigned char>(s[i]);
    return high < 128;
}

}  // namespace

KvHeaderLoader::KvHeaderLoader(const KvRecordCodec& codec, const KvMemTable& headers)
    : _codec(codec), _rows(headers), _table(headers) {
    const QLatin1StringView names[9] = {
        KvField::Id,  KvField::Favorited, KvField::CreatedAt,        KvField::VisitedAt,  KvField::Title,
        KvField::Url, KvField::Tags,      KvField::PasswordChecksum, KvField::PasswordTip};
    for (int k = 0; k < 9; ++k) _pos[k] = headers.StoredPosition(names[k]);
}

void KvHeaderLoader::Add(sqlite3_stmt* st) {
    _rows.AddRow();
    for (int k = 0; k < 4; ++k) _rows.SetInt(_pos[k], sqlite3_column_int64(st, kNumberColumn[k]));
    for (int k = 0; k < 5; ++k) {
        // The length first: most rows leave some columns empty, and the
        // empty text is its own code.
        const int n = sqlite3_column_bytes(st, kTextColumn[k]);
        if (n > 0) Text(k, reinterpret_cast<const char*>(sqlite3_column_text(st, kTextColumn[k])), n);
    }
}

void KvHeaderLoader::SetLastText(const QString& field, const QString& text) {
    const int pos = _table.StoredPosition(field);
    if (pos >= 0 && _rows.RowCount() > 0) _rows.SetText(pos, text);
}

void KvHeaderLoader::Text(int k, const char* code, int n) {
    const int pos = _pos[4 + k];
    if (!IsTitleCoded(k)) {
        // The mask is stored as it is.
        if (Ascii(code, n))
            _rows.SetLatin1(pos, code, n);
        else
            _rows.SetText(pos, QString::fromUtf8(code, n));
        return;
    }
    if (k != kTags && k != kTip) {
        _rows.SetText(pos, _codec.DecodeTitle(code, n));
        return;
    }
    auto it = _shared.constFind(QByteArray::fromRawData(code, n));
    if (it == _shared.constEnd()) it = _shared.insert(QByteArray(code, n), _rows.Intern(_codec.DecodeTitle(code, n)));
    _rows.SetShared(pos, *it);
}

KvRowBatch KvHeaderLoader::Finish() {
    _shared.clear();
    return std::move(_rows);
}
