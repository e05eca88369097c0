// What the sync-apply target and its seeds share: the small valid notebook
// made ready for an exchange (every record known to the service under
// service id id + 100, every other record with unsent changes, one local
// deletion waiting).
#pragma once

#include <SQLiteCpp/Database.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "fuzz_input.h"
#include "fuzz_notebook.h"

namespace KvFuzzSync {

// Service ids of the notebook's records are their ids plus this.
constexpr int kSidOffset = 100;

inline const QByteArray& SyncNotebook() {
    static const QByteArray bytes = [] {
        const QString path = KvFuzzNotebook::PathOf(QStringLiteral("sync-made.kvdbx"));
        if (!KvFuzzNotebook::WriteFile(path, KvFuzzNotebook::ValidNotebook())) KvFuzz::Broken("no sync notebook");
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("UPDATE records SET sid = id + 100, synced = id % 2; INSERT INTO deletes (sid) VALUES (7);");
        }
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return bytes;
}

}  // namespace KvFuzzSync
