// KvsCrypto: randomness, digests and password hashes (see the header).
#include "KvsCrypto.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace KvsCrypto {

namespace {
// Argon2id costs besides memory: two passes, one lane, a 16-byte salt and a
// 32-byte hash (the parameters recommended for interactive sign-in).
constexpr uint32_t kPasses = 2;
constexpr uint32_t kLanes = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
}  // namespace

bool RandomBytes(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

std::string RandomText(std::string_view alphabet, size_t n) {
    std::string out;
    out.reserve(n);
    // The largest multiple of the alphabet's size below 256: bytes at or
    // above it are dropped so that every character is equally likely.
    const unsigned limit = 256 - (256 % alphabet.size());
    unsigned char buf[64];
    while (out.size() < n) {
        if (!RandomBytes(buf, sizeof buf)) return {};
        for (unsigned char b : buf) {
            if (b >= limit) continue;
            out += alphabet[b % alphabet.size()];
            if (out.size() == n) break;
        }
    }
    return out;
}

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::optional<std::string> HashPassword(std::string_view password, uint32_t memoryKiB) {
    unsigned char salt[kSaltBytes];
    if (!RandomBytes(salt, sizeof salt)) return std::nullopt;
    std::vector<char> encoded(
        argon2_encodedlen(kPasses, memoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id) + 1);
    const int rc = argon2id_hash_encoded(kPasses, memoryKiB, kLanes, password.data(), password.size(), salt,
                                         sizeof salt, kHashBytes, encoded.data(), encoded.size());
    if (rc != ARGON2_OK) return std::nullopt;
    return std::string(encoded.data());
}

bool VerifyPassword(const std::string& encoded, std::string_view password) {
    return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

}  // namespace KvsCrypto
