#include "kvtotp.h"

#include <mbedtls/md.h>

#include <cctype>
#include <string_view>

namespace kvsignin {

namespace {

constexpr std::string_view kScheme = "otpauth://";
constexpr std::string_view kTotpPrefix = "otpauth://totp/";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; '+' stays as it is (it is not a space in a path).
bool PercentDecode(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // A '%' needs two more characters, so a "%4" at the end fails here instead of reading past
        // the input.
        if (i + 2 >= in.size()) return false;
        const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        // "%3A" gives 3 * 16 + 10 = 58, a ':'.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool ParseSmallInt(const std::string& text, int& value) {
    // Six digits at most keeps value below 1000000, so the int cannot overflow; callers apply
    // their own ranges afterwards.
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Anything other than Sha256 or Sha512 maps to SHA-1, the same default OtpParams starts with.
mbedtls_md_type_t MdType(OtpAlgorithm a) {
    switch (a) {
        case OtpAlgorithm::Sha256:
            return MBEDTLS_MD_SHA256;
        case OtpAlgorithm::Sha512:
            return MBEDTLS_MD_SHA512;
        case OtpAlgorithm::Sha1:
            break;
    }
    return MBEDTLS_MD_SHA1;
}

}  // namespace

bool Base32Decode(const std::string& text, std::string& out) {
    out.clear();
    std::uint32_t buffer = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        // Spaces and '-' are skipped as grouping; '=' only marks padding, and any data character
        // after it is refused.
        if (c == ' ' || c == '-') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        if (padding) return false;  // data after padding
        int v;
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u >= 'A' && u <= 'Z')
            v = u - 'A';
        else if (u >= '2' && u <= '7')
            v = u - '2' + 26;
        else
            return false;
        // Each symbol adds five bits and a byte is emitted once eight are waiting; only low bits
        // are read, so bits shifted out of the 32-bit buffer do not matter. "MY": 12 and 24 give
        // buffer 408 with 10 bits, byte 408 >> 2 = 102, and 2 leftover bits 408 & 3 = 0, which
        // passes the final check.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    // Leftover bits must be fewer than a byte and all zero.
    if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) return false;
    return true;
}

bool ParseOtpAuth(const std::string& uri, OtpParams& params, std::string& error) {
    params = OtpParams{};
    error.clear();
    // The scheme is tested before the totp prefix, so any other otpauth type, such as hotp, gets
    // its own reason.
    if (uri.compare(0, kScheme.size(), kScheme) != 0) {
        error = "not an otpauth:// address";
        return false;
    }
    if (uri.compare(0, kTotpPrefix.size(), kTotpPrefix) != 0) {
        error = "only time-based (otpauth://totp/) codes are supported";
        return false;
    }
    const std::string_view rest = std::string_view(uri).substr(kTotpPrefix.size());
    const std::size_t q = rest.find('?');
    std::string label;
    if (!PercentDecode(rest.substr(0, q), label)) {
        error = "the label has a broken %-escape";
        return false;
    }
    // Only the first ':' splits the label: "Issuer:name" gives issuer "Issuer" and account "name";
    // without a colon the whole label is the account, then its leading spaces are trimmed.
    const std::size_t colon = label.find(':');
    params.account = colon == std::string::npos ? label : label.substr(colon + 1);
    if (colon != std::string::npos) params.issuer = label.substr(0, colon);
    while (!params.account.empty() && params.account.front() == ' ') params.account.erase(0, 1);

    bool haveSecret = false;
    std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Pairs are split on '&' before decoding, so an escaped %26 stays inside its value; empty
        // pairs, as from "&&", are skipped.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        std::string key, value;
        if (!PercentDecode(pair.substr(0, eq), key) ||
            !PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), value)) {
            error = "the address has a broken %-escape";
            return false;
        }
        // Keys are lower-cased, so Secret= and SECRET= both match; values keep their case except
        // the algorithm, which is upper-cased.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == "secret") {
            // An empty secret value ends reading of the query; unless a secret came earlier, the
            // check after the loop refuses the address.
            if (value.empty()) break;
            if (!Base32Decode(value, params.secret) || params.secret.empty()) {
                error = "the secret is not valid base32";
                return false;
            }
            haveSecret = true;
        } else if (key == "algorithm") {
            const std::string a = Upper(value);
            if (a == "SHA1")
                params.algorithm = OtpAlgorithm::Sha1;
            else if (a == "SHA256")
                params.algorithm = OtpAlgorithm::Sha256;
            else if (a == "SHA512")
                params.algorithm = OtpAlgorithm::Sha512;
            else {
                error = "unknown algorithm (SHA1, SHA256 or SHA512 are supported)";
                return false;
            }
        } else if (key == "digits") {
            if (!ParseSmallInt(value, params.digits) || params.digits < kMinDigits || params.digits > kMaxDigits) {
                error = "digits must be 6, 7 or 8";
                return false;
            }
        } else if (key == "period") {
            if (!ParseSmallInt(value, params.period) || params.period < 1 || params.period > kMaxPeriod) {
                error = "the period must be a whole number of seconds from 1 to 86400";
                return false;
            }
        } else if (key == "issuer") {
            // The label is read first, so an issuer in the query replaces one taken from the
            // label.
            params.issuer = value;
        }
        // Other parameters (image, counter of hotp) do not change a code.
    }
    if (!haveSecret) {
        error = "the address has no secret";
        return false;
    }
    return true;
}

std::string FindOtpAuth(const std::string& document) {
    // The address runs to the first whitespace or the end of the document.
    const std::size_t at = document.find(kScheme);
    if (at == std::string::npos) return {};
    std::size_t end = at;
    while (end < document.size() && !std::isspace(static_cast<unsigned char>(document[end]))) ++end;
    return document.substr(at, end - at);
}

std::string HotpCode(const OtpParams& params, std::uint64_t counter) {
    unsigned char message[8];
    // The counter goes big-endian into eight bytes.
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char mac[MBEDTLS_MD_MAX_SIZE];
    // An unknown hash or a failed HMAC gives the empty text instead of a code.
    const mbedtls_md_info_t* md = mbedtls_md_info_from_type(MdType(params.algorithm));
    if (!md || mbedtls_md_hmac(md, reinterpret_cast<const unsigned char*>(params.secret.data()), params.secret.size(),
                               message, sizeof message, mac) != 0)
        return {};
    const std::size_t size = mbedtls_md_get_size(md);
    // The low four bits of the last MAC byte give an offset of 0 to 15; the four bytes there, top
    // bit cleared, make a 31-bit number. offset + 3 is at most 18, inside even a 20-byte SHA-1
    // MAC.
    const unsigned offset = mac[size - 1] & 0x0f;
    const std::uint32_t binary = (std::uint32_t{mac[offset]} & 0x7f) << 24 | std::uint32_t{mac[offset + 1]} << 16 |
                                 std::uint32_t{mac[offset + 2]} << 8 | std::uint32_t{mac[offset + 3]};
    // modulus is 10^digits, at most 10^8, which fits 32 bits. A binary of 1234005 with 6 digits
    // gives "234005"; a remainder of 42 is padded to "000042".
    std::uint32_t modulus = 1;
    for (int i = 0; i < params.digits; ++i) modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    return std::string(static_cast<std::size_t>(params.digits) - code.size(), '0') + code;
}

std::string TotpCode(const OtpParams& params, std::int64_t unixTime) {
    if (params.period < 1 || unixTime < 0) return {};
    // The counter counts whole periods since the epoch: with period 30, times 0 to 29 give 0 and
    // time 59 gives 1.
    return HotpCode(params, static_cast<std::uint64_t>(unixTime) / static_cast<std::uint64_t>(params.period));
}

int SecondsLeft(const OtpParams& params, std::int64_t unixTime) {
    if (params.period < 1 || unixTime < 0) return 0;
    // The result is 1 to period: at time 59 with period 30 it is 30 - 29 = 1, and at 60 it is 30.
    return params.period - static_cast<int>(unixTime % params.period);
}

}  // namespace kvsignin
