// Other managers' exports as they may arrive: any bytes, read in the format
// the first byte picks (a generic CSV with a fixed mapping). Input: format
// byte, then the file.
//
// A file is refused with a reason and no record, or read into records that
// each pass the store's checks and start with a title line.
#include <QByteArray>
#include <QStringList>

#include "fuzz_input.h"
#include "storage/KvForeignImport.h"
#include "storage/KvInputCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& formats = KvForeignImport::Formats();
    const KvForeignImport::Format format = formats[data[0] % formats.size()].format;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const KvForeignImport::Result r = KvForeignImport::Read(
        format, bytes, {QStringLiteral("title=name"), QStringLiteral("password=password"), QStringLiteral("totp=otp")});
    if (!r.error.isEmpty() && !r.records.empty()) KvFuzz::Broken("a refused file kept records");
    for (const KvImportRecord& rec : r.records) {
        if (!KvInputCheck::CheckRecord(rec.doc, rec.url, rec.account, rec.password, rec.tags, QString()).isEmpty())
            KvFuzz::Broken("a record the store would refuse");
        if (rec.doc.trimmed().isEmpty()) KvFuzz::Broken("a record without a title");
    }
    return 0;
}
