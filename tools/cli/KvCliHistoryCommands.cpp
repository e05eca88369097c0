// history and restore: the history copies of one record, newest first, and
// putting one of them back.
//
// Every save keeps a copy of what it saved, so the record's present state is
// always the newest copy and restoring an older one loses nothing. The
// history is reached the way the window reaches it, from an opened record:
// a locked record asks for its record password first.
#include "KvCliCommand.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "storage/KvMemTable.h"

namespace {

void OpenForHistory(KvCliNotebook& nb, qint64 id, KvCliTerminal& terminal) {
    nb.LocateRecord(id);
    if (nb.Records().IsLock()) {
        nb.FetchCurrent(terminal);
        nb.Records().Active(false);
    }
}

// Loads the record's history copies; a history that cannot be read is a
// failure, not an empty history.
int LoadHistory(KvCliNotebook& nb, qint64 id) {
    int count = 0;
    const KvActionResult r = nb.Db().GetBackups(id, count);
    if (r != KVR_SUCCESS) nb.Fail(r, QStringLiteral("record %1").arg(id));
    return count;
}

class HistoryCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("history"); }
    QString Synopsis() const override { return QStringLiteral("FILE ID"); }
    QString Summary() const override { return QStringLiteral("List a record's history copies."); }
    QString Details() const override {
        return QStringLiteral(
            "Prints one line per copy, newest first, fields separated by tabs: its\n"
            "number N for restore, the time it was saved, \"locked\" when a record\n"
            "password guards it (else \"-\"), and its title. Locking a record, or\n"
            "changing its password, takes its copies along. At most six copies are\n"
            "kept. A locked record asks for its record password first.\n");
    }
    int MinArgs() const override { return 2; }
    int MaxArgs() const override { return 2; }
    void Run(const KvCliCall& call) override {
        const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
        KvCliNotebook nb(call.Arg(0), call.Terminal(), KvOpenList::No);
        OpenForHistory(nb, id, call.Terminal());
        const int count = LoadHistory(nb, id);
        KvMemTable& b = nb.Backups();
        QString text;
        for (int i = 0; i < count; ++i) {
            QString title = b.ValueAt(i, QStringLiteral("title")).toString();
            for (QChar& c : title)
                if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
            text += QStringList{QString::number(i + 1), b.ValueAt(i, QStringLiteral("created_at_str")).toString(),
                                b.ValueAt(i, QStringLiteral("locked")).toBool() ? QStringLiteral("locked")
                                                                                : QStringLiteral("-"),
                                title}
                        .join(u'\t') +
                    u'\n';
        }
        call.Terminal().Out(text);
    }
};

class RestoreCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("restore"); }
    QString Synopsis() const override { return QStringLiteral("FILE ID N"); }
    QString Summary() const override { return QStringLiteral("Put history copy N back into the record."); }
    QString Details() const override {
        return QStringLiteral(
            "N is the number history prints (1 is the newest). The copy's title, link,\n"
            "document, account, record password and hint replace the record's; its tags\n"
            "and favorite mark stay. A locked record asks for its record password\n"
            "first. Prints \"Restored record ID from copy N.\"\n");
    }
    int MinArgs() const override { return 3; }
    int MaxArgs() const override { return 3; }
    void Run(const KvCliCall& call) override {
        const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
        bool ok = false;
        const int n = call.Arg(2).toInt(&ok);
        if (!ok || n < 1) throw KvCliUsageError{QStringLiteral("not a copy number: %1").arg(call.Arg(2))};
        KvCliNotebook nb(call.Arg(0), call.Terminal(), KvOpenList::No);
        OpenForHistory(nb, id, call.Terminal());
        const int count = LoadHistory(nb, id);
        if (n > count)
            KvCliFail(
                KVR_INVALID_INPUT,
                QStringLiteral("record %1 has %2 history copies").arg(QString::number(id), QString::number(count)));
        const qint64 copyId = nb.Backups().ValueAt(n - 1, QStringLiteral("id")).toLongLong();
        const KvActionResult r = nb.Db().RestoreFromBackups(id, copyId);
        if (r != KVR_SUCCESS) nb.Fail(r, QStringLiteral("record %1").arg(id));
        call.Terminal().Out(
            QStringLiteral("Restored record %1 from copy %2.\n").arg(QString::number(id), QString::number(n)));
    }
};

}  // namespace

std::vector<std::unique_ptr<KvCliCommand>> KvCliHistoryCommands() {
    std::vector<std::unique_ptr<KvCliCommand>> v;
    v.push_back(std::make_unique<HistoryCommand>());
    v.push_back(std::make_unique<RestoreCommand>());
    return v;
}
