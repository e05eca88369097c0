// kvtotp: time-based one-time codes (RFC 6238) from the otpauth:// address
// that authenticator apps export as a QR code, for sign-in records whose
// document holds one. Plain C++ (no Qt); the HMAC is Mbed TLS's.
//
// What is accepted: otpauth://totp/LABEL?secret=BASE32[&algorithm=SHA1|
// SHA256|SHA512][&digits=6..8][&period=SECONDS][&issuer=...]. Anything else
// (a counter-based hotp address, no secret, a secret that is not base32, an
// unknown algorithm, digits or period out of range) is refused with a short
// reason that never quotes the secret.
#pragma once

#include <cstdint>
#include <string>

namespace kvsignin {

enum class OtpAlgorithm { Sha1, Sha256, Sha512 };

struct OtpParams {
    std::string secret;  // the decoded key bytes
    OtpAlgorithm algorithm = OtpAlgorithm::Sha1;
    int digits = 6;
    int period = 30;
    std::string issuer;
    std::string account;
};

constexpr int kMinDigits = 6;
constexpr int kMaxDigits = 8;
constexpr int kMaxPeriod = 24 * 3600;

// Decodes RFC 4648 base32 (case-insensitive; spaces and '=' padding are
// ignored). False for any other character or a dangling bit group.
bool Base32Decode(const std::string& text, std::string& out);

// Parses an otpauth://totp/ address; false with error set when it cannot be
// used.
bool ParseOtpAuth(const std::string& uri, OtpParams& params, std::string& error);

// The first otpauth:// address in a document (one line, up to its first
// blank), or an empty text when there is none.
std::string FindOtpAuth(const std::string& document);

// The code at unixTime, zero-padded to params.digits.
std::string TotpCode(const OtpParams& params, std::int64_t unixTime);
// The code for a raw counter (RFC 4226's HOTP over the chosen hash).
std::string HotpCode(const OtpParams& params, std::uint64_t counter);
// Seconds until the code at unixTime changes (1 to period).
int SecondsLeft(const OtpParams& params, std::int64_t unixTime);

}  // namespace kvsignin
