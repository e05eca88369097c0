// KvHeaderLoader: row-by-row decoding of the list query; see the header.
#include "storage/KvHeaderLoader.h"

#include <sqlite3.h>
#include <string.h>

#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"

namespace {

// Column of the statement for each entry of KvHeaderLoader::_pos: the four
// numbers, then the five texts.
constexpr int kNumberColumn[4] = {0, 6, 7, 8};   // id, favorited, created_at, visited_at
constexpr int kTextColumn[5] = {1, 2, 3, 4, 5};  // title, url, tags, password_checksum, password_tip
constexpr int kTags = 2;
constexpr int kMask = 3;

}  // namespace

KvHeaderLoader::KvHeaderLoader(const QString& recordKey, const KvMemTable& headers) : _key(recordKey.toUtf8()) {
    _fields = headers.StoredCount();
    const char* names[10] = {"id",  "favorited", "created_at",        "visited_at",   "title",
                             "url", "tags",      "password_checksum", "password_tip", "title_fold"};
    for (int k = 0; k < 10; ++k) _pos[k] = headers.StoredPosition(QString::fromLatin1(names[k]));
}

KvHeaderLoader::~KvHeaderLoader() {
    if (!_key.isEmpty()) explicit_bzero(_key.data(), static_cast<size_t>(_key.size()));
}

void KvHeaderLoader::Add(sqlite3_stmt* st) {
    QVector<QVariant> v(_fields);
    for (int k = 0; k < 4; ++k) v[_pos[k]] = QVariant::fromValue<qint64>(sqlite3_column_int64(st, kNumberColumn[k]));
    for (int k = 0; k < 5; ++k) {
        // The length first: most rows leave some columns empty, and the
        // empty text is its own code.
        const int n = sqlite3_column_bytes(st, kTextColumn[k]);
        QString value;
        if (n > 0) value = Text(k, reinterpret_cast<const char*>(sqlite3_column_text(st, kTextColumn[k])), n);
        if (k == 0 && _pos[9] >= 0) v[_pos[9]] = value.toCaseFolded();
        v[_pos[4 + k]] = std::move(value);
    }
    _rows.push_back(std::move(v));
}

QString KvHeaderLoader::Text(int k, const char* code, int n) {
    if (k == kMask) return QString::fromUtf8(code, n);  // the mask is stored as it is
    if (k != kTags) return KvEncrypt::EncodeRecordTitle(code, n, _key, false);
    auto it = _tags.constFind(QByteArray::fromRawData(code, n));
    if (it == _tags.constEnd())
        it = _tags.insert(QByteArray(code, n), KvEncrypt::EncodeRecordTitle(code, n, _key, false));
    return *it;
}

std::vector<QVector<QVariant>> KvHeaderLoader::Finish() {
    _tags.clear();
    return std::move(_rows);
}
