// Commands on single records: show, add, edit, rm, fav, unfav, tag, lock.
// Each is an entry of the table at the end of the file and one function
// over the notebook the tool opened for it.
//
// They go through the record list and the open-record table the way the
// window's editor does: a record is opened (with its record password when it
// is locked) before its document or account is read or changed, and a save
// writes the history copy and the sync marks in the store. Account names and
// passwords are printed only by show --secrets; the account password is only
// ever read from the terminal or standard input.
#include <QFile>
#include <QList>

#include "KvCliCommand.h"
#include "KvCliJson.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "storage/KvInputCheck.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"

namespace {

// Option names, spelled once for the option tables and the lookups.
const QString kOptDocFile = QStringLiteral("doc-file");
const QString kOptUrl = QStringLiteral("url");
const QString kOptLogin = QStringLiteral("login");
const QString kOptTag = QStringLiteral("tag");
const QString kOptAskPassword = QStringLiteral("ask-password");
const QString kOptGeneratePassword = QStringLiteral("generate-password");
const QString kOptSecrets = QStringLiteral("secrets");
const QString kOptYes = QStringLiteral("yes");
const QString kOptHint = QStringLiteral("hint");

// Turns a flag into the words used by the plain-text output of show; the JSON output keeps the
// flags as booleans.
QString YesNo(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

// Parses each text with KvCliNotebook::ParseId and drops repeats, keeping the first-seen order: "5
// 3 5" gives [5, 3]. Because of this each record is acted on once and Batch's printed count
// matches the distinct records.
QList<qint64> ParseIds(const QStringList& texts) {
    QList<qint64> ids;
    for (const QString& t : texts) {
        const qint64 id = KvCliNotebook::ParseId(t);
        if (!ids.contains(id)) ids << id;
    }
    return ids;
}

// Checks of the record ids (the arguments after the notebook), run before
// the notebook is opened.
void CheckIds(const KvCliCall& call) { ParseIds(call.Args().mid(1)); }
// The parsed id is thrown away; only a refusal from ParseId matters here, so a bad id is reported
// before the notebook is opened or any password is asked.
void CheckId(const KvCliCall& call) { KvCliNotebook::ParseId(call.Arg(1)); }

// Reads the whole file as bytes, then turns it into text through the shared input decoder; both an
// open failure and a read failure end the command with KVR_INVALID_PATH and a "path: reason"
// message.
QString ReadDocFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        KvCliFail(KVR_INVALID_PATH, QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // The read's error state is checked separately after readAll, because a failed read can still
    // hand back some of the bytes.
    if (file.error() != QFileDevice::NoError)
        KvCliFail(KVR_INVALID_PATH, QStringLiteral("%1: %2").arg(path, file.errorString()));
    QString text;
    // The description names the file, so a decoding refusal tells which input was refused.
    KvCliDecodeInput(bytes, QStringLiteral("the document file %1").arg(path), text);
    return text;
}

// The shared field checks, so that the command line refuses what storage
// would refuse, with the same reason, before anything is asked or written.
void RequireSound(const QString& reason) {
    // The input checks return an empty string for accepted input and the refusal text otherwise;
    // any text becomes a KVR_INVALID_INPUT failure with that reason.
    if (!reason.isEmpty()) KvCliFail(KVR_INVALID_INPUT, reason);
}

// Prompt for a document typed on standard input; used by add without --doc-file and by edit with
// --doc-file -.
const QString kTypeDocument = QStringLiteral("Type the document, then Ctrl-D on a line of its own:\n");

void RequireDocument(const QString& doc) {
    // Whitespace alone counts as empty: "  \n" is refused here before the storage check runs.
    if (doc.trimmed().isEmpty()) KvCliFail(KVR_INVALID_INPUT, QStringLiteral("the document is empty"));
    RequireSound(KvInputCheck::CheckDocument(doc));
}

// The same option set serves add and edit; forAdd only changes the help for --doc-file, because
// add falls back to standard input while edit replaces the document only when the option is given.
std::vector<KvCliOption> ContentOptions(bool forAdd) {
    return {
        {{kOptDocFile},
         QStringLiteral("FILE"),
         forAdd ? QStringLiteral("Read the document from FILE instead of standard input.")
                : QStringLiteral("Replace the document with FILE (- for standard input).")},
        {{kOptUrl}, QStringLiteral("URL"), QStringLiteral("The record's web address (empty: none).")},
        {{kOptLogin}, QStringLiteral("NAME"), QStringLiteral("The account name.")},
        {{kOptTag}, QStringLiteral("TAG"), QStringLiteral("Add a tag; may be given several times.")},
        {{kOptAskPassword}, QString(), QStringLiteral("Ask for the account password.")},
        {{kOptGeneratePassword},
         QString(),
         QStringLiteral("Set a new random account password (20 characters; see generate).")},
    };
}

// The tags --tag adds, once they, --url and --login passed the checks
// storage would apply; throws on the first that does not.
QStringList TagsOf(const KvCliCall& call) {
    // Checked here because TagsOf runs both in the check step and again inside add and edit.
    if (call.IsSet(kOptAskPassword) && call.IsSet(kOptGeneratePassword))
        throw KvCliUsageError{QStringLiteral("--ask-password and --generate-password exclude each other")};
    const QStringList tags = call.Values(kOptTag);
    for (const QString& t : tags) {
        // An empty tag is a usage error; a non-empty one still has to pass the storage check for
        // tags.
        if (t.isEmpty()) throw KvCliUsageError{QStringLiteral("a tag cannot be empty")};
        RequireSound(KvInputCheck::CheckCoded(t, QStringLiteral("tag")));
    }
    // The URL is trimmed before the check, the same form Add and Edit store, so the checked text
    // is the saved text.
    if (call.IsSet(kOptUrl))
        RequireSound(KvInputCheck::CheckCoded(call.Value(kOptUrl).trimmed(), QStringLiteral("link")));
    // The login is checked as given, untrimmed, with the text check rather than the coded one used
    // for tags and links.
    if (call.IsSet(kOptLogin)) RequireSound(KvInputCheck::CheckText(call.Value(kOptLogin), QStringLiteral("account")));
    return tags;
}

// The window's save, with the tags in the same write: a record is stored
// with its tags or not at all. The facade keeps the record count and the
// sync mark. Only the fields the command sets are written, over what
// another program stored meanwhile in the others; a change of one of the
// same fields since the record was opened refuses the save. True when
// something was stored, false when nothing changed.
bool SaveOpenRecord(KvCliNotebook& nb, const QStringList& tags) {
    // Saves whatever record is open in the facade; the caller must have opened it with NewRecord
    // or FetchCurrent and set its fields first.
    const KvActionResult r = nb.Db().SaveRecordFields(tags);
    if (r == KVR_NO_CHANGE) return false;
    if (r != KVR_SUCCESS) nb.Fail(r, QStringLiteral("the record was not saved"));
    return true;
}

// Title, tags, hint, favorite and lock come from the located row of the record list; link,
// account, password and document come from the opened record, which is why FetchCurrent (and with
// it the record password of a locked record) is needed.
void Show(const KvCliCall& call, KvCliNotebook& nb) {
    const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
    nb.LocateRecord(id);
    nb.FetchCurrent(call.Terminal());
    const TKvDataRecords& r = nb.Records();
    KvMemTable& rec = nb.Record();
    if (call.IsSet(kKvCliOptJson)) {
        KvCliJson record{
            {"id", id},
            {"title", KvCliJsonText(r.GetTitle())},
            {"link", KvCliJsonText(rec.AsString(KvField::Url))},
            {"tags", KvCliJsonText(r.GetTags())},
            {"hint", KvCliJsonText(r.GetPasswordTip())},
            {"favorite", r.IsFavorite()},
            {"locked", r.IsLock()},
            {"created", KvCliJsonText(nb.Headers().AsString(KvField::CreatedAtStr))},
        };
        // Account and password join the output only with --secrets; without it they are never read
        // into the output.
        if (call.IsSet(kOptSecrets)) {
            record["account"] = KvCliJsonText(rec.AsString(KvField::UrlAccount));
            record["password"] = KvCliJsonText(rec.AsString(KvField::UrlPassword));
        }
        // The document is added after the optional secrets in both the JSON and the text branch.
        record["document"] = KvCliJsonText(rec.AsString(KvField::Doc));
        call.Terminal().Out(KvCliJsonDocument(record));
        // The JSON branch returns early, so it closes the record itself.
        nb.Db().CloseRecord();
        return;
    }
    QString text;
    // The output's own keys, one "key: value" line each.
    auto line = [&](const QString& key, const QString& value) { text += key + QStringLiteral(": ") + value + u'\n'; };
    line(QStringLiteral("id"), QString::number(id));
    line(QStringLiteral("title"), r.GetTitle());
    line(QStringLiteral("link"), rec.AsString(KvField::Url));
    line(QStringLiteral("tags"), r.GetTags());
    line(QStringLiteral("hint"), r.GetPasswordTip());
    line(QStringLiteral("favorite"), YesNo(r.IsFavorite()));
    line(QStringLiteral("locked"), YesNo(r.IsLock()));
    line(QStringLiteral("created"), nb.Headers().AsString(KvField::CreatedAtStr));
    if (call.IsSet(kOptSecrets)) {
        line(QStringLiteral("account"), rec.AsString(KvField::UrlAccount));
        line(QStringLiteral("password"), rec.AsString(KvField::UrlPassword));
    }
    QString doc = rec.AsString(KvField::Doc);
    // Gives a non-empty document a final newline, so "abc" prints as "abc\n"; an empty document
    // prints nothing after the blank line.
    if (!doc.isEmpty() && !doc.endsWith(u'\n')) doc += u'\n';
    // The empty line separates the key lines from the document.
    call.Terminal().Out(text + u'\n' + doc);
    nb.Db().CloseRecord();
}

// Reads in a fixed order: the account password before the document, so when standard input is not
// a terminal its lines are the passwords first and the document text after them.
void Add(const KvCliCall& call, KvCliNotebook& nb) {
    const QStringList tags = TagsOf(call);
    KvCliTerminal& term = call.Terminal();
    QString accountPassword;
    if (call.IsSet(kOptAskPassword))
        accountPassword =
            term.ReadNewPassword(QStringLiteral("Account password: "), QStringLiteral("the account password"));
    // TagsOf already refused both options together, so at most one of the two password sources
    // sets accountPassword.
    if (call.IsSet(kOptGeneratePassword)) accountPassword = KvCliGeneratePassword();
    const QString docFile = call.Value(kOptDocFile);
    // Absent --doc-file and --doc-file - both read standard input; any other value is a path.
    const QString doc = call.IsSet(kOptDocFile) && docFile != QStringLiteral("-") ? ReadDocFile(docFile)
                                                                                  : term.ReadDocument(kTypeDocument);
    RequireDocument(doc);

    // NewRecord makes the open record a fresh one; every field is set on it even when its option
    // was not given.
    nb.Db().NewRecord();
    KvMemTable& rec = nb.Record();
    rec.SetValue(KvField::Doc, doc);
    rec.SetValue(KvField::Url, call.Value(kOptUrl).trimmed());
    rec.SetValue(KvField::UrlAccount, call.Value(kOptLogin));
    rec.SetValue(KvField::UrlPassword, accountPassword);
    // For a new record, "nothing changed" is a failure, not a quiet success.
    if (!SaveOpenRecord(nb, tags)) KvCliFail(KVR_NO_CHANGE, QStringLiteral("the record was not saved"));
    // The new id is read from the open record after the save and before CloseRecord.
    const qint64 id = rec.AsInt(KvField::Id);
    nb.Db().CloseRecord();
    term.Out(QString::number(id) + u'\n');
}

// Reads in the order the help promises: the record is opened first (asking its record password
// when locked), then the account password, then the document.
void Edit(const KvCliCall& call, KvCliNotebook& nb) {
    const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
    const QStringList tags = TagsOf(call);
    KvCliTerminal& term = call.Terminal();
    nb.LocateRecord(id);
    nb.FetchCurrent(term);
    KvMemTable& rec = nb.Record();

    // Pending field/value pairs; they are applied only when one differs from what the record
    // holds.
    QList<QPair<QString, QString>> changes;
    if (call.IsSet(kOptAskPassword))
        changes.append({KvField::UrlPassword, term.ReadNewPassword(QStringLiteral("Account password: "),
                                                                   QStringLiteral("the account password"))});
    if (call.IsSet(kOptGeneratePassword)) changes.append({KvField::UrlPassword, KvCliGeneratePassword()});
    if (call.IsSet(kOptDocFile)) {
        const QString file = call.Value(kOptDocFile);
        const QString doc = file == QStringLiteral("-") ? term.ReadDocument(kTypeDocument) : ReadDocFile(file);
        RequireDocument(doc);
        changes.append({KvField::Doc, doc});
    } else if (term.DocumentMayFollow()) {
        const QString doc = term.ReadDocument(QString());
        if (!doc.trimmed().isEmpty()) {
            RequireSound(KvInputCheck::CheckDocument(doc));
            changes.append({KvField::Doc, doc});
        }
    }
    if (call.IsSet(kOptUrl)) changes.append({KvField::Url, call.Value(kOptUrl).trimmed()});
    if (call.IsSet(kOptLogin)) changes.append({KvField::UrlAccount, call.Value(kOptLogin)});

    bool differs = false;
    // Compares each pending value with the opened one: --url " x " is trimmed to "x", and a stored
    // "x" makes no difference.
    for (const auto& [field, value] : changes) differs = differs || rec.AsString(field) != value;
    // Tags alone still force a save, since they are written in the same save as the fields.
    if (differs || !tags.isEmpty()) {
        // Edit is called, and fields are set, only on the saving path; a run with nothing to
        // change leaves the record untouched.
        rec.Edit();
        for (const auto& [field, value] : changes) rec.SetValue(field, value);
        // The save's result replaces differs, so tags the record already had end in "No change"
        // rather than "Saved".
        differs = SaveOpenRecord(nb, tags);
    }
    // Every normal path through Edit closes the record here.
    nb.Db().CloseRecord();
    term.Out((differs ? QStringLiteral("Saved record %1.\n") : QStringLiteral("No change to record %1.\n")).arg(id));
}

// rm, fav and unfav: one batch over the listed records, all or none.
void Batch(const KvCliCall& call, KvCliNotebook& nb, KvBatchOperation operation, const QString& done) {
    const QList<qint64> ids = ParseIds(call.Args().mid(1));
    if (operation == kvBatchDelete && call.Terminal().InputIsTerminal() && !call.IsSet(kOptYes)) {
        QString question = QStringLiteral("Delete for good:\n");
        for (qint64 id : ids) {
            // Each id is located to show its title in the question.
            nb.LocateRecord(id);
            question += QStringLiteral("  %1\t%2\n").arg(QString::number(id), nb.Records().GetTitle());
        }
        if (!call.Terminal().AskYesNo(question + QStringLiteral("Delete these records? [y/N] "))) {
            call.Terminal().Out(QStringLiteral("Nothing deleted.\n"));
            return;
        }
    }
    // One call for all ids, so the store applies the operation to every listed record or to none.
    const KvActionResult r = nb.Db().DoBatchById(ids, operation);
    if (r != KVR_SUCCESS) nb.Fail(r);
    // The count is that of the distinct ids given, not one reported back by the store.
    call.Terminal().Out(QStringLiteral("%1 %2 record(s).\n").arg(done, QString::number(ids.size())));
}

// Shared first line of the help for rm, fav and unfav.
const QString kBatchDetails =
    QStringLiteral("Acts on every listed record or on none: an unknown id changes nothing.\n");

const QString kTagAdd = QStringLiteral("add");
const QString kTagRemove = QStringLiteral("rm");

// Runs before the notebook is opened; the action must be exactly add or rm, compared with letter
// case.
void CheckTag(const KvCliCall& call) {
    KvCliNotebook::ParseId(call.Arg(1));
    const QString& action = call.Arg(2);
    const QString& tag = call.Arg(3);
    if (action != kTagAdd && action != kTagRemove)
        throw KvCliUsageError{QStringLiteral("expected add or rm, not '%1'").arg(action)};
    if (tag.isEmpty()) throw KvCliUsageError{QStringLiteral("a tag cannot be empty")};
    RequireSound(KvInputCheck::CheckCoded(tag, QStringLiteral("tag")));
}

// Not found and already done are told apart: KVR_NO_CHANGE is not a failure and picks the "nothing
// to do" message.
void Tag(const KvCliCall& call, KvCliNotebook& nb) {
    const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
    const QString& tag = call.Arg(3);
    nb.LocateRecord(id);
    const QString idText = QString::number(id);
    const bool add = call.Arg(2) == kTagAdd;
    const KvActionResult r = add ? nb.Db().AddTag(id, tag) : nb.Db().RemoveTag(id, tag);
    if (r != KVR_SUCCESS && r != KVR_NO_CHANGE) nb.Fail(r, QStringLiteral("record %1").arg(idText));
    const bool changed = r == KVR_SUCCESS;
    QString message;
    if (add)
        message = changed ? QStringLiteral("Tagged record %1 with %2.\n")
                          : QStringLiteral("Record %1 already has the tag %2.\n");
    else
        message = changed ? QStringLiteral("Removed the tag %2 from record %1.\n")
                          : QStringLiteral("Record %1 has no tag %2.\n");
    // With two arguments arg fills %1 with the id and %2 with the tag wherever they stand, so the
    // remove message can name the tag first.
    call.Terminal().Out(message.arg(idText, tag));
}

// Runs before the notebook is opened, so a refused hint stops the command before any password is
// asked.
void CheckLock(const KvCliCall& call) {
    KvCliNotebook::ParseId(call.Arg(1));
    if (call.IsSet(kOptHint))
        RequireSound(KvInputCheck::CheckCoded(call.Value(kOptHint), QStringLiteral("password hint")));
}

// Only locates the record without opening it; the current password is asked only when the row says
// the record is locked.
void Lock(const KvCliCall& call, KvCliNotebook& nb) {
    const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
    KvCliTerminal& term = call.Terminal();
    nb.LocateRecord(id);
    const TKvDataRecords& r = nb.Records();
    const bool locked = r.IsLock();
    QString old;
    if (locked)
        old = term.ReadPassword(QStringLiteral("Current record password of %1: ").arg(id),
                                QStringLiteral("the current record password"));
    const QString fresh = term.ReadNewPassword(QStringLiteral("New record password (empty to remove): "),
                                               QStringLiteral("the new record password"));
    // Hint rule: --hint wins; otherwise a new non-empty password keeps the old hint, and removing
    // the password leaves the hint empty.
    QString hint;
    if (call.IsSet(kOptHint))
        hint = call.Value(kOptHint);
    else if (!fresh.isEmpty())
        hint = r.GetPasswordTip();
    // An unlocked record with an empty new password has nothing to remove.
    if (!locked && fresh.isEmpty()) KvCliFail(KVR_NO_CHANGE, QStringLiteral("record %1 has no password").arg(id));
    // Same password and unchanged hint is no change: retyping the current password without --hint
    // keeps the old hint, so this refuses it.
    if (locked && fresh == old && hint == r.GetPasswordTip()) KvCliFail(KVR_NO_CHANGE);
    const KvActionResult result = nb.Db().UpdateRecordPassword(id, old, fresh, hint);
    if (result != KVR_SUCCESS) nb.Fail(result, QStringLiteral("record %1").arg(id));
    // An empty new password means unlocked; otherwise the record's former lock state tells a
    // change from a first lock.
    term.Out((fresh.isEmpty() ? QStringLiteral("Record %1 unlocked.\n")
              : locked        ? QStringLiteral("Record %1: password changed.\n")
                              : QStringLiteral("Record %1 locked.\n"))
                 .arg(id));
}

}  // namespace

// Builds the record commands' table; each entry's check runs before the notebook is opened and its
// withNotebook function after, and the argument counts include FILE.
std::vector<KvCliCommand> KvCliRecordCommands() {
    std::vector<KvCliCommand> v;
    v.push_back({
        .name = QStringLiteral("show"),
        .synopsis = QStringLiteral("FILE ID [--secrets] [--json]"),
        .summary = QStringLiteral("Show a record."),
        .details = QStringLiteral("Prints \"key: value\" lines for id, title, link, tags, hint, favorite,\n"
                                  "locked and created, then an empty line and the document. With --secrets\n"
                                  "the lines account and password come before the empty line. A locked\n"
                                  "record asks for its record password. --json prints one JSON object with\n"
                                  "the same keys and the document under \"document\".\n"),
        .options = {{{kOptSecrets}, QString(), QStringLiteral("Also print the account name and password.")},
                    KvCliJsonOption()},
        .minArgs = 2,
        .maxArgs = 2,
        .withoutList = true,
        .check = CheckId,
        .withNotebook = Show,
    });
    // check is TagsOf, whose tag list is dropped there; only its refusals matter at that step.
    v.push_back({
        .name = QStringLiteral("add"),
        .synopsis = QStringLiteral(
            "FILE [--doc-file FILE] [--url URL] [--login NAME] [--tag TAG]... [--ask-password|--generate-password]"),
        .summary = QStringLiteral("Add a record; prints its id."),
        .details = QStringLiteral("The document comes from --doc-file or else from standard input, after the\n"
                                  "passwords (the master password, then the account password with\n"
                                  "--ask-password). Its first line becomes the title. Prints the new\n"
                                  "record's id.\n"),
        .options = ContentOptions(true),
        .minArgs = 1,
        .maxArgs = 1,
        .withoutList = true,
        .check = TagsOf,
        .withNotebook = Add,
    });
    // Edit's check needs both the id and the content options, so it runs both checks.
    v.push_back({
        .name = QStringLiteral("edit"),
        .synopsis = QStringLiteral(
            "FILE ID [--doc-file FILE] [--url URL] [--login NAME] [--tag TAG]... [--ask-password|--generate-password]"),
        .summary = QStringLiteral("Change a record."),
        .details = QStringLiteral("Only what is given changes. The document is replaced from --doc-file, or\n"
                                  "from standard input when that is not a terminal and holds text after the\n"
                                  "passwords (master, record, then account with --ask-password); an empty\n"
                                  "rest keeps the document. --tag adds tags. Prints \"Saved record ID.\", or\n"
                                  "\"No change to record ID.\" when nothing differs.\n"),
        .options = ContentOptions(false),
        .minArgs = 2,
        .maxArgs = 2,
        .withoutList = true,
        .check =
            [](const KvCliCall& call) {
                CheckId(call);
                TagsOf(call);
            },
        .withNotebook = Edit,
    });
    // The same word goes into the help text and into Batch's output, so "Deleted N record(s)."
    // matches what the help says.
    const QString deleted = QStringLiteral("Deleted");
    v.push_back({
        .name = QStringLiteral("rm"),
        .synopsis = QStringLiteral("FILE ID... [--yes]"),
        .summary = QStringLiteral("Delete records."),
        .details = kBatchDetails + QStringLiteral("On a terminal it asks before deleting, unless --yes is given.\n"
                                                  "Deleted records and their history are gone for good.\n"
                                                  "Prints \"%1 N record(s).\"\n")
                                       .arg(deleted),
        .options = {{{QStringLiteral("y"), kOptYes}, QString(), QStringLiteral("Delete without asking.")}},
        .minArgs = 2,
        .maxArgs = kKvCliAnyCount,
        .withoutList = true,
        .check = CheckIds,
        .withNotebook = [deleted](const KvCliCall& call,
                                  KvCliNotebook& nb) { Batch(call, nb, kvBatchDelete, deleted); },
    });
    // As with rm, one text serves both the help and the printed result.
    const QString marked = QStringLiteral("Marked as favorite:");
    v.push_back({
        .name = QStringLiteral("fav"),
        .synopsis = QStringLiteral("FILE ID..."),
        .summary = QStringLiteral("Mark records as favorites."),
        .details = kBatchDetails + QStringLiteral("Prints \"%1 N record(s).\"\n").arg(marked),
        .minArgs = 2,
        .maxArgs = kKvCliAnyCount,
        .withoutList = true,
        .check = CheckIds,
        .withNotebook = [marked](const KvCliCall& call,
                                 KvCliNotebook& nb) { Batch(call, nb, kvBatchFavorite, marked); },
    });
    // Shared by the unfav help and its printed result.
    const QString unmarked = QStringLiteral("Unmarked:");
    v.push_back({
        .name = QStringLiteral("unfav"),
        .synopsis = QStringLiteral("FILE ID..."),
        .summary = QStringLiteral("Remove the favorite mark."),
        .details = kBatchDetails + QStringLiteral("Prints \"%1 N record(s).\"\n").arg(unmarked),
        .minArgs = 2,
        .maxArgs = kKvCliAnyCount,
        .withoutList = true,
        .check = CheckIds,
        .withNotebook = [unmarked](const KvCliCall& call,
                                   KvCliNotebook& nb) { Batch(call, nb, kvBatchUnfavorite, unmarked); },
    });
    // Exactly four arguments: FILE, ID, add or rm, and TAG.
    v.push_back({
        .name = QStringLiteral("tag"),
        .synopsis = QStringLiteral("FILE ID add|rm TAG"),
        .summary = QStringLiteral("Add a tag to a record or remove one."),
        .details = QStringLiteral("Tags are compared without regard to letter case: adding Work to a record\n"
                                  "tagged work changes nothing. Prints what was done, or that there was\n"
                                  "nothing to do.\n"),
        .minArgs = 4,
        .maxArgs = 4,
        .withoutList = true,
        .check = CheckTag,
        .withNotebook = Tag,
    });
    // Takes FILE and ID only; both passwords are read from the terminal or standard input, never
    // from the command line.
    v.push_back({
        .name = QStringLiteral("lock"),
        .synopsis = QStringLiteral("FILE ID [--hint TEXT]"),
        .summary = QStringLiteral("Set, change or remove a record password."),
        .details = QStringLiteral("Asks for the current record password (when the record has one), then for\n"
                                  "the new one; an empty new password removes it. On a terminal the new\n"
                                  "password is typed twice. The record's document, account and password are\n"
                                  "re-encrypted under the new password, and so are the history copies saved\n"
                                  "under the old one. The hint is shown when the password is asked for;\n"
                                  "without --hint a changed password keeps the old hint and a removed one\n"
                                  "drops it. Prints what was done.\n"),
        .options = {{{kOptHint}, QStringLiteral("TEXT"), QStringLiteral("A reminder of the record password.")}},
        .minArgs = 2,
        .maxArgs = 2,
        .withoutList = true,
        .check = CheckLock,
        .withNotebook = Lock,
    });
    // The caller owns the returned table; the order of entries is the order they were pushed.
    return v;
}
