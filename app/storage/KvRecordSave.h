// What a record save knows of the record it started from, and how far it
// may go when another program changed that record in the meantime.
//
// A record is opened, edited and saved in separate steps, and another
// program (a second window, kivero-cli, a sync) may write the same record
// in between. The save therefore keeps the stored form of every column it
// may write, exactly as it read them when the record was opened, and
// compares them with the file inside its write transaction. The stored
// codes are compared rather than the decoded texts: a code changes with
// every write of another program (and with a new key), and comparing them
// needs no decoding under the write lock and no new column in the file.
#pragma once

#include <QString>
#include <string>

// How much of the record a save stands for.
enum class KvSaveScope {
    // The window's save: the user saw the whole record and saved what they
    // saw, so any change to its fields since it was opened refuses it.
    WholeRecord,
    // A command that sets some fields: they are written over the fields
    // stored now, and only a change to one of those same fields since the
    // record was opened refuses it.
    ChangedFields,
};

// The record's fields as a save sees them; a bit each in a field set.
enum KvSavedField : unsigned {
    kvSavedDoc = 1u << 0,  // with the title, which is derived from it
    kvSavedUrl = 1u << 1,
    kvSavedAccount = 1u << 2,
    kvSavedPassword = 1u << 3,
};
constexpr int kKvSavedFieldCount = 4;

// The open record as it was read from (or last written to) the file.
struct KvOpenedRecord {
    // The columns compared, in this order: title, url, doc, url_account,
    // url_password, password_checksum.
    static constexpr int kColumns = 6;
    qint64 id = 0;
    bool known = false;                  // false for a new record, which nothing can change
    QString digest[kKvSavedFieldCount];  // of each field's text, in KvSavedField order
    std::string stored[kColumns];
    unsigned written = 0;  // the fields the last save wrote
};
