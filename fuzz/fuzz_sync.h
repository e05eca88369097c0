// What the sync-apply target and its seeds share: a small notebook made
// ready for an exchange (every record known to the service under service
// id id + 100, every other record with unsent changes, one local deletion
// waiting), and its record key.
//
// The answers of the seeds carry title codes under the notebook's record
// key, and the seeds are written by another process than the one that
// fuzzes: so the notebook's session mask (from which the record key comes)
// is a fixed text here instead of a random one, and every process makes a
// notebook under the same record key.
#pragma once

#include <SQLiteCpp/Database.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "fuzz_notebook.h"
#include "shell/KvEncryptApi.h"
#include "storage/dmDb.h"

namespace KvFuzzSync {

// Service ids of the notebook's records are their ids plus this.
constexpr int kSidOffset = 100;
// A session mask of the right form (43 base64url characters); any such
// text yields a record key.
inline const QString kSession = QStringLiteral("KiveroFuzzSyncSessionKiveroFuzzSyncSessionK");

inline QString RecordKey() { return KvEncrypt::GetClientRecordKeyFromMask(kSession); }

inline const QByteArray& SyncNotebook() {
    static const QByteArray bytes = [] {
        const QString path = KvFuzzNotebook::PathOf(QStringLiteral("sync-made.kvdbx"));
        QFile::remove(path);
        if (RecordKey().isEmpty()) KvFuzz::Broken("the fixed session mask gives no record key");
        {
            TdmDb dm;
            if (dm.Db().CreateDb(path) != KVR_SUCCESS) KvFuzz::Broken("no sync notebook");
        }
        {
            // The fixed session mask into the configuration document.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            const QString stored = QString::fromStdString(db.execAndGet("SELECT config FROM config").getString());
            auto doc = nlohmann::ordered_json::parse(KvFuzzNotebook::DecodeConfigDocument(stored).toStdString());
            doc["kvsession"] = kSession.toStdString();
            SQLite::Statement set(db, "UPDATE config SET config=?");
            set.bind(1, KvFuzzNotebook::EncodeConfigDocument(QString::fromStdString(doc.dump())).toStdString());
            set.exec();
        }
        {
            TdmDb dm;
            TKvDb& db = dm.Db();
            if (db.OpenDb(path, QString()) != KVR_SUCCESS) KvFuzz::Broken("the sync notebook did not open");
            const QString docs[] = {QStringLiteral("Plan\nfirst"), QStringLiteral("Mail"),
                                    QStringLiteral("Draft ünïcödé 文字"), QStringLiteral("Shopping\nmilk")};
            for (const QString& text : docs) {
                db.NewRecord();
                dm.FDMemTableRecord->SetValue(QStringLiteral("doc"), text);
                dm.FDMemTableRecord->SetValue(QStringLiteral("url"), QStringLiteral("https://example.org/x"));
                if (db.SaveRecord() != KVR_SUCCESS) KvFuzz::Broken("a record of the sync notebook was not saved");
            }
            db.CloseDb();
        }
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
