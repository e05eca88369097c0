// Commands on single records: show, add, edit, rm, fav, unfav, tag, lock.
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
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "storage/KvInputCheck.h"
#include "storage/KvMemTable.h"

namespace {

const QString kDoc = QStringLiteral("doc");
const QString kUrl = QStringLiteral("url");
const QString kAccount = QStringLiteral("url_account");
const QString kAccountPassword = QStringLiteral("url_password");

QString YesNo(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

QList<qint64> ParseIds(const QStringList& texts) {
    QList<qint64> ids;
    for (const QString& t : texts) {
        const qint64 id = KvCliNotebook::ParseId(t);
        if (!ids.contains(id)) ids << id;
    }
    return ids;
}

QString ReadDocFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        KvCliFail(KVR_INVALID_PATH, QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        KvCliFail(KVR_INVALID_PATH, QStringLiteral("%1: %2").arg(path, file.errorString()));
    QString text;
    KvCliDecodeInput(bytes, QStringLiteral("the document file %1").arg(path), text);
    return text;
}

// The shared field checks, so that the command line refuses what storage
// would refuse, with the same reason, before anything is asked or written.
void RequireSound(const QString& reason) {
    if (!reason.isEmpty()) KvCliFail(KVR_INVALID_INPUT, reason);
}

const QString kTypeDocument = QStringLiteral("Type the document, then Ctrl-D on a line of its own:\n");

void RequireDocument(const QString& doc) {
    if (doc.trimmed().isEmpty()) KvCliFail(KVR_INVALID_INPUT, QStringLiteral("the document is empty"));
    RequireSound(KvInputCheck::CheckDocument(doc));
}

std::vector<KvCliOption> ContentOptions(bool forAdd) {
    return {
        {{QStringLiteral("doc-file")},
         QStringLiteral("FILE"),
         forAdd ? QStringLiteral("Read the document from FILE instead of standard input.")
                : QStringLiteral("Replace the document with FILE (- for standard input).")},
        {{QStringLiteral("url")}, QStringLiteral("URL"), QStringLiteral("The record's web address (empty: none).")},
        {{QStringLiteral("login")}, QStringLiteral("NAME"), QStringLiteral("The account name.")},
        {{QStringLiteral("tag")}, QStringLiteral("TAG"), QStringLiteral("Add a tag; may be given several times.")},
        {{QStringLiteral("ask-password")}, QString(), QStringLiteral("Ask for the account password.")},
    };
}

QStringList TagsOf(const KvCliCall& call) {
    const QStringList tags = call.Values(QStringLiteral("tag"));
    for (const QString& t : tags) {
        if (t.isEmpty()) throw KvCliUsageError{QStringLiteral("a tag cannot be empty")};
        RequireSound(KvInputCheck::CheckCoded(t, QStringLiteral("tag")));
    }
    if (call.IsSet(QStringLiteral("url")))
        RequireSound(KvInputCheck::CheckCoded(call.Value(QStringLiteral("url")).trimmed(), QStringLiteral("link")));
    if (call.IsSet(QStringLiteral("login")))
        RequireSound(KvInputCheck::CheckText(call.Value(QStringLiteral("login")), QStringLiteral("account")));
    return tags;
}

// The window's save, with the tags in the same write: a record is stored
// with its tags or not at all. The facade keeps the record count and the
// sync mark. True when something was stored, false when nothing changed.
bool SaveOpenRecord(KvCliNotebook& nb, const QStringList& tags) {
    const KvActionResult r = nb.Db().SaveRecord(tags);
    if (r == KVR_NO_CHANGE) return false;
    if (r != KVR_SUCCESS) nb.Fail(r, QStringLiteral("the record was not saved"));
    return true;
}

class ShowCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("show"); }
    QString Synopsis() const override { return QStringLiteral("FILE ID [--secrets]"); }
    QString Summary() const override { return QStringLiteral("Show a record."); }
    QString Details() const override {
        return QStringLiteral(
            "Prints \"key: value\" lines for id, title, link, tags, hint, favorite,\n"
            "locked and created, then an empty line and the document. With --secrets\n"
            "the lines account and password come before the empty line. A locked\n"
            "record asks for its record password.\n");
    }
    std::vector<KvCliOption> Options() const override {
        return {{{QStringLiteral("secrets")}, QString(), QStringLiteral("Also print the account name and password.")}};
    }
    int MinArgs() const override { return 2; }
    int MaxArgs() const override { return 2; }
    void Run(const KvCliCall& call) override {
        const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
        KvCliNotebook nb(call.Arg(0), call.Terminal(), KvOpenList::No);
        nb.LocateRecord(id);
        nb.FetchCurrent(call.Terminal());
        TKvDataRecords& r = nb.Records();
        KvMemTable& rec = nb.Record();
        QString text;
        auto line = [&](const QString& key, const QString& value) {
            text += key + QStringLiteral(": ") + value + u'\n';
        };
        line(QStringLiteral("id"), QString::number(id));
        line(QStringLiteral("title"), r.GetTitle());
        line(QStringLiteral("link"), rec.AsString(kUrl));
        line(QStringLiteral("tags"), r.GetTags());
        line(QStringLiteral("hint"), r.GetPasswordTip());
        line(QStringLiteral("favorite"), YesNo(r.IsFavorite()));
        line(QStringLiteral("locked"), YesNo(r.IsLock()));
        line(QStringLiteral("created"), nb.Headers().AsString(QStringLiteral("created_at_str")));
        if (call.IsSet(QStringLiteral("secrets"))) {
            line(QStringLiteral("account"), rec.AsString(kAccount));
            line(QStringLiteral("password"), rec.AsString(kAccountPassword));
        }
        QString doc = rec.AsString(kDoc);
        if (!doc.isEmpty() && !doc.endsWith(u'\n')) doc += u'\n';
        call.Terminal().Out(text + u'\n' + doc);
        nb.Records().Active(false);
    }
};

class AddCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("add"); }
    QString Synopsis() const override {
        return QStringLiteral("FILE [--doc-file FILE] [--url URL] [--login NAME] [--tag TAG]... [--ask-password]");
    }
    QString Summary() const override { return QStringLiteral("Add a record; prints its id."); }
    QString Details() const override {
        return QStringLiteral(
            "The document comes from --doc-file or else from standard input, after the\n"
            "passwords (the master password, then the account password with\n"
            "--ask-password). Its first line becomes the title. Prints the new\n"
            "record's id.\n");
    }
    std::vector<KvCliOption> Options() const override { return ContentOptions(true); }
    int MinArgs() const override { return 1; }
    int MaxArgs() const override { return 1; }
    void Run(const KvCliCall& call) override {
        const QStringList tags = TagsOf(call);
        KvCliNotebook nb(call.Arg(0), call.Terminal(), KvOpenList::No);
        KvCliTerminal& term = call.Terminal();
        QString accountPassword;
        if (call.IsSet(QStringLiteral("ask-password")))
            accountPassword =
                term.ReadNewPassword(QStringLiteral("Account password: "), QStringLiteral("the account password"));
        const QString docFile = call.Value(QStringLiteral("doc-file"));
        const QString doc = call.IsSet(QStringLiteral("doc-file")) && docFile != QStringLiteral("-")
                                ? ReadDocFile(docFile)
                                : term.ReadDocument(kTypeDocument);
        RequireDocument(doc);

        nb.Records().Add();
        KvMemTable& rec = nb.Record();
        rec.SetValue(kDoc, doc);
        rec.SetValue(kUrl, call.Value(QStringLiteral("url")).trimmed());
        rec.SetValue(kAccount, call.Value(QStringLiteral("login")));
        rec.SetValue(kAccountPassword, accountPassword);
        if (!SaveOpenRecord(nb, tags)) KvCliFail(KVR_NO_CHANGE, QStringLiteral("the record was not saved"));
        const qint64 id = rec.AsInt(QStringLiteral("id"));
        nb.Records().Active(false);
        term.Out(QString::number(id) + u'\n');
    }
};

class EditCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("edit"); }
    QString Synopsis() const override {
        return QStringLiteral("FILE ID [--doc-file FILE] [--url URL] [--login NAME] [--tag TAG]... [--ask-password]");
    }
    QString Summary() const override { return QStringLiteral("Change a record."); }
    QString Details() const override {
        return QStringLiteral(
            "Only what is given changes. The document is replaced from --doc-file, or\n"
            "from standard input when that is not a terminal and holds text after the\n"
            "passwords (master, record, then account with --ask-password); an empty\n"
            "rest keeps the document. --tag adds tags. Prints \"Saved record ID.\", or\n"
            "\"No change to record ID.\" when nothing differs.\n");
    }
    std::vector<KvCliOption> Options() const override { return ContentOptions(false); }
    int MinArgs() const override { return 2; }
    int MaxArgs() const override { return 2; }
    void Run(const KvCliCall& call) override {
        const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
        const QStringList tags = TagsOf(call);
        KvCliNotebook nb(call.Arg(0), call.Terminal(), KvOpenList::No);
        KvCliTerminal& term = call.Terminal();
        nb.LocateRecord(id);
        nb.FetchCurrent(term);
        KvMemTable& rec = nb.Record();

        QList<QPair<QString, QString>> changes;
        if (call.IsSet(QStringLiteral("ask-password")))
            changes.append({kAccountPassword, term.ReadNewPassword(QStringLiteral("Account password: "),
                                                                   QStringLiteral("the account password"))});
        if (call.IsSet(QStringLiteral("doc-file"))) {
            const QString file = call.Value(QStringLiteral("doc-file"));
            const QString doc = file == QStringLiteral("-") ? term.ReadDocument(kTypeDocument) : ReadDocFile(file);
            RequireDocument(doc);
            changes.append({kDoc, doc});
        } else if (term.DocumentMayFollow()) {
            const QString doc = term.ReadDocument(QString());
            if (!doc.trimmed().isEmpty()) {
                RequireSound(KvInputCheck::CheckDocument(doc));
                changes.append({kDoc, doc});
            }
        }
        if (call.IsSet(QStringLiteral("url"))) changes.append({kUrl, call.Value(QStringLiteral("url")).trimmed()});
        if (call.IsSet(QStringLiteral("login"))) changes.append({kAccount, call.Value(QStringLiteral("login"))});

        bool differs = false;
        for (const auto& [field, value] : changes) differs = differs || rec.AsString(field) != value;
        if (differs || !tags.isEmpty()) {
            rec.Edit();
            for (const auto& [field, value] : changes) rec.SetValue(field, value);
            differs = SaveOpenRecord(nb, tags);
        }
        nb.Records().Active(false);
        term.Out(
            (differs ? QStringLiteral("Saved record %1.\n") : QStringLiteral("No change to record %1.\n")).arg(id));
    }
};

// rm, fav and unfav: one batch over the listed records.
class BatchCommand final : public KvCliCommand {
public:
    BatchCommand(QString name, int operation, QString summary, QString done)
        : _name(std::move(name)), _operation(operation), _summary(std::move(summary)), _done(std::move(done)) {}
    QString Name() const override { return _name; }
    QString Synopsis() const override {
        return _operation == 2 ? QStringLiteral("FILE ID... [--yes]") : QStringLiteral("FILE ID...");
    }
    QString Summary() const override { return _summary; }
    QString Details() const override {
        QString text = QStringLiteral("Acts on every listed record or on none: an unknown id changes nothing.\n");
        if (_operation == 2)
            text += QStringLiteral(
                "On a terminal it asks before deleting, unless --yes is given.\n"
                "Deleted records and their history are gone for good.\n");
        return text + QStringLiteral("Prints \"%1 N record(s).\"\n").arg(_done);
    }
    std::vector<KvCliOption> Options() const override {
        if (_operation != 2) return {};
        return {{{QStringLiteral("y"), QStringLiteral("yes")}, QString(), QStringLiteral("Delete without asking.")}};
    }
    int MinArgs() const override { return 2; }
    int MaxArgs() const override { return -1; }
    void Run(const KvCliCall& call) override {
        const QList<qint64> ids = ParseIds(call.Args().mid(1));
        KvCliNotebook nb(call.Arg(0), call.Terminal(), KvOpenList::No);
        if (_operation == 2 && call.Terminal().InputIsTerminal() && !call.IsSet(QStringLiteral("yes"))) {
            QString question = QStringLiteral("Delete for good:\n");
            for (qint64 id : ids) {
                nb.LocateRecord(id);
                question += QStringLiteral("  %1\t%2\n").arg(QString::number(id), nb.Records().GetTitle());
            }
            call.Terminal().Err(question + QStringLiteral("Delete these records? [y/N] "));
            char answer[16] = {};
            if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y')) {
                call.Terminal().Out(QStringLiteral("Nothing deleted.\n"));
                return;
            }
        }
        const KvActionResult r = nb.Db().DoBatchById(ids, _operation);
        if (r != KVR_SUCCESS) nb.Fail(r);
        call.Terminal().Out(QStringLiteral("%1 %2 record(s).\n").arg(_done, QString::number(ids.size())));
    }

private:
    QString _name;
    int _operation;
    QString _summary;
    QString _done;
};

class TagCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("tag"); }
    QString Synopsis() const override { return QStringLiteral("FILE ID add|rm TAG"); }
    QString Summary() const override { return QStringLiteral("Add a tag to a record or remove one."); }
    QString Details() const override {
        return QStringLiteral(
            "Tags are compared without regard to letter case: adding Work to a record\n"
            "tagged work changes nothing. Prints what was done, or that there was\n"
            "nothing to do.\n");
    }
    int MinArgs() const override { return 4; }
    int MaxArgs() const override { return 4; }
    void Run(const KvCliCall& call) override {
        const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
        const QString action = call.Arg(2);
        const QString tag = call.Arg(3);
        if (action != QStringLiteral("add") && action != QStringLiteral("rm"))
            throw KvCliUsageError{QStringLiteral("expected add or rm, not '%1'").arg(action)};
        if (tag.isEmpty()) throw KvCliUsageError{QStringLiteral("a tag cannot be empty")};
        RequireSound(KvInputCheck::CheckCoded(tag, QStringLiteral("tag")));
        KvCliNotebook nb(call.Arg(0), call.Terminal(), KvOpenList::No);
        nb.LocateRecord(id);
        const QString idText = QString::number(id);
        const bool add = action == QStringLiteral("add");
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
        call.Terminal().Out(message.arg(idText, tag));
    }
};

class LockCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("lock"); }
    QString Synopsis() const override { return QStringLiteral("FILE ID [--hint TEXT]"); }
    QString Summary() const override { return QStringLiteral("Set, change or remove a record password."); }
    QString Details() const override {
        return QStringLiteral(
            "Asks for the current record password (when the record has one), then for\n"
            "the new one; an empty new password removes it. On a terminal the new\n"
            "password is typed twice. The record's document, account and password are\n"
            "re-encrypted under the new password, and so are the history copies saved\n"
            "under the old one. The hint is shown when the password is asked for;\n"
            "without --hint a changed password keeps the old hint and a removed one\n"
            "drops it. Prints what was done.\n");
    }
    std::vector<KvCliOption> Options() const override {
        return {
            {{QStringLiteral("hint")}, QStringLiteral("TEXT"), QStringLiteral("A reminder of the record password.")}};
    }
    int MinArgs() const override { return 2; }
    int MaxArgs() const override { return 2; }
    void Run(const KvCliCall& call) override {
        const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
        if (call.IsSet(QStringLiteral("hint")))
            RequireSound(KvInputCheck::CheckCoded(call.Value(QStringLiteral("hint")), QStringLiteral("password hint")));
        KvCliNotebook nb(call.Arg(0), call.Terminal(), KvOpenList::No);
        KvCliTerminal& term = call.Terminal();
        nb.LocateRecord(id);
        TKvDataRecords& r = nb.Records();
        const bool locked = r.IsLock();
        QString old;
        if (locked)
            old = term.ReadPassword(QStringLiteral("Current record password of %1: ").arg(id),
                                    QStringLiteral("the current record password"));
        const QString fresh = term.ReadNewPassword(QStringLiteral("New record password (empty to remove): "),
                                                   QStringLiteral("the new record password"));
        QString hint;
        if (call.IsSet(QStringLiteral("hint")))
            hint = call.Value(QStringLiteral("hint"));
        else if (!fresh.isEmpty())
            hint = r.GetPasswordTip();
        if (!locked && fresh.isEmpty()) KvCliFail(KVR_NO_CHANGE, QStringLiteral("record %1 has no password").arg(id));
        if (locked && fresh == old && hint == r.GetPasswordTip()) KvCliFail(KVR_NO_CHANGE);
        const KvActionResult result = nb.Db().UpdateRecordPassword(id, old, fresh, hint);
        if (result != KVR_SUCCESS) nb.Fail(result, QStringLiteral("record %1").arg(id));
        term.Out((fresh.isEmpty() ? QStringLiteral("Record %1 unlocked.\n")
                  : locked        ? QStringLiteral("Record %1: password changed.\n")
                                  : QStringLiteral("Record %1 locked.\n"))
                     .arg(id));
    }
};

}  // namespace

std::vector<std::unique_ptr<KvCliCommand>> KvCliRecordCommands() {
    std::vector<std::unique_ptr<KvCliCommand>> v;
    v.push_back(std::make_unique<ShowCommand>());
    v.push_back(std::make_unique<AddCommand>());
    v.push_back(std::make_unique<EditCommand>());
    v.push_back(std::make_unique<BatchCommand>(QStringLiteral("rm"), 2, QStringLiteral("Delete records."),
                                               QStringLiteral("Deleted")));
    v.push_back(std::make_unique<BatchCommand>(QStringLiteral("fav"), 0, QStringLiteral("Mark records as favorites."),
                                               QStringLiteral("Marked as favorite:")));
    v.push_back(std::make_unique<BatchCommand>(QStringLiteral("unfav"), 1, QStringLiteral("Remove the favorite mark."),
                                               QStringLiteral("Unmarked:")));
    v.push_back(std::make_unique<TagCommand>());
    v.push_back(std::make_unique<LockCommand>());
    return v;
}
