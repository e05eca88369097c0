// TdmDb: owner of the connection, the creation command, the five tables and
// the facade. The tables are children of the module, so they outlive every
// view bound to them for as long as the module lives.
#include "storage/dmDb.h"

#include "storage/KvSchema.h"
#include "storage/KvTables.h"

TdmDb::TdmDb(QObject* parent)
    : QObject(parent),
      FDCommandCreateDb(KvSchema::CreateScript()),
      FDMemTableConfig(KvTables::NewConfigTable(this)),
      FDMemTableHeaders(KvTables::NewHeadersTable(this)),
      FDMemTableRecord(KvTables::NewRecordTable(this)),
      FDMemTableTags(KvTables::NewTagsTable(this)),
      FDMemTableBackups(KvTables::NewBackupsTable(this)),
      _kvdb(std::make_unique<TKvDb>()) {
    _kvdb->Bind(&FDConnectionData, &FDCommandCreateDb, FDMemTableConfig, FDMemTableHeaders, FDMemTableRecord,
                FDMemTableTags, FDMemTableBackups);
}

TdmDb::~TdmDb() {
    _kvdb.reset();
    FDConnectionData.Close();
}
