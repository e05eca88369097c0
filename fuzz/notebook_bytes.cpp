// Opening arbitrary bytes as a notebook: the file is written as it came,
// then opened, listed, each record opened and closed through the facade.
#include <QFile>

#include "fuzz_notebook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KvFuzzNotebook::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = KvFuzzNotebook::PathOf(QStringLiteral("bytes.kvdbx"));
    // No journal of an earlier input may be played into this one.
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path + QStringLiteral("-wal"));
    if (!KvFuzzNotebook::WriteFile(path, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))))
        return 0;
    KvFuzzNotebook::Walk(path);
    return 0;
}
