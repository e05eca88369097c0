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
#include <future>
#include <limits>
#include <memory>
#include <string>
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
    // SQLite's integrity check reads the whole file once, as long as the
    // records' decoding takes on its own: with more than one worker it runs
    // beside the rest on a read-only connection of its own, and its findings
    // still come first.
    // (The connection is declared first: the future, which waits for its
    // thread, goes before it.)
    std::unique_ptr<SQLite::Database> second;
    std::future<QStringList> integrity;
    if (KvWorkers::Count() > 1) {
        const char* file = sqlite3_db_filename(_store.Connection()->getHandle(), "main");
        if (file != nullptr && *file != '\0') {
            try {
                // It waits for another process's write as the notebook's
                // connection does.
                second = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX,
                                                            KvConnection::kDefaultBusyTimeoutMs);
            } catch (const std::exception&) {
                second.reset();  // checked on the notebook's own connection below
            }
        }
        if (second) integrity = std::async(std::launch::async, [&db = *second] { return IntegrityFindings(db); });
    }
    CheckConfig();
    CheckRecordTable(false);
    CheckRecordTable(true);
    QStringList found = integrity.valid() ? integrity.get() : IntegrityFindings(*_store.Connection());
    second.reset();
    found += _findings;
    _findings = std::move(found);
    return _findings.isEmpty();
}

QStringList KvNotebookCheck::IntegrityFindings(SQLite::Database& db) {
    QStringList lines;
    const QString where = QStringLiteral("file: ");
    try {
        SQLite::Statement q(db, "PRAGMA integrity_check;");
        while (q.executeStep()) {
            const QString line = Text(q.getColumn(0));
            if (line != QStringLiteral("ok")) lines << where + line;
        }
    } catch (const std::exception& e) {
        lines << where + QStringLiteral("the integrity check stopped: ") + QString::fromUtf8(e.what());
    }
    return lines;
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
    qsizetype at = 0;  // the code as stored, in the batch's buffer
    qsizetype size = 0;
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

// Rows read before their codes are decoded on the workers. The codes of a
// batch sit in one buffer, each followed by a NUL, so that reading a row
// allocates next to nothing and the workers free nothing the reading
// thread allocated.
struct CheckBatch {
    std::vector<CheckRow> rows;
    std::string codes;

    void Clear() {
        rows.clear();
        codes.clear();
    }
};

constexpr size_t kCheckBatch = 2048;

// Decodes the batch's codes on the workers; a code that fails gets its
// finding.
void DecodeBatch(const KvRecordCodec& codec, CheckBatch& batch) {
    KvWorkers::For(static_cast<qsizetype>(batch.rows.size()), [&](qsizetype r) {
        for (CheckItem& item : batch.rows[static_cast<size_t>(r)].items) {
            if (item.column == nullptr) continue;
            const char* code = batch.codes.data() + item.at;
            const bool sound = item.column->code == KvColumnCode::TitleCode
                                   ? codec.TitleCodeSound(code, item.size)
                                   : codec.ContentCodeDecodes(code, item.size, item.column->compressed);
            if (!sound) item.finding = QStringLiteral("the %1 does not decode").arg(QLatin1String(item.column->name));
        }
    });
}

}  // namespace

// The rows are read in batches on the calling thread. With more than one
// worker, a batch's codes are decoded on the workers while the next batch
// is read; the findings are added in the order of the rows and their
// columns either way.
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
    const bool beside = KvWorkers::Count() > 1;

    // Two batches: one being read while the other is decoded.
    CheckBatch batches[2];
    CheckBatch* reading = &batches[0];
    CheckBatch* decoding = nullptr;
    std::future<void> decoded;
    const auto addFindings = [&](CheckBatch& batch) {
        for (const CheckRow& row : batch.rows)
            for (const CheckItem& item : row.items)
                if (!item.finding.isEmpty()) Add(row.Where(copies), item.finding);
        batch.Clear();
    };
    // Waits for the batch being decoded and adds its findings.
    const auto settle = [&] {
        if (decoding == nullptr) return;
        CheckBatch* batch = decoding;
        decoding = nullptr;
        decoded.get();
        addFindings(*batch);
    };
    // Hands the batch read so far over to the workers.
    const auto flush = [&] {
        settle();
        if (!beside) {
            DecodeBatch(codec, *reading);
            addFindings(*reading);
            return;
        }
        decoding = reading;
        reading = reading == &batches[0] ? &batches[1] : &batches[0];
        decoded = std::async(std::launch::async, [&codec, batch = decoding] { DecodeBatch(codec, *batch); });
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
            CheckRow& row = reading->rows.emplace_back();
            row.id = id;
            if (copies) {
                const SQLite::Column rid = q.getColumn(2);
                if (rid.getType() == SQLITE_INTEGER) row.record = rid.getInt64();
                ++_copies;
            } else {
                ++_records;
            }
            const auto add = [&row](const QString& finding) { row.items.push_back({finding, 0, 0, nullptr}); };
            for (int i = 0; i < intCount; ++i) {
                const SQLite::Column c = q.getColumn(2 + i);
                if (c.getType() != SQLITE_INTEGER || c.getInt64() < ints[i].min || c.getInt64() > ints[i].max)
                    add(QStringLiteral("the %1 is out of its range").arg(QLatin1String(ints[i].name)));
            }
            const SQLite::Column maskColumn = q.getColumn(1);
            const bool locked = *maskColumn.getText() != '\0';
            if (locked && !KvRecordColumns::IsMaskForm(Text(maskColumn)))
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
                const auto size = static_cast<qsizetype>(qstrnlen(text, static_cast<size_t>(c.getBytes())));
                if (size == 0) continue;
                // A locked record's contents are under the record password.
                if (f.code != KvColumnCode::TitleCode && locked) continue;
                const auto at = static_cast<qsizetype>(reading->codes.size());
                reading->codes.append(text, static_cast<size_t>(size));
                reading->codes.push_back('\0');
                row.items.push_back({QString(), at, size, &f});
            }
            if (reading->rows.size() >= kCheckBatch) {
                done += static_cast<qint64>(reading->rows.size());
                flush();
                KvProgress::SetCounts(done, total);
            }
        }
        flush();
        settle();
    } catch (const std::exception& e) {
        try {
            settle();
            flush();
            settle();
        } catch (const std::exception&) {
            if (decoding != nullptr && decoded.valid()) decoded.wait();
            batches[0].Clear();
            batches[1].Clear();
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
