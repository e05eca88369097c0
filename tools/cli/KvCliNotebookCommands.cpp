// Commands on a whole notebook: create, info, passwd, check.
//
// A new notebook starts without a master password, as every notebook does;
// passwd sets, changes or removes it afterwards. info shows what the
// configuration row holds, but never the sign-in token or any key. check
// reads everything and names what is damaged, never a value.
//
// info and passwd run on the notebook the tool opened for them. create makes
// the file, and check opens it its own way, without loading the record
// list, so both run alone.
#include <QFileInfo>

#include "KvCliCommand.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "storage/KvMemTable.h"
#include "storage/KvNotebookCheck.h"
#include "storage/KvStorageTypes.h"

namespace {

void Create(const KvCliCall& call) {
    const QString& path = call.Arg(0);
    // create runs alone, so the module is made without opening any notebook, and a failed CreateDb
    // is reported with the path and storage's detail.
    auto module = KvCliNewStorage();
    const KvActionResult r = module->Db().CreateDb(path);
    if (r != KVR_SUCCESS) KvCliFail(r, KvCliDetail(path, module->Db().LastDetail()));
    // "Created" is said of a file that is there, never of a name that led
    // nowhere.
    if (!QFileInfo(path).isFile())
        KvCliFail(KVR_INVALID_PATH, QStringLiteral("no notebook file was created at '%1'").arg(path));
    call.Terminal().Out(QStringLiteral("Created %1\n").arg(path));
}

// Every value comes from the opened notebook's configuration row, except two. The record count
// comes from the records facade. Sign-in only tests whether the token is empty, so the token
// itself is never printed.
void Info(const KvCliCall& call, KvCliNotebook& nb) {
    KvMemTable& row = nb.ConfigRow();
    auto s = [&](KvField::N field) { return row.AsString(field); };
    auto i = [&](KvField::N field) { return row.AsInt(field); };
    auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };

    QString sync = QStringLiteral("not bound");
    // A NotebookId above zero counts as bound. For example, id 42 prints the title in quotes, then
    // "(service notebook 42, " and the uuid.
    if (i(KvField::NotebookId) > 0)
        sync = QStringLiteral("\"%1\" (service notebook %2, %3)")
                   .arg(s(KvField::NotebookTitle), QString::number(i(KvField::NotebookId)), s(KvField::NotebookUuid));
    const bool signedIn = !nb.Config().GetKvToken().isEmpty();
    const QString lastSync = i(KvField::SyncedAt) > 0 ? s(KvField::SyncedAtStr) : QStringLiteral("never");
    QString text;
    auto line = [&](const QString& key, const QString& value) { text += key + QStringLiteral(": ") + value + u'\n'; };
    line(QStringLiteral("name"), s(KvField::DbName));
    line(QStringLiteral("path"), s(KvField::DbPath));
    line(QStringLiteral("version"), QString::number(i(KvField::DbVer)));
    line(QStringLiteral("created"), s(KvField::CreatedAtStr));
    line(QStringLiteral("records"), QString::number(nb.Records().RecordsGetNumber()));
    // Whether a master password exists is read from the stored checksum, not from the password the
    // notebook was opened with.
    line(QStringLiteral("master password"), yesNo(!s(KvField::DbPasswordChecksum).isEmpty()));
    line(QStringLiteral("sync"), sync);
    line(QStringLiteral("signed in"), signedIn ? s(KvField::Nickname) : QStringLiteral("no"));
    line(QStringLiteral("last sync"), lastSync);
    line(QStringLiteral("unsynced changes"), yesNo(row.AsBool(KvField::ToSync)));
    call.Terminal().Out(text);
}

void Passwd(const KvCliCall& call, KvCliNotebook& nb) {
    // old is the password the notebook was opened with, which is empty when it opened with the
    // empty one.
    const QString old = nb.MasterPassword();
    const QString fresh = call.Terminal().ReadNewPassword(QStringLiteral("New master password (empty to remove): "),
                                                          QStringLiteral("the new master password"));
    // Typing the current password again fails with KVR_NO_CHANGE before storage is touched. When
    // both are empty, the detail says the notebook has no master password.
    if (fresh == old)
        KvCliFail(KVR_NO_CHANGE, old.isEmpty() ? QStringLiteral("the notebook has no master password") : QString());
    const KvActionResult r = nb.Db().ChangeMasterPassword(old, fresh);
    if (r != KVR_SUCCESS) nb.Fail(r);
    // The message is chosen from the new password, then the old one. An empty new password means
    // removal, and old cannot be empty there, since equal passwords already failed. An empty old
    // password means set; otherwise the password was changed.
    call.Terminal().Out(fresh.isEmpty() ? QStringLiteral("Master password removed.\n")
                        : old.isEmpty() ? QStringLiteral("Master password set.\n")
                                        : QStringLiteral("Master password changed.\n"));
}

// check runs alone and opens the file through its own session, which does not load the list. The
// file is checked before the library, so a missing path is reported first; both checks come before
// any open.
void Check(const KvCliCall& call) {
    const QString& path = call.Arg(0);
    KvCliRequireFile(path);
    KvCliTerminal& term = call.Terminal();
    // Opened without listing the records: a notebook whose list would not
    // load is exactly the one to check.
    KvNotebookCheckSession session;
    KvCliRequireLibrary();
    KvActionResult r = session.Open(path, QString());
    // The empty password is refused both when the notebook has a master password and when its
    // configuration does not decode. HasMasterPassword tells the two apart, so the prompt appears
    // only in the first case.
    if (r == KVR_INVALID_PWD && KvNotebookCheckSession::HasMasterPassword(path)) {
        const QString master =
            term.ReadPassword(QStringLiteral("Master password of %1: ").arg(QFileInfo(path).fileName()),
                              QStringLiteral("the master password"));
        r = session.Open(path, master);
        // A wrong password says nothing about the file.
        if (r == KVR_INVALID_PWD) KvCliFail(r, path);
    }
    // A notebook in use says nothing about the file either.
    if (r == KVR_DB_LOCKED) KvCliFail(r, KvCliDetail(path, session.LastDetail()));
    QStringList findings;
    QString summary;
    // When the notebook cannot be opened, only the file-level checks run, and one more finding
    // says why. The summary stays empty, so the closing line has no parenthesis.
    if (r != KVR_SUCCESS) {
        findings = KvNotebookCheck::CheckFileOnly(path);
        // Without a master password, a refused empty one means the
        // configuration did not decode.
        findings << (r == KVR_INVALID_PWD ? QStringLiteral("configuration document: does not decode")
                                          : QStringLiteral("notebook: does not open (%1)")
                                                .arg(KvCliDetail(KvActionResultMessageKey(r), session.LastDetail())));
    } else {
        // With the session open, the full check runs over the store with the configuration key.
        // Its counts make the summary, for example "12 record(s) and 30 history cop(ies) checked".
        KvNotebookCheck check(session.Store(), session.ConfigKey());
        check.Run();
        findings = check.Findings();
        summary = QStringLiteral("%1 record(s) and %2 history cop(ies) checked")
                      .arg(QString::number(check.RecordsChecked()), QString::number(check.CopiesChecked()));
        if (check.ContentsSkipped() > 0)
            summary += QStringLiteral("; the contents of %1 with a record password were not decoded")
                           .arg(check.ContentsSkipped());
    }
    QString text;
    for (const QString& f : findings) text += f + u'\n';
    // With no findings, the summary is printed and the function returns without KvCliFail, which
    // gives the exit status 0 that the command's details promise.
    if (findings.isEmpty()) {
        term.Out(text + QStringLiteral("%1: no damage found (%2).\n").arg(path, summary));
        return;
    }
    // For example, two findings give "FILE: 2 problem(s) found (summary)." after the finding
    // lines.
    text += QStringLiteral("%1: %2 problem(s) found").arg(path, QString::number(findings.size()));
    text += summary.isEmpty() ? QStringLiteral(".\n") : QStringLiteral(" (%1).\n").arg(summary);
    term.Out(text);
    // A failed open that was not a refused password passes its own code. A configuration that does
    // not decode and damage found in an opened notebook both report KVR_LOCAL_DB_ERROR.
    KvCliFail(r != KVR_SUCCESS && r != KVR_INVALID_PWD ? r : static_cast<KvActionResult>(KVR_LOCAL_DB_ERROR),
              QStringLiteral("%1 is damaged").arg(path));
}

}  // namespace

// create and check set alone, so KvCliExecute opens no notebook for them. info and passwd set
// withNotebook and do not set withoutList, so they get the notebook opened with its list.
std::vector<KvCliCommand> KvCliNotebookCommands() {
    std::vector<KvCliCommand> v;
    v.push_back({
        .name = QStringLiteral("create"),
        .synopsis = QStringLiteral("FILE"),
        .summary = QStringLiteral("Create a new, empty notebook."),
        .details = QStringLiteral("The notebook starts without a master password; set one with passwd.\n"
                                  "An existing file is never replaced. Prints \"Created FILE\".\n"),
        .minArgs = 1,
        .maxArgs = 1,
        .alone = Create,
    });
    v.push_back({
        .name = QStringLiteral("info"),
        .synopsis = QStringLiteral("FILE"),
        .summary = QStringLiteral("Show a notebook's name, version, records and sync state."),
        .details = QStringLiteral("Prints one \"key: value\" line each for name, path, version, created,\n"
                                  "records, master password (yes/no), sync (the bound service notebook, or\n"
                                  "\"not bound\"), signed in (the nickname, or \"no\"), last sync (a time, or\n"
                                  "\"never\") and unsynced changes (yes/no).\n"),
        .minArgs = 1,
        .maxArgs = 1,
        .withNotebook = Info,
    });
    v.push_back({
        .name = QStringLiteral("passwd"),
        .synopsis = QStringLiteral("FILE"),
        .summary = QStringLiteral("Set, change or remove the master password."),
        .details = QStringLiteral("Asks for the current master password (when the notebook has one), then\n"
                                  "for the new one; an empty new password removes it. On a terminal the new\n"
                                  "password is typed twice. Records are not re-encoded: the master password\n"
                                  "guards the notebook's configuration. Prints what was done.\n"),
        .minArgs = 1,
        .maxArgs = 1,
        .withNotebook = Passwd,
    });
    // check has no check function, so a bad path is caught by Check itself through
    // KvCliRequireFile.
    v.push_back({
        .name = QStringLiteral("check"),
        .synopsis = QStringLiteral("FILE"),
        .summary = QStringLiteral("Check a notebook for damage."),
        .details = QStringLiteral("Runs SQLite's integrity check on the file, then decodes the configuration\n"
                                  "and every field of every record and history copy (the document, account\n"
                                  "and password of a record with a record password are left out: they need\n"
                                  "that password). Prints one line per damaged place, naming the record and\n"
                                  "the field but never a value, then a summary line. The exit status is 0\n"
                                  "only when nothing is damaged.\n"),
        .minArgs = 1,
        .maxArgs = 1,
        .alone = Check,
    });
    return v;
}
