// Creation script of a notebook file. The table definitions are the file
// format: any change here makes files that other builds may not read, so
// tables only ever change through the upgrade step.
#include "storage/KvSchema.h"

namespace KvSchema {

QString IndexScript() {
    // backups_idx_rid keeps the pruning after each save from scanning every
    // history copy; records_idx_list holds just the list columns in list
    // order, so the list loads without reading any document page;
    // records_idx_unsynced holds only the records changed since the last
    // sync, so a sync finds them (and marks them sent) without reading the
    // whole notebook.
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS backups_idx_rid ON record_backups (rid, created_at);\n"
        "CREATE INDEX IF NOT EXISTS records_idx_list ON records (created_at, id, title, url, tags, "
        "password_checksum, password_tip, favorited, visited_at);\n"
        "CREATE INDEX IF NOT EXISTS records_idx_unsynced ON records (sid) WHERE synced=0;\n");
}

QString CreateScript() {
    return QStringLiteral(
               "PRAGMA foreign_keys = off;\n"
               "BEGIN TRANSACTION;\n"
               "CREATE TABLE config (\n"
               "  created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),\n"
               "  db_ver INTEGER NOT NULL DEFAULT 22,\n"
               "  synced TINYINT NOT NULL DEFAULT 0,\n"
               "  password_tip VARCHAR(150) NOT NULL DEFAULT '',\n"
               "  password_checksum VARCHAR(22) NOT NULL DEFAULT '',\n"
               "  config TEXT\n"
               ");\n"
               "INSERT INTO config (db_ver,config) VALUES (:db_ver,:config);\n"
               "CREATE TABLE deletes (\n"
               "  sid INTEGER NOT NULL DEFAULT 0\n"
               ");\n"
               "CREATE TABLE records (\n"
               "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
               "  sid INTEGER NOT NULL DEFAULT 0,\n"
               "  created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),\n"
               "  visited_at INTEGER NOT NULL DEFAULT 0,\n"
               "  synced TINYINT NOT NULL DEFAULT 0,\n"
               "  favorited TINYINT NOT NULL DEFAULT 0,\n"
               "  tags VARCHAR(600) NOT NULL DEFAULT '',\n"
               "  title VARCHAR(300) NOT NULL DEFAULT '',\n"
               "  url VARCHAR(600) NOT NULL DEFAULT '',\n"
               "  password_checksum VARCHAR(22) NOT NULL DEFAULT '',\n"
               "  password_tip VARCHAR(150) NOT NULL DEFAULT '',\n"
               "  url_account VARCHAR(150) NOT NULL DEFAULT '',\n"
               "  url_password VARCHAR(150) NOT NULL DEFAULT '',\n"
               "  doc TEXT\n"
               ");\n"
               "CREATE TABLE record_backups (\n"
               "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
               "  rid INTEGER NOT NULL DEFAULT 0,\n"
               "  created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),\n"
               "  password_checksum VARCHAR(22) NOT NULL DEFAULT '',\n"
               "  title VARCHAR(300) NOT NULL DEFAULT '',\n"
               "  url VARCHAR(600) NOT NULL DEFAULT '',\n"
               "  password_tip VARCHAR(150) NOT NULL DEFAULT '',\n"
               "  url_account VARCHAR(150) NOT NULL DEFAULT '',\n"
               "  url_password VARCHAR(150) NOT NULL DEFAULT '',\n"
               "  doc TEXT\n"
               ");\n"
               "CREATE INDEX backups_idx_id ON record_backups (id);\n"
               "CREATE INDEX records_idx_sid ON records (sid);\n") +
           IndexScript() +
           QStringLiteral(
               "COMMIT TRANSACTION;\n"
               "PRAGMA foreign_keys = on;\n");
}

}  // namespace KvSchema
