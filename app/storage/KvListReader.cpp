// KvListReader: the list read row by row; see the header.
#include "storage/KvListReader.h"

#include <sqlite3.h>

namespace {

// The list query's columns.
enum Column { kId, kTitle, kUrl, kTags, kMask, kTip, kFavorited, kCreated, kVisited };
// The damaged bits of the fields the list shows or filters on.
constexpr int kDamagedTitle = 1, kDamagedUrl = 2, kDamagedTags = 4;

// Served by records_idx_list alone: no document page is read. The visited
// order is sorted by SQLite, which spills to a temporary file rather than
// holding a large list in memory.
const char* const kByCreated =
    "SELECT id,title,url,tags,password_checksum,password_tip,favorited,created_at,visited_at FROM records "
    "ORDER BY created_at DESC, id DESC;";
const char* const kByVisited =
    "SELECT id,title,url,tags,password_checksum,password_tip,favorited,created_at,visited_at FROM records "
    "ORDER BY visited_at DESC, created_at DESC, id DESC;";

const char* Text(sqlite3_stmt* st, int column) { return reinterpret_cast<const char*>(sqlite3_column_text(st, column)); }

}  // namespace

KvListReader::KvListReader(const KvRecordCodec& codec, const KvListQuery& query) : _codec(codec), _query(query) {
    if (_query.title) _foldedTitle = _query.title->toCaseFolded();
}

const char* KvListReader::Sql() const { return _query.view == kvViewVisited ? kByVisited : kByCreated; }

bool KvListReader::Take(sqlite3_stmt* st, int damaged, KvListEntry& entry) const {
    // What needs no decoding is looked at first.
    const bool link = sqlite3_column_bytes(st, kUrl) > 0 && !(damaged & kDamagedUrl);
    const qint64 favorited = sqlite3_column_int64(st, kFavorited);
    if ((_query.view == kvViewNotes && link) || (_query.view == kvViewLinks && !link) ||
        (_query.view == kvViewFavorites && favorited != 1))
        return false;
    const qint64 id = sqlite3_column_int64(st, kId);
    const int tagBytes = damaged & kDamagedTags ? 0 : sqlite3_column_bytes(st, kTags);
    if (_query.tag && _query.tag->isEmpty() && tagBytes > 0) return false;
    entry.tags = tagBytes > 0 ? _codec.DecodeTitle(Text(st, kTags), tagBytes) : QString();
    if (_query.tag && !entry.tags.contains(*_query.tag)) return false;
    if (damaged) {
        entry.title = QStringLiteral("(damaged record %1)").arg(id);
    } else {
        const int n = sqlite3_column_bytes(st, kTitle);
        entry.title = n > 0 ? _codec.DecodeTitle(Text(st, kTitle), n) : QString();
    }
    if (_query.title && !_foldedTitle.isEmpty() && !entry.title.toCaseFolded().contains(_foldedTitle)) return false;
    entry.id = id;
    entry.link = link;
    entry.locked = sqlite3_column_bytes(st, kMask) > 0;
    entry.favorited = favorited;
    entry.createdAt = sqlite3_column_int64(st, kCreated);
    entry.visitedAt = sqlite3_column_int64(st, kVisited);
    return true;
}
