// Encoding primitives of libkvencrypt: base64url without padding, upper-case
// hex, MD5, the AES-256-CBC cipher container with its key derivation, RC4
// whitening, random bytes, small string helpers and one-shot zstd.
//
// Every operation is re-entrant and keeps no state beyond a read-only
// alphabet; failures show as false or an empty result, never as a throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KvEncode {

// The base64url alphabet (RFC 4648 section 5).
extern const std::string base64_chars;

// Largest content size ZstdDecompress accepts from a frame header. A record
// never comes close; a bigger declaration is treated as a damaged frame
// instead of being allocated.
inline constexpr uint64_t kMaxDecompressedSize = 64ull * 1024 * 1024;

std::string Base64Encode(const uint8_t* data, uint32_t count);
std::vector<uint8_t> Base64Decode(const char* text);

std::string HexEncode(const uint8_t* data, uint32_t count);
bool HexDecode(const char* text, std::vector<uint8_t>& out);
// Decodes length hex digits into length / 2 bytes at out; false when the
// length is odd or a digit is not one (out then holds a part).
bool HexDecode(const char* text, size_t length, uint8_t* out);

void Md5(const uint8_t* data, int32_t count, uint8_t digest[16]);
// The digest of two texts one after the other, without joining them.
void Md5Pair(const char* first, size_t firstLength, const char* second, size_t secondLength, uint8_t digest[16]);
std::string Md5(const uint8_t* data, int32_t count);

// The cipher container. Encrypting needs a destination of P + 4 bytes
// (P = length rounded up to 16), decrypting one of `length` bytes; callers
// allocate length + 20 zero bytes. An absent or empty key copies the bytes.
bool Aes(const uint8_t* source, int32_t length, uint8_t* destination, int32_t* outLength, const char* key, bool encrypt,
         int32_t saltSelector);

// RC4 in place; the whitening key stands in for an absent or empty key.
bool EncryptFast(uint8_t* buffer, int32_t length, const uint8_t* key, int32_t keyLength);

// Fills the buffer from a freshly seeded CTR_DRBG; leaves it untouched when
// seeding fails.
void CreateRandomEx(uint8_t* buffer, int32_t length);

// Removes spaces (code 32 only) from both ends.
void Trim(std::string& text);
// Replaces every occurrence left to right; replacements are not rescanned.
void ReplaceString(std::string& text, const std::string& pattern, const std::string& replacement);

std::vector<uint8_t> ZstdCompress(const uint8_t* data, uint32_t count);
std::vector<uint8_t> ZstdDecompress(const uint8_t* data, uint32_t count);
// The same frame rules, decoded straight into a text that ends at the first
// NUL of the content: spares a document-sized copy when decoding content.
std::string ZstdDecompressText(const uint8_t* data, uint32_t count);

// Helpers nothing in the program calls yet, kept with their documented rules.
std::string HexToBase64(const char* hex);
int32_t GetAesCipherSize(int32_t plainLength);
int32_t GetAesPlainSize(const uint8_t* container, int32_t length);
uint32_t BKDRHash(const char* text);
bool IsEmail(const char* text);
void CreateRandom(uint8_t* buffer, int32_t length);

}  // namespace KvEncode
