// history and restore: the history copies of one record, newest first, and
// putting one of them back.
//
// Every save keeps a copy of what it saved, so the record's present state is
// always the newest copy and restoring an older one loses nothing. The
// history is reached the way the window reaches it, from an opened record:
// a locked record asks for its record password first.
//
// Both are entries of the table at the end of the file, each with one
// function over the notebook the tool opened for it.
#include "KvCliCommand.h"
#include "KvCliJson.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"

namespace {

void OpenForHistory(KvCliNotebook& nb, qint64 id, KvCliTerminal& terminal) {
    nb.LocateRecord(id);
    if (nb.Records().IsLock()) {
        nb.FetchCurrent(terminal);
        nb.Db().CloseRecord();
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

void History(const KvCliCall& call, KvCliNotebook& nb) {
    const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
    OpenForHistory(nb, id, call.Terminal());
    const int count = LoadHistory(nb, id);
    KvMemTable& b = nb.Backups();
    const int titleField = b.FieldIndex(KvField::Title);
    const int createdField = b.FieldIndex(KvField::CreatedAtStr);
    const int lockedField = b.FieldIndex(KvField::Locked);
    if (call.IsSet(kKvCliOptJson)) {
        KvCliJson list = KvCliJson::array();
        for (int i = 0; i < count; ++i)
            list.push_back({{"copy", i + 1},
                            {"saved", KvCliJsonText(b.ValueAt(i, createdField).toString())},
                            {"locked", b.ValueAt(i, lockedField).toBool()},
                            {"title", KvCliJsonText(b.ValueAt(i, titleField).toString())}});
        call.Terminal().Out(KvCliJsonDocument(list));
        return;
    }
    QString text;
    for (int i = 0; i < count; ++i) {
        QString title = b.ValueAt(i, titleField).toString();
        for (QChar& c : title)
            if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
        text += QStringList{QString::number(i + 1), b.ValueAt(i, createdField).toString(),
                            b.ValueAt(i, lockedField).toBool() ? QStringLiteral("locked") : QStringLiteral("-"), title}
                    .join(u'\t') +
                u'\n';
    }
    call.Terminal().Out(text);
}

// The copy number N of restore; throws on anything but a positive number.
int CopyNumber(const KvCliCall& call) {
    bool ok = false;
    const int n = call.Arg(2).toInt(&ok);
    if (!ok || n < 1) throw KvCliUsageError{QStringLiteral("not a copy number: %1").arg(call.Arg(2))};
    return n;
}

void CheckRestore(const KvCliCall& call) {
    KvCliNotebook::ParseId(call.Arg(1));
    CopyNumber(call);
}

void Restore(const KvCliCall& call, KvCliNotebook& nb) {
    const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
    const int n = CopyNumber(call);
    OpenForHistory(nb, id, call.Terminal());
    const int count = LoadHistory(nb, id);
    if (n > count)
        KvCliFail(KVR_INVALID_INPUT,
                  QStringLiteral("record %1 has %2 history copies").arg(QString::number(id), QString::number(count)));
    const qint64 copyId = nb.Backups().ValueAt(n - 1, nb.Backups().FieldIndex(KvField::Id)).toLongLong();
    const KvActionResult r = nb.Db().RestoreFromBackups(id, copyId);
    if (r != KVR_SUCCESS) nb.Fail(r, QStringLiteral("record %1").arg(id));
    call.Terminal().Out(
        QStringLiteral("Restored record %1 from copy %2.\n").arg(QString::number(id), QString::number(n)));
}

}  // namespace

std::vector<KvCliCommand> KvCliHistoryCommands() {
    std::vector<KvCliCommand> v;
    v.push_back({
        .name = QStringLiteral("history"),
        .synopsis = QStringLiteral("FILE ID [--json]"),
        .summary = QStringLiteral("List a record's history copies."),
        .details = QStringLiteral("Prints one line per copy, newest first, fields separated by tabs: its\n"
                                  "number N for restore, the time it was saved, \"locked\" when a record\n"
                                  "password guards it (else \"-\"), and its title. Locking a record, or\n"
                                  "changing its password, takes its copies along. At most six copies are\n"
                                  "kept. A locked record asks for its record password first. --json\n"
                                  "prints one JSON array of objects with copy, saved, locked and title.\n"),
        .options = {KvCliJsonOption()},
        .minArgs = 2,
        .maxArgs = 2,
        .withoutList = true,
        .check = [](const KvCliCall& call) { KvCliNotebook::ParseId(call.Arg(1)); },
        .withNotebook = History,
    });
    v.push_back({
        .name = QStringLiteral("restore"),
        .synopsis = QStringLiteral("FILE ID N"),
        .summary = QStringLiteral("Put history copy N back into the record."),
        .details = QStringLiteral("N is the number history prints (1 is the newest). The copy's title, link,\n"
                                  "document, account, record password and hint replace the record's; its tags\n"
                                  "and favorite mark stay. A locked record asks for its record password\n"
                                  "first. Prints \"Restored record ID from copy N.\"\n"),
        .minArgs = 3,
        .maxArgs = 3,
        .withoutList = true,
        .check = CheckRestore,
        .withNotebook = Restore,
    });
    return v;
}
