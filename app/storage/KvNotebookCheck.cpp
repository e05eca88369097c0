// KvNotebookCheck: the read-only check of a whole notebook; see the header.
//
// Every statement here only reads. A table that SQLite cannot read to the
// end (a damaged page) is itself a finding, and the check goes on with the
// next table, so one damaged page does not hide the rest.
#include "storage/KvNotebookCheck.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "shell/KvEncryptApi.h"
#include "shell/KvProgress.h"
#include "storage/KvConnection.h"
#include "storage/KvDataConfig.h"
#include "storage/KvRecordCodec.h"
#include "storage/KvRecordColumns.h"
#include "storage/KvSchema.h"
#include "storage/KvSqlite.h"
#include "storage/KvStorageSettings.h"
#include "storage/KvWorkers.h"

using ojson = nlohmann::ordered_json;

namespace {

// A stored title, link, tag list or hint is sound when it has a form Kivero
// writes (KvRecordCodec::IsTitleCode) and its text codes back to the very
// same value: for a code, that holds exactly when the decoded bytes are
// UTF-8 without a NUL; a long text kept in clear comes back as it is.
bool TitleCodeDecodes(const KvRecordCodec& codec, const QString& code) {
    if (!KvRecordCodec::IsTitleCode(code)) return false;
    const QString text = codec.DecodeTitle(code);
    return !text.isEmpty() && codec.EncodeTitle(text) == code;
}

// A content code is sound when it decodes to some text: the cipher's padding
// and, for documents, the compressed frame reject damaged bytes.
bool ContentCodeDecodes(const KvRecordCodec& codec, const QString& code, bool compressed) {
    return !codec.DecodeContent(code, codec.Key(), compressed).isEmpty();
}

QString Text(const SQLite::Column& c) { return QString::fromUtf8(c.getText()); }

// The coded columns of a table, in the order of the record column table:
// the record query below reads them after its fixed leading columns. The
// mask has no code; it is read and checked first.
bool IsCodedColumn(const KvRecordColumn& c, bool copies) {
    return c.code != KvColumnCode::Mask && (!copies || c.inCopies);
}

struct IntColumn {
    const char* column;
    const char* name;
    qint64 min;
    qint64 max;
};

constexpr qint64 kAny = std::numeric_limits<qint64>::max();

constexpr IntColumn kRecordInts[] = {
    {"sid", "service id", 0, kAny},  {"created_at", "created time", 0, kAny}, {"visited_at", "visited time", 0, kAny},
    {"synced", "synced mark", 0, 1}, {"favorited", "favorite mark", 0, 1},
};
constexpr IntColumn kCopyInts[] = {
    {"rid", "record id", 1, kAny},
    {"created_at", "created time", 0, kAny},
};

}  // namespace

KvNotebookCheck::KvNotebookCheck(TKvSqlite& store, const QString& configKey) : _store(store), _config_key(configKey) {}

void KvNotebookCheck::Add(const QString& where, const QString& what) {
    _findings << where + QStringLiteral(": ") + what;
}

bool KvNotebookCheck::Run() {
    _findings.clear();
    _records = _copies = _skipped = 0;
    if (!_store.Connection()) {
        Add(QStringLiteral("notebook"), QStringLiteral("not open"));
        return false;
    }
    CheckIntegrity();
    CheckConfig();
    CheckRecordTable(false);
    CheckRecordTable(true);
    return _findings.isEmpty();
}

void KvNotebookCheck::CheckIntegrity() {
    try {
        SQLite::Statement q(*_store.Connection(), "PRAGMA integrity_check;");
        while (q.executeStep()) {
            const QString line = Text(q.getColumn(0));
            if (line != QStringLiteral("ok")) Add(QStringLiteral("file"), line);
        }
    } catch (const std::exception& e) {
        Add(QStringLiteral("file"), QStringLiteral("the integrity check stopped: ") + QString::fromUtf8(e.what()));
    }
}

QStringList KvNotebookCheck::CheckFileOnly(const QString& path) {
    QStringList lines;
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "PRAGMA integrity_check;");
        while (q.executeStep()) {
            const QString line = Text(q.getColumn(0));
            if (line != QStringLiteral("ok")) lines << QStringLiteral("file: ") + line;
        }
    } catch (const std::exception& e) {
        lines << QStringLiteral("file: SQLite cannot read it: ") + QString::fromUtf8(e.what());
    }
    return lines;
}

void KvNotebookCheck::CheckConfig() {
    const QString where = QStringLiteral("configuration");
    try {
        SQLite::Statement q(*_store.Connection(),
                            "SELECT db_ver, created_at, synced, password_checksum, config FROM config;");
        int rows = 0;
        while (q.executeStep()) {
            if (++rows > 1) continue;
            const SQLite::Column version = q.getColumn(0);
            if (version.getType() != SQLITE_INTEGER || version.getInt64() != KvSchema::kDbVersion)
                Add(where, QStringLiteral("the version is not %1").arg(KvSchema::kDbVersion));
            const SQLite::Column created = q.getColumn(1);
            if (created.getType() != SQLITE_INTEGER || created.getInt64() < 0)
                Add(where, QStringLiteral("the created time is not a time"));
            const SQLite::Column synced = q.getColumn(2);
            if (synced.getType() != SQLITE_INTEGER || synced.getInt64() < 0 || synced.getInt64() > 1)
                Add(where, QStringLiteral("the synced mark is not 0 or 1"));
            const QString mask = Text(q.getColumn(3));
            if (!mask.isEmpty() && !KvRecordColumns::IsMaskForm(mask))
                Add(where, QStringLiteral("the master password mask is not in the stored form"));
            CheckConfigDocument(Text(q.getColumn(4)));
        }
        if (rows != 1) Add(where, QStringLiteral("the table holds %1 rows instead of one").arg(rows));
    } catch (const std::exception& e) {
        Add(where, QStringLiteral("cannot be read: ") + QString::fromUtf8(e.what()));
    }
}

void KvNotebookCheck::CheckConfigDocument(const QString& stored) {
    const QString where = QStringLiteral("configuration document");
    // The configuration document is no record field: it is under the
    // configuration key, coded as the configuration store codes it.
    const QString text = KvEncrypt::EncodeRecordContent(stored, _config_key, false, true);
    if (text.isEmpty()) return Add(where, QStringLiteral("does not decode"));
    const ojson j = ojson::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Add(where, QStringLiteral("is not a JSON object"));

    // A missing member reads as its initial value; one of another type
    // means the stored bytes changed.
    static const char* const kNumbers[] = {"synced_at", "synced", "user_id", "notebook_id"};
    static const char* const kTexts[] = {"notebook_uuid", "kvtoken", "notebook_title", "nickname"};
    for (const char* name : kNumbers) {
        const auto it = j.find(name);
        if (it != j.end() && !it->is_number_integer())
            Add(where, QStringLiteral("member %1 is not a whole number").arg(QLatin1String(name)));
    }
    for (const char* name : kTexts) {
        const auto it = j.find(name);
        if (it != j.end() && !it->is_string())
            Add(where, QStringLiteral("member %1 is not text").arg(QLatin1String(name)));
    }
    const char* markerKey = j.contains("block_checksum") ? "block_checksum" : "checksum";
    const auto marker = j.find(markerKey);
    if (marker == j.end() || !marker->is_string() || marker->get<std::string>() != KvStorageSettings::kConfigMarker)
        Add(where, QStringLiteral("the marker is missing or wrong"));
    const auto session = j.find("kvsession");
    if (session == j.end() || !session->is_string())
        return Add(where, QStringLiteral("the record key mask is missing"));
    const QString key = KvEncrypt::GetClientRecordKeyFromMask(QString::fromStdString(session->get<std::string>()));
    if (key.isEmpty() || key != _store.Codec().Key())
        Add(where, QStringLiteral("the record key mask does not give the notebook's record key"));
}

namespace {

// One finding of a row, or one code the workers decode; column is set for
// the latter, and the worker writes its finding when the code fails.
struct CheckItem {
    QString finding;
    QByteArray code;  // as stored; turned into text on the worker
    const KvRecordColumn* column = nullptr;
};

// A record or copy as read, its findings in the order the check meets them.
struct CheckRow {
    qint64 id = 0;
    std::optional<qint64> record;  // the record a history copy belongs to
    std::vector<CheckItem> items;

    // Put into words only for a row with findings.
    QString Where(bool copies) const {
        if (!copies) return QStringLiteral("record %1").arg(id);
        QString where = QStringLiteral("history copy %1").arg(id);
        if (record) where += QStringLiteral(" of record %1").arg(*record);
        return where;
    }
};

// Rows read before their codes are decoded on the workers.
constexpr size_t kCheckBatch = 2048;

}  // namespace

// The rows are read in batches on the calling thread; the decoding of a
// batch's codes runs on the workers, and the findings are added in the
// order of the rows and their columns.
void KvNotebookCheck::CheckRecordTable(bool copies) {
    const KvRecordCodec& codec = _store.Codec();
    QString sql = copies
                      ? QStringLiteral("SELECT id, password_checksum, rid, created_at")
                      : QStringLiteral("SELECT id, password_checksum, sid, created_at, visited_at, synced, favorited");
    for (const KvRecordColumn& f : KvRecordColumns::kAll)
        if (IsCodedColumn(f, copies)) sql += QStringLiteral(", ") + QLatin1String(f.column);
    sql += copies ? QStringLiteral(" FROM record_backups ORDER BY id;") : QStringLiteral(" FROM records ORDER BY id;");
    const int intCount = copies ? std::size(kCopyInts) : std::size(kRecordInts);
    const IntColumn* ints = copies ? kCopyInts : kRecordInts;

    std::vector<CheckRow> batch;
    const auto flush = [&] {
        KvWorkers::For(static_cast<qsizetype>(batch.size()), [&](qsizetype r) {
            for (CheckItem& item : batch[static_cast<size_t>(r)].items) {
                if (item.column == nullptr) continue;
                const QString code = QString::fromUtf8(item.code);
                const bool sound = item.column->code == KvColumnCode::TitleCode
                                       ? TitleCodeDecodes(codec, code)
                                       : ContentCodeDecodes(codec, code, item.column->compressed);
                if (!sound)
                    item.finding = QStringLiteral("the %1 does not decode").arg(QLatin1String(item.column->name));
                item.code = QByteArray();
            }
        });
        for (const CheckRow& row : batch)
            for (const CheckItem& item : row.items)
                if (!item.finding.isEmpty()) Add(row.Where(copies), item.finding);
        batch.clear();
    };
    const qint64 total = [&]() -> qint64 {
        try {
            SQLite::Statement n(*_store.Connection(),
                                copies ? "SELECT count(*) FROM record_backups;" : "SELECT count(*) FROM records;");
            return n.executeStep() ? n.getColumn(0).getInt64() : 0;
        } catch (const std::exception&) {
            return 0;  // the read below reports what is wrong
        }
    }();

    qint64 lastId = 0;
    qint64 done = 0;
    try {
        SQLite::Statement q(*_store.Connection(), sql.toStdString());
        while (q.executeStep()) {
            const qint64 id = q.getColumn(0).getInt64();
            lastId = id;
            CheckRow& row = batch.emplace_back();
            row.id = id;
            if (copies) {
                const SQLite::Column rid = q.getColumn(2);
                if (rid.getType() == SQLITE_INTEGER) row.record = rid.getInt64();
                ++_copies;
            } else {
                ++_records;
            }
            const auto add = [&row](const QString& finding) { row.items.push_back({finding, QByteArray(), nullptr}); };
            for (int i = 0; i < intCount; ++i) {
                const SQLite::Column c = q.getColumn(2 + i);
                if (c.getType() != SQLITE_INTEGER || c.getInt64() < ints[i].min || c.getInt64() > ints[i].max)
                    add(QStringLiteral("the %1 is out of its range").arg(QLatin1String(ints[i].name)));
            }
            const QString mask = Text(q.getColumn(1));
            const bool locked = !mask.isEmpty();
            if (locked && !KvRecordColumns::IsMaskForm(mask))
                add(QStringLiteral("the record password mask is not in the stored form"));
            if (locked) ++_skipped;

            int column = 2 + intCount;
            for (const KvRecordColumn& f : KvRecordColumns::kAll) {
                if (!IsCodedColumn(f, copies)) continue;
                const SQLite::Column c = q.getColumn(column++);
                if (!c.isNull() && c.getType() != SQLITE_TEXT) {
                    add(QStringLiteral("the %1 is not text").arg(QLatin1String(f.name)));
                    continue;
                }
                // An empty field is stored empty, without a code.
                const char* text = c.isNull() ? nullptr : static_cast<const char*>(c.getBlob());
                if (text == nullptr || c.getBytes() == 0) continue;
                // Up to a NUL, as the column's text reads.
                QByteArray code(text, static_cast<qsizetype>(qstrnlen(text, static_cast<size_t>(c.getBytes()))));
                if (code.isEmpty()) continue;
                // A locked record's contents are under the record password.
                if (f.code != KvColumnCode::TitleCode && locked) continue;
                row.items.push_back({QString(), std::move(code), &f});
            }
            if (batch.size() >= kCheckBatch) {
                done += static_cast<qint64>(batch.size());
                flush();
                KvProgress::SetCounts(done, total);
            }
        }
        flush();
    } catch (const std::exception& e) {
        try {
            flush();
        } catch (const std::exception&) {
            batch.clear();
        }
        const QString table = copies ? QStringLiteral("history copies") : QStringLiteral("records");
        Add(table,
            QStringLiteral("cannot be read past id %1: %2").arg(QString::number(lastId), QString::fromUtf8(e.what())));
    }
}

// --- the check's own opening -----------------------------------------------

KvNotebookCheckSession::KvNotebookCheckSession()
    : _connection(std::make_unique<KvConnection>()),
      _store(std::make_unique<TKvSqlite>()),
      _config(std::make_unique<TKvDataConfig>()) {
    _store->Bind(_connection.get(), nullptr);
    _config->SetDbHelper(_store.get());
}

KvNotebookCheckSession::~KvNotebookCheckSession() {
    _config.reset();
    _store->DbClose();
}

KvActionResult KvNotebookCheckSession::Open(const QString& path, const QString& password) {
    const KvActionResult r = _config->Load(path, password);
    if (r == KVR_SUCCESS) _config_key = TKvDataConfig::GetConfigKey(password);
    return r;
}

QString KvNotebookCheckSession::LastDetail() const { return _store->LastDetail(); }

bool KvNotebookCheckSession::HasMasterPassword(const QString& path) {
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT password_checksum FROM config LIMIT 1;");
        return !q.executeStep() || !Text(q.getColumn(0)).isEmpty();
    } catch (const std::exception&) {
        return true;
    }
}
