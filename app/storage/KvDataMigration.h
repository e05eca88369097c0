// TKvDataMigration: CSV export and import of a whole notebook. The record
// store makes one per call on its open connection and record key.
//
// The file is UTF-8 without a byte-order mark, every line ends with CR LF:
// a header "kivero,version:22, N items", the column line, then one record
// line per record with ten double-quoted fields. A quoted field keeps its
// line breaks, so one record may span several physical lines.
//
// Invariants:
// - an import inserts all records of the file in one transaction or none of
//   them: a file that cannot be read whole and exactly (a broken quote, a
//   missing header, a short row, a field the store would refuse) is refused
//   as a whole, with the line that shows it;
// - an import keeps every field at its full length; what the store cannot
//   keep is refused, never cut;
// - an export replaces the target only once the whole file is written and
//   synced (it writes a temporary file beside it and renames it), so a
//   failed export never destroys an earlier one, and it never writes over
//   the open notebook or its journal;
// - an export fails, naming the record, when a stored field does not decode,
//   rather than write an empty or raw value as if it were the record;
// - a locked record (one with a password mask) travels with its account,
//   password and document as stored, enciphered with its own password; only
//   its title, address, hint and tags are re-encoded with the record key;
// - nothing is written with an empty record key (it would store records in
//   clear), and no record field ever reaches the log or the detail text.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "storage/KvActionResult.h"
#include "storage/KvData.h"
#include "storage/KvListRow.h"

class QIODevice;

// One record read from another program's export, mapped to Kivero's fields
// and not yet stored. line: where it starts in its file (or its place in a
// list), for the refusal that names it.
struct KvImportRecord {
    int line = 0;
    QString doc;
    QString url;
    QString account;
    QString password;
    QString tags;  // tag list text
    bool favorite = false;
    // Where it stands in its file when that is no line ("item 2" of a JSON
    // list); empty: "line N".
    QString place;

    QString Place() const { return place.isEmpty() ? QStringLiteral("line %1").arg(line) : place; }
};

class TKvDataMigration : public TKvData {
public:
    using TKvData::TKvData;

    // Makes the written bytes the file: an empty text on success, else the
    // system's reason.
    using Commit = std::function<QString()>;

    // Writes every record to path. count: records written (0 on failure).
    // KVR_INVALID_INPUT without a notebook; KVR_INVALID_PATH when the target
    // is the open notebook (or its journal), or cannot be written;
    // KVR_DISK_FULL when the disk or the quota is full; KVR_LOCAL_DB_ERROR
    // when the notebook cannot be read or a stored field does not decode.
    KvActionResult Export(const QString& path, int& count);

    // The same onto any device open for writing; name stands for it in the
    // detail. commit runs once, only after every byte was written; on any
    // failure it does not run, and the caller drops what was written.
    KvActionResult Export(QIODevice& device, const QString& name, const Commit& commit, int& count);

    // Adds the records of the file at path as new records. count: records
    // inserted. KVR_SUCCESS also for a file with the header and column line
    // and no records; KVR_INVALID_PATH when the file cannot be opened or
    // read; KVR_INVALID_INPUT without a notebook and for any file that is
    // not read whole and exactly (the detail names the line);
    // KVR_LOCAL_DB_ERROR (or KVR_DISK_FULL, KVR_DB_LOCKED) when the insert
    // fails. Every failure inserts nothing. added (when given) gets the list
    // rows of the inserted records once they are committed, empty on failure.
    KvActionResult Import(const QString& path, int& count, std::vector<KvListRow>* added = nullptr);

    // Adds records another program exported, mapped by the caller: the same
    // checks, encoding and single transaction as Import. name stands for the
    // file in the detail. A refused record names its line; nothing is
    // inserted then.
    KvActionResult ImportRecords(const std::vector<KvImportRecord>& records, const QString& name, int& count,
                                 std::vector<KvListRow>* added = nullptr);

    // Why the last call failed: the file or record and the reason. Never a
    // field's value.
    const QString& Detail() const { return _detail; }

    // Doubles every double quote; a text that ends with a backslash (and
    // any spaces after it) gets one more space, so that readers that take
    // a backslash before a quote as an escape still find the field's end.
    // Import takes that one space off again.
    static QString EscapeCsvField(const QString& text);

    // How much an export or import holds at once: records per batch and
    // bytes read from the file at a time; 0 puts the usual size back. Only
    // tests set them, small, to cross every boundary of both.
    static void SetBatching(qsizetype records, qsizetype readBytes);

private:
    // Refuses a target that is the open notebook or one of its side files,
    // by path (symbolic links followed) or by device and inode.
    bool IsNotebookFile(const QString& path) const;
    // Parses, encodes and inserts the records of the file from where it
    // stands, a batch at a time, in one transaction. Throws on any failure;
    // nothing is inserted then.
    int ImportRows(QIODevice& file, std::vector<KvListRow>* added);
    int InsertMapped(const std::vector<KvImportRecord>& records, std::vector<KvListRow>* added);

    bool Ready();
    KvActionResult Fail(KvActionResult code, const QString& detail);

    QString _detail;
};
