/*
 * The C interface of libkvencrypt.
 *
 * Texts are NUL-terminated UTF-8 owned by the caller and only read during a
 * call. Short results are written into a caller-owned buffer whose size in
 * bytes, terminator included, is the last argument: the library never writes
 * past it, and a result that does not fit is written as the empty text (a
 * single NUL) rather than cut. When a required pointer is absent, or the size
 * is 0, the buffer is not written at all.
 *
 * Long results (EncodeRecordContent, GetHTMLFromMarkdownString) come back in
 * a buffer the library allocates, or as a null pointer for the empty result;
 * hand every such buffer back to ReleaseStringBuffer and to nothing else.
 *
 * Every function is re-entrant and may be called from any thread.
 */
#ifndef KVENCRYPT_API_H
#define KVENCRYPT_API_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KVENCRYPT_BUILDING)
#define KVENCRYPT_EXPORT __attribute__((visibility("default")))
#else
#define KVENCRYPT_EXPORT
#endif

KVENCRYPT_EXPORT void GetMd5(const char* text, char* result, size_t result_size);
KVENCRYPT_EXPORT void CreatePasswordMask(const char* password, char* result, size_t result_size);
KVENCRYPT_EXPORT bool CheckPasswordWithMask(const char* password, const char* mask);
KVENCRYPT_EXPORT void CreateClientRecordKeyMask(char* result, size_t result_size);
KVENCRYPT_EXPORT void GetClientRecordKeyFromMask(const char* mask, char* result, size_t result_size);
KVENCRYPT_EXPORT void GetTitleFromDoc(const char* document, char* result, size_t result_size);
KVENCRYPT_EXPORT void GetTitleEx(const char* title, const char* key, char* result, size_t result_size);
KVENCRYPT_EXPORT void GetUrlEx(const char* url, const char* key, char* result, size_t result_size);
KVENCRYPT_EXPORT void EncodeRecordTitle(const char* text, const char* key, bool encode, char* result,
                                        size_t result_size);
KVENCRYPT_EXPORT char* EncodeRecordContent(const char* text, const char* key, bool encode, bool compressed);
KVENCRYPT_EXPORT char* GetHTMLFromMarkdownString(const char* markdown);
KVENCRYPT_EXPORT void ReleaseStringBuffer(char* buffer);

/* Function-pointer types for callers that look the exports up with dlsym. */
typedef void (*KvGetMd5Fn)(const char*, char*, size_t);
typedef void (*KvCreatePasswordMaskFn)(const char*, char*, size_t);
typedef bool (*KvCheckPasswordWithMaskFn)(const char*, const char*);
typedef void (*KvCreateClientRecordKeyMaskFn)(char*, size_t);
typedef void (*KvGetClientRecordKeyFromMaskFn)(const char*, char*, size_t);
typedef void (*KvGetTitleFromDocFn)(const char*, char*, size_t);
typedef void (*KvGetTitleExFn)(const char*, const char*, char*, size_t);
typedef void (*KvGetUrlExFn)(const char*, const char*, char*, size_t);
typedef void (*KvEncodeRecordTitleFn)(const char*, const char*, bool, char*, size_t);
typedef char* (*KvEncodeRecordContentFn)(const char*, const char*, bool, bool);
typedef char* (*KvGetHTMLFromMarkdownStringFn)(const char*);
typedef void (*KvReleaseStringBufferFn)(char*);

#ifdef __cplusplus
}
#endif

#endif /* KVENCRYPT_API_H */
