// The notebook file's schema: version, creation script and the indexes that
// the upgrade step adds to older files. Indexes never change a table, so a
// file with them stays readable by every build of the program.
#pragma once

#include <QString>

namespace KvSchema {

constexpr int kDbVersion = 22;

// The creation script; parameters :db_ver and :config.
QString CreateScript();

// CREATE INDEX IF NOT EXISTS statements that the creation script ends with
// and the upgrade step runs on every open.
QString IndexScript();

}  // namespace KvSchema
