/* ls_floor_c NOTEBOOK [TEXT]: the pure-C floor of `kivero-cli ls NOTEBOOK`
 * (with TEXT: of `kivero-cli ls NOTEBOOK --search TEXT`).
 *
 * Plain C against libsqlite3 and the exports of libkvencrypt.so (loaded with
 * dlopen from beside this program, as Kivero loads it): no C++ runtime, no
 * Qt, no Kivero code. It reads the configuration row and decodes it to find
 * the record key, runs the list query, decodes each title and tag list and
 * prints one line per record as it steps (id, kind, title, tags, creation
 * time in local time, tab-separated, tabs and line breaks inside a field
 * turned into spaces) through stdio's buffer, so it holds one row at a time.
 * A record is a link when its stored link is not empty; the link itself is
 * not decoded, as ls does not print it. The bench scripts compare its output
 * with `kivero-cli ls` byte for byte, so a floor that skipped work would be
 * caught.
 *
 * With TEXT only the records whose title contains it, letter case ignored,
 * are printed; the folding is ASCII's, which is Unicode's on the benchmark's
 * titles (ASCII words), and the bench scripts' byte comparison would show a
 * title where the two differ.
 *
 * Only a notebook without a master password is read (the benchmark's are).
 * KV_CONFIG_SALT comes from the build (kv_config_salt.h), the same setting
 * the notebook uses. */
#include <dlfcn.h>
#include <sqlite3.h>
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "kv_config_salt.h"
#include "kvencrypt_api.h"

static KvGetMd5Fn getMd5;
static KvGetClientRecordKeyFromMaskFn keyFromMask;
static KvEncodeRecordTitleFn codeTitle;
static KvEncodeRecordContentFn codeContent;
static KvReleaseStringBufferFn releaseBuffer;

static void Fail(const char* what, const char* detail) {
    fprintf(stderr, "ls_floor_c: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    exit(1);
}

static void* Resolve(void* handle, const char* name) {
    void* fn = dlsym(handle, name);
    if (!fn) Fail("libkvencrypt.so lacks", name);
    return fn;
}

static void LoadLibrary(void) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
    if (n <= 0) Fail("cannot find this program", NULL);
    path[n] = '\0';
    strcpy(strrchr(path, '/') + 1, "libkvencrypt.so");
    void* handle = dlopen(path, RTLD_LAZY);
    if (!handle) Fail("cannot load", dlerror());
    *(void**)&getMd5 = Resolve(handle, "GetMd5");
    *(void**)&keyFromMask = Resolve(handle, "GetClientRecordKeyFromMask");
    *(void**)&codeTitle = Resolve(handle, "EncodeRecordTitle");
    *(void**)&codeContent = Resolve(handle, "EncodeRecordContent");
    *(void**)&releaseBuffer = Resolve(handle, "ReleaseStringBuffer");
}

static const char* Text(sqlite3_stmt* st, int column) {
    const unsigned char* t = sqlite3_column_text(st, column);
    return t ? (const char*)t : "";
}

/* The record key: the configuration document is coded under the
 * configuration salt (no master password) and names the key's mask under
 * "kvsession". */
static void RecordKey(sqlite3* db, char* key, size_t size) {
    sqlite3_stmt* st = NULL;
    if (sqlite3_prepare_v2(db, "SELECT password_checksum,config FROM config;", -1, &st, NULL) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW)
        Fail("no configuration row", sqlite3_errmsg(db));
    if (*Text(st, 0) != '\0') Fail("the notebook has a master password", NULL);
    char configKey[64];
    getMd5(KV_CONFIG_SALT, configKey, sizeof configKey);
    char* document = codeContent(Text(st, 1), configKey, false, true);
    sqlite3_finalize(st);
    if (!document) Fail("the configuration does not decode", NULL);
    const char* p = strstr(document, "\"kvsession\"");
    if (!p) Fail("no record key mask", NULL);
    p += strlen("\"kvsession\"");
    while (*p == ' ' || *p == ':') ++p;
    if (*p++ != '"') Fail("no record key mask", NULL);
    const char* end = strchr(p, '"');
    if (!end || memchr(p, '\\', (size_t)(end - p))) Fail("an unexpected record key mask", NULL);
    char mask[1024];
    if ((size_t)(end - p) >= sizeof mask) Fail("an unexpected record key mask", NULL);
    memcpy(mask, p, (size_t)(end - p));
    mask[end - p] = '\0';
    releaseBuffer(document);
    keyFromMask(mask, key, size);
    if (*key == '\0') Fail("the record key mask does not decode", NULL);
}

/* A decoded title code in *buffer (empty for an empty column), one line
 * kept one line. */
static const char* Decoded(sqlite3_stmt* st, int column, const char* key, char** buffer, size_t* size) {
    const int bytes = sqlite3_column_bytes(st, column);
    const size_t need = (size_t)(bytes > 0 ? bytes : 0) * 2 + 1;
    if (need > *size) {
        *buffer = realloc(*buffer, need);
        if (!*buffer) Fail("out of memory", NULL);
        *size = need;
    }
    **buffer = '\0';
    if (bytes > 0) codeTitle(Text(st, column), key, false, *buffer, *size);
    for (char* c = *buffer; *c; ++c)
        if (*c == '\t' || *c == '\n' || *c == '\r') *c = ' ';
    return *buffer;
}

/* Whether text contains the folded needle, ASCII letters folded. */
static int Contains(const char* text, const char* folded) {
    const size_t n = strlen(folded);
    for (; *text; ++text) {
        size_t i = 0;
        while (i < n && text[i] && (char)tolower((unsigned char)text[i]) == folded[i]) ++i;
        if (i == n) return 1;
    }
    return n == 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: ls_floor_c NOTEBOOK [TEXT]\n");
        return 64;
    }
    char* search = argc == 3 ? argv[2] : NULL;
    if (search)
        for (char* c = search; *c; ++c) *c = (char)tolower((unsigned char)*c);
    static char out[64 * 1024];
    setvbuf(stdout, out, _IOFBF, sizeof out);
    LoadLibrary();
    sqlite3* db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK)
        Fail(argv[1], sqlite3_errmsg(db));
    char key[128];
    RecordKey(db, key, sizeof key);
    sqlite3_stmt* st = NULL;
    if (sqlite3_prepare_v2(db,
                           "SELECT id,title,url,tags,password_checksum,password_tip,favorited,created_at,"
                           "visited_at FROM records ORDER BY created_at DESC, id DESC;",
                           -1, &st, NULL) != SQLITE_OK)
        Fail("the list query", sqlite3_errmsg(db));
    char *title = NULL, *tags = NULL;
    size_t titleSize = 0, tagsSize = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Decoded(st, 1, key, &title, &titleSize);
        if (search && !Contains(title, search)) continue;
        printf("%lld\t%s%s%s\t%s\t%s", (long long)sqlite3_column_int64(st, 0),
               sqlite3_column_bytes(st, 2) > 0 ? "link" : "note", sqlite3_column_bytes(st, 4) > 0 ? ",locked" : "",
               sqlite3_column_int64(st, 6) > 0 ? ",favorite" : "", title, Decoded(st, 3, key, &tags, &tagsSize));
        /* The list shows the creation time as an unsigned 32-bit count. */
        const time_t created = (time_t)(uint32_t)sqlite3_column_int64(st, 7);
        struct tm local;
        char date[32];
        localtime_r(&created, &local);
        fwrite(date, 1, strftime(date, sizeof date, "\t%Y-%m-%d %H:%M:%S\n", &local), stdout);
    }
    if (rc != SQLITE_DONE) Fail("the list query", sqlite3_errmsg(db));
    free(title);
    free(tags);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
