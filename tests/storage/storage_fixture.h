// The storage tests' one fixture: the shared test notebook (storage module
// and facade) over a new notebook file in a temporary folder, every table
// watched as a bound view would watch it, plus a second, plain SQLite
// connection to look at or tamper with the file the way another program
// would.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/KvSqlite.h"
#include "storage/dmDb.h"
#include "test_notebook.h"

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test";
        ASSERT_TRUE(dir.isValid());
        book = std::make_unique<TestNotebook>();
        dm = &book->Module();
        path = dir.filePath(QStringLiteral("notes.kvdbx"));
        // Every table is watched as a bound view would watch it, through
        // every test: a signal out of step with the data aborts the test.
        for (KvMemTable* t : {dm->FDMemTableConfig, dm->FDMemTableHeaders, dm->FDMemTableRecord, dm->FDMemTableTags,
                              dm->FDMemTableBackups})
            testers.push_back(
                std::make_unique<QAbstractItemModelTester>(t, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    void TearDown() override {
        testers.clear();
        dm = nullptr;
        book.reset();
    }

    TKvDb& db() { return book->Db(); }
    KvMemTable& headers() { return book->Headers(); }
    KvMemTable& record() { return book->Record(); }
    KvMemTable& cfg() { return book->Config(); }
    KvMemTable& tags() { return book->Tags(); }
    KvMemTable& backups() { return book->Backups(); }

    void CreateAndOpen(const QString& password = QString()) {
        ASSERT_EQ(book->Create(path), KVR_SUCCESS);
        ASSERT_EQ(book->Open(path, password), KVR_SUCCESS);
    }

    // A new record through the facade, as the editor makes one; returns its
    // id. The save's result is the test's to check where it matters.
    qint64 AddRecord(const QString& doc, const QString& url = QString(), const QString& account = QString(),
                     const QString& accountPassword = QString()) {
        qint64 id = 0;
        book->AddRecord(id, doc, url, account, accountPassword);
        return id;
    }

    // Makes the list row of a record current.
    bool LocateId(qint64 id) { return book->Locate(id) > 0; }

    // A record store of its own on the module's connection and the open
    // notebook's record key, for checking result codes that the facade
    // does not pass on.
    std::unique_ptr<TKvSqlite> Store() { return book->Store(); }
    QString RecordKey() { return book->RecordKey(); }

    // A second connection to the file, as another program would open it.
    std::unique_ptr<SQLite::Database> Raw() {
        return std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
    }
    qint64 RawInt(const std::string& sql) {
        auto raw = Raw();
        SQLite::Statement q(*raw, sql);
        return q.executeStep() ? q.getColumn(0).getInt64() : -1;
    }
    std::string RawText(const std::string& sql) {
        auto raw = Raw();
        SQLite::Statement q(*raw, sql);
        return q.executeStep() ? q.getColumn(0).getString() : std::string("<no row>");
    }
    void RawExec(const std::string& sql) { Raw()->exec(sql); }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TestNotebook> book;
    TdmDb* dm = nullptr;  // the notebook's module, for tests that reach into it
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};
