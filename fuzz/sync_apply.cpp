// The apply of an arbitrary service answer on a small notebook that is
// ready for an exchange (records known to the service, some with unsent
// changes, one deletion waiting), through the facade as the service client
// hands it over.
//
// Besides not crashing: an answer that is refused leaves every row of every
// table as it was; one that is applied leaves no deletion waiting and no
// record with a service id still marked as changed. The notebook then still
// opens and reads.
#include <SQLiteCpp/Database.h>

#include <QFile>
#include <string>

#include "notebook_dump.h"
#include "fuzz_input.h"
#include "fuzz_notebook.h"
#include "fuzz_sync.h"
#include "storage/dmDb.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KvFuzzNotebook::Init();
    KvFuzzSync::SyncNotebook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = KvFuzzNotebook::PathOf(QStringLiteral("sync.kvdbx"));
    QFile::remove(path + QStringLiteral("-journal"));
    if (!KvFuzzNotebook::WriteFile(path, KvFuzzSync::SyncNotebook())) return 0;
    const std::string before = KvNotebookDump::Dump(path);
    KvActionResult result = KVR_UNKNOWN_ERROR;
    {
        TdmDb dm;
        if (dm.Db().OpenDb(path, QString()) != KVR_SUCCESS) KvFuzz::Broken("the sync notebook did not open");
        // The bytes as the service client hands them over, unchecked.
        const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        result = dm.Db().SetServerUpdateJsonString(answer);
        if (result != KVR_SUCCESS && dm.Db().LastDetail().isEmpty()) KvFuzz::Broken("a failed apply gave no detail");
        dm.Db().CloseDb();
    }
    if (result != KVR_SUCCESS) {
        if (KvNotebookDump::Dump(path) != before) KvFuzz::Broken("a refused answer changed the notebook");
    } else {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        if (db.execAndGet("SELECT COUNT(*) FROM deletes").getInt() != 0)
            KvFuzz::Broken("an applied answer left deletions waiting");
        if (db.execAndGet("SELECT COUNT(*) FROM records WHERE sid>0 AND synced<>1").getInt() != 0)
            KvFuzz::Broken("an applied answer left a known record marked as changed");
        if (db.execAndGet("SELECT synced FROM config").getInt() != 1)
            KvFuzz::Broken("an applied answer left the notebook marked as changed");
    }
    KvFuzzNotebook::Walk(path);
    return 0;
}
