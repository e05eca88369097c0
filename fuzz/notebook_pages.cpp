// A valid notebook with damaged pages: the input is a list of patches, each
// a 3-byte big-endian offset into the file (taken modulo its size), a length
// byte (1 to 16 bytes used) and the bytes written there. The patched file is
// opened, listed, each record opened and closed through the facade.
#include <QFile>

#include "fuzz_notebook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KvFuzzNotebook::Init();
    KvFuzzNotebook::ValidNotebook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray file = KvFuzzNotebook::ValidNotebook();
    size_t i = 0;
    while (i + 4 <= size) {
        const size_t offset =
            ((size_t{data[i]} << 16) | (size_t{data[i + 1]} << 8) | data[i + 2]) % static_cast<size_t>(file.size());
        const size_t length = data[i + 3] % 16 + 1;
        i += 4;
        for (size_t k = 0; k < length && i < size && offset + k < static_cast<size_t>(file.size()); ++k, ++i)
            file[static_cast<qsizetype>(offset + k)] = static_cast<char>(data[i]);
    }
    const QString path = KvFuzzNotebook::PathOf(QStringLiteral("pages.kvdbx"));
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path + QStringLiteral("-wal"));
    if (!KvFuzzNotebook::WriteFile(path, file)) return 0;
    KvFuzzNotebook::Walk(path);
    return 0;
}
