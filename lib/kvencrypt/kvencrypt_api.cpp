// The exported C interface: thin wrappers that forward to KvEncrypt and
// KvMarkdown and copy the result out. A short result is written only when it
// fits the caller's buffer whole; otherwise the empty text is written, since
// a cut title code would decode to different bytes and corrupt a record.

#include "kvencrypt_api.h"

#include <cstring>
#include <new>
#include <string>

#include "kvencrypt.h"
#include "kvmarkdown.h"

namespace {

void CopyShortResult(const std::string& text, char* result, size_t size) {
    if (result == nullptr || size == 0) return;
    const size_t n = strnlen(text.c_str(), text.size());
    if (n + 1 > size) {
        result[0] = '\0';
        return;
    }
    std::memcpy(result, text.data(), n);
    result[n] = '\0';
}

// Long results: length + 1 zero-filled bytes from the library's own array
// allocator, or null for the empty text.
char* GetStringBuffer(const std::string& text) {
    const size_t n = strnlen(text.c_str(), text.size());
    if (n == 0) return nullptr;
    char* buffer = new (std::nothrow) char[n + 1]();
    if (buffer != nullptr) std::memcpy(buffer, text.data(), n);
    return buffer;
}

}  // namespace

extern "C" {

void GetMd5(const char* text, char* result, size_t result_size) {
    if (text == nullptr || result == nullptr) return;
    CopyShortResult(KvEncrypt::GetStringMd5(text), result, result_size);
}

void CreatePasswordMask(const char* password, char* result, size_t result_size) {
    if (password == nullptr || result == nullptr) return;
    CopyShortResult(KvEncrypt::CreatePasswordMask(password), result, result_size);
}

bool CheckPasswordWithMask(const char* password, const char* mask) {
    return KvEncrypt::CheckPasswordWithMask(password, mask);
}

void CreateClientRecordKeyMask(char* result, size_t result_size) {
    if (result == nullptr) return;
    CopyShortResult(KvEncrypt::CreateClientRecordKeyMask(), result, result_size);
}

void GetClientRecordKeyFromMask(const char* mask, char* result, size_t result_size) {
    if (result == nullptr) return;
    CopyShortResult(KvEncrypt::GetClientRecordKeyFromMask(mask), result, result_size);
}

void GetTitleFromDoc(const char* document, char* result, size_t result_size) {
    if (result == nullptr) return;
    CopyShortResult(KvEncrypt::GetTitleFromDoc(document), result, result_size);
}

void GetTitleEx(const char* title, const char* key, char* result, size_t result_size) {
    if (key == nullptr || result == nullptr) return;
    CopyShortResult(KvEncrypt::GetTitleEx(title, key), result, result_size);
}

void GetUrlEx(const char* url, const char* key, char* result, size_t result_size) {
    if (key == nullptr || result == nullptr) return;
    CopyShortResult(KvEncrypt::GetUrlEx(url, key), result, result_size);
}

void EncodeRecordTitle(const char* text, const char* key, bool encode, char* result, size_t result_size) {
    if (text == nullptr || key == nullptr || result == nullptr) return;
    if (!encode) {
        // Lists decode a title code per field: straight into the caller's
        // buffer when the decoded text is sure to fit.
        const size_t n = std::strlen(text);
        if (n / 2 < result_size) {
            const size_t decoded = KvEncrypt::DecodeTitleCode(text, n, key, result);
            if (decoded != KvEncrypt::kNoTitleCode) {
                result[decoded] = '\0';
                return;
            }
        }
    }
    CopyShortResult(KvEncrypt::EncodeRecordTitle(text, key, encode), result, result_size);
}

char* EncodeRecordContent(const char* text, const char* key, bool encode, bool compressed) {
    return GetStringBuffer(KvEncrypt::EncodeRecordContent(text, key, encode, compressed));
}

char* GetHTMLFromMarkdownString(const char* markdown) {
    return GetStringBuffer(KvMarkdown::GetHTMLFromMarkdownString(markdown));
}

void ReleaseStringBuffer(char* buffer) { delete[] buffer; }

}  // extern "C"
