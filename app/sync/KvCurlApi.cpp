// KvCurlApi: the run-time binding to libcurl; see the header.
#include "sync/KvCurlApi.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// Load runs once under g_once; g_ready is set only when every lookup and the global init succeed,
// and g_error keeps the reason of the step that failed.
std::once_flag g_once;
KvCurlApi g_api;
const KvCurlApi* g_ready = nullptr;
QString g_error;

// Stores the looked-up address in the given member, cast to its pointer type; a missing symbol is
// named in g_error.
template <typename Fn>
bool Find(void* handle, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn) g_error = QStringLiteral("the HTTP library %1 lacks %2").arg(QLatin1String(KvCurl::kLibraryName),
                                                                          QLatin1String(name));
    return fn != nullptr;
}

void Load() {
    // Kept open for the life of the process: curl's global state lives in it.
    void* handle = dlopen(KvCurl::kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        g_error = QStringLiteral("the HTTP library %1 could not be loaded (%2)")
                      .arg(QLatin1String(KvCurl::kLibraryName), QString::fromLocal8Bit(why ? why : "unknown reason"));
        return;
    }
    KvCurlApi& a = g_api;
    // The chain stops at the first missing function, so g_error names that one and g_ready stays
    // null.
    if (!Find(handle, "curl_global_init", a.globalInit) || !Find(handle, "curl_easy_init", a.easyInit) ||
        !Find(handle, "curl_easy_cleanup", a.easyCleanup) || !Find(handle, "curl_easy_setopt", a.easySetopt) ||
        !Find(handle, "curl_easy_perform", a.easyPerform) || !Find(handle, "curl_easy_getinfo", a.easyGetinfo) ||
        !Find(handle, "curl_easy_strerror", a.easyStrerror) || !Find(handle, "curl_slist_append", a.slistAppend) ||
        !Find(handle, "curl_slist_free_all", a.slistFreeAll))
        return;
    // The global init happens here, under call_once, before any easy handle can be made.
    if (a.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        g_error = QStringLiteral("the HTTP library could not be initialised");
        return;
    }
    g_ready = &g_api;
}

}  // namespace

namespace KvCurl {

// Only the first call loads; later calls get the same result without trying again, so a failed
// load stays failed for the process.
const KvCurlApi* Api(QString* error) {
    std::call_once(g_once, Load);
    if (!g_ready && error) *error = g_error;
    return g_ready;
}

}  // namespace KvCurl
