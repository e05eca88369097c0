// KvHeaderLoader: turns the rows of the list query into decoded rows of the
// list table (FDMemTableHeaders).
//
// Decoding titles, addresses, tags and hints is most of the cost of opening
// a large notebook, so each row is decoded as it is stepped, straight from
// the statement's UTF-8 columns, into a row batch of the table: texts go
// packed into the batch's arena, with no value object per cell. Titles are
// decoded by the store's record codec, which keeps the record key in UTF-8,
// empty columns never reach the library, and a tag list or hint seen before
// is neither decoded nor stored again: the rows share it. Everything runs on
// the caller's thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "storage/KvMemTable.h"
#include "storage/KvRecordCodec.h"

struct sqlite3_stmt;

class KvHeaderLoader {
public:
    // The statement's columns: id, title, url, tags, password_checksum,
    // password_tip, favorited, created_at, visited_at. codec must outlive
    // the loader.
    KvHeaderLoader(const KvRecordCodec& codec, const KvMemTable& headers);
    KvHeaderLoader(const KvHeaderLoader&) = delete;
    KvHeaderLoader& operator=(const KvHeaderLoader&) = delete;

    // Decodes the statement's current row.
    void Add(sqlite3_stmt* row);
    // Replaces a text of the row added last (a damaged record is shown
    // under a title that says so, without its damaged values).
    void SetLastText(const QString& field, const QString& text);
    // The decoded rows in the order added, for KvMemTable::AppendRows.
    KvRowBatch Finish();

private:
    // Column k of the texts (title, url, tags, password_checksum,
    // password_tip) from its n > 0 bytes of code.
    void Text(int k, const char* code, int n);

    const KvRecordCodec& _codec;
    int _pos[9] = {};
    QHash<QByteArray, KvCell> _shared;  // tag lists and hints repeat across records
    KvRowBatch _rows;
    const KvMemTable& _table;
};
