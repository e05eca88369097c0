// KvsCrypto: the service's secrets. Random bytes from the kernel
// (getrandom), random texts for tokens, captcha codes and sign-in codes,
// SHA-256 digests under which tokens and sign-in codes are stored (the
// database never holds one that works), and Argon2id password hashes with a
// fresh random salt each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KvsCrypto {

// Fills out with n random bytes; false only when the kernel refuses.
bool RandomBytes(void* out, size_t n);

// n characters drawn uniformly from alphabet (rejection sampling, so no
// character is likelier than another). Empty when randomness failed.
std::string RandomText(std::string_view alphabet, size_t n);

inline constexpr std::string_view kAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Lower-case hex of SHA-256 of data.
std::string Sha256Hex(std::string_view data);

// Argon2id in its encoded form ($argon2id$v=19$m=...,t=...,p=...$salt$hash),
// which carries its own parameters, so a later change of memoryKiB still
// verifies old hashes. Nothing when hashing failed.
std::optional<std::string> HashPassword(std::string_view password, uint32_t memoryKiB);

// True when password matches the encoded hash.
bool VerifyPassword(const std::string& encoded, std::string_view password);

}  // namespace KvsCrypto
