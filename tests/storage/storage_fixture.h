// The storage tests' one fixture: a storage module (connection, creation
// command, the five tables, the facade) over a new notebook file in a
// temporary folder, plus a second, plain SQLite connection to look at or
// tamper with the file the way another program would.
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

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test";
        ASSERT_TRUE(dir.isValid());
        dm = std::make_unique<TdmDb>();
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
        dm.reset();
    }

    TKvDb& db() { return dm->Db(); }
    KvMemTable& headers() { return *dm->FDMemTableHeaders; }
    KvMemTable& record() { return *dm->FDMemTableRecord; }
    KvMemTable& cfg() { return *dm->FDMemTableConfig; }
    KvMemTable& tags() { return *dm->FDMemTableTags; }
    KvMemTable& backups() { return *dm->FDMemTableBackups; }

    void CreateAndOpen(const QString& password = QString()) {
        ASSERT_EQ(db().CreateDb(path), KVR_SUCCESS);
        ASSERT_EQ(db().OpenDb(path, password), KVR_SUCCESS);
    }

    // A new record through the facade, as the editor makes one; returns its id.
    qint64 AddRecord(const QString& doc, const QString& url = QString(), const QString& account = QString(),
                     const QString& accountPassword = QString()) {
        db().kvrecord->Add();
        record().SetValue(QStringLiteral("doc"), doc);
        record().SetValue(QStringLiteral("url"), url);
        record().SetValue(QStringLiteral("url_account"), account);
        record().SetValue(QStringLiteral("url_password"), accountPassword);
        db().SaveRecord();
        return record().AsInt(QStringLiteral("id"));
    }

    // Makes the list row of a record current.
    bool LocateId(qint64 id) {
        for (int i = 1; i <= headers().RecordCount(); ++i)
            if (headers().ValueAt(i - 1, QStringLiteral("id")).toLongLong() == id) return headers().SetRecNo(i);
        return false;
    }

    // A record store of its own on the module's connection and the open
    // notebook's record key, for checking result codes that the facade
    // does not pass on.
    std::unique_ptr<TKvSqlite> Store() {
        auto store = std::make_unique<TKvSqlite>();
        store->Bind(&dm->FDConnectionData, &dm->FDCommandCreateDb);
        store->SetRecordKey(KvEncrypt::GetClientRecordKeyFromMask(cfg().AsString(QStringLiteral("kvsession"))));
        return store;
    }
    QString RecordKey() { return KvEncrypt::GetClientRecordKeyFromMask(cfg().AsString(QStringLiteral("kvsession"))); }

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
    std::unique_ptr<TdmDb> dm;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};
