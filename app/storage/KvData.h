// TKvData: the base of the classes that exchange a whole notebook with the
// outside (CSV import and export, the sync exchange). The record store makes
// one per call on its own connection and record key and frees it after.
//
// _db_connection is the open notebook, or null when none is open; it is not
// owned. _codec holds the record key and codes every record field; it wipes
// the key when the exchange object goes away, and the key never goes to a
// log.
#pragma once

#include <QString>

#include "storage/KvRecordCodec.h"

namespace SQLite {
class Database;
}

class TKvData {
public:
    TKvData(SQLite::Database* connection, const QString& recordKey) : _db_connection(connection), _codec(recordKey) {}
    virtual ~TKvData() = default;
    TKvData(const TKvData&) = delete;
    TKvData& operator=(const TKvData&) = delete;

protected:
    SQLite::Database* _db_connection;
    KvRecordCodec _codec;
};
