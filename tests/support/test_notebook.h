// A notebook as the program has one: the storage module (connection,
// creation command, the five tables, the facade) over a real notebook file,
// created and opened through the facade, with the real libkvencrypt.so
// loaded by the caller. The storage, CSV and fault tests and the benchmarks'
// generator build on it, so "a new record", "the list row of a record" and
// "the open notebook's record key" mean the same everywhere.
//
// It asserts nothing: every step returns its result, so a test states what
// it expects and a benchmark that cannot go on stops itself.
#pragma once

#include <SQLiteCpp/Database.h>

#include <QString>
#include <memory>

#include "shell/KvEncryptApi.h"
#include "storage/KvActionResult.h"
#include "storage/KvMemTable.h"
#include "storage/KvSqlite.h"
#include "storage/dmDb.h"
#include "kvdb_inner.h"

class TestNotebook {
public:
    TestNotebook() = default;
    TestNotebook(const TestNotebook&) = delete;
    TestNotebook& operator=(const TestNotebook&) = delete;

    // A new notebook file with the empty master password; not left open.
    KvActionResult Create(const QString& path) { return Db().CreateDb(path); }
    KvActionResult Open(const QString& path, const QString& master = QString()) { return Db().OpenDb(path, master); }
    // A new notebook at path, opened: the first result that is not success.
    KvActionResult CreateAndOpen(const QString& path) {
        const KvActionResult made = Create(path);
        return made != KVR_SUCCESS ? made : Open(path);
    }

    TdmDb& Module() { return _dm; }
    TKvDb& Db() { return _dm.Db(); }
    KvMemTable& Config() { return *_dm.FDMemTableConfig; }
    KvMemTable& Headers() { return *_dm.FDMemTableHeaders; }
    KvMemTable& Record() { return *_dm.FDMemTableRecord; }
    KvMemTable& Tags() { return *_dm.FDMemTableTags; }
    KvMemTable& Backups() { return *_dm.FDMemTableBackups; }
    // The module's own connection to the open file.
    SQLite::Database& Sql() { return _dm.FDConnectionData.Db(); }

    // The record key of the open notebook, from its session mask.
    QString RecordKey() {
        return KvEncrypt::GetClientRecordKeyFromMask(Config().AsString(QStringLiteral("kvsession")));
    }

    // A record store of its own on the module's connection and the open
    // notebook's record key, for result codes that the facade does not pass
    // on. It bypasses the module's list, which then has nothing to follow.
    std::unique_ptr<TKvSqlite> Store() {
        auto store = std::make_unique<TKvSqlite>();
        store->Bind(&_dm.FDConnectionData, &_dm.FDCommandCreateDb);
        store->SetRecordKey(RecordKey());
        return store;
    }

    // A new record through the facade, as the editor makes one; the save's
    // result, and the new record's id in id.
    KvActionResult AddRecord(qint64& id, const QString& doc, const QString& url = QString(),
                             const QString& account = QString(), const QString& accountPassword = QString()) {
        Db().NewRecord();
        Record().SetValue(QStringLiteral("doc"), doc);
        Record().SetValue(QStringLiteral("url"), url);
        Record().SetValue(QStringLiteral("url_account"), account);
        Record().SetValue(QStringLiteral("url_password"), accountPassword);
        const KvActionResult r = Db().SaveRecord();
        id = Record().AsInt(QStringLiteral("id"));
        return r;
    }

    // Makes the list row of a record current; its 1-based position in the
    // current view, or 0 when the view does not show it.
    int Locate(qint64 id) {
        for (int i = 1; i <= Headers().RecordCount(); ++i)
            if (Headers().ValueAt(i - 1, QStringLiteral("id")).toLongLong() == id) return Headers().SetRecNo(i) ? i : 0;
        return 0;
    }

private:
    TdmDb _dm;
};
