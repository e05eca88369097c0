// KvCliNotebook: running a command on its opened notebook, opening a
// notebook, finding records by id and opening a locked record; see the
// header.
#include "KvCliNotebook.h"

#include <QFileInfo>

#include "KvCliCommand.h"
#include "KvCliTerminal.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"

// Joins a command's context with storage's detail. An empty detail gives the context alone. An
// empty context, or a detail that already contains the context, gives the detail alone, so a path
// is not named twice. Otherwise the result is "context: detail"; for example "ls" and "disk full"
// give "ls: disk full".
QString KvCliDetail(const QString& context, const QString& storage) {
    if (storage.isEmpty()) return context;
    if (context.isEmpty() || storage.contains(context)) return storage;
    return context + QStringLiteral(": ") + storage;
}

// The check runs first, so usage errors throw before any file is touched. A command with alone
// gets no notebook. For the others the notebook is opened from the first argument, with the list
// unless withoutList is set, and its destructor closes it when withNotebook returns or throws.
void KvCliExecute(const KvCliCommand& command, const KvCliCall& call) {
    if (command.check) command.check(call);
    if (command.alone) {
        command.alone(call);
        return;
    }
    KvCliNotebook notebook(call.Arg(0), call.Terminal(), command.withoutList ? KvOpenList::No : KvOpenList::Yes);
    command.withNotebook(call, notebook);
}

void KvCliRequireLibrary() {
    if (!KvEncrypt::IsLoaded())
        KvCliFail(KVR_UNKNOWN_ERROR, QStringLiteral("the encryption library libkvencrypt.so could not be loaded"));
}

void KvCliRequireFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) KvCliFail(KVR_INVALID_PATH, QStringLiteral("no such file: %1").arg(path));
    if (!info.isFile()) KvCliFail(KVR_INVALID_PATH, QStringLiteral("not a file: %1").arg(path));
}

std::unique_ptr<TdmDb> KvCliNewStorage() {
    auto module = std::make_unique<TdmDb>();
    // Creating the module loads the library; stop before touching any file
    // when it is missing.
    KvCliRequireLibrary();
    return module;
}

KvCliNotebook::KvCliNotebook(const QString& path, KvCliTerminal& terminal, KvOpenList list) {
    // The window checks the path before opening too.
    KvCliRequireFile(path);
    const QFileInfo info(path);
    _module = KvCliNewStorage();
    // Only KVR_INVALID_PWD from the empty-password try leads to a prompt and a second try. The
    // password typed is kept in _master for later use, such as passwd's old password.
    KvActionResult r = Db().OpenDb(path, QString(), list);
    if (r == KVR_INVALID_PWD) {
        _master = terminal.ReadPassword(QStringLiteral("Master password of %1: ").arg(info.fileName()),
                                        QStringLiteral("the master password"));
        r = Db().OpenDb(path, _master, list);
    }
    if (r != KVR_SUCCESS) KvCliFail(r, KvCliDetail(path, Db().LastDetail()));
    // Kept so that Fail can tell a detail left over from opening from one set by a later failing
    // call.
    _openDetail = Db().LastDetail();
}

// A detail still equal to the one from opening is dropped, since it does not describe this
// failure. For example, context "ls" with an unchanged detail gives just "ls".
void KvCliNotebook::Fail(KvActionResult code, const QString& context) const {
    const QString detail = _module->Db().LastDetail();
    KvCliFail(code, KvCliDetail(context, detail == _openDetail ? QString() : detail));
}

KvCliNotebook::~KvCliNotebook() {
    if (_module) Db().CloseDb();
}

// "007" gives 7. "0" passes the digit loop but fails id < 1. A number too large for qint64 makes
// ok false. The check for values above 0x7f turns away non-ASCII digits that isDigit accepts.
qint64 KvCliNotebook::ParseId(const QString& text) {
    bool ok = false;
    // Digits only: toLongLong would also take "+5" and " 5".
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > 0x7f) throw KvCliUsageError{QStringLiteral("not a record id: %1").arg(text)};
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id < 1) throw KvCliUsageError{QStringLiteral("not a record id: %1").arg(text)};
    return id;
}

void KvCliNotebook::LocateRecord(qint64 id) {
    // Storage names the record in the detail of its refusal.
    const KvActionResult r = Db().LocateRecord(id);
    if (r != KVR_SUCCESS) Fail(r);
}

// This needs a current record, so LocateRecord must be called first. An unlocked record is loaded
// with an empty password. A locked one prompts, and the prompt shows its stored hint when there is
// one.
void KvCliNotebook::FetchCurrent(KvCliTerminal& terminal) {
    QString password;
    if (Records().IsLock()) {
        const QString tip = Records().GetPasswordTip();
        const QString prompt =
            tip.isEmpty()
                ? QStringLiteral("Record password of %1: ").arg(Records().GetId())
                : QStringLiteral("Record password of %1 (hint: %2): ").arg(QString::number(Records().GetId()), tip);
        password = terminal.ReadPassword(prompt, QStringLiteral("the record password"));
    }
    const qint64 id = Records().GetId();
    const KvActionResult r = Db().LoadRecord(id, password);
    if (r != KVR_SUCCESS) Fail(r, QStringLiteral("record %1").arg(id));
}
