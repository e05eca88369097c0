// KvForeignImport: reads the sign-in records other password managers export
// and maps them to Kivero records, which the facade then adds all or none
// (TKvDb::ImportRecords).
//
// Formats: KeePassXC CSV, Bitwarden CSV and unencrypted JSON, Chrome (and
// Chromium) and Firefox password CSV, 1Password CSV, and any CSV with a
// header line through a column mapping given by the user.
//
// Mapping: a record's document is its title on the first line (the store
// takes the title from there), then its notes, then every other non-empty
// column as "Name: value", then its one-time secret as an otpauth:// line
// (a bare base32 secret becomes one). Account, password and link go to
// their own fields; folders and groups (and tag columns) become tags.
//
// Invariants:
// - the file is read whole and exactly: ordinary CSV (RFC 4180: quoted
//   fields with "" for a quote and line breaks inside quotes, LF or CR LF,
//   a UTF-8 byte-order mark allowed), or JSON; anything it cannot read
//   exactly, a missing column the format needs, a row with more or fewer
//   fields than the header, a record the store would refuse or a one-time
//   secret that does not parse refuses the whole file with the line (or
//   the JSON item) that shows it;
// - rows without any value are skipped, never stored as empty records;
// - no refusal quotes a field's value: it may be a password.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "storage/KvDataMigration.h"

namespace KvForeignImport {

enum class Format { KeePassXc, BitwardenCsv, BitwardenJson, Chrome, Firefox, OnePassword, Generic };

struct FormatInfo {
    Format format;
    const char* name;   // as the command line names it
    const char* label;  // as the window's file dialog shows it
    const char* pattern;
};
const std::vector<FormatInfo>& Formats();
// False for an unknown name.
bool FormatFromName(const QString& name, Format& format);

// The parts of a record a generic CSV column may fill.
QStringList MappingRoles();

// A file read and mapped: its records, or the refusal.
struct Result {
    std::vector<KvImportRecord> records;
    QString error;  // empty on success; else names the line and the reason
};

// Reads bytes (the whole file) in the given format. mapping: the generic
// format's "ROLE=COLUMN" pairs (roles of MappingRoles, columns by their
// header name); unused for the others.
Result Read(Format format, const QByteArray& bytes, const QStringList& mapping = {});
// The same from a file; a file that cannot be read is refused too.
Result ReadFile(Format format, const QString& path, const QStringList& mapping = {});

}  // namespace KvForeignImport
