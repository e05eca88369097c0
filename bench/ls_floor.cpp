// ls_floor NOTEBOOK: the least work that prints what `kivero-cli ls NOTEBOOK`
// prints, as the floor that listing is measured against.
//
// It does the same work on the same bytes and nothing else: opens the file
// with plain SQLite, reads the configuration row and decodes it to find the
// record key, runs the list query the notebook's list load runs, decodes
// each title, link and tag list with the exports of libkvencrypt.so (loaded
// with dlopen from beside this program, as Kivero loads it), and prints one
// line per record: id, kind, title, tags and creation time in local time,
// tab-separated, with tabs and line breaks inside a field turned into
// spaces. The bench script compares the output with `kivero-cli ls` byte for
// byte, so a floor that skipped work would be caught.
//
// Only a notebook without a master password is read (the benchmark's are).
// No Qt and none of Kivero's storage code: the point is to see what the
// list costs without them.
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "kvencrypt_api.h"
#include "storage/KvStorageSettings.h"

namespace {

struct Library {
    KvGetMd5Fn getMd5 = nullptr;
    KvGetClientRecordKeyFromMaskFn getClientRecordKeyFromMask = nullptr;
    KvEncodeRecordTitleFn encodeRecordTitle = nullptr;
    KvEncodeRecordContentFn encodeRecordContent = nullptr;
    KvReleaseStringBufferFn releaseStringBuffer = nullptr;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "ls_floor: %s\n", what.c_str());
    std::exit(1);
}

template <typename Fn>
void Resolve(void* handle, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr) Fail(std::string("libkvencrypt.so lacks ") + name);
}

Library LoadLibrary() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    path = path.substr(0, path.rfind('/') + 1) + "libkvencrypt.so";
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (handle == nullptr) Fail(dlerror());
    Library lib;
    Resolve(handle, "GetMd5", lib.getMd5);
    Resolve(handle, "GetClientRecordKeyFromMask", lib.getClientRecordKeyFromMask);
    Resolve(handle, "EncodeRecordTitle", lib.encodeRecordTitle);
    Resolve(handle, "EncodeRecordContent", lib.encodeRecordContent);
    Resolve(handle, "ReleaseStringBuffer", lib.releaseStringBuffer);
    return lib;
}

const char* Text(sqlite3_stmt* st, int column) {
    const unsigned char* t = sqlite3_column_text(st, column);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// The record key from the configuration row: its document is coded under the
// configuration salt (no master password) and names the record key's mask.
std::string RecordKey(sqlite3* db, const Library& lib) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT password_checksum,config FROM config;", -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW)
        Fail(std::string("no configuration row: ") + sqlite3_errmsg(db));
    if (*Text(st, 0) != '\0') Fail("the notebook has a master password");
    char configKey[64];
    lib.getMd5(KvStorageSettings::kConfigSalt, configKey, sizeof configKey);
    char* document = lib.encodeRecordContent(Text(st, 1), configKey, false, true);
    sqlite3_finalize(st);
    if (document == nullptr) Fail("the configuration does not decode");
    const nlohmann::json j = nlohmann::json::parse(document, nullptr, false);
    lib.releaseStringBuffer(document);
    if (!j.is_object() || !j.contains("kvsession") || !j["kvsession"].is_string()) Fail("no record key mask");
    char key[128];
    lib.getClientRecordKeyFromMask(j["kvsession"].get<std::string>().c_str(), key, sizeof key);
    if (*key == '\0') Fail("the record key mask does not decode");
    return key;
}

// A decoded title code appended to out, one line kept one line.
void AppendDecoded(std::string& out, const Library& lib, const char* code, int bytes, const std::string& key,
                   std::string& buffer) {
    if (bytes <= 0) return;
    buffer.resize(static_cast<size_t>(bytes) * 2 + 1);
    lib.encodeRecordTitle(code, key.c_str(), false, buffer.data(), buffer.size());
    for (const char* p = buffer.c_str(); *p; ++p) out += (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ls_floor NOTEBOOK\n");
        return 64;
    }
    const Library lib = LoadLibrary();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        Fail(std::string(argv[1]) + ": " + sqlite3_errmsg(db));
    const std::string key = RecordKey(db, lib);

    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT id,title,url,tags,password_checksum,password_tip,favorited,created_at,"
                           "visited_at FROM records ORDER BY created_at DESC, id DESC;",
                           -1, &st, nullptr) != SQLITE_OK)
        Fail(sqlite3_errmsg(db));
    std::string out, buffer, url;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        out += std::to_string(sqlite3_column_int64(st, 0));
        url.clear();
        AppendDecoded(url, lib, Text(st, 2), sqlite3_column_bytes(st, 2), key, buffer);
        out += url.empty() ? "\tnote" : "\tlink";
        if (sqlite3_column_bytes(st, 4) > 0) out += ",locked";
        if (sqlite3_column_int64(st, 6) > 0) out += ",favorite";
        out += '\t';
        AppendDecoded(out, lib, Text(st, 1), sqlite3_column_bytes(st, 1), key, buffer);
        out += '\t';
        AppendDecoded(out, lib, Text(st, 3), sqlite3_column_bytes(st, 3), key, buffer);
        // The list shows the creation time as an unsigned 32-bit count.
        const time_t created = static_cast<uint32_t>(sqlite3_column_int64(st, 7));
        struct tm local;
        char date[32];
        localtime_r(&created, &local);
        out.append(date, std::strftime(date, sizeof date, "\t%Y-%m-%d %H:%M:%S\n", &local));
    }
    if (rc != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
