#include "ui/lock/KvNotebookFlow.h"

#include <QFileInfo>

#include "storage/KvDataConfig.h"
#include "storage/KvDb.h"

void KvNotebookFlow::OpenNotebookFile(const QString& path) {
    const KvActionResult r = _host.Db().OpenDb(path, QString());
    _host.RememberNotebook(path);
    if (r == KVR_SUCCESS)
        _host.AfterNotebookOpened();
    else if (r == KVR_INVALID_PWD)
        _host.ShowPasswordPage(kvpDatabase, path);
    else
        _host.ShowOpenError(path, _host.GetActionResultMsg(r));
}

void KvNotebookFlow::CreateNotebookFile(const QString&, bool) {}

bool KvNotebookFlow::OpenRecentFile(const QString& path) {
    _host.CloseDrawer();
    if (QFileInfo::exists(path)) {
        OpenNotebookFile(path);
        return true;
    }
    _host.ShowOpenError(path, _host.GetActionResultMsg(KVR_INVALID_PATH));
    return false;
}

void KvNotebookFlow::DoLock() {}
