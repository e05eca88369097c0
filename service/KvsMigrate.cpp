// KvsStore::Migrate: a SQLite service's data into PostgreSQL (see the
// header), and Describe.
#include <regex>

#include "KvsStore.h"

namespace {

// Every table and its columns, parents before children, so that the
// references hold at every row.
struct Table {
    const char* name;
    const char* columns;
    const char* serial;  // the key a sequence numbers, or nullptr
};

const Table kTables[] = {
    {"users", "id, account, nickname, pw_hash, created_at", "id"},
    {"tokens", "digest, user_id, notebook_id, expires_at", nullptr},
    {"notebooks", "id, user_id, name, description, uuid, kvsession, last_stamp, created_at", "id"},
    {"records",
     "sid, notebook_id, changed_at, deleted, created_at, favorited, title, titleex, url, urlex, tags, "
     "password_checksum, password_tip, url_account, url_password, doc",
     "sid"},
    {"comments", "id, user_id, type, description, created_at", "id"},
    {"reports", "id, uuid, version, source, os, created_at", "id"},
    {"qr_requests", "digest, expires_at, user_id, code_digest, code_used", nullptr},
    {"captcha_codes", "account, peer, code, expires_at", nullptr},
    {"guard", "kind, key, count, since, until, subject", nullptr},
    {"insert_keys", "notebook_id, client_id, digest, sid, stamp, token, created_at", nullptr},
    {"record_writers", "sid, token", nullptr},
};

int ColumnCount(const char* columns) {
    int n = 1;
    for (const char* c = columns; *c; ++c) n += *c == ',';
    return n;
}

}  // namespace

std::string KvsStore::Describe(const std::string& where) {
    if (!IsPostgres(where)) return where;
    // postgresql://user:secret@host/db -> postgresql://user@host/db, and
    // a password=... parameter left out too.
    std::string out = std::regex_replace(where, std::regex("^(postgres(ql)?://[^:@/]*):[^@/]*@"), "$1@");
    return std::regex_replace(out, std::regex("([?&])password=[^&]*&?"), "$1");
}

std::optional<std::vector<std::pair<std::string, int64_t>>> KvsStore::Migrate(const std::string& from,
                                                                              const std::string& to,
                                                                              std::string& error) {
    if (IsPostgres(from) || !IsPostgres(to)) {
        error = "migrate copies a SQLite file (--from) into a PostgreSQL database (--to)";
        return std::nullopt;
    }
    auto source = Open(from, error);
    if (!source) return std::nullopt;
    auto target = Open(to, error);
    if (!target) return std::nullopt;
    std::vector<std::pair<std::string, int64_t>> copied;
    try {
        auto in = source->Connection();
        auto out = target->Connection();
        // One read transaction: a snapshot of a service that keeps running.
        in.Db().Run("BEGIN;");
        KvsWrite tx(*target, out.Db());
        for (const Table& t : kTables) {
            KvsStatement any(out.Db(), std::string("SELECT 1 FROM ") + t.name + " LIMIT 1");
            if (any.executeStep()) {
                in.Db().Run("ROLLBACK;");
                error = Describe(to) + " already holds data (table " + t.name + "); migrate needs an empty database";
                return std::nullopt;
            }
        }
        for (const Table& t : kTables) {
            const int n = ColumnCount(t.columns);
            std::string marks;
            for (int i = 0; i < n; ++i) marks += i ? ", ?" : "?";
            KvsStatement read(in.Db(), std::string("SELECT ") + t.columns + " FROM " + t.name);
            KvsStatement write(out.Db(),
                               std::string("INSERT INTO ") + t.name + "(" + t.columns + ") VALUES(" + marks + ")");
            int64_t rows = 0;
            while (read.executeStep()) {
                write.reset();
                for (int i = 0; i < n; ++i) {
                    const KvsValue v = read.getColumn(i);
                    if (v.isInteger())
                        write.bind(i + 1, v.getInt64());
                    else
                        write.bind(i + 1, v.getString());
                }
                write.exec();
                ++rows;
            }
            if (t.serial) {
                // The next new row continues after the copied ones.
                out.Db().Run(std::string("SELECT setval(pg_get_serial_sequence('") + t.name + "', '" + t.serial +
                             "'), COALESCE((SELECT max(" + t.serial + ") FROM " + t.name + "), 0) + 1, false);");
            }
            copied.emplace_back(t.name, rows);
        }
        tx.Commit();
        in.Db().Run("COMMIT;");
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    return copied;
}
