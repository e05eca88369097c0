// A dump of every row of every table of a notebook file, for "nothing
// changed" checks: take one before an operation, one after, compare.
//
// It reads through a connection of its own (read-only), so it sees what is
// in the file, not what a connection holds in an open transaction. Tables
// come in name order (sqlite_sequence included: a rolled-back insert must
// not leave its AUTOINCREMENT counter moved), rows in rowid order, and each
// value is written with its storage class (integer, real, text, blob,
// null), so 1 and '1' differ. Text and blob values are written as hex, so
// the dump is plain ASCII and compares byte for byte.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QString>
#include <string>
#include <vector>

namespace KvNotebookDump {

inline std::string Hex(const void* data, int n) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Every table and row of the notebook at path; throws SQLite::Exception
// when the file cannot be read.
inline std::string Dump(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    std::vector<std::string> tables;
    {
        SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
        while (q.executeStep()) tables.push_back(q.getColumn(0).getString());
    }
    std::string out;
    for (const std::string& table : tables) {
        out += "table " + table + "\n";
        // sqlite_sequence has no rowid order worth keeping; order it by name.
        const std::string order = table == "sqlite_sequence" ? "name" : "rowid";
        SQLite::Statement q(db, "SELECT * FROM \"" + table + "\" ORDER BY " + order);
        while (q.executeStep()) {
            for (int c = 0; c < q.getColumnCount(); ++c) {
                const SQLite::Column v = q.getColumn(c);
                out += c == 0 ? "" : "|";
                switch (v.getType()) {
                case SQLITE_INTEGER:
                    out += "i" + std::to_string(v.getInt64());
                    break;
                case SQLITE_FLOAT:
                    out += "r" + std::to_string(v.getDouble());
                    break;
                case SQLITE_TEXT:
                    out += "t" + Hex(v.getBlob(), v.getBytes());
                    break;
                case SQLITE_BLOB:
                    out += "b" + Hex(v.getBlob(), v.getBytes());
                    break;
                default:
                    out += "null";
                }
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace KvNotebookDump
