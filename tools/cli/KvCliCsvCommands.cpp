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
    const QString& csv = call.Arg(1);
    const QFileInfo source(csv);
    if (!source.exists()) KvCliFail(KVR_INVALID_PATH, QStringLiteral("no such file: %1").arg(csv));
    if (!source.isFile() || !source.isReadable())
        KvCliFail(KVR_INVALID_PATH, QStringLiteral("cannot read %1").arg(csv));
}

void Import(const KvCliCall& call, KvCliNotebook& nb) {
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
        .check = CheckExport,
        .withNotebook = Export,
    });
    v.push_back({
        .name = QStringLiteral("import"),
        .synopsis = QStringLiteral("FILE CSV"),
        .summary = QStringLiteral("Add the records of a CSV file."),
        .details = QStringLiteral("Reads a file written by export (or another with the same columns) and adds\n"
                                  "its records as new ones; nothing in the notebook is replaced. Locked\n"
                                  "records stay locked under their record password. Prints \"Imported N\n"
                                  "record(s).\"\n"),
        .minArgs = 2,
        .maxArgs = 2,
        .check = CheckImport,
        .withNotebook = Import,
    });
    return v;
}
