// Record encodings; see kvencrypt.h.
//
// None of these codes detects a wrong key by itself: a title decoded with
// the wrong key is XORed with another byte, and content decrypts to noise
// (a compressed field then fails to decompress and comes back empty). The
// program checks a password against its mask before it decodes anything.

#include "kvencrypt.h"

#include <mbedtls/platform_util.h>

#include <cstring>
#include <vector>

#include "kvbuild_constants.h"
#include "kvencode.h"

namespace KvEncrypt {

namespace {

constexpr size_t kMaskLength = 22;           // base64url of a 16-byte container
constexpr size_t kClientKeyMaskLength = 43;  // base64url of a 32-byte container
constexpr size_t kTitleCodeMaxInput = 999;
constexpr size_t kTitleCodeMaxDecode = 2047;

std::string UpToNul(const uint8_t* bytes, size_t length) {
    const void* nul = std::memchr(bytes, 0, length);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : length;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

void LowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Step 8 of the title rule: the first non-blank line that a separator ends.
bool FindLine(std::string& t, char separator, std::string& line) {
    while (!t.empty()) {
        const size_t pos = t.find(separator);
        if (pos == std::string::npos) return false;
        std::string candidate = t.substr(0, pos);
        KvEncode::Trim(candidate);
        if (!candidate.empty()) {
            line = candidate;
            return true;
        }
        t.erase(0, pos + 1);
    }
    return false;
}

}  // namespace

std::string GetSafeString(const char* text) { return text ? std::string(text) : std::string(); }

std::string GetStringMd5(const char* text) {
    const std::string s = GetSafeString(text);
    if (s.empty()) return {};
    return KvEncode::Md5(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()));
}

std::string CreatePasswordMask(const char* password) {
    const std::string pw = GetSafeString(password);
    if (pw.empty()) return {};
    uint8_t plain[16] = {};
    KvEncode::CreateRandomEx(plain, 8);
    std::memcpy(plain + 8, plain, 8);
    uint8_t container[16 + 20] = {};
    int32_t outLength = 0;
    const bool ok = KvEncode::Aes(plain, 16, container, &outLength, pw.c_str(), true, 0);
    std::string mask;
    if (ok && outLength == 16) mask = KvEncode::Base64Encode(container, 16);
    std::memset(plain, 0, sizeof plain);
    return mask;
}

bool CheckPasswordWithMask(const char* password, const char* mask) {
    if (mask == nullptr || *mask == '\0') return true;
    if (password == nullptr) return false;
    if (std::strlen(mask) != kMaskLength) return false;
    if (*password == '\0') return false;
    uint8_t block[16] = {};
    const std::vector<uint8_t> decoded = KvEncode::Base64Decode(mask);
    // A mask outside the alphabet decodes to nothing: the block stays zero
    // (and memcpy must not see the empty vector's null pointer).
    if (!decoded.empty()) std::memcpy(block, decoded.data(), decoded.size() < 16 ? decoded.size() : 16);
    uint8_t plain[16 + 20] = {};
    int32_t outLength = 0;
    if (!KvEncode::Aes(block, 16, plain, &outLength, password, false, 0)) return false;
    return std::memcmp(plain, plain + 8, 8) == 0;
}

std::string GetKvMaskKey(const char* text, bool shortForm) {
    std::string key = KvBuild::kMaskBaseKey;
    if (shortForm) key.erase(0, 3);
    return key + GetSafeString(text);
}

std::string CreateKvMask(const char* text, bool shortForm) {
    const std::string key = GetKvMaskKey(text, shortForm);
    const int32_t n = shortForm ? 16 : 32;
    uint8_t block[32 + 20] = {};
    KvEncode::CreateRandomEx(block, n);
    uint8_t container[32 + 20] = {};
    int32_t outLength = 0;
    std::string mask;
    if (KvEncode::Aes(block, n, container, &outLength, key.c_str(), true, 0) && outLength == n)
        mask = KvEncode::Base64Encode(container, static_cast<uint32_t>(n));
    std::memset(block, 0, sizeof block);
    return mask;
}

std::string CreateClientRecordKeyMask() { return CreateKvMask(KvBuild::kClientKeySecret, false); }

std::string GetClientRecordKeyFromMask(const char* mask) {
    if (mask == nullptr || std::strlen(mask) != kClientKeyMaskLength) return {};
    const std::vector<uint8_t> decoded = KvEncode::Base64Decode(mask);
    if (decoded.empty()) return {};
    const std::string key = GetKvMaskKey(KvBuild::kClientKeySecret, false);
    std::vector<uint8_t> plain(decoded.size() + 20, 0);
    int32_t outLength = 0;
    std::string recordKey;
    if (KvEncode::Aes(decoded.data(), static_cast<int32_t>(decoded.size()), plain.data(), &outLength, key.c_str(),
                      false, 0) &&
        outLength == 32)
        recordKey = KvEncode::Base64Encode(plain.data(), 32);
    std::fill(plain.begin(), plain.end(), 0);
    return recordKey;
}

namespace {

// The title-code byte of the last key this thread asked for. A list decodes
// a title, an address and a tag list per record, all under the notebook's
// one record key: remembering the byte turns an MD5 per field into one per
// list. The key is copied into a fixed buffer (no heap copy to leave behind),
// compared whole, and wiped when another key replaces it and when the thread
// ends. Longer keys than the buffer holds are not remembered; each thread has
// its own copy, so calls from several threads never see each other's key.
struct TitleKeyCache {
    static constexpr size_t kMaxKey = 128;
    char key[kMaxKey] = {};
    size_t length = 0;
    uint8_t byte = 0;
    bool valid = false;
    ~TitleKeyCache() { mbedtls_platform_zeroize(this, sizeof *this); }
};
thread_local TitleKeyCache t_titleKey;

uint8_t DeriveTitleKeyByte(const char* key, size_t n) {
    uint8_t digest[16];
    KvEncode::Md5Pair(key, n, KvBuild::kTitleSalt, sizeof KvBuild::kTitleSalt - 1, digest);
    const uint8_t k = digest[6];
    mbedtls_platform_zeroize(digest, sizeof digest);
    return k;
}

}  // namespace

uint8_t TitleKeyByte(const char* key) {
    if (key == nullptr) key = "";
    const size_t n = std::strlen(key);
    TitleKeyCache& c = t_titleKey;
    if (c.valid && c.length == n && std::memcmp(c.key, key, n) == 0) return c.byte;
    const uint8_t k = DeriveTitleKeyByte(key, n);
    mbedtls_platform_zeroize(&c, sizeof c);
    if (n <= TitleKeyCache::kMaxKey) {
        std::memcpy(c.key, key, n);
        c.length = n;
        c.byte = k;
        c.valid = true;
    }
    return k;
}

size_t DecodeTitleCode(const char* text, size_t length, const char* key, char* out) {
    // Only a code of even length in upper-case hex decodes; the digits are
    // decoded straight into out, and the key byte taken after that.
    if (text == nullptr || length < 2 || length > kTitleCodeMaxDecode || length % 2 != 0) return kNoTitleCode;
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    if (!KvEncode::HexDecode(text, length, bytes)) return kNoTitleCode;
    const uint8_t k = TitleKeyByte(key);
    const size_t n = length / 2;
    for (size_t i = 0; i < n; ++i) bytes[i] ^= k;
    // Bytes after a NUL are not part of the text; they are cleared, so a
    // caller that wipes its buffer up to the NUL leaves nothing behind.
    const void* nul = std::memchr(out, 0, n);
    if (!nul) return n;
    const auto m = static_cast<size_t>(static_cast<const char*>(nul) - out);
    std::memset(out + m, 0, n - m);
    return m;
}

std::string EncodeRecordTitle(const char* text, const char* key, bool encode) {
    const size_t n = text ? std::strlen(text) : 0;
    if (encode) {
        if (n < 1 || n > kTitleCodeMaxInput) return GetSafeString(text);
        std::string r(text, n);
        const uint8_t k = TitleKeyByte(key);
        for (char& c : r) c = static_cast<char>(static_cast<uint8_t>(c) ^ k);
        return KvEncode::HexEncode(reinterpret_cast<const uint8_t*>(r.data()), static_cast<uint32_t>(n));
    }
    // A text that is no title code comes back as it is.
    std::string r(n / 2, '\0');
    const size_t decoded = DecodeTitleCode(text, n, key, r.data());
    if (decoded == kNoTitleCode) return GetSafeString(text);
    r.resize(decoded);
    return r;
}

std::string EncryptContent(const uint8_t* bytes, int32_t length, const char* key) {
    if (length < 1) return {};
    std::vector<uint8_t> destination(static_cast<size_t>(length) + 20, 0);
    int32_t outLength = 0;
    if (!KvEncode::Aes(bytes, length, destination.data(), &outLength, key, true, 1)) return {};
    return KvEncode::Base64Encode(destination.data(), static_cast<uint32_t>(outLength));
}

std::string EncodeRecordContent(const char* text, const char* key, bool encode, bool compressed) {
    if (key == nullptr || *key == '\0') return GetSafeString(text);
    if (text == nullptr || *text == '\0') return {};
    if (encode) {
        // The terminating NUL travels with the text, as stored notebooks expect.
        const auto* plain = reinterpret_cast<const uint8_t*>(text);
        const size_t n = std::strlen(text) + 1;
        if (n > static_cast<size_t>(INT32_MAX - 64)) return {};
        if (!compressed) return EncryptContent(plain, static_cast<int32_t>(n), key);
        const std::vector<uint8_t> frame = KvEncode::ZstdCompress(plain, static_cast<uint32_t>(n));
        if (frame.empty()) return {};
        return EncryptContent(frame.data(), static_cast<int32_t>(frame.size()), key);
    }
    const std::vector<uint8_t> container = KvEncode::Base64Decode(text);
    if (container.empty()) return {};
    std::vector<uint8_t> plain(container.size() + 20, 0);
    int32_t outLength = 0;
    if (!KvEncode::Aes(container.data(), static_cast<int32_t>(container.size()), plain.data(), &outLength, key, false,
                       1))
        return {};
    std::string result;
    if (compressed) {
        result = KvEncode::ZstdDecompressText(plain.data(), static_cast<uint32_t>(outLength));
    } else {
        result = UpToNul(plain.data(), static_cast<size_t>(outLength));
    }
    std::fill(plain.begin(), plain.end(), 0);
    return result;
}

void TrimUrl(std::string& text, size_t limit) {
    KvEncode::Trim(text);
    if (text.size() <= limit) return;
    const size_t slash = text.rfind('/', limit);
    if (slash != std::string::npos)
        text.erase(slash);
    else
        text.erase(limit);
}

std::string GetTitleEx(const char* title, const char* key) {
    std::string s = GetSafeString(title);
    if (s.empty()) return {};
    TrimUrl(s, 128);
    LowerAscii(s);
    return EncodeRecordTitle(s.c_str(), key, true);
}

std::string GetUrlEx(const char* url, const char* key) {
    std::string s = GetSafeString(url);
    TrimUrl(s, 255);
    std::string h = s;
    if (!h.empty()) {
        const size_t colon = s.find(':');
        if (colon != std::string::npos) h = s.size() >= colon + 3 ? s.substr(colon + 3) : std::string();
        const size_t slash = h.find('/');
        if (slash != std::string::npos) h.erase(slash);
    }
    return GetTitleEx(h.c_str(), key);
}

std::string GetTitleFromDoc(const char* document) {
    const std::string doc = GetSafeString(document);
    if (doc.empty()) return {};
    std::string t = doc.substr(0, 127);

    // Cut on a character boundary at or beyond byte 121.
    size_t pos = 0;
    while (pos < t.size() && pos < 121) {
        const auto lead = static_cast<uint8_t>(t[pos]);
        size_t width = 1;
        if (lead >= 0x80) {
            width = 0;
            for (uint8_t b = lead; b & 0x80; b = static_cast<uint8_t>(b << 1)) ++width;
        }
        pos += width;
    }
    if (pos < t.size()) t.erase(pos);

    for (char& c : t)
        if (c == '\t') c = ' ';
    KvEncode::Trim(t);
    if (!t.empty()) t.erase(0, t.find_first_not_of("# ") == std::string::npos ? t.size() : t.find_first_not_of("# "));
    if (t.empty()) return {};
    for (char& c : t)
        if (c == '\r') c = '\n';

    std::string line;
    bool found = FindLine(t, '\n', line);
    if (!found && doc.size() > 120) found = FindLine(t, ',', line);
    if (found) return line;
    if (!t.empty()) return t;
    return "Title";
}

}  // namespace KvEncrypt
