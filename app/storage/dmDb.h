// TdmDb: the storage module. It owns the notebook connection, the creation
// command and the five in-memory tables, creates the storage facade and
// binds it to them. One instance lives from start to exit; the window binds
// its views to the tables it exposes.
#pragma once

#include <QObject>
#include <memory>

#include "storage/KvConnection.h"
#include "storage/KvDb.h"
#include "storage/KvMemTable.h"

class TdmDb : public QObject {
    Q_OBJECT
public:
    explicit TdmDb(QObject* parent = nullptr);
    ~TdmDb() override;

    TKvDb& Db() { return *_kvdb; }

    KvConnection FDConnectionData;
    KvSqlCommand FDCommandCreateDb;
    KvMemTable* FDMemTableConfig;
    KvMemTable* FDMemTableHeaders;
    KvMemTable* FDMemTableRecord;
    KvMemTable* FDMemTableTags;
    KvMemTable* FDMemTableBackups;

private:
    std::unique_ptr<TKvDb> _kvdb;
};
