// Commands that talk to the notebook service: login, notebooks,
// notebook-create, bind, sync, logout, feedback.
//
// Each runs on the notebook the tool opened, through the same service client
// as the window (TdmNet bound to the notebook's facade), and follows the
// window's routes: a sign-in for a file bound to a service notebook opens it
// and syncs; a file bound elsewhere or signed in as another account asks
// the window's question before anything is forgotten; a refused sign-in
// token signs the file out.
//
// The service's address comes from the build settings or KIVERO_SERVICE_URL.
// Nothing secret is printed: not the password, not the captcha, not the
// token, and texts from the service are printed as plain single lines
// (KvCliPrintable), so an answer cannot drive the terminal.
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include "KvCliCommand.h"
#include "KvCliJson.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "storage/KvInputCheck.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "sync/dmNet.h"

namespace {

// The option naming where login writes the captcha picture.
const QString kOptCaptchaFile = QStringLiteral("captcha-file");

// The window's two questions, word for word.
const QString kAcceptToken = QStringLiteral(
    "The database is currently logged in with another account. Continuing will clear all previous login "
    "information. Do you want to continue? ");
// Unlike kAcceptToken it has no trailing space; ForgetOtherBinding adds " [y/N] " while Login adds
// "[y/N] " to the other question.
const QString kAcceptNotebook = QStringLiteral(
    "The data was previously synced to another remote database. Proceeding will erase all previous "
    "synchronization info. Are you sure to continue?");

// The service client for one command, bound to the open notebook.
class Service {
public:
    // Binding ties the client to this notebook's facade; the destructor unbinds it, so a Service
    // must live within the command and end before the notebook does.
    explicit Service(KvCliNotebook& nb) : _nb(nb) { _net.Bind(&nb.Db()); }
    ~Service() { _net.Bind(nullptr); }
    TdmNet& Net() { return _net; }

    // Turns a call's failure into the command's: the service's own message
    // (or the transport's) for KVR_SHOW_ERROR, sign-out for a refused token.
    [[noreturn]] void Fail(KvActionResult r, const QString& message) {
        // A refused sign-in first signs the file out, so the stored token is dropped before the
        // command fails.
        if (r == KVR_NEED_RELOGIN) {
            _nb.Db().Logout();
            KvCliFail(r, QStringLiteral("the service no longer accepts this sign-in (%1); sign in again with "
                                        "'kivero-cli login FILE'")
                             .arg(KvCliPrintable(message, 300)));
        }
        // Service and server errors carry a text from the service, printed through KvCliPrintable;
        // any other result goes to the notebook's own failure, which does not show the message.
        if (r == KVR_SHOW_ERROR || r == KVR_SERVER_ERROR) KvCliFail(r, KvCliPrintable(message));
        _nb.Fail(r);
    }

private:
    KvCliNotebook& _nb;
    TdmNet _net;
};

// Only the signed-out state is refused; a signed-in file with no bound notebook passes.
void RequireSignedIn(KvCliNotebook& nb) {
    if (nb.Db().GetServerLoginState() == KvServerUnLogin)
        KvCliFail(KVR_NEED_RELOGIN, QStringLiteral("the notebook is not signed in; run 'kivero-cli login FILE'"));
}

// After a sync: the record count and the time of the last sync, then what
// this sync did ("This sync: sent 1, received 2."), and a line on the
// records changed in two places when local versions were kept as copies.
QString SyncedLines(KvCliNotebook& nb, Service& service) {
    // The summary is read from the service object passed in, so it must be the one that ran the
    // sync.
    KvMemTable& row = nb.ConfigRow();
    const KvSyncSummary& done = service.Net().LastSyncSummary();
    QString text = QStringLiteral("Synced with service notebook %1 (\"%2\"): %3 records, last sync %4.\n")
                       .arg(row.AsInt(KvField::NotebookId))
                       .arg(KvCliPrintable(row.AsString(KvField::NotebookTitle), 200))
                       .arg(nb.Records().RecordsGetNumber())
                       .arg(row.AsString(KvField::SyncedAtStr));
    text += QStringLiteral("This sync: sent %1, received %2.\n").arg(done.sent).arg(done.received);
    // Zero conflicts adds no line; one and more take singular and plural wording.
    if (done.conflicts == 1)
        text += QStringLiteral("1 record was changed on another device too; both versions are kept.\n");
    else if (done.conflicts > 1)
        text += QStringLiteral("%1 records were changed on another device too; both versions are kept.\n")
                    .arg(done.conflicts);
    return text;
}

// Asks the window's question about a file bound to another service notebook;
// on yes the binding is forgotten (user and sign-in stay).
bool ForgetOtherBinding(KvCliNotebook& nb, KvCliTerminal& term) {
    // Anything but yes keeps the binding and reports false.
    if (!term.AskYesNo(kAcceptNotebook + QStringLiteral(" [y/N] "))) return false;
    nb.Db().RemoveLoginInfo(false);
    return true;
}

// Sync on a bound notebook, with the window's routing of its results.
void SyncBound(KvCliNotebook& nb, Service& service, KvCliTerminal& term) {
    QString message;
    // Success returns without output; the caller prints the summary.
    const KvActionResult r = service.Net().DoSync(message);
    if (r == KVR_SUCCESS) return;
    // A refusal of this file for its notebook always ends the command: after forgetting, the user
    // must bind again; without it nothing changed.
    if (r == KVR_PROCESS_MESSAGE) {
        term.Err(QStringLiteral("The service refuses this file for its notebook: %1\n").arg(KvCliPrintable(message)));
        if (ForgetOtherBinding(nb, term))
            KvCliFail(KVR_PROCESS_MESSAGE, QStringLiteral("the binding was forgotten; choose a notebook with "
                                                          "'kivero-cli notebooks FILE' and 'kivero-cli bind FILE ID'"));
        KvCliFail(KVR_PROCESS_MESSAGE, QStringLiteral("nothing was changed"));
    }
    // Any other failure goes through the service's failure routing, including sign-out on a
    // refused token.
    service.Fail(r, message);
}

// Opens service notebook id for this file and syncs, as the window does
// after a choice in its list or a sign-in of a bound file.
void OpenAndSync(KvCliNotebook& nb, Service& service, KvCliTerminal& term, qint64 id) {
    // At most two attempts: a first KVR_PROCESS_MESSAGE asks to forget the other binding and
    // retries; a second one goes to service.Fail. Example: attempt 0 refused, user says yes,
    // attempt 1 succeeds and the loop ends.
    for (int attempt = 0;; ++attempt) {
        QString message;
        const KvActionResult r = service.Net().OpenNotebook(id, QString(), message);
        if (r == KVR_SUCCESS) break;
        if (r == KVR_PROCESS_MESSAGE && attempt == 0) {
            if (!ForgetOtherBinding(nb, term)) KvCliFail(KVR_PROCESS_MESSAGE, QStringLiteral("nothing was changed"));
            continue;
        }
        service.Fail(r, message);
    }
    // A success that left another id in the configuration is still treated as a failure, before
    // anything is synced.
    if (nb.Config().GetNotebookId() != id)
        KvCliFail(KVR_SERVER_ERROR, QStringLiteral("the service did not open notebook %1 for this file").arg(id));
    SyncBound(nb, service, term);
}

// Account and password are read and checked locally before any request, so a refused value costs
// no captcha.
void Login(const KvCliCall& call, KvCliNotebook& nb) {
    KvCliTerminal& term = call.Terminal();
    const QString account = term.ReadLine(QStringLiteral("Account: "), QStringLiteral("the account"));
    if (const QString refusal = TdmNet::CheckAccount(account); !refusal.isEmpty())
        KvCliFail(KVR_INVALID_INPUT, refusal);
    const QString password = term.ReadPassword(QStringLiteral("Password: "), QStringLiteral("the password"));
    if (const QString refusal = TdmNet::CheckPassword(password); !refusal.isEmpty())
        KvCliFail(KVR_INVALID_INPUT, refusal);

    Service service(nb);
    QByteArray picture;
    QString message;
    KvActionResult r = service.Net().GetCaptcha(account, picture, message);
    if (r != KVR_SUCCESS) service.Fail(r, message);
    // An empty picture counts as a server error, since there would be nothing to show.
    if (picture.isEmpty()) KvCliFail(KVR_SERVER_ERROR, QStringLiteral("the service sent no captcha picture"));

    // The picture goes where the user asked, else to a private temporary
    // file that is removed when the command ends.
    std::unique_ptr<QTemporaryFile> temporary;
    QString picturePath = call.Value(kOptCaptchaFile);
    if (picturePath.isEmpty()) {
        // QTemporaryFile replaces the XXXXXX with unique characters and keeps the .png suffix.
        temporary = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kivero-captcha-XXXXXX.png"));
        // All bytes must be written and flushed, so another program can open the picture while the
        // prompt waits.
        if (!temporary->open() || temporary->write(picture) != picture.size() || !temporary->flush())
            KvCliFail(KVR_INVALID_PATH, QStringLiteral("the captcha picture could not be written to %1: %2")
                                            .arg(QDir::tempPath(), temporary->errorString()));
        picturePath = temporary->fileName();
    } else {
        QFile file(picturePath);
        // An existing file at the given path is truncated and overwritten; it is not removed
        // afterwards.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(picture) != picture.size() ||
            !file.flush())
            KvCliFail(KVR_INVALID_PATH, QStringLiteral("%1: %2").arg(picturePath, file.errorString()));
    }
    // The path goes to the error stream, keeping standard output for the result.
    term.Err(QStringLiteral("Captcha picture: %1\n").arg(picturePath));
    const QString captcha =
        term.ReadLine(QStringLiteral("Captcha (case insensitive): "), QStringLiteral("the captcha"));

    r = service.Net().Login(account, password, captcha, message);
    if (r == KVR_PROCESS_MESSAGE) {
        // Another account signed this file in before. The message carries the
        // new sign-in (user id, nickname, token): it is used, never shown.
        const qsizetype first = message.indexOf(u',');
        const qsizetype last = message.lastIndexOf(u',');
        bool ok = false;
        // first > 0 requires a non-empty user id; with no comma or a leading one ok stays false.
        const qint64 userId = first > 0 ? message.left(first).toLongLong(&ok) : 0;
        // Checked before the question, so an unreadable answer fails without asking.
        if (!ok || last <= first) KvCliFail(KVR_SERVER_ERROR, QStringLiteral("the sign-in answer was unreadable"));
        if (!term.AskYesNo(kAcceptToken + QStringLiteral("[y/N] ")))
            KvCliFail(KVR_PROCESS_MESSAGE, QStringLiteral("the file stays signed in as before"));
        // After accepting, the flow goes on as a fresh sign-in with no chosen notebook.
        nb.Db().RenewUserInfo(userId, message.mid(first + 1, last - first - 1), message.mid(last + 1));
        r = KVR_SELECT_NOTEBOOK;
    }
    // The nickname is read from the configuration after the sign-in, so it is the new one.
    const QString who = KvCliPrintable(nb.Config().GetNickname(), 200);
    if (r == KVR_SELECT_NOTEBOOK) {
        term.Out(QStringLiteral("Signed in as %1. Choose a service notebook: 'kivero-cli notebooks FILE', then "
                                "'kivero-cli bind FILE ID' (or 'kivero-cli notebook-create FILE NAME').\n")
                     .arg(who));
        return;
    }
    if (r == KVR_OPEN_NOTEBOOK) {
        bool ok = false;
        // The message carries the id of the notebook the file is bound to; it must be a number of
        // 1 or more.
        const qint64 id = message.toLongLong(&ok);
        if (!ok || id < 1) KvCliFail(KVR_LOCAL_DB_ERROR, QStringLiteral("the bound notebook id is unreadable"));
        term.Out(QStringLiteral("Signed in as %1.\n").arg(who));
        OpenAndSync(nb, service, term, id);
        term.Out(SyncedLines(nb, service));
        return;
    }
    // Plain success is not one of the expected routes, so it is reported as a server error.
    service.Fail(r == KVR_SUCCESS ? KvActionResult{KVR_SERVER_ERROR} : r, message);
}

void Notebooks(const KvCliCall& call, KvCliNotebook& nb) {
    RequireSignedIn(nb);
    Service service(nb);
    QString message;
    const KvActionResult r = service.Net().GetNotebooks(message);
    if (r != KVR_SUCCESS) service.Fail(r, message);
    // The list is read from the client's notebook table, filled by GetNotebooks; rows are numbered
    // from 1 to RecordCount.
    KvMemTable& table = *service.Net().FDMemTableNotebooks();
    const qint64 bound = nb.Config().GetNotebookId();
    if (call.IsSet(kKvCliOptJson)) {
        // Control characters a service might send are escaped by JSON
        // itself, so the texts come whole.
        KvCliJson list = KvCliJson::array();
        for (int row = 1; row <= table.RecordCount(); ++row) {
            table.SetRecNo(row);
            // Each row's id is compared with the file's bound notebook to set the bound flag.
            const qint64 id = table.AsInt(QStringLiteral("id"));
            list.push_back({{"id", id},
                            {"name", KvCliJsonText(table.AsString(QStringLiteral("name")))},
                            {"description", KvCliJsonText(table.AsString(QStringLiteral("description")))},
                            {"bound", id == bound}});
        }
        call.Terminal().Out(KvCliJsonDocument(list));
        return;
    }
    QString text;
    for (int row = 1; row <= table.RecordCount(); ++row) {
        table.SetRecNo(row);
        const qint64 id = table.AsInt(QStringLiteral("id"));
        text += QStringLiteral("%1\t%2\t%3%4\n")
                    .arg(id)
                    .arg(KvCliPrintable(table.AsString(QStringLiteral("name")), 200),
                         KvCliPrintable(table.AsString(QStringLiteral("description")), 300),
                         id == bound ? QStringLiteral("\t(bound)") : QString());
    }
    // With no notebooks the hint goes to the error stream and standard output gets an empty text.
    if (text.isEmpty()) call.Terminal().Err(QStringLiteral("No service notebooks yet; make one with "
                                                           "'kivero-cli notebook-create FILE NAME'.\n"));
    call.Terminal().Out(text);
}

void NotebookCreate(const KvCliCall& call, KvCliNotebook& nb) {
    RequireSignedIn(nb);
    const QString& name = call.Arg(1);
    if (const QString refusal = KvInputCheck::CheckText(name, QStringLiteral("the notebook name"));
        !refusal.isEmpty())
        KvCliFail(KVR_INVALID_INPUT, refusal);
    Service service(nb);
    KvMemTable& table = *service.Net().FDMemTableNotebooks();
    // The row count before the call tells whether the answer added a row.
    const int before = table.RecordCount();
    QString message;
    // The name goes as the description too, as the window sends it.
    const KvActionResult r = service.Net().CreateNotebook(name, name, message);
    if (r != KVR_SUCCESS) service.Fail(r, message);
    // An unchanged count still ends in success with a note, because the service reported the
    // notebook created.
    if (table.RecordCount() == before) {
        call.Terminal().Err(QStringLiteral("The service created the notebook but its answer was unreadable; "
                                           "'kivero-cli notebooks FILE' lists it.\n"));
        return;
    }
    // The new notebook is taken to be the last row.
    table.SetRecNo(table.RecordCount());
    call.Terminal().Out(QStringLiteral("%1\t%2\n")
                            .arg(table.AsInt(QStringLiteral("id")))
                            .arg(KvCliPrintable(table.AsString(QStringLiteral("name")), 200)));
}

// A service notebook id: plain decimal digits, above 0.
qint64 ParseNotebookId(const QString& text) {
    // Only ASCII digits pass, so "+5", " 5" and "0x5" are refused; "0" passes the digit test but
    // fails id < 1, and a number too large for qint64 makes toLongLong fail.
    bool ok = !text.isEmpty();
    for (QChar c : text) ok = ok && c >= u'0' && c <= u'9';
    const qint64 id = ok ? text.toLongLong(&ok) : 0;
    if (!ok || id < 1) throw KvCliUsageError{QStringLiteral("not a service notebook id: %1").arg(text)};
    return id;
}

// Runs before the notebook is opened, so a bad id costs no master password.
void CheckBindId(const KvCliCall& call) { ParseNotebookId(call.Arg(1)); }

void Bind(const KvCliCall& call, KvCliNotebook& nb) {
    RequireSignedIn(nb);
    const qint64 id = ParseNotebookId(call.Arg(1));
    const qint64 bound = nb.Config().GetNotebookId();
    // A value of 1 or more means bound; binding again to the same id is allowed and reopens and
    // syncs.
    if (bound >= 1 && bound != id)
        KvCliFail(KVR_PROCESS_MESSAGE, QStringLiteral("This database has been synced to another notebook! "
                                                      "(service notebook %1)")
                                           .arg(bound));
    Service service(nb);
    OpenAndSync(nb, service, call.Terminal(), id);
    call.Terminal().Out(SyncedLines(nb, service));
}

void Sync(const KvCliCall& call, KvCliNotebook& nb) {
    // Signed out fails through RequireSignedIn, signed in but unbound fails with
    // KVR_SELECT_NOTEBOOK, and only a bound notebook goes on to sync.
    switch (nb.Db().GetServerLoginState()) {
    case KvServerUnLogin:
        RequireSignedIn(nb);
        break;
    case KvServerLogined:
        KvCliFail(KVR_SELECT_NOTEBOOK, QStringLiteral("the notebook is bound to no service notebook; choose one "
                                                      "with 'kivero-cli notebooks FILE' and 'kivero-cli bind FILE ID'"));
    case KvServerLoginedAndSelectedNotebook:
        break;
    }
    Service service(nb);
    SyncBound(nb, service, call.Terminal());
    call.Terminal().Out(SyncedLines(nb, service));
}

void Logout(const KvCliCall& call, KvCliNotebook& nb) {
    // No stored token means nothing to sign out of; this ends with success.
    if (nb.Config().GetKvToken().isEmpty()) {
        call.Terminal().Out(QStringLiteral("The notebook is not signed in; nothing to do.\n"));
        return;
    }
    nb.Db().Logout();
    // The token must be gone after Logout; otherwise it is reported as a local database error.
    if (!nb.Config().GetKvToken().isEmpty()) nb.Fail(KVR_LOCAL_DB_ERROR);
    call.Terminal().Out(QStringLiteral("Signed out. The notebook keeps its binding; 'kivero-cli login FILE' signs "
                                       "in again.\n"));
}

// list takes no further words; send takes any number, joined later as the message.
void CheckFeedback(const KvCliCall& call) {
    const QString& verb = call.Arg(1);
    if (verb == QStringLiteral("list")) {
        if (call.Args().size() > 2) throw KvCliUsageError{QStringLiteral("feedback list takes no text")};
    } else if (verb != QStringLiteral("send")) {
        throw KvCliUsageError{QStringLiteral("feedback takes 'send' or 'list', not '%1'").arg(verb)};
    }
}

void Feedback(const KvCliCall& call, KvCliNotebook& nb) {
    RequireSignedIn(nb);
    KvCliTerminal& term = call.Terminal();
    Service service(nb);
    QString message;
    if (call.Arg(1) == QStringLiteral("send")) {
        // Words after send are joined with single spaces; without them the message is read from
        // standard input, then trimmed and refused when empty.
        QString text = call.Args().size() > 2 ? call.Args().mid(2).join(u' ')
                                              : term.ReadDocument(QStringLiteral("Message (end with Ctrl-D):\n"));
        text = text.trimmed();
        if (text.isEmpty()) KvCliFail(KVR_INVALID_INPUT, QStringLiteral("Input can not be empty"));
        const KvActionResult r = service.Net().SendComments(text, message);
        if (r != KVR_SUCCESS) service.Fail(r, message);
        term.Out(QStringLiteral("Message sent.\n"));
        return;
    }
    const KvActionResult r = service.Net().GetComments(message);
    if (r != KVR_SUCCESS) service.Fail(r, message);
    KvMemTable& table = *service.Net().FDMemTableComments();
    QString text;
    // The time is printed as the service sent it; author and text go through KvCliPrintable.
    for (int row = 1; row <= table.RecordCount(); ++row) {
        table.SetRecNo(row);
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(table.AsString(QStringLiteral("created_at_str")),
                         KvCliPrintable(table.AsString(QStringLiteral("author")), 200),
                         KvCliPrintable(table.AsString(QStringLiteral("description"))));
    }
    term.Out(text);
}

}  // namespace

std::vector<KvCliCommand> KvCliServiceCommands() {
    // Help about the service address, appended only to login's details.
    const QString service = QStringLiteral(
        "The service's address is a build setting; the environment variable\n"
        "KIVERO_SERVICE_URL overrides it. Plain http is used only to this machine.\n");
    std::vector<KvCliCommand> commands;
    commands.push_back({
        .name = QStringLiteral("login"),
        .synopsis = QStringLiteral("FILE [--captcha-file PATH]"),
        .summary = QStringLiteral("Sign the notebook in to the notebook service."),
        .details = QStringLiteral(
                       "Reads the account, then the password, then the captcha shown in a\n"
                       "picture whose path is printed (one line each from standard input when\n"
                       "it is not a terminal). A notebook already bound to a service notebook\n"
                       "opens it and syncs; otherwise choose one with notebooks and bind.\n") +
                   service,
        .options = {{{kOptCaptchaFile}, QStringLiteral("PATH"),
                     QStringLiteral("Write the captcha picture here instead of a temporary file.")}},
        .minArgs = 1,
        .maxArgs = 1,
        .withNotebook = Login,
    });
    commands.push_back({
        .name = QStringLiteral("notebooks"),
        .synopsis = QStringLiteral("FILE [--json]"),
        .summary = QStringLiteral("List the signed-in account's service notebooks."),
        .details = QStringLiteral("Prints one line per notebook: id, name and description, tab-separated;\n"
                                  "the one this file is bound to is marked (bound). --json prints one JSON\n"
                                  "array of objects with id, name, description and bound instead.\n"),
        .options = {KvCliJsonOption()},
        .minArgs = 1,
        .maxArgs = 1,
        .withNotebook = Notebooks,
    });
    // Takes FILE and NAME; the name is checked inside NotebookCreate after the notebook opens.
    commands.push_back({
        .name = QStringLiteral("notebook-create"),
        .synopsis = QStringLiteral("FILE NAME"),
        .summary = QStringLiteral("Create a service notebook (prints its id and name)."),
        .minArgs = 2,
        .maxArgs = 2,
        .withNotebook = NotebookCreate,
    });
    commands.push_back({
        .name = QStringLiteral("bind"),
        .synopsis = QStringLiteral("FILE ID"),
        .summary = QStringLiteral("Bind the notebook to service notebook ID and sync."),
        .details = QStringLiteral(
            "The service notebook gives this file its record key: every record is\n"
            "re-encoded under it before the first sync (a notebook that has no key yet\n"
            "takes this file's). A file bound to another service notebook is refused.\n"),
        .minArgs = 2,
        .maxArgs = 2,
        .check = CheckBindId,
        .withNotebook = Bind,
    });
    commands.push_back({
        .name = QStringLiteral("sync"),
        .synopsis = QStringLiteral("FILE"),
        .summary = QStringLiteral("Exchange changes with the bound service notebook."),
        .details = QStringLiteral(
            "Sends every change since the last sync and applies the service's. A record\n"
            "changed here and on the service is kept twice: the service's version, and\n"
            "this one as a copy titled '... - Conflicted item'.\n"),
        .minArgs = 1,
        .maxArgs = 1,
        .withNotebook = Sync,
    });
    commands.push_back({
        .name = QStringLiteral("logout"),
        .synopsis = QStringLiteral("FILE"),
        .summary = QStringLiteral("Forget the notebook's sign-in (the binding stays)."),
        .minArgs = 1,
        .maxArgs = 1,
        .withNotebook = Logout,
    });
    // At least FILE and a verb; CheckFeedback limits list to exactly those two.
    commands.push_back({
        .name = QStringLiteral("feedback"),
        .synopsis = QStringLiteral("FILE send [TEXT...] | FILE list"),
        .summary = QStringLiteral("Send a message to the Kivero team, or list the messages."),
        .details = QStringLiteral("send without TEXT reads the message from standard input.\n"
                                  "list prints time, author and text, tab-separated.\n"),
        .minArgs = 2,
        .maxArgs = kKvCliAnyCount,
        .check = CheckFeedback,
        .withNotebook = Feedback,
    });
    return commands;
}
