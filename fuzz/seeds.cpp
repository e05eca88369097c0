// kv_fuzz_seeds OUTDIR: writes a small starting corpus for every target
// under OUTDIR/<target>/, made by the project itself: the library's codes
// and masks, a valid notebook, its configuration document, its CSV export.
// fuzz/run calls it before fuzzing; the files are rewritten on every call.
#include "seeds.h"

#include <SQLiteCpp/Database.h>

#include <QFile>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_notebook.h"
#include "storage/dmDb.h"

namespace KvFuzzSeeds {

void Write(const std::string& dir, const std::string& target, const std::string& name, const std::string& bytes) {
    const std::filesystem::path folder = std::filesystem::path(dir) / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::string Bytes(const QByteArray& b) { return std::string(b.constData(), static_cast<size_t>(b.size())); }

std::string ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? Bytes(f.readAll()) : std::string();
}

// A patch for the damaged-pages target: 3-byte offset, length byte, bytes.
std::string Patch(size_t offset, const std::string& bytes) {
    std::string p;
    p.push_back(static_cast<char>(offset >> 16));
    p.push_back(static_cast<char>(offset >> 8));
    p.push_back(static_cast<char>(offset));
    p.push_back(static_cast<char>(bytes.size() - 1));
    return p + bytes;
}

}  // namespace

void WriteStorageSeeds(const std::string& dir) {
    const QByteArray& valid = KvFuzzNotebook::ValidNotebook();
    Write(dir, "fuzz_notebook_bytes", "valid", Bytes(valid));

    // One patch per page: its header, and a cell near the page's end.
    const size_t pageSize = 4096;
    for (size_t page = 0; page * pageSize < static_cast<size_t>(valid.size()); ++page) {
        const size_t head = page == 0 ? 100 : page * pageSize;
        Write(dir, "fuzz_notebook_pages", "head" + std::to_string(page), Patch(head, std::string("\x0d\x00\x01", 3)));
        Write(dir, "fuzz_notebook_pages", "tail" + std::to_string(page), Patch((page + 1) * pageSize - 40, "41424344"));
    }

    // The configuration document as stored and in clear.
    const QString path = KvFuzzNotebook::PathOf(QStringLiteral("seed.kvdbx"));
    KvFuzzNotebook::WriteFile(path, valid);
    {
        TdmDb dm;
        if (dm.Db().OpenDb(path, QString()) == KVR_SUCCESS) {
            int count = 0;
            const QString csv = KvFuzzNotebook::PathOf(QStringLiteral("seed.csv"));
            if (dm.Db().ExportCsv(csv, count) == KVR_SUCCESS) Write(dir, "fuzz_csv_import", "export", ReadAll(csv));
            dm.Db().CloseDb();
        }
    }
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
        const std::string stored = raw.execAndGet("SELECT config FROM config").getString();
        Write(dir, "fuzz_config_document", "stored", "\x01" + stored);
        Write(
            dir, "fuzz_config_document", "clear",
            std::string(1, '\0') + KvFuzzNotebook::DecodeConfigDocument(QString::fromStdString(stored)).toStdString());
    }
    // A file as another program writes it: unquoted fields, blanks, LF ends.
    Write(dir, "fuzz_csv_import", "plain",
          "kivero,version:22, 1 items\n"
          "created time,title,url,favorited,mask,tip,login,password,content,tags\n"
          "1500000000,A note,https://a.example,0,, , john smith ,pw,\"line one\nline \"\"two\"\"\",work;home\n");
}

}  // namespace KvFuzzSeeds

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv_fuzz_seeds OUTDIR\n");
        return 64;
    }
    KvFuzzNotebook::Init();
    KvFuzzSeeds::WriteLibrarySeeds(argv[1]);
    KvFuzzSeeds::WriteStorageSeeds(argv[1]);
    KvFuzzSeeds::WriteSyncSeeds(argv[1]);
    KvFuzzSeeds::WriteServiceSeeds(argv[1]);
    return 0;
}
