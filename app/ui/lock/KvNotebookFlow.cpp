// Opening, creating and locking notebooks from the window.
#include "ui/lock/KvNotebookFlow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDb.h"

namespace {

const QString kNotebookExtension = QStringLiteral(".kvdbx");

}  // namespace

void KvNotebookFlow::OpenNotebookFile(const QString& path) {
    const KvActionResult r = _host.Db().OpenDb(path, QString());
    _host.RememberNotebook(path);
    if (r == KVR_SUCCESS)
        _host.AfterNotebookOpened();
    else if (r == KVR_INVALID_PWD)
        _host.ShowPasswordPage(kvpDatabase, path);
    else
        _host.ShowOpenError(path, WithDetail(_host.GetActionResultMsg(r), _host.Db().LastDetail()));
}

QString KvNotebookFlow::WithDetail(const QString& message, const QString& detail) {
    // The message is in the user's language; what failed (a path, what
    // SQLite said) stays as the core wrote it, on a line of its own beneath.
    return detail.isEmpty() ? message : message + QLatin1Char('\n') + detail;
}

QString KvNotebookFlow::WithNotebookExtension(const QString& name) {
    if (name.right(kNotebookExtension.size()).toLower() == kNotebookExtension) return name;
    return name + kNotebookExtension;
}

void KvNotebookFlow::CreateNotebookFile(const QString& name, bool complete) {
    const QString file = WithNotebookExtension(name);
    const QString path = complete ? file : QDir(KvGlobal::AppDataDir()).filePath(file);
    TKvDb& db = _host.Db();
    // Storage refuses a file that exists ("File existed!"), so a chosen
    // path never replaces a notebook.
    const KvActionResult r = db.CreateDb(path);
    _host.CloseDrawer();
    if (r != KVR_SUCCESS) {
        _host.ShowActionResult(r, db.LastDetail());
        return;
    }
    OpenNotebookFile(path);
}

bool KvNotebookFlow::OpenRecentFile(const QString& path) {
    _host.CloseDrawer();
    if (QFileInfo::exists(path)) {
        OpenNotebookFile(path);
        return true;
    }
    _host.ShowOpenError(path, _host.GetActionResultMsg(KVR_INVALID_PATH));
    return false;
}

bool KvNotebookFlow::DoLock() {
    // An edited record is saved before its notebook closes, whether its own
    // page or its history page is shown. When it cannot be (refused or a
    // failed write: the strip says why), the notebook stays open rather than
    // drop the typed text; the idle lock tries again later.
    if (PageHoldsOpenRecord(_host.CurrentPage()) && !_host.SaveCurrentRecord()) {
        KvLog::Log(QStringLiteral("lock put off: the open record could not be saved"));
        return false;
    }
    _host.CloseDrawer();
    // The record panel (a record's menu or tag area) lies over every page:
    // left shown, it would keep the record's title and tags over the lock.
    _host.HideRecordPanel();
    // Closing drops the record key and the decoded list too: nothing stays
    // readable behind the lock until the password opens the file again.
    _host.Db().CloseDb();
    _host.ShowPasswordPage(kvpLock, _host.LastNotebookPath());
    return true;
}

QString KvNotebookFlow::InitialFolder() const {
    const QString last = _host.LastNotebookPath();
    if (!last.isEmpty()) {
        const QFileInfo info(last);
        if (info.absoluteDir().exists()) return info.absolutePath();
    }
    return KvGlobal::AppDataDir();
}

QFileDialog* KvNotebookFlow::NotebookDialog(const QString& objectName) {
    auto* dialog = new QFileDialog(dynamic_cast<QWidget*>(&_host));
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The toolkit's own dialog: it does not block, and tests can drive it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters({_host.GetLocalText(QStringLiteral("Kivero database")) + QStringLiteral(" (*.kvdbx)"),
                            _host.GetLocalText(QStringLiteral("All files")) + QStringLiteral(" (*)")});
    dialog->setDefaultSuffix(QStringLiteral("kvdbx"));
    dialog->setDirectory(InitialFolder());
    return dialog;
}

void KvNotebookFlow::CreateDbClick() {
    QFileDialog* dialog = NotebookDialog(QStringLiteral("DialogCreateDb"));
    dialog->setWindowTitle(_host.GetLocalText(QStringLiteral("Create database")));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // No "replace?" question: storage refuses an existing file anyway and
    // says so ("File existed!").
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(QString());
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [this](const QString& path) { CreateNotebookFile(path, true); });
    dialog->open();
}

void KvNotebookFlow::OpenDbClick() {
    QFileDialog* dialog = NotebookDialog(QStringLiteral("DialogOpenDb"));
    dialog->setWindowTitle(_host.GetLocalText(QStringLiteral("Open database")));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [this](const QString& path) {
        _host.CloseDrawer();
        OpenNotebookFile(path);
    });
    dialog->open();
}
