// KvCurlApi: libcurl opened at run time, on the first HTTP call.
//
// Only the calls that talk to a service need curl, and the libraries it
// brings (TLS, LDAP, Kerberos, SSH) cost every program start that links it
// a large share of its dynamic loading. So nothing links it: the first call
// opens libcurl.so.4 and looks up the few functions KvHttp uses. A missing
// or unusable library is that call's error, with the loader's reason.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QString>

struct KvCurlApi {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL* handle) = nullptr;
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* handle) = nullptr;
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;
    curl_slist* (*slistAppend)(curl_slist* list, const char* text) = nullptr;
    void (*slistFreeAll)(curl_slist* list) = nullptr;
};

namespace KvCurl {

// The library's file name, as the loader looks it up.
constexpr const char* kLibraryName = "libcurl.so.4";

// The functions, with curl's global state set up, loaded once for the
// process (thread-safe); nullptr when the library cannot be loaded or set
// up, with the reason in error.
const KvCurlApi* Api(QString* error = nullptr);

}  // namespace KvCurl
