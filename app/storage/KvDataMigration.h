// TKvDataMigration: CSV export and import of a whole notebook. The record
// store makes one per call on its open connection and record key.
//
// The file is UTF-8 without a byte-order mark, every line ends with CR LF:
// a header "kivero,version:22, N items", the column line, then one record
// line per record with ten double-quoted fields. A quoted field keeps its
// line breaks, so one record may span several physical lines.
//
// Invariants:
// - an import inserts all accepted rows in one transaction or none of them,
//   so a notebook is never left half-filled;
// - an export replaces the target only once the whole file is written (it
//   writes a temporary file beside it and renames it), so a failed export
//   never destroys an earlier one;
// - a locked record (one with a password mask) travels with its account,
//   password and document as stored, enciphered with its own password; only
//   its title, address, hint and tags are re-encoded with the record key;
// - nothing is written with an empty record key (it would store records in
//   clear), and no record field ever reaches the log.
#pragma once

#include "storage/KvActionResult.h"
#include "storage/KvData.h"

#include <QByteArray>
#include <QString>

class QIODevice;

class TKvDataMigration : public TKvData {
public:
    using TKvData::TKvData;

    // Writes every record to path. count: records written (0 when the file
    // could not be written). KVR_INVALID_INPUT without a notebook,
    // KVR_INVALID_PATH when the file cannot be written, KVR_LOCAL_DB_ERROR
    // when the notebook cannot be read.
    KvActionResult Export(const QString& path, int& count);

    // Adds the records of the file at path as new records. count: records
    // inserted. KVR_SUCCESS also when the file holds no records or is not a
    // CSV file of a known layout (count 0); KVR_INVALID_PATH when the file
    // cannot be opened or read; KVR_INVALID_INPUT without a notebook, for a
    // column line of fewer than 9 columns, or a created time or favourite
    // mark that is not a whole number; KVR_LOCAL_DB_ERROR when the insert
    // fails. Every failure inserts nothing.
    KvActionResult Import(const QString& path, int& count);

    // Doubles every double quote; a text that ends with a backslash (and
    // any spaces after it) gets one more space, so that readers that take
    // a backslash before a quote as an escape still find the field's end.
    // Import takes that one space off again.
    static QString EscapeCsvField(const QString& text);

private:
    // Reads the first line (and, for the three-field header, the column
    // line) and returns the number of columns; 0 for an unknown layout.
    int ReadColumnCount(QIODevice& reader);
    // Parses, encodes and inserts the record lines of text; the number of
    // rows inserted. Throws on any failure; nothing is inserted then.
    int ImportRows(const QByteArray& text, int columns);

    bool Ready() const;
};
