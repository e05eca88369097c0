// KvSyncExchange: the sync exchange as the record store sees it. The store
// owns the notebook's connection and record key; the exchange (built in the
// sync layer, which storage does not link) turns the unsent changes into the
// client document and applies the service's answer. The store makes one
// exchange per step through the factory the sync layer installed, on its
// own connection and record key, and frees it after the call; without an
// installed factory both steps fail and change nothing.
#pragma once

#include <QString>
#include <memory>

#include "storage/KvActionResult.h"

class KvMemTable;

namespace SQLite {
class Database;
}

class KvSyncExchange {
public:
    virtual ~KvSyncExchange() = default;
    // The client document of every unsent change; config is the notebook's
    // configuration row. Changes nothing in the file.
    virtual KvActionResult Build(QString& document, const KvMemTable& config) = 0;
    // Applies the service's answer in one transaction; syncedAt gets the
    // service's time of the exchange. On any failure the file is exactly as
    // it was.
    virtual KvActionResult Apply(const QString& answer, qint64& syncedAt, const QString& conflictText) = 0;
    // What the last failure had to say (never a record's content or a key).
    virtual QString Detail() const = 0;
};

using KvSyncExchangeFactory = std::unique_ptr<KvSyncExchange> (*)(SQLite::Database& db, const QString& recordKey);

namespace KvSyncExchanges {
// Installs the factory (the sync layer does so when its module is made);
// process-wide, installed before any notebook syncs.
void Install(KvSyncExchangeFactory factory);
KvSyncExchangeFactory Installed();
}  // namespace KvSyncExchanges
