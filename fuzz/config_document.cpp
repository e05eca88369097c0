// The configuration document of a notebook: the first input byte chooses
// whether the rest is the document in clear (even: it is coded under the
// empty master password's key, as a notebook without one stores it) or the
// stored column itself (odd). It replaces the document of a valid notebook,
// which is then opened, listed, each record opened and closed.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>

#include "fuzz_notebook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KvFuzzNotebook::Init();
    KvFuzzNotebook::ValidNotebook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The stored column takes the bytes as they came; the clear document is
    // coded as text, as the program would code it.
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string stored =
        data[0] % 2 == 0 ? KvFuzzNotebook::EncodeConfigDocument(QString::fromStdString(rest)).toStdString() : rest;

    const QString path = KvFuzzNotebook::PathOf(QStringLiteral("config.kvdbx"));
    QFile::remove(path + QStringLiteral("-journal"));
    if (!KvFuzzNotebook::WriteFile(path, KvFuzzNotebook::ValidNotebook())) return 0;
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement u(raw, "UPDATE config SET config=?");
        u.bind(1, stored);
        u.exec();
    }
    KvFuzzNotebook::Walk(path);
    return 0;
}
