// Encoding primitives: base64url and hex edge cases, the cipher container's
// layout and its refusals, RC4 whitening, random bytes, the string helpers and
// the zstd frame rules (content size required, oversized declarations
// refused). Byte-exact answers from outside tools are in
// known_answers_test.cpp; these cases pin the rules around them.

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvbuild_constants.h"
#include "kvencode.h"
#include "kvtest_tools.h"

namespace {

using kvtest::Bytes;
using kvtest::ToBytes;

// The input is 40 bytes of 0xA5, of which only the first n are used. For 16 bytes, five full
// groups of three give 20 characters and the one byte left over gives 2, so 22 in all. For 32
// bytes, 40 characters plus 3 make 43.
TEST(Base64, EncodedLengthsHaveNoPadding) {
    const Bytes data(40, 0xA5);
    // n mod 3 = 1 gives two characters, 2 gives three.
    const std::vector<std::pair<uint32_t, size_t>> cases = {
        {0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {16, 22}, {32, 43}};
    for (const auto& [n, expected] : cases) {
        const std::string text = KvEncode::Base64Encode(data.data(), n);
        EXPECT_EQ(text.size(), expected) << n << " bytes";
        // No '=' may appear anywhere in the text, not only at its end.
        EXPECT_EQ(text.find('='), std::string::npos) << n << " bytes";
    }
}

TEST(Base64, DecodeStopsAtFirstCharacterOutsideTheAlphabet) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUJD=", "ABC"},       // padding ends the input
        {"QUJ", "AB"},          // three characters give two bytes
        {"QU+D", "A"},          // "+" is not base64url
        {"QUJD/QUJD", "ABC"},   // neither is "/"
        {"QUJD QUJD", "ABC"},
        {"QUJD\xC3\xA9", "ABC"},  // bytes from 128 up end it too
        {"Q", ""},              // a lone final character gives nothing
        {"", ""},
        {"-_-_", "\xFB\xFF\xBF"},
    };
    // Base64Decode takes a C string and keeps the bytes that the characters before the stop give.
    // A null pointer gives an empty result.
    for (const Case& c : cases) EXPECT_EQ(kvtest::ToString(KvEncode::Base64Decode(c.text)), c.bytes) << c.text;
    EXPECT_TRUE(KvEncode::Base64Decode(nullptr).empty());
}

TEST(Hex, EncodeIsUpperCaseHighNibbleFirst) {
    const uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(KvEncode::HexEncode(bytes, 4), "000FA0FF");
    EXPECT_EQ(KvEncode::HexEncode(bytes, 0), "");
}

// HexDecode only reports success or refusal. The output is compared only on success, so the
// contents of out after a refusal are not pinned.
TEST(Hex, DecodeAcceptsOnlyUpperCaseDigitPairs) {
    struct Case {
        const char* text;
        bool ok;
        Bytes bytes;
    };
    const Case cases[] = {
        {"00AF", true, {0x00, 0xAF}},
        {"", true, {}},
        {"00Af", false, {}},  // lower-case digit
        {"00A", false, {}},   // odd length
        {"0G", false, {}},
        {" 0", false, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(KvEncode::HexDecode(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
    Bytes out;
    EXPECT_FALSE(KvEncode::HexDecode(nullptr, out));
    // "414243" decodes to the bytes of "ABC", which encode to "QUJD" as in the base64 cases.
    // Odd-length input and null both give an empty string.
    EXPECT_EQ(KvEncode::HexToBase64("414243"), "QUJD");
    EXPECT_EQ(KvEncode::HexToBase64("41424"), "");
    EXPECT_EQ(KvEncode::HexToBase64(nullptr), "");
}

// Encrypts `plain` into a zero-filled destination of L + 20 bytes, as every
// caller does, and returns the container.
Bytes Encrypt(const Bytes& plain, const char* key, int selector) {
    // Aes reports the container length through n, and the vector is cut to it. For example, 17
    // plain bytes use 36 of the 37 zero-filled bytes.
    Bytes out(plain.size() + 20, 0);
    int32_t n = -1;
    EXPECT_TRUE(KvEncode::Aes(plain.data(), static_cast<int32_t>(plain.size()), out.data(), &n, key, true, selector));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool Decrypt(const Bytes& container, const char* key, int selector, Bytes& plain) {
    // The destination gets 20 zeroed bytes more than the container. On a refusal the plain vector
    // ends up empty, so no stale bytes are read.
    plain.assign(container.size() + 20, 0);
    int32_t n = -1;
    const bool ok = KvEncode::Aes(container.data(), static_cast<int32_t>(container.size()), plain.data(), &n, key,
                                  false, selector);
    plain.resize(ok ? static_cast<size_t>(n) : 0);
    return ok;
}

TEST(Aes, ContainerLengthAndTrailer) {
    // Whole blocks encrypt to the same length. Any other length rounds up to whole blocks and
    // gains a 4-byte trailer: 1 byte gives 16+4=20, 17 gives 32+4=36, and 33 gives 48+4=52.
    const std::vector<std::pair<size_t, size_t>> cases = {{1, 20}, {15, 20}, {16, 16}, {17, 36}, {32, 32}, {33, 52}};
    for (const auto& [plainLength, containerLength] : cases) {
        Bytes plain(plainLength);
        for (size_t i = 0; i < plainLength; ++i) plain[i] = static_cast<uint8_t>('a' + i % 26);
        const Bytes container = Encrypt(plain, "key text", 1);
        ASSERT_EQ(container.size(), containerLength) << plainLength;
        // Only containers that are not a multiple of 16 carry the trailer. It holds the plain
        // length as an int32 in its last four bytes.
        if (containerLength % 16 != 0) {
            int32_t trailer = 0;
            std::memcpy(&trailer, container.data() + containerLength - 4, 4);  // little-endian host
            EXPECT_EQ(trailer, static_cast<int32_t>(plainLength));
        }
        Bytes back;
        ASSERT_TRUE(Decrypt(container, "key text", 1, back));
        EXPECT_EQ(back, plain) << plainLength;
    }
}

// With a null or empty key the 17 bytes come back unchanged, with no trailer added, and decryption
// copies them back the same way.
TEST(Aes, EmptyKeyCopiesBothWays) {
    const Bytes plain = ToBytes("seventeen bytes!!");
    for (const char* key : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(Encrypt(plain, key, 1), plain);
        Bytes back;
        ASSERT_TRUE(Decrypt(plain, key, 1, back));
        EXPECT_EQ(back, plain);
    }
}

TEST(Aes, DecryptRefusesMalformedContainers) {
    Bytes zeroTrailer(20, 0);
    Bytes negativeTrailer(20, 0);
    negativeTrailer[16] = negativeTrailer[17] = negativeTrailer[18] = negativeTrailer[19] = 0xFF;
    // All are refused: 20 bytes with a trailer of 0, the same with a trailer of -1 (four 0xFF
    // bytes), and containers of 18, 4 and 1 bytes.
    const Bytes cases[] = {zeroTrailer, negativeTrailer, Bytes(18, 1), Bytes(4, 1), Bytes(1, 1)};
    for (const Bytes& container : cases) {
        Bytes plain;
        EXPECT_FALSE(Decrypt(container, "k", 1, plain)) << container.size() << " bytes";
    }
}

TEST(Aes, TrailerLargerThanTheBlocksIsClamped) {
    Bytes container = Encrypt(ToBytes("abc"), "k", 1);
    ASSERT_EQ(container.size(), 20u);
    // Byte 16 is the trailer's low byte on a little-endian host, so the claimed plain length
    // changes from 3 to 100 in a 16-byte block. Decryption clamps it to 16.
    container[16] = 100;
    Bytes plain;
    ASSERT_TRUE(Decrypt(container, "k", 1, plain));
    EXPECT_EQ(plain.size(), 16u);
}

// Aes refuses a zero length and any null source, destination or length pointer.
TEST(Aes, RefusesAbsentArgumentsAndEmptyInput) {
    uint8_t src[16] = {}, dst[36] = {};
    int32_t n = 0;
    EXPECT_FALSE(KvEncode::Aes(src, 0, dst, &n, "k", true, 1));
    EXPECT_FALSE(KvEncode::Aes(nullptr, 16, dst, &n, "k", true, 1));
    EXPECT_FALSE(KvEncode::Aes(src, 16, nullptr, &n, "k", true, 1));
    EXPECT_FALSE(KvEncode::Aes(src, 16, dst, nullptr, "k", true, 1));
}

// Selector 0 and selector 1 give different containers, and the key is case-sensitive. Equal inputs
// give equal containers, so nothing random enters the container.
TEST(Aes, SelectorAndKeyChangeTheContainer) {
    const Bytes plain = ToBytes("the same sixteen");
    EXPECT_NE(Encrypt(plain, "k", 0), Encrypt(plain, "k", 1));
    EXPECT_NE(Encrypt(plain, "k", 1), Encrypt(plain, "K", 1));
    EXPECT_EQ(Encrypt(plain, "k", 1), Encrypt(plain, "k", 1));  // deterministic
    // A wrong key is not detected: the right number of unrelated bytes.
    Bytes other;
    // Decryption with the wrong key still succeeds and gives 16 bytes of other content.
    ASSERT_TRUE(Decrypt(Encrypt(plain, "k", 1), "K", 1, other));
    EXPECT_EQ(other.size(), plain.size());
    EXPECT_NE(other, plain);
}

// Applying EncryptFast twice with the same key restores the buffer. A null key with length 0 gives
// the same bytes as passing KvBuild::kWhiteningKey explicitly.
TEST(EncryptFast, TwiceRestoresAndAbsentKeyMeansWhiteningKey) {
    const Bytes original = ToBytes("some bytes to whiten, longer than a block");
    Bytes buffer = original;
    const auto* key = reinterpret_cast<const uint8_t*>("Key");
    ASSERT_TRUE(KvEncode::EncryptFast(buffer.data(), static_cast<int32_t>(buffer.size()), key, 3));
    EXPECT_NE(buffer, original);
    ASSERT_TRUE(KvEncode::EncryptFast(buffer.data(), static_cast<int32_t>(buffer.size()), key, 3));
    EXPECT_EQ(buffer, original);

    Bytes whitened = original, explicitKey = original;
    KvEncode::EncryptFast(whitened.data(), static_cast<int32_t>(whitened.size()), nullptr, 0);
    KvEncode::EncryptFast(explicitKey.data(), static_cast<int32_t>(explicitKey.size()),
                          reinterpret_cast<const uint8_t*>(KvBuild::kWhiteningKey),
                          static_cast<int32_t>(std::strlen(KvBuild::kWhiteningKey)));
    EXPECT_EQ(whitened, explicitKey);

    // RFC 6229-style known answer: RC4 with key "Key" over "Plaintext".
    Bytes text = ToBytes("Plaintext");
    KvEncode::EncryptFast(text.data(), static_cast<int32_t>(text.size()), key, 3);
    EXPECT_EQ(kvtest::Hex(text), "bbf316e8d940af0ad3");

    // A null buffer or a zero length is refused.
    EXPECT_FALSE(KvEncode::EncryptFast(nullptr, 4, key, 3));
    EXPECT_FALSE(KvEncode::EncryptFast(buffer.data(), 0, key, 3));
}

TEST(CreateRandomEx, FillsWithFreshBytes) {
    uint8_t a[32] = {}, b[32] = {};
    const uint8_t zero[32] = {};
    // Each call must fill all 32 bytes with something other than all zeros, and two calls must
    // differ.
    KvEncode::CreateRandomEx(a, 32);
    KvEncode::CreateRandomEx(b, 32);
    EXPECT_NE(std::memcmp(a, zero, 32), 0);
    EXPECT_NE(std::memcmp(a, b, 32), 0);
}

// Trim removes only ' ' at either end. Tabs and newlines stay, so "\t x " loses only its trailing
// space.
TEST(StringHelpers, TrimRemovesOnlySpaces) {
    const std::pair<std::string, std::string> cases[] = {
        {"    ", ""}, {"\t x ", "\t x"}, {"  a b  ", "a b"}, {"", ""}, {"\n", "\n"}};
    for (auto [text, expected] : cases) {
        KvEncode::Trim(text);
        EXPECT_EQ(text, expected);
    }
}

// After each replacement the search resumes past the inserted text. "aaa" with a→aa therefore
// gives six a's and ends. "abab" with ab→b gives "bb", because the new b is not searched again. An
// empty pattern leaves the text unchanged.
TEST(StringHelpers, ReplaceStringDoesNotRescanReplacements) {
    struct Case {
        std::string text, pattern, replacement, expected;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "", "x", "abc"},
        {"a.b.c", ".", "::", "a::b::c"},
        {"xxxx", "xx", "", ""},
        {"abab", "ab", "b", "bb"},
    };
    for (Case c : cases) {
        KvEncode::ReplaceString(c.text, c.pattern, c.replacement);
        EXPECT_EQ(c.text, c.expected);
    }
}

// The frame must declare its content size. Bytes that are not a frame, and a frame cut short by 3
// bytes, both decode to empty.
TEST(Zstd, RoundTripAndRefusals) {
    const std::string text = "a line of a note, a line of a note, a line of a note\n";
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const Bytes frame = KvEncode::ZstdCompress(data, static_cast<uint32_t>(text.size()));
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), text.size());
    EXPECT_EQ(kvtest::ToString(KvEncode::ZstdDecompress(frame.data(), static_cast<uint32_t>(frame.size()))), text);

    const Bytes notAFrame = ToBytes("this is not a zstd frame at all");
    EXPECT_TRUE(KvEncode::ZstdDecompress(notAFrame.data(), static_cast<uint32_t>(notAFrame.size())).empty());
    const Bytes cut(frame.begin(), frame.end() - 3);
    EXPECT_TRUE(KvEncode::ZstdDecompress(cut.data(), static_cast<uint32_t>(cut.size())).empty());
    EXPECT_TRUE(KvEncode::ZstdDecompress(nullptr, 0).empty());

    // The text form ends at the content's first NUL and follows the same refusals.
    const std::string withNul("ab\0cd", 5);
    const Bytes nulFrame = KvEncode::ZstdCompress(reinterpret_cast<const uint8_t*>(withNul.data()), 5);
    EXPECT_EQ(KvEncode::ZstdDecompress(nulFrame.data(), static_cast<uint32_t>(nulFrame.size())).size(), 5u);
    EXPECT_EQ(KvEncode::ZstdDecompressText(nulFrame.data(), static_cast<uint32_t>(nulFrame.size())), "ab");
    EXPECT_EQ(KvEncode::ZstdDecompressText(notAFrame.data(), static_cast<uint32_t>(notAFrame.size())), "");
    EXPECT_EQ(KvEncode::ZstdDecompressText(cut.data(), static_cast<uint32_t>(cut.size())), "");

    // A frame of empty content decodes to nothing.
    const Bytes emptyFrame = KvEncode::ZstdCompress(data, 0);
    ASSERT_FALSE(emptyFrame.empty());
    EXPECT_TRUE(KvEncode::ZstdDecompress(emptyFrame.data(), static_cast<uint32_t>(emptyFrame.size())).empty());
}

TEST(Zstd, FramesFromTheCommandLineTool) {
    const std::string text(5000, 'q');
    kvtest::TempFile file(ToBytes(text));
    // A file argument lets the tool record the content size...
    const auto withSize = kvtest::RunTool({"zstd", "-q", "-1", "-c", file.path()});
    ASSERT_EQ(withSize.exitCode, 0);
    EXPECT_EQ(kvtest::ToString(KvEncode::ZstdDecompress(withSize.out.data(), static_cast<uint32_t>(withSize.out.size()))),
              text);
    // ...and a frame without it is refused.
    const auto withoutSize = kvtest::RunTool({"zstd", "-q", "-1", "-c", "--no-content-size", file.path()});
    ASSERT_EQ(withoutSize.exitCode, 0);
    EXPECT_TRUE(
        KvEncode::ZstdDecompress(withoutSize.out.data(), static_cast<uint32_t>(withoutSize.out.size())).empty());
}

// Zeros compress to a small frame, so only the size the frame declares differs between the two
// passes. At exactly the limit the full size comes back, and one byte more gives empty. Each pass
// allocates the full zero input.
TEST(Zstd, DeclaredSizeLimit) {
    // Highly compressible content either side of the limit: the frame is
    // small, only the size it declares differs.
    for (const uint64_t size : {KvEncode::kMaxDecompressedSize, KvEncode::kMaxDecompressedSize + 1}) {
        const Bytes zeros(static_cast<size_t>(size), 0);
        Bytes frame(ZSTD_compressBound(zeros.size()));
        const size_t n = ZSTD_compress(frame.data(), frame.size(), zeros.data(), zeros.size(), 1);
        ASSERT_FALSE(ZSTD_isError(n));
        const Bytes out = KvEncode::ZstdDecompress(frame.data(), static_cast<uint32_t>(n));
        EXPECT_EQ(out.size(), size <= KvEncode::kMaxDecompressedSize ? size : 0u) << size;
    }
}

TEST(UnusedHelpers, DocumentedRules) {
    // GetAesCipherSize rounds up to whole 16-byte blocks: 1 and 16 both give 16, and 17 gives 32.
    EXPECT_EQ(KvEncode::GetAesCipherSize(1), 16);
    EXPECT_EQ(KvEncode::GetAesCipherSize(16), 16);
    EXPECT_EQ(KvEncode::GetAesCipherSize(17), 32);
    const Bytes container = Encrypt(ToBytes("abc"), "k", 1);
    // GetAesPlainSize reads the trailer of a 20-byte container, giving 3. Given 16 bytes, which
    // have no trailer, it returns 16. Given 4 bytes or a null pointer it returns 0.
    EXPECT_EQ(KvEncode::GetAesPlainSize(container.data(), static_cast<int32_t>(container.size())), 3);
    EXPECT_EQ(KvEncode::GetAesPlainSize(container.data(), 16), 16);
    EXPECT_EQ(KvEncode::GetAesPlainSize(container.data(), 4), 0);
    EXPECT_EQ(KvEncode::GetAesPlainSize(nullptr, 20), 0);

    EXPECT_EQ(KvEncode::BKDRHash(""), 0u);
    // Worked with seed 1313: 0*1313+97 = 97, then 97*1313+98 = 127459.
    EXPECT_EQ(KvEncode::BKDRHash("ab"), 97u * 1313u + 98u);
    EXPECT_EQ(KvEncode::BKDRHash("\xFF"), 0x7FFFFFFFu);  // bytes count as signed

    const std::pair<const char*, bool> emails[] = {
        {"a@b.c", true}, {"a.b@c", false}, {"a@b", false}, {"", false}, {nullptr, false}};
    for (const auto& [text, expected] : emails) EXPECT_EQ(KvEncode::IsEmail(text), expected) << (text ? text : "null");
    EXPECT_FALSE(KvEncode::IsEmail((std::string(250, 'a') + "@b.c").c_str()));
}

}  // namespace
