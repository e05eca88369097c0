// Encoding primitives; see kvencode.h for the contract of each operation.
//
// The cipher container is AES-256-CBC without padding: the plain bytes are
// zero-filled up to a multiple of 16, and when that fill was needed the plain
// length follows as a 4-byte little-endian trailer. Key and IV are derived
// from the key text and an 8-character window of the build's salt string.

#include "kvencode.h"

#include <mbedtls/aes.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/md5.h>
#include <zstd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kvbuild_constants.h"

namespace KvEncode {

// The base64url alphabet: index i is the character for the 6-bit value i.
const std::string base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

namespace {

// Maps each byte to its 6-bit value in the base64url alphabet and every other byte, NUL included,
// to -1; built at compile time so decoding is one lookup per character.
constexpr std::array<int8_t, 256> MakeBase64Table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    const char* al = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(al[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kBase64Table = MakeBase64Table();
// The same alphabet as base64_chars, as a constant array the encoder indexes with 6-bit values.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Digit values of upper-case hex, -1 for any other byte: title codes are
// decoded a digit at a time for every row of a list.
constexpr std::array<int8_t, 256> MakeHexTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 10; ++i) t[static_cast<size_t>('0' + i)] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) t[static_cast<size_t>('A' + i)] = static_cast<int8_t>(10 + i);
    return t;
}
constexpr auto kHexTable = MakeHexTable();

// Lower-case digits map to -1, so only upper-case hex decodes.
int HexValue(char c) { return kHexTable[static_cast<uint8_t>(c)]; }

// The salt window a selector picks; any unknown selector takes the whole text.
std::string SaltWindow(int32_t selector) {
    const std::string salt = KvBuild::kSaltString;
    // Selectors 0 to 3 take 8-character windows at offsets 0, 9, 17 and 25; selector 4 starts at
    // 21 and so shares four characters with selector 3's window.
    switch (selector) {
        case 0:
            return salt.substr(0, 8);
        case 1:
            return salt.substr(9, 8);
        case 2:
            return salt.substr(17, 8);
        case 3:
            return salt.substr(25, 8);
        case 4:
            return salt.substr(21, 8);
        default:
            return salt;
    }
}

// The IV is the MD5 of the salt window alone, so it depends only on the selector; the 32-byte AES
// key is the MD5 of key text plus window, whitened by EncryptFast with the build key, followed by
// the same digest unwhitened.
void DeriveKeyAndIv(const char* key, int32_t selector, uint8_t aesKey[32], uint8_t iv[16]) {
    const std::string window = SaltWindow(selector);
    Md5(reinterpret_cast<const uint8_t*>(window.data()), static_cast<int32_t>(window.size()), iv);
    std::string material = key;
    material += window;
    uint8_t d[16];
    Md5(reinterpret_cast<const uint8_t*>(material.data()), static_cast<int32_t>(material.size()), d);
    uint8_t w[16];
    std::memcpy(w, d, 16);
    EncryptFast(w, 16, nullptr, 0);
    std::memcpy(aesKey, w, 16);
    std::memcpy(aesKey + 16, d, 16);
    // Both intermediate digests are wiped here; aesKey and iv stay with the caller, and Aes wipes
    // aesKey once it is done.
    mbedtls_platform_zeroize(d, sizeof d);
    mbedtls_platform_zeroize(w, sizeof w);
}

// Little-endian whatever the host order: 20 becomes the bytes 14 00 00 00.
void WriteLe32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t ReadLe32(const uint8_t* p) {
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(u);
}

}  // namespace

// Unpadded output: each full 3-byte group gives 4 characters, a 1-byte tail 2 and a 2-byte tail 3,
// so 16 bytes give 4·5 + 2 = 22 characters. Null data or a zero count give the empty text.
std::string Base64Encode(const uint8_t* data, uint32_t count) {
    std::string out;
    if (data == nullptr || count == 0) return out;
    out.resize(4 * (count / 3) + (count % 3 == 0 ? 0 : count % 3 + 1));
    char* o = out.data();
    uint32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        *o++ = kBase64Alphabet[v >> 18];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
        *o++ = kBase64Alphabet[(v >> 6) & 63];
        *o++ = kBase64Alphabet[v & 63];
    }
    if (count - i == 1) {
        const uint32_t v = uint32_t(data[i]) << 16;
        *o++ = kBase64Alphabet[v >> 18];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
    } else if (count - i == 2) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        *o++ = kBase64Alphabet[v >> 18];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
        *o++ = kBase64Alphabet[(v >> 6) & 63];
    }
    return out;
}

// Reads up to the first byte outside the alphabet (a NUL, '=' or any other), so padding or
// trailing text ends the decode rather than failing it.
std::vector<uint8_t> Base64Decode(const char* text) {
    std::vector<uint8_t> out;
    if (text == nullptr) return out;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    size_t n = 0;
    while (kBase64Table[s[n]] >= 0) ++n;  // NUL is not in the table
    // Sized once and written through a pointer: this loop is most of the
    // cost of decoding a long document besides decompression.
    const size_t rest = n % 4;
    // A single leftover character carries less than a byte and is dropped: 6 characters give 3 + 1
    // = 4 bytes, 5 characters give 3.
    out.resize(n / 4 * 3 + (rest >= 2 ? rest - 1 : 0));
    uint8_t* o = out.data();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t v = uint32_t(kBase64Table[s[i]]) << 18 | uint32_t(kBase64Table[s[i + 1]]) << 12 |
                           uint32_t(kBase64Table[s[i + 2]]) << 6 | uint32_t(kBase64Table[s[i + 3]]);
        *o++ = static_cast<uint8_t>(v >> 16);
        *o++ = static_cast<uint8_t>(v >> 8);
        *o++ = static_cast<uint8_t>(v);
    }
    if (rest >= 2) {
        uint32_t v = uint32_t(kBase64Table[s[i]]) << 18 | uint32_t(kBase64Table[s[i + 1]]) << 12;
        if (rest == 3) v |= uint32_t(kBase64Table[s[i + 2]]) << 6;
        *o++ = static_cast<uint8_t>(v >> 16);
        if (rest == 3) *o++ = static_cast<uint8_t>(v >> 8);
    }
    return out;
}

// Upper-case digits, two per byte; null data or a count of 0 give the empty text.
std::string HexEncode(const uint8_t* data, uint32_t count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    if (data == nullptr) return out;
    out.resize(size_t(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

// Appends to out rather than replacing it. Fails on a null text, an odd length or any character
// outside upper-case hex; on failure the bytes decoded before the bad pair stay appended.
bool HexDecode(const char* text, std::vector<uint8_t>& out) {
    if (text == nullptr) return false;
    const size_t n = std::strlen(text);
    if (n % 2 != 0) return false;
    out.reserve(out.size() + n / 2);
    for (size_t i = 0; i < n; i += 2) {
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Length-bounded form that needs no terminator; out must have room for length / 2 bytes, and a bad
// pair stops the decode with the earlier bytes already written.
bool HexDecode(const char* text, size_t length, uint8_t* out) {
    if (text == nullptr || length % 2 != 0) return false;
    for (size_t i = 0; i < length; i += 2) {
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// The digest of first followed by second, without joining them into one buffer.
void Md5Pair(const char* first, size_t firstLength, const char* second, size_t secondLength, uint8_t digest[16]) {
    mbedtls_md5_context ctx;
    mbedtls_md5_init(&ctx);
    mbedtls_md5_starts_ret(&ctx);
    mbedtls_md5_update_ret(&ctx, reinterpret_cast<const uint8_t*>(first), firstLength);
    mbedtls_md5_update_ret(&ctx, reinterpret_cast<const uint8_t*>(second), secondLength);
    mbedtls_md5_finish_ret(&ctx, digest);
    mbedtls_md5_free(&ctx);  // wipes the state, which held the key
}

// A null pointer or a negative count is hashed as the empty input.
void Md5(const uint8_t* data, int32_t count, uint8_t digest[16]) {
    static const uint8_t empty = 0;
    if (data == nullptr || count < 0) {
        data = &empty;
        count = 0;
    }
    mbedtls_md5_ret(data, static_cast<size_t>(count), digest);
}

// The 16-byte digest as 22 base64url characters.
std::string Md5(const uint8_t* data, int32_t count) {
    uint8_t digest[16];
    Md5(data, count, digest);
    return Base64Encode(digest, 16);
}

// Returns false without writing for a non-positive length or any null buffer. With a null or empty
// key the bytes are copied unchanged. Encryption works in place in destination, which must hold
// the length rounded up to 16 plus 4 trailer bytes; decryption accepts whole blocks, or whole
// blocks plus a 4-byte trailer.
bool Aes(const uint8_t* source, int32_t length, uint8_t* destination, int32_t* outLength, const char* key, bool encrypt,
         int32_t saltSelector) {
    if (length < 1 || source == nullptr || destination == nullptr || outLength == nullptr) return false;
    if (key == nullptr || *key == '\0') {
        std::memmove(destination, source, static_cast<size_t>(length));
        *outLength = length;
        return true;
    }
    uint8_t aesKey[32];
    uint8_t iv[16];
    DeriveKeyAndIv(key, saltSelector, aesKey, iv);
    *outLength = 0;

    mbedtls_aes_context ctx;
    mbedtls_aes_init(&ctx);
    bool ok = false;
    if (encrypt) {
        std::memmove(destination, source, static_cast<size_t>(length));
        // E.g. length 20: padded is 32, the trailer value 20 goes at offsets 32 to 35 and
        // outLength is 36; length 32 needs no trailer and gives 32.
        const int32_t padded = (length + 15) / 16 * 16;
        if (mbedtls_aes_setkey_enc(&ctx, aesKey, 256) == 0 &&
            mbedtls_aes_crypt_cbc(&ctx, MBEDTLS_AES_ENCRYPT, static_cast<size_t>(padded), iv, destination,
                                  destination) == 0) {
            if (padded > length) {
                WriteLe32(destination + padded, length);
                *outLength = padded + 4;
            } else {
                *outLength = padded;
            }
            ok = true;
        }
    } else {
        // A container of length 36 is read as 32 cipher bytes plus a trailer; length 21 fails
        // since 17 is not a multiple of 16, as does any length under 5 that is not a whole block.
        const bool whole = length % 16 == 0;
        const int32_t cipherLength = whole ? length : length - 4;
        if (whole || (length >= 5 && cipherLength % 16 == 0)) {
            if (mbedtls_aes_setkey_dec(&ctx, aesKey, 256) == 0 &&
                mbedtls_aes_crypt_cbc(&ctx, MBEDTLS_AES_DECRYPT, static_cast<size_t>(cipherLength), iv, source,
                                      destination) == 0) {
                if (whole) {
                    *outLength = length;
                    ok = true;
                } else {
                    // The trailer names the plain length: a value of 0 or below fails, and one
                    // above the cipher length is cut to it.
                    const int32_t plain = ReadLe32(source + cipherLength);
                    if (plain > 0) {
                        *outLength = plain > cipherLength ? cipherLength : plain;
                        ok = true;
                    }
                }
            }
        }
    }
    // Reached on every path past key derivation, so the derived key is wiped whether or not the
    // cipher calls succeeded.
    mbedtls_aes_free(&ctx);
    mbedtls_platform_zeroize(aesKey, sizeof aesKey);
    return ok;
}

// The RC4 key schedule and keystream XORed over buffer in place, so running it twice with the same
// key restores the bytes. A null or non-positive key falls back to the build's whitening key, its
// terminating NUL not counted.
bool EncryptFast(uint8_t* buffer, int32_t length, const uint8_t* key, int32_t keyLength) {
    if (buffer == nullptr || length <= 0) return false;
    if (key == nullptr || keyLength <= 0) {
        key = reinterpret_cast<const uint8_t*>(KvBuild::kWhiteningKey);
        keyLength = static_cast<int32_t>(sizeof KvBuild::kWhiteningKey - 1);
    }
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + key[i % keyLength]);
        std::swap(s[i], s[j]);
    }
    uint8_t i = 0;
    j = 0;
    for (int32_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        buffer[n] ^= s[static_cast<uint8_t>(s[i] + s[j])];
    }
    return true;
}

// Leaves buffer unchanged when the generator cannot be seeded or any draw fails.
void CreateRandomEx(uint8_t* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    const auto* pers = reinterpret_cast<const unsigned char*>(KvBuild::kRandomPersonalization);
    if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, pers,
                              sizeof KvBuild::kRandomPersonalization - 1) == 0) {
        // Draw into a scratch buffer so a failed draw leaves the caller's bytes as they were.
        std::vector<uint8_t> scratch(static_cast<size_t>(length));
        bool ok = true;
        for (size_t done = 0; ok && done < scratch.size();) {
            // Requests are cut into chunks of at most MBEDTLS_CTR_DRBG_MAX_REQUEST bytes, the most
            // one call accepts.
            const size_t step = std::min<size_t>(scratch.size() - done, MBEDTLS_CTR_DRBG_MAX_REQUEST);
            ok = mbedtls_ctr_drbg_random(&drbg, scratch.data() + done, step) == 0;
            done += step;
        }
        if (ok) std::memcpy(buffer, scratch.data(), scratch.size());
        mbedtls_platform_zeroize(scratch.data(), scratch.size());
    }
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
}

// Strips only space characters, not tabs or line ends; an all-space text becomes empty.
void Trim(std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

// Scanning resumes after each inserted replacement, so a replacement that contains the pattern is
// not expanded again: replacing "a" with "aa" in "aa" gives "aaaa". An empty pattern changes
// nothing.
void ReplaceString(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
        text.replace(pos, pattern.size(), replacement);
        pos += replacement.size();
    }
}

namespace {

// zstd's one-shot calls make and free a context of some hundred kilobytes
// on every call; over a whole notebook that fresh memory costs more than the
// compression. Each thread keeps one context of each kind instead, so the
// library stays free of locks. A reused context gives the same bytes as a
// fresh one at the same level.
struct ZstdContexts {
    ZSTD_CCtx* c = nullptr;
    ZSTD_DCtx* d = nullptr;
    // ZSTD_freeCCtx and ZSTD_freeDCtx accept null, so a context never made needs no check; both
    // are freed when their thread ends.
    ~ZstdContexts() {
        ZSTD_freeCCtx(c);
        ZSTD_freeDCtx(d);
    }
};
thread_local ZstdContexts t_zstd;

// Made on first use in each thread; a null from zstd is passed on and the caller gives up.
ZSTD_CCtx* CompressContext() {
    if (!t_zstd.c) t_zstd.c = ZSTD_createCCtx();
    return t_zstd.c;
}
ZSTD_DCtx* DecompressContext() {
    if (!t_zstd.d) t_zstd.d = ZSTD_createDCtx();
    return t_zstd.d;
}

}  // namespace

// Level 1 into a buffer of ZSTD_compressBound size, then shrunk to the bytes written. Null data
// with a positive count, a missing context or a zstd error give an empty result; zero input bytes
// still produce a frame.
std::vector<uint8_t> ZstdCompress(const uint8_t* data, uint32_t count) {
    std::vector<uint8_t> out;
    if (data == nullptr && count > 0) return out;
    ZSTD_CCtx* context = CompressContext();
    if (!context) return out;
    out.resize(ZSTD_compressBound(count));
    const size_t written = ZSTD_compressCCtx(context, out.data(), out.size(), data, count, 1);
    if (ZSTD_isError(written)) {
        out.clear();
        return out;
    }
    out.resize(written);
    return out;
}

namespace {

// One frame whose header declares its content size, decoded into `out`
// (a byte vector or a string); false and `out` empty on any failure.
template <typename Buffer>
bool DecompressFrame(const uint8_t* data, uint32_t count, Buffer& out) {
    out.clear();
    if (data == nullptr || count == 0) return false;
    // Frames that do not declare their size, declare zero or exceed kMaxDecompressedSize are
    // refused before any buffer is sized, so the declared size bounds the allocation.
    const unsigned long long size = ZSTD_getFrameContentSize(data, count);
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size == 0 || size > kMaxDecompressedSize)
        return false;
    ZSTD_DCtx* context = DecompressContext();
    if (!context) return false;
    out.resize(static_cast<size_t>(size));
    const size_t got = ZSTD_decompressDCtx(context, out.data(), out.size(), data, count);
    // A frame that decodes to fewer bytes than it declared counts as a failure as well.
    if (ZSTD_isError(got) || got != size) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> ZstdDecompress(const uint8_t* data, uint32_t count) {
    std::vector<uint8_t> out;
    DecompressFrame(data, count, out);
    return out;
}

std::string ZstdDecompressText(const uint8_t* data, uint32_t count) {
    std::string out;
    // The text ends at the first NUL in the decoded bytes.
    if (DecompressFrame(data, count, out)) out.resize(strnlen(out.c_str(), out.size()));
    return out;
}

// Invalid hex gives the empty text; "0A0B" becomes the bytes 0A 0B and then "Cgs".
std::string HexToBase64(const char* hex) {
    std::vector<uint8_t> bytes;
    if (!HexDecode(hex, bytes)) return {};
    return Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Cipher bytes without any trailer: 20 gives 32, 32 gives 32, 0 gives 0.
int32_t GetAesCipherSize(int32_t plainLength) { return (plainLength + 15) / 16 * 16; }

// Follows Aes's decrypt rule for the plain size: whole blocks give the length, otherwise the
// trailer's value cut to length - 4, and 0 for a short container or a non-positive trailer.
int32_t GetAesPlainSize(const uint8_t* container, int32_t length) {
    if (container == nullptr) return 0;
    if (length % 16 == 0) return length;
    if (length < 5) return 0;
    const int32_t trailer = ReadLe32(container + length - 4);
    if (trailer <= 0) return 0;
    return trailer > length - 4 ? length - 4 : trailer;
}

// Multiplier 1313; each char is sign-extended first, so bytes of 0x80 and above add a negative
// value, and the result is kept to 31 bits. E.g. "ab": 97, then 97·1313 + 98 = 127459.
uint32_t BKDRHash(const char* text) {
    uint32_t h = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p; ++p)
        h = h * 1313u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    return h & 0x7FFFFFFFu;
}

bool IsEmail(const char* text) {
    if (text == nullptr) return false;
    const std::string s = text;
    if (s.empty() || s.size() > 250) return false;
    const size_t at = s.find('@');
    const size_t dot = s.find('.');
    return at != std::string::npos && dot != std::string::npos && dot > at;
}

// Seeds the C library generator from the current time on every call and keeps the low byte of each
// rand() value; a non-positive length writes nothing.
void CreateRandom(uint8_t* buffer, int32_t length) {
    if (buffer == nullptr) return;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(std::rand());
}

}  // namespace KvEncode
