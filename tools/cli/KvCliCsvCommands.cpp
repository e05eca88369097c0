// export and import: the notebook as a CSV file and back.
//
// The CSV file holds the account names, passwords and documents of records
// without a record password in clear text, so export creates it readable by
// its owner only and says so. An existing file is replaced only with
// --force. Both run as one storage call; on a terminal a spinner shows that
// the call is running.
// The facade's result tells a failed exchange from one that moved no
// record.
//
// Both are entries of the table at the end of the file. Each checks its CSV
// file before the tool opens the notebook, so a command that cannot run
// asks for no password.
#include <sys/stat.h>

#include <QFileInfo>

#include "KvCliCommand.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "storage/KvDataMigration.h"
#include "storage/KvForeignImport.h"

namespace {

// Files created while it lives are readable by their owner only.
class PrivateFiles {
public:
    PrivateFiles() : _old(umask(077)) {}
    ~PrivateFiles() { umask(_old); }
    PrivateFiles(const PrivateFiles&) = delete;
    PrivateFiles& operator=(const PrivateFiles&) = delete;

private:
    mode_t _old;
};

const QString kOptForce = QStringLiteral("force");
const QString kOptFrom = QStringLiteral("from");
const QString kOptMap = QStringLiteral("map");
const QString kOptDryRun = QStringLiteral("dry-run");
// Kivero's own export, the format import reads without --from.
const QString kOwnFormat = QStringLiteral("kivero");

QStringList FormatNames() {
    QStringList names{kOwnFormat};
    for (const auto& f : KvForeignImport::Formats()) names << QString::fromLatin1(f.name);
    return names;
}

bool OwnFormat(const KvCliCall& call) {
    return !call.IsSet(kOptFrom) || call.Value(kOptFrom).compare(kOwnFormat, Qt::CaseInsensitive) == 0;
}

void CheckExport(const KvCliCall& call) {
    const QString& csv = call.Arg(1);
    const QFileInfo target(csv);
    if (target.exists() && !call.IsSet(kOptForce))
        KvCliFail(KVR_FILE_EXITED, QStringLiteral("%1; use --force to replace it").arg(csv));
    if (target.exists() && !target.isFile()) KvCliFail(KVR_INVALID_PATH, QStringLiteral("not a file: %1").arg(csv));
}

void Export(const KvCliCall& call, KvCliNotebook& nb) {
    const QString& csv = call.Arg(1);
    int count = 0;
    KvActionResult r;
    {
        PrivateFiles privately;
        KvCliProgress progress(call.Terminal(), QStringLiteral("Exporting..."));
        r = nb.Db().ExportCsv(csv, count);
        if (r == KVR_SUCCESS) progress.Finish(QStringLiteral("done."));
    }
    if (r != KVR_SUCCESS) nb.Fail(r, csv);
    call.Terminal().Out(QStringLiteral("Exported %1 record(s) to %2.\n").arg(QString::number(count), csv));
    call.Terminal().Err(
        QStringLiteral("Note: %1 holds unlocked records' accounts, passwords and documents in clear text.\n").arg(csv));
}

void CheckImport(const KvCliCall& call) {
    KvForeignImport::Format format;
    if (!OwnFormat(call) && !KvForeignImport::FormatFromName(call.Value(kOptFrom), format))
        throw KvCliUsageError{QStringLiteral("unknown format '%1' (one of %2)")
                                  .arg(call.Value(kOptFrom), FormatNames().join(QStringLiteral(", ")))};
    const bool generic = !OwnFormat(call) && format == KvForeignImport::Format::Generic;
    if (generic && !call.IsSet(kOptMap))
        throw KvCliUsageError{QStringLiteral("--from generic needs --map ROLE=COLUMN (roles: %1)")
                                  .arg(KvForeignImport::MappingRoles().join(u' '))};
    if (!generic && call.IsSet(kOptMap)) throw KvCliUsageError{QStringLiteral("--map is only for --from generic")};
    if (OwnFormat(call) && call.IsSet(kOptDryRun))
        throw KvCliUsageError{QStringLiteral("--dry-run is for files of other managers (--from)")};
    const QString& csv = call.Arg(1);
    const QFileInfo source(csv);
    if (!source.exists()) KvCliFail(KVR_INVALID_PATH, QStringLiteral("no such file: %1").arg(csv));
    if (!source.isFile() || !source.isReadable())
        KvCliFail(KVR_INVALID_PATH, QStringLiteral("cannot read %1").arg(csv));
}

// What --dry-run shows of a record: never its password, only whether it
// has one.
QString DryRunLine(const KvImportRecord& r) {
    const QString title = r.doc.section(u'\n', 0, 0);
    QStringList has;
    if (!r.password.isEmpty()) has << QStringLiteral("password");
    if (r.doc.contains(QStringLiteral("otpauth://"))) has << QStringLiteral("one-time code");
    if (r.favorite) has << QStringLiteral("favorite");
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n").arg(r.Place(), title, r.account, r.url, r.tags, has.join(u','));
}

void ImportForeign(const KvCliCall& call, KvCliNotebook& nb) {
    const QString& file = call.Arg(1);
    KvForeignImport::Format format = KvForeignImport::Format::Generic;
    KvForeignImport::FormatFromName(call.Value(kOptFrom), format);
    const KvForeignImport::Result read = KvForeignImport::ReadFile(format, file, call.Values(kOptMap));
    if (!read.error.isEmpty()) KvCliFail(KVR_INVALID_INPUT, read.error);
    if (call.IsSet(kOptDryRun)) {
        QString text;
        for (const KvImportRecord& r : read.records) text += DryRunLine(r);
        call.Terminal().Out(
            text + QStringLiteral("Would import %1 record(s); nothing was written.\n").arg(read.records.size()));
        return;
    }
    int count = 0;
    const KvActionResult r = nb.Db().ImportRecords(read.records, file, count);
    if (r != KVR_SUCCESS) nb.Fail(r, file);
    call.Terminal().Out(QStringLiteral("Imported %1 record(s).\n").arg(count));
}

void Import(const KvCliCall& call, KvCliNotebook& nb) {
    if (!OwnFormat(call)) {
        ImportForeign(call, nb);
        return;
    }
    const QString& csv = call.Arg(1);
    int count = 0;
    KvActionResult r;
    {
        KvCliProgress progress(call.Terminal(), QStringLiteral("Importing..."));
        r = nb.Db().ImportCsv(csv, count);
        if (r == KVR_SUCCESS) progress.Finish(QStringLiteral("done."));
    }
    if (r != KVR_SUCCESS) nb.Fail(r, csv);
    call.Terminal().Out(QStringLiteral("Imported %1 record(s).\n").arg(count));
}

}  // namespace

std::vector<KvCliCommand> KvCliCsvCommands() {
    std::vector<KvCliCommand> v;
    v.push_back({
        .name = QStringLiteral("export"),
        .synopsis = QStringLiteral("FILE CSV [--force]"),
        .summary = QStringLiteral("Write every record to a CSV file."),
        .details = QStringLiteral("Records without a record password are written in clear text, account and\n"
                                  "password included; locked records keep them encrypted under their record\n"
                                  "password. A new file is readable by its owner only. Prints \"Exported N\n"
                                  "record(s) to CSV.\" and a reminder on standard error.\n"),
        .options = {{{kOptForce}, QString(), QStringLiteral("Replace CSV if it exists.")}},
        .minArgs = 2,
        .maxArgs = 2,
        // Opens the notebook without its list: the export reads the rows
        // itself, and the list would cost time and memory that grow with
        // the notebook.
        .withoutList = true,
        .check = CheckExport,
        .withNotebook = Export,
    });
    v.push_back({
        .name = QStringLiteral("import"),
        .synopsis = QStringLiteral("FILE CSV [--from FORMAT] [--map ROLE=COLUMN]... [--dry-run]"),
        .summary = QStringLiteral("Add the records of a CSV file, or of another manager's export."),
        .details = QStringLiteral("Reads a file written by export (or another with the same columns) and adds\n"
                                  "its records as new ones; nothing in the notebook is replaced. Locked\n"
                                  "records stay locked under their record password. Prints \"Imported N\n"
                                  "record(s).\"\n"
                                  "\n"
                                  "With --from it reads another password manager's export: keepassxc,\n"
                                  "bitwarden-csv, bitwarden-json (unencrypted), chrome (also Chromium),\n"
                                  "firefox, 1password, or generic (any CSV with a header line, its columns\n"
                                  "named with --map ROLE=COLUMN; roles: title account password link notes\n"
                                  "group tags totp favorite ignore). Each entry becomes a record: its title\n"
                                  "and notes, then other columns as \"Name: value\" lines and a one-time\n"
                                  "secret as an otpauth:// line in the document; folders and groups become\n"
                                  "tags. The whole file is added or, when any entry is refused, none of it.\n"
                                  "--dry-run prints what would be added (never a password) and writes\n"
                                  "nothing.\n"),
        .options = {{{kOptFrom}, QStringLiteral("FORMAT"), QStringLiteral("The manager that wrote the file.")},
                    {{kOptMap},
                     QStringLiteral("ROLE=COLUMN"),
                     QStringLiteral("A column of a generic CSV; repeatable.")},
                    {{kOptDryRun}, QString(), QStringLiteral("Show what would be added; write nothing.")}},
        .minArgs = 2,
        .maxArgs = 2,
        // Without the list, as for export: nothing here shows it.
        .withoutList = true,
        .check = CheckImport,
        .withNotebook = Import,
    });
    return v;
}
