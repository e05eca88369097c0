// The five in-memory tables through which the program sees an open notebook:
// the configuration row, the record list, the open record, the tags view and
// the history copies. The window binds controls to these field names, so
// names, types and sizes are fixed here and nowhere else.
#pragma once

#include "storage/KvMemTable.h"

namespace KvTables {

KvMemTable* NewConfigTable(QObject* parent = nullptr);   // FDMemTableConfig
KvMemTable* NewHeadersTable(QObject* parent = nullptr);  // FDMemTableHeaders
KvMemTable* NewRecordTable(QObject* parent = nullptr);   // FDMemTableRecord
KvMemTable* NewTagsTable(QObject* parent = nullptr);     // FDMemTableTags
KvMemTable* NewBackupsTable(QObject* parent = nullptr);  // FDMemTableBackups

// image_index of a list row: 4 for a link, plus 2 when locked, plus 1 for a
// favourite (any favorited value above 0).
int HeaderImageIndex(const QString& url, const QString& mask, qint64 favorited);
int HeaderImageIndex(bool link, bool locked, qint64 favorited);

}  // namespace KvTables
