// Known answers from independent tools, computed while the test runs:
// MD5 and base64url from Python's standard library, the cipher container
// against `openssl enc -aes-256-cbc -nopad` with the key and IV derived in
// Python from the build's salt and whitening texts, and compressed content
// codes unpacked by the `zstd` command-line tool. A fault that encoder and
// decoder share (a wrong window, a swapped key half, a byte-order slip) is
// invisible to round trips and shows here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kvbuild_constants.h"
#include "kvencode.h"
#include "kvencrypt.h"
#include "kvtest_tools.h"

namespace {

using kvtest::Bytes;
using kvtest::ToBytes;

// One reference-script call over many inputs; each input is one stdin line.
std::vector<std::string> Reference(const std::vector<std::string>& args, const std::vector<std::string>& lines) {
    // Joins the lines into stdin, one per line, runs python3 on the reference script with the
    // given mode arguments, and splits its output into lines.
    std::string input;
    for (const std::string& l : lines) input += l + "\n";
    std::vector<std::string> argv = {"python3", kvtest::ReferenceScript()};
    argv.insert(argv.end(), args.begin(), args.end());
    const kvtest::ToolResult r = kvtest::RunTool(argv, ToBytes(input));
    EXPECT_EQ(r.exitCode, 0) << "python3 reference script failed";
    std::vector<std::string> out = kvtest::Lines(r.text());
    EXPECT_EQ(out.size(), lines.size());
    // Resizing keeps out[i] valid for every input even when the count check above failed, so
    // callers can index without guarding.
    out.resize(lines.size());
    return out;
}

// Returns the part of the build's salt text a cipher selector uses: an offset and length within
// kSaltString. For example, selector 1 takes 8 characters from offset 9, and any selector not in
// the map takes the whole text.
std::string SaltWindow(int selector) {
    const std::string salt = KvBuild::kSaltString;
    const std::map<int, std::pair<size_t, size_t>> windows = {
        {0, {0, 8}}, {1, {9, 8}}, {2, {17, 8}}, {3, {25, 8}}, {4, {21, 8}}};
    const auto it = windows.find(selector);
    return it == windows.end() ? salt : salt.substr(it->second.first, it->second.second);
}

// Hex text of the AES key and IV as the reference script prints them, ready for openssl's -K and
// -iv options.
struct KeyIv {
    std::string keyHex, ivHex;
};

// AES key and IV for a key text, derived by the reference script.
std::vector<KeyIv> DeriveInPython(const std::vector<std::string>& keyTexts, int selector) {
    // Key texts go to the script as hex, so any byte, including a newline or non-ASCII, fits on
    // one stdin line. The whitening key and salt window are passed as hex arguments.
    std::vector<std::string> lines;
    for (const std::string& k : keyTexts) lines.push_back(kvtest::Hex(k));
    const auto out = Reference({"keyiv", kvtest::Hex(std::string(KvBuild::kWhiteningKey)), kvtest::Hex(SaltWindow(selector))},
                               lines);
    std::vector<KeyIv> result;
    // Each output line is the key hex, a space, then the IV hex; a line without a space leaves the
    // IV empty.
    for (const std::string& line : out) {
        const size_t space = line.find(' ');
        result.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
    }
    return result;
}

// Runs openssl AES-256-CBC with explicit key and IV and no padding, so the input must already be
// whole 16-byte blocks. -d selects decryption.
Bytes OpensslCbc(const KeyIv& k, const Bytes& blocks, bool encrypt) {
    std::vector<std::string> argv = {"openssl", "enc", "-aes-256-cbc", "-K", k.keyHex, "-iv", k.ivHex, "-nopad"};
    if (!encrypt) argv.push_back("-d");
    const kvtest::ToolResult r = kvtest::RunTool(argv, blocks);
    EXPECT_EQ(r.exitCode, 0) << "openssl failed";
    return r.out;
}

// Pads with zero bytes to the next multiple of 16. For example, 17 bytes become 32, while 16 bytes
// or 0 stay as they are.
Bytes ZeroFilledBlocks(const Bytes& plain) {
    Bytes blocks = plain;
    blocks.resize((plain.size() + 15) / 16 * 16, 0);
    return blocks;
}

// Puts the least significant byte first, so 17 becomes the bytes 11 00 00 00 in hex.
Bytes LittleEndian32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The container the documented layout prescribes, built from openssl's output.
Bytes ExpectedContainer(const KeyIv& k, const Bytes& plain) {
    // The container is the CBC ciphertext of the zero-filled plain bytes. It is followed by the
    // plain length as a 4-byte little-endian trailer, but only when that length is not a multiple
    // of 16. For example, 17 bytes give 32 cipher bytes plus 4, and 16 bytes give 16 with no
    // trailer.
    Bytes expected = OpensslCbc(k, ZeroFilledBlocks(plain), true);
    if (plain.size() % 16 != 0) {
        const Bytes trailer = LittleEndian32(static_cast<uint32_t>(plain.size()));
        expected.insert(expected.end(), trailer.begin(), trailer.end());
    }
    return expected;
}

// The output buffer is the input size plus 20, room for up to 15 fill bytes and the 4-byte
// trailer. It is shrunk to the length KvEncode::Aes reports.
Bytes LibraryEncrypt(const Bytes& plain, const std::string& key, int selector) {
    Bytes out(plain.size() + 20, 0);
    int32_t n = 0;
    EXPECT_TRUE(
        KvEncode::Aes(plain.data(), static_cast<int32_t>(plain.size()), out.data(), &n, key.c_str(), true, selector));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Decryption uses the same buffer rule. The reported length must drop fill and trailer for the
// comparison with plain in the cipher test to hold.
Bytes LibraryDecrypt(const Bytes& container, const std::string& key, int selector) {
    Bytes out(container.size() + 20, 0);
    int32_t n = 0;
    EXPECT_TRUE(KvEncode::Aes(container.data(), static_cast<int32_t>(container.size()), out.data(), &n, key.c_str(),
                              false, selector));
    out.resize(static_cast<size_t>(n));
    return out;
}

// The samples are empty, one to four bytes (covering every base64 remainder), UTF-8 text, all 256
// byte values, and 1000 bytes of a spread pattern.
std::vector<Bytes> SampleBytes() {
    std::vector<Bytes> samples = {{}, ToBytes("a"), ToBytes("ab"), ToBytes("abc"), ToBytes("abcd"),
                                  ToBytes("\xE5\xAF\x86\xE7\xA0\x81 \xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C")};
    Bytes all(256), tail(1000);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 7919 >> 3);
    samples.push_back(all);
    samples.push_back(tail);
    return samples;
}

// Python's base64url text is the reference. The library must produce exactly that text and decode
// it back to the original bytes.
TEST(KnownAnswers, Base64UrlMatchesPython) {
    const std::vector<Bytes> samples = SampleBytes();
    std::vector<std::string> lines;
    for (const Bytes& b : samples) lines.push_back(kvtest::Hex(b));
    const auto encoded = Reference({"b64"}, lines);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(KvEncode::Base64Encode(samples[i].data(), static_cast<uint32_t>(samples[i].size())), encoded[i]);
        EXPECT_EQ(KvEncode::Base64Decode(encoded[i].c_str()), samples[i]);
    }
}

// Checks both MD5 forms: the text form from KvEncode::Md5 against the script's "md5" mode, and the
// raw 16 bytes, hex-encoded, against its "md5hex" mode.
TEST(KnownAnswers, Md5MatchesPython) {
    const std::vector<Bytes> samples = SampleBytes();
    std::vector<std::string> lines;
    for (const Bytes& b : samples) lines.push_back(kvtest::Hex(b));
    const auto digests = Reference({"md5"}, lines);
    const auto hexDigests = Reference({"md5hex"}, lines);
    for (size_t i = 0; i < samples.size(); ++i) {
        const Bytes& b = samples[i];
        EXPECT_EQ(KvEncode::Md5(b.data(), static_cast<int32_t>(b.size())), digests[i]);
        uint8_t raw[16];
        KvEncode::Md5(b.data(), static_cast<int32_t>(b.size()), raw);
        EXPECT_EQ(kvtest::Hex(raw, 16), hexDigests[i]);
        // The text digest covers the text's bytes; an empty text has none.
        const std::string text = kvtest::ToString(b);
        // GetStringMd5 takes a NUL-terminated text, so samples holding a zero byte, such as the
        // 256-value one, are skipped here.
        if (std::find(b.begin(), b.end(), 0) == b.end()) {
            EXPECT_EQ(KvEncrypt::GetStringMd5(text.c_str()), b.empty() ? "" : digests[i]);
        }
    }
}

// Covers selectors 0 and 1, an ASCII and a UTF-8 key, and lengths around the 16-byte block. The
// library's container must equal openssl's byte for byte, and the library must decrypt openssl's
// container back to the plain bytes.
TEST(KnownAnswers, CipherContainerMatchesOpenssl) {
    const std::vector<std::string> keys = {"correct horse", "\xC3\xA4\xC3\xB6\xC3\xBC-key"};
    const std::vector<size_t> lengths = {1, 15, 16, 17, 33, 100};
    for (const int selector : {0, 1}) {
        const std::vector<KeyIv> derived = DeriveInPython(keys, selector);
        ASSERT_EQ(derived.size(), keys.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            for (const size_t length : lengths) {
                Bytes plain(length);
                // The pattern depends on the length, so plain texts of different lengths already
                // differ in their first byte.
                for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 31 + length);
                const Bytes container = LibraryEncrypt(plain, keys[k], selector);
                EXPECT_EQ(kvtest::Hex(container), kvtest::Hex(ExpectedContainer(derived[k], plain)))
                    << "selector " << selector << ", key " << k << ", length " << length;
                // And the library reads openssl's container back.
                EXPECT_EQ(LibraryDecrypt(ExpectedContainer(derived[k], plain), keys[k], selector), plain);
            }
        }
    }
}

// Selectors 5 and -1 have no window in SaltWindow, so they also check the fallback to the whole
// salt text.
TEST(KnownAnswers, EverySaltSelectorPicksItsWindow) {
    // 2, 3 and 4 are unused by the library's own codes but part of the
    // cipher's contract; any other value takes the whole salt text.
    const Bytes plain = ToBytes("seventeen bytes..");
    for (const int selector : {0, 1, 2, 3, 4, 5, -1}) {
        const KeyIv k = DeriveInPython({"key"}, selector).at(0);
        EXPECT_EQ(kvtest::Hex(LibraryEncrypt(plain, "key", selector)), kvtest::Hex(ExpectedContainer(k, plain)))
            << "selector " << selector;
    }
}

TEST(KnownAnswers, UncompressedContentCodeIsTheContainerOfTextAndNul) {
    const std::string key = "record key text";
    // Selector 1 is the one the uncompressed content code must use for this comparison to hold.
    const KeyIv k = DeriveInPython({key}, 1).at(0);
    const std::vector<std::string> texts = {"x", "fifteen bytes..", "sixteen bytes...",
                                            "user@example.com \xE7\x94\xA8\xE6\x88\xB7"};
    for (const std::string& text : texts) {
        const std::string code = KvEncrypt::EncodeRecordContent(text.c_str(), key.c_str(), true, false);
        Bytes plain = ToBytes(text);
        plain.push_back(0);
        // Python decodes the code to hex, so the library's own base64 decoder plays no part in
        // this check.
        const std::string decodedByPython = Reference({"b64dec"}, {code}).at(0);
        EXPECT_EQ(decodedByPython, kvtest::Hex(ExpectedContainer(k, plain))) << text;
    }
}

// The compressed code, base64-decoded and decrypted under selector 1, must be a zstd frame. The
// standalone zstd tool must unpack it to the text followed by a NUL.
TEST(KnownAnswers, CompressedContentCodeHoldsAStandardZstdFrame) {
    const std::string key = "record key text";
    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "Line " + std::to_string(i) + " of a note about \xE6\x97\x85\xE8\xA1\x8C.\n";
    for (const std::string& text : {std::string("a"), std::string("# Plan\nbuy milk"), longText}) {
        const std::string code = KvEncrypt::EncodeRecordContent(text.c_str(), key.c_str(), true, true);
        const Bytes frame = LibraryDecrypt(KvEncode::Base64Decode(code.c_str()), key, 1);
        ASSERT_GE(frame.size(), 6u);
        // Frame header descriptor: a content size field or a single segment.
        const uint8_t descriptor = frame[4];
        EXPECT_TRUE((descriptor >> 6) != 0 || (descriptor & 0x20) != 0) << "frame without content size";

        // zstd reads the frame from a temporary file, and -c sends the unpacked bytes to stdout
        // for comparison.
        kvtest::TempFile file(frame);
        const kvtest::ToolResult r = kvtest::RunTool({"zstd", "-q", "-d", "-c", file.path()});
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.text(), text + std::string(1, '\0'));
    }
}

// The mask key is kMaskBaseKey followed by kClientKeySecret, 44 characters. The mask must be
// openssl's selector-0 encryption of the record key's raw bytes.
TEST(KnownAnswers, ClientRecordKeyMaskIsTheRecordKeyUnderTheMaskKey) {
    const std::string maskKey = std::string(KvBuild::kMaskBaseKey) + KvBuild::kClientKeySecret;
    ASSERT_EQ(maskKey.size(), 44u);
    const KeyIv k = DeriveInPython({maskKey}, 0).at(0);
    const std::string mask = KvEncrypt::CreateClientRecordKeyMask();
    const std::string recordKey = KvEncrypt::GetClientRecordKeyFromMask(mask.c_str());
    ASSERT_EQ(recordKey.size(), 43u);
    // 32 bytes are two whole blocks, so the container has no trailer and openssl's unpadded output
    // is all of it; 32 bytes also give the 43 base64 characters of the mask.
    const Bytes keyBytes = KvEncode::Base64Decode(recordKey.c_str());
    ASSERT_EQ(keyBytes.size(), 32u);
    EXPECT_EQ(Reference({"b64dec"}, {mask}).at(0), kvtest::Hex(OpensslCbc(k, keyBytes, true)));
}

// Decrypting the 22-character mask with openssl gives one 16-byte block whose first eight bytes
// equal its last eight.
TEST(KnownAnswers, PasswordMaskDecryptsToTwoEqualHalves) {
    const std::string password = "p\xC3\xA4ssword";
    const KeyIv k = DeriveInPython({password}, 0).at(0);
    const std::string mask = KvEncrypt::CreatePasswordMask(password.c_str());
    ASSERT_EQ(mask.size(), 22u);
    const Bytes plain = OpensslCbc(k, kvtest::Unhex(Reference({"b64dec"}, {mask}).at(0)), false);
    ASSERT_EQ(plain.size(), 16u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 8, plain.begin() + 8));
}

// MD5 over the key text followed by kTitleSalt is computed in Python, and byte 6 of that digest
// must equal TitleKeyByte. The title code must be that byte XOR each text byte, in uppercase hex.
TEST(KnownAnswers, TitleKeyByteIsTheSeventhDigestByte) {
    for (const std::string key : {"", "record key", "\xE5\xAF\x86"}) {
        const std::string digestHex = Reference({"md5hex"}, {kvtest::Hex(key + KvBuild::kTitleSalt)}).at(0);
        const uint8_t keyByte = kvtest::Unhex(digestHex).at(6);
        EXPECT_EQ(KvEncrypt::TitleKeyByte(key.c_str()), keyByte);
        const std::string text = "Ab\xC3\xA9";
        std::string expected;
        for (const char c : text) {
            const uint8_t b = static_cast<uint8_t>(c) ^ keyByte;
            // std::toupper makes the expected digits uppercase whatever case kvtest::Hex produces,
            // matching the uppercase codes the title tests require.
            for (const char digit : kvtest::Hex(&b, 1)) expected += static_cast<char>(std::toupper(digit));
        }
        EXPECT_EQ(KvEncrypt::EncodeRecordTitle(text.c_str(), key.c_str(), true), expected);
    }
}

}  // namespace
