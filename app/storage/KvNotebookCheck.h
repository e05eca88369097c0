// KvNotebookCheck: reads a whole notebook and lists what in it is damaged,
// without changing a byte of it.
//
// Three layers are checked, each independently, so damage in one does not
// hide damage in another:
// - the file itself, by SQLite's own integrity check (pages, b-trees,
//   indexes);
// - the configuration row: its columns, and the configuration document,
//   which must decode under the configuration key into the members the
//   program reads, with the marker and a record key mask that yields the
//   record key the notebook opened with;
// - every record and history copy: the time and mark columns hold integers
//   of their range, the record password mask has the stored form, the title
//   codes (title, link, tags, hint) decode to UTF-8 text that codes back to
//   the very same bytes (a text of 1,000 bytes or more, which older builds
//   kept in clear, is taken as it is, as everywhere else), and the content
//   codes (document, account, password) decode under the record key. The contents of a record or copy
//   with a record password are left alone: they need that password.
//
// SQLite's integrity check may run on a read-only connection of its own on
// another thread, beside the records' decoding (it only reads); its
// findings still come first.
//
// A finding names the place (record id, history copy id, column) and what
// is wrong with it, never the value: the value may be a secret.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "storage/KvActionResult.h"

namespace SQLite {
class Database;
}
class TKvSqlite;
class TKvDataConfig;
class KvConnection;

class KvNotebookCheck {
public:
    // store: an open notebook with its record key set. configKey: the key
    // its configuration document is stored under (see
    // TKvDataConfig::GetConfigKey).
    KvNotebookCheck(TKvSqlite& store, const QString& configKey);

    // Runs every check. True when nothing is damaged.
    bool Run();

    // One line per damaged place, such as "record 12: the link does not
    // decode"; empty when all is sound.
    const QStringList& Findings() const { return _findings; }
    qint64 RecordsChecked() const { return _records; }
    qint64 CopiesChecked() const { return _copies; }
    // Records and copies whose contents were not decoded (they have a
    // record password).
    qint64 ContentsSkipped() const { return _skipped; }

    // SQLite's integrity check of a file that does not open as a notebook,
    // run on a read-only connection. One line per problem; a file SQLite
    // cannot read at all gives one line saying so.
    static QStringList CheckFileOnly(const QString& path);

private:
    // SQLite's integrity check on the given connection, one line per problem.
    static QStringList IntegrityFindings(SQLite::Database& db);
    void CheckConfig();
    void CheckConfigDocument(const QString& stored);
    void CheckRecordTable(bool copies);
    void Add(const QString& where, const QString& what);

    TKvSqlite& _store;
    QString _config_key;
    QStringList _findings;
    qint64 _records = 0;
    qint64 _copies = 0;
    qint64 _skipped = 0;
};

// A notebook opened for a check only: its connection and configuration,
// without listing the records, so a notebook whose list would not load can
// still be checked.
class KvNotebookCheckSession {
public:
    KvNotebookCheckSession();
    ~KvNotebookCheckSession();
    KvNotebookCheckSession(const KvNotebookCheckSession&) = delete;
    KvNotebookCheckSession& operator=(const KvNotebookCheckSession&) = delete;

    // As the window's open: KVR_INVALID_PWD when the notebook has a master
    // password other than the one given.
    KvActionResult Open(const QString& path, const QString& password);
    TKvSqlite& Store() { return *_store; }
    // Whether the file's configuration row carries a master password mask
    // (read-only; true when it cannot be read, so that the user is asked).
    // A notebook without one that still refuses the empty password has a
    // configuration that does not decode: damage, not a wrong password.
    static bool HasMasterPassword(const QString& path);
    // The detail of the last failed step (see TKvSqlite::LastDetail).
    QString LastDetail() const;
    const QString& ConfigKey() const { return _config_key; }

private:
    std::unique_ptr<KvConnection> _connection;
    std::unique_ptr<TKvSqlite> _store;
    std::unique_ptr<TKvDataConfig> _config;
    QString _config_key;
};
