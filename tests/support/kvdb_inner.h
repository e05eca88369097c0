// KvDbInner: the tests' one way to the facade's inner objects. A front end
// reads the configuration row and the record list through the facade's
// read-only accessors and changes them only through the facade; the storage
// tests that check those objects' own operations (the current-row actions,
// loading and unloading the configuration) reach them here, and nowhere
// else.
#pragma once

#include "storage/KvDb.h"

struct KvDbInner {
    static TKvDataConfig& Config(TKvDb& db) { return *db.config; }
    static TKvDataRecords& Records(TKvDb& db) { return *db.kvrecord; }
};
