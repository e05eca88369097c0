// CSV import of arbitrary bytes into a new notebook without records.
//
// Besides not crashing: an import that fails adds no record, and one that
// succeeds reports exactly the records it added.
#include <SQLiteCpp/Database.h>

#include <QFile>

#include "fuzz_input.h"
#include "fuzz_notebook.h"
#include "storage/dmDb.h"

namespace {

const QByteArray& EmptyNotebook() {
    static const QByteArray bytes = [] {
        const QString path = KvFuzzNotebook::PathOf(QStringLiteral("empty.kvdbx"));
        TdmDb dm;
        if (dm.Db().CreateDb(path) != KVR_SUCCESS) KvFuzz::Broken("no new notebook");
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return bytes;
}

// The file is opened on its own, read-only, after the facade has closed it, so the count comes
// from the stored table.
int RecordCount(const QString& path) {
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    return raw.execAndGet("SELECT COUNT(*) FROM records").getInt();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KvFuzzNotebook::Init();
    EmptyNotebook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = KvFuzzNotebook::PathOf(QStringLiteral("import.kvdbx"));
    const QString csv = KvFuzzNotebook::PathOf(QStringLiteral("import.csv"));
    // A journal left by an earlier input must not be played into the fresh copy.
    QFile::remove(path + QStringLiteral("-journal"));
    if (!KvFuzzNotebook::WriteFile(path, EmptyNotebook()) ||
        !KvFuzzNotebook::WriteFile(csv, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))))
        return 0;
    KvActionResult result = KVR_UNKNOWN_ERROR;
    // The count starts at -1, so a reported success that never set the count cannot match any
    // stored count, which is at least zero.
    int count = -1;
    {
        // The scope closes the facade before RecordCount opens the file.
        TdmDb dm;
        if (dm.Db().OpenDb(path, QString()) != KVR_SUCCESS) KvFuzz::Broken("the new notebook did not open");
        result = dm.Db().ImportCsv(csv, count);
        dm.Db().CloseDb();
    }
    const int stored = RecordCount(path);
    // For example, a failure with 0 stored rows passes, and a success reporting 3 with 3 stored
    // rows passes.
    if (result != KVR_SUCCESS && stored != 0) KvFuzz::Broken("a failed import left records behind");
    if (result == KVR_SUCCESS && stored != count) KvFuzz::Broken("an import reported another count than it added");
    KvFuzzNotebook::Walk(path);
    return 0;
}
