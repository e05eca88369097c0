// Record encodings of libkvencrypt, built from the primitives of kvencode:
// password masks, the client record key mask and the record key, the title
// code (single-byte XOR in hex) for short fields, the content code (zstd,
// then the cipher container, in base64url) for documents and secrets, the
// match codes sent to the service and the title derived from a document.
//
// Every operation takes NUL-terminated UTF-8 (an absent text counts as empty)
// and returns an owned text; the empty text is the failure result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KvEncrypt {

std::string GetSafeString(const char* text);
std::string GetStringMd5(const char* text);

std::string CreatePasswordMask(const char* password);
bool CheckPasswordWithMask(const char* password, const char* mask);

std::string CreateClientRecordKeyMask();
std::string GetClientRecordKeyFromMask(const char* mask);

std::string EncodeRecordTitle(const char* text, const char* key, bool encode);
// Decodes a title code of length digits into out, which has room for
// length / 2 bytes; returns the decoded text's length (it ends at the first
// NUL byte, and the bytes after it are cleared), or kNoTitleCode when the
// text is no code and stays as it is.
inline constexpr size_t kNoTitleCode = static_cast<size_t>(-1);
size_t DecodeTitleCode(const char* text, size_t length, const char* key, char* out);
std::string EncodeRecordContent(const char* text, const char* key, bool encode, bool compressed);

std::string GetTitleEx(const char* title, const char* key);
std::string GetUrlEx(const char* url, const char* key);
std::string GetTitleFromDoc(const char* document);

// Internal steps, visible to the library's own tests.
std::string EncryptContent(const uint8_t* bytes, int32_t length, const char* key);
void TrimUrl(std::string& text, size_t limit);
std::string GetKvMaskKey(const char* text, bool shortForm);
std::string CreateKvMask(const char* text, bool shortForm);
// The byte a title code XORs with: byte 6 of the MD5 of key and title salt.
// The calling thread remembers it for the last key it saw (see the source).
uint8_t TitleKeyByte(const char* key);

}  // namespace KvEncrypt
