// KvListReader: the record list read row by row, for a front end that prints
// it rather than keeping it (the command line's ls). Nothing is held beyond
// the row at hand, so its memory does not grow with the notebook; the window
// keeps its headers table (KvHeaderLoader) for scrolling and editing.
//
// The rows, their order and their filters are those of the list's views:
// newest first (the visited view: last opened first, then newest), notes
// (no link), links, favorites; a tag filter (the tag as plain text inside
// the tag list, letter case counting; an empty tag: the untagged records);
// a title search (case folded on both sides). A row whose list fields are
// no title code shows as "(damaged record N)" with those fields empty, as in
// the list, and is filtered as shown.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "storage/KvRecordCodec.h"
#include "storage/KvStorageTypes.h"

struct sqlite3_stmt;

// Which rows to read: one of the views kvViewAll to kvViewFavorites, then
// the narrowing filters when set.
struct KvListQuery {
    int view = kvViewAll;
    std::optional<QString> tag;    // empty: records without tags
    std::optional<QString> title;  // part of the title, letter case ignored
};

// One row as the list shows it. The link and the hint are not decoded:
// link says whether the record has one.
struct KvListEntry {
    qint64 id = 0;
    QString title;
    QString tags;
    bool link = false;
    bool locked = false;
    qint64 favorited = 0;
    qint64 createdAt = 0;
    qint64 visitedAt = 0;
};

class KvListReader {
public:
    // codec must outlive the reader.
    KvListReader(const KvRecordCodec& codec, const KvListQuery& query);

    // The statement the rows are stepped from, in the view's order; its
    // columns are those of the list query (id, title, url, tags,
    // password_checksum, password_tip, favorited, created_at, visited_at).
    const char* Sql() const;
    // Decodes the statement's current row into entry when the query keeps
    // it; damaged: the bits of its list fields that are no title code
    // (title, url, tags, hint).
    bool Take(sqlite3_stmt* row, int damaged, KvListEntry& entry) const;

private:
    const KvRecordCodec& _codec;
    KvListQuery _query;
    QString _foldedTitle;  // the search text, case folded once
};
