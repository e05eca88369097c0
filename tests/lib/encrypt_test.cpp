// Record encodings: password masks, the client record key mask, the title
// code's length bounds, content codes with and without compression and under
// wrong keys, the match codes and the rule that derives a title from a
// document (UTF-8 cut, "#" stripping, the comma rule for long one-liners).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvbuild_constants.h"
#include "kvencode.h"
#include "kvencrypt.h"

namespace {

bool IsUpperHex(const std::string& s) {
    return s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Checks CheckPasswordWithMask against a table. A null or empty mask accepts every password,
// including an empty or null one. A real mask accepts only the exact password. A mask one
// character short or long is rejected even with the right password.
TEST(PasswordMask, CheckRules) {
    const std::string mask = KvEncrypt::CreatePasswordMask("secret");
    // The short and long masks below are cut from this 22-character length, so the test stops here
    // if the length ever changes.
    ASSERT_EQ(mask.size(), 22u);
    const std::string shortMask = mask.substr(0, 21), longMask = mask + "A";
    struct Case {
        const char* password;
        const char* mask;
        bool expected;
    };
    // Each row holds a password, a mask and the expected verdict. Null pointers exercise the
    // absent-value path, and the failure message prints them as "null".
    const Case cases[] = {
        // No mask means no password is set: anything passes.
        {"anything", nullptr, true},
        {"", "", true},
        {nullptr, "", true},
        {"secret", mask.c_str(), true},
        {"Secret", mask.c_str(), false},
        {"", mask.c_str(), false},
        {nullptr, mask.c_str(), false},
        {"secret", shortMask.c_str(), false},
        {"secret", longMask.c_str(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KvEncrypt::CheckPasswordWithMask(c.password, c.mask), c.expected)
            << (c.password ? c.password : "null") << " / " << (c.mask ? c.mask : "null");
}

// Two masks made from one password differ, so mask creation mixes in more than the password. Yet
// each mask still verifies it, and a prefix of the password fails against both.
TEST(PasswordMask, MasksAreFreshEachTime) {
    // The password holds two-byte UTF-8 characters and a space, so the check must work on raw
    // bytes, not only ASCII.
    const std::string password = "p\xC3\xA4ss w\xC3\xB6rd";
    const std::string a = KvEncrypt::CreatePasswordMask(password.c_str());
    const std::string b = KvEncrypt::CreatePasswordMask(password.c_str());
    EXPECT_NE(a, b);
    for (const std::string& mask : {a, b}) {
        EXPECT_EQ(mask.size(), 22u);
        EXPECT_TRUE(KvEncrypt::CheckPasswordWithMask(password.c_str(), mask.c_str()));
        EXPECT_FALSE(KvEncrypt::CheckPasswordWithMask("p\xC3\xA4ss", mask.c_str()));
    }
    // An empty or null password gives an empty mask, which the CheckRules table treats as no
    // password set.
    EXPECT_EQ(KvEncrypt::CreatePasswordMask(""), "");
    EXPECT_EQ(KvEncrypt::CreatePasswordMask(nullptr), "");
}

// Replacing character 20 of 22 keeps the length valid, so the rejection has to come from the
// decoded content rather than from a length check.
TEST(PasswordMask, DamagedMaskFails) {
    std::string mask = KvEncrypt::CreatePasswordMask("secret");
    mask[20] = '=';  // decoding stops there, the block's end stays zero
    EXPECT_FALSE(KvEncrypt::CheckPasswordWithMask("secret", mask.c_str()));
}

// A record key mask has 43 characters, and so does the key read back from it. Two fresh masks
// differ and give different keys, while one mask always reads back to the same key.
TEST(RecordKeyMask, CarriesTheRecordKey) {
    const std::string mask = KvEncrypt::CreateClientRecordKeyMask();
    const std::string other = KvEncrypt::CreateClientRecordKeyMask();
    ASSERT_EQ(mask.size(), 43u);
    EXPECT_NE(mask, other);
    const std::string key = KvEncrypt::GetClientRecordKeyFromMask(mask.c_str());
    EXPECT_EQ(key.size(), 43u);
    EXPECT_EQ(KvEncrypt::GetClientRecordKeyFromMask(mask.c_str()), key);  // the same mask, the same key
    EXPECT_NE(KvEncrypt::GetClientRecordKeyFromMask(other.c_str()), key);

    // Masks of 42, 44 and 0 characters all yield an empty key, as does the null pointer on the
    // next check.
    for (const std::string& bad : {mask.substr(0, 42), mask + "A", std::string()})
        EXPECT_EQ(KvEncrypt::GetClientRecordKeyFromMask(bad.c_str()), "") << bad.size() << " characters";
    EXPECT_EQ(KvEncrypt::GetClientRecordKeyFromMask(nullptr), "");
    // A 43-character text that decodes short fails rather than inventing bytes.
    EXPECT_EQ(KvEncrypt::GetClientRecordKeyFromMask((mask.substr(0, 30) + "=" + mask.substr(31)).c_str()), "");
}

// A title code is the hex form of the title's bytes, each combined with one key byte. So "Hi"
// becomes four uppercase hex digits, and decoding (the false flag) with the same key restores it.
TEST(TitleCode, EncodesAndDecodes) {
    const char* key = "record key";
    const std::string code = KvEncrypt::EncodeRecordTitle("Hi", key, true);
    EXPECT_EQ(code.size(), 4u);
    EXPECT_TRUE(IsUpperHex(code));
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle(code.c_str(), key, false), "Hi");

    // Three-byte UTF-8 characters mixed with ASCII survive a round trip, because the code works
    // byte by byte.
    const std::string utf8 = "\xE6\xA0\x87\xE9\xA2\x98 title";
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle(KvEncrypt::EncodeRecordTitle(utf8.c_str(), key, true).c_str(), key, false),
              utf8);
    // An empty key still has a key byte.
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle("x", "", true).size(), 2u);
    // A null title encodes to an empty string rather than failing.
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle(nullptr, key, true), "");

    // A wrong key is not detected; it gives other bytes.
    ASSERT_NE(KvEncrypt::TitleKeyByte(key), KvEncrypt::TitleKeyByte("other key"));
    // Decoding under a key with a different key byte still returns text, just other bytes. The
    // ASSERT_NE above makes sure the two keys really differ in that byte, so this cannot pass by a
    // chance collision.
    EXPECT_NE(KvEncrypt::EncodeRecordTitle(code.c_str(), "other key", false), "Hi");
}

// Encoding accepts titles up to 999 bytes. For example, 999 bytes give 1998 hex digits, while a
// 1000-byte title comes back exactly as given, neither encoded nor cut.
TEST(TitleCode, LengthBounds) {
    const char* key = "record key";
    const std::string t999(999, 't'), t1000(1000, 't');
    const std::string code999 = KvEncrypt::EncodeRecordTitle(t999.c_str(), key, true);
    EXPECT_EQ(code999.size(), 1998u);
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle(code999.c_str(), key, false), t999);
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle(t1000.c_str(), key, true), t1000);

    // Decoding takes codes of up to 2047 characters (so 2046 in practice).
    const std::string code2046 = code999 + KvEncrypt::EncodeRecordTitle(std::string(24, 't').c_str(), key, true);
    // 1998 + 2 × 24 = 2046 digits, which decode to 999 + 24 = 1023 bytes. That is longer than
    // encoding itself accepts, so the decode limit is looser than the encode limit.
    ASSERT_EQ(code2046.size(), 2046u);
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle(code2046.c_str(), key, false), std::string(1023, 't'));
    // Two more digits make 2048, past the decoding limit, so the code is handed back untouched as
    // plain text.
    const std::string code2048 = code2046 + code2046.substr(0, 2);
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle(code2048.c_str(), key, false), code2048);
}

// Decoding passes through any text that is not a code. Examples are lowercase hex ("abcd"), an odd
// digit count ("ABC"), the empty string, a non-hex character ("00G0") and a space.
TEST(TitleCode, DecodeLeavesOtherTextsAlone) {
    const char* key = "record key";
    for (const char* text : {"plain title", "abcd", "ABC", "", "00G0", "12 34"})
        EXPECT_EQ(KvEncrypt::EncodeRecordTitle(text, key, false), text);
    // Decoded bytes end at the first NUL among them.
    const uint8_t nul = KvEncrypt::TitleKeyByte(key);
    // Hex-encoding the key byte itself gives the code of a zero byte, since x XOR x is 0. That
    // code is spliced between the codes of "a" and "b".
    const std::string code = KvEncrypt::EncodeRecordTitle("a", key, true) + KvEncode::HexEncode(&nul, 1) +
                             KvEncrypt::EncodeRecordTitle("b", key, true);
    EXPECT_EQ(KvEncrypt::EncodeRecordTitle(code.c_str(), key, false), "a");
}

// The key byte is remembered for the last key: every change of key, however
// small, must give that key's own byte, and a key too long to remember must
// not leave the previous one's byte behind.
TEST(TitleCode, KeyByteFollowsEveryChangeOfKey) {
    // Derives the key byte independently of TitleKeyByte: byte 6 of Md5Pair over the key and the
    // build's title salt. The salt length drops its terminating NUL.
    auto derived = [](const std::string& key) {
        uint8_t digest[16];
        KvEncode::Md5Pair(key.data(), key.size(), KvBuild::kTitleSalt, sizeof KvBuild::kTitleSalt - 1, digest);
        return digest[6];
    };
    const std::string longKey(200, 'k'), longKeyOther = std::string(199, 'k') + "j";
    // The sequence repeats keys, changes or drops their last character, passes through the empty
    // key, and moves between 128 and 129 characters. It also swaps two 200-character keys that
    // differ only in their final byte. Any reuse decided by a prefix or by length alone would give
    // a stale byte at some step.
    const std::vector<std::string> keys = {"record key",
                                           "other key",
                                           "record key",
                                           "record key",
                                           "record ke",
                                           "record keyX",
                                           "",
                                           "record kez",
                                           longKey,
                                           longKeyOther,
                                           longKey,
                                           "record key",
                                           std::string(128, 'k'),
                                           std::string(129, 'k'),
                                           std::string(128, 'k')};
    const std::string text = "Ab\xC3\xA9 title";
    // Each step first checks the key byte. It then builds the expected code by hand, hex of each
    // text byte XOR the key byte, and compares both encoding and decoding with it.
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        const uint8_t expected = derived(key);
        EXPECT_EQ(KvEncrypt::TitleKeyByte(key.c_str()), expected) << "step " << i;
        std::string code;
        for (const char c : text) {
            const uint8_t b = static_cast<uint8_t>(c) ^ expected;
            code += KvEncode::HexEncode(&b, 1);
        }
        EXPECT_EQ(KvEncrypt::EncodeRecordTitle(text.c_str(), key.c_str(), true), code) << "step " << i;
        EXPECT_EQ(KvEncrypt::EncodeRecordTitle(code.c_str(), key.c_str(), false), text) << "step " << i;
    }
    // An absent key is the empty key.
    EXPECT_EQ(KvEncrypt::TitleKeyByte(nullptr), derived(""));
}

// Repeats a numbered line of ASCII and three-byte UTF-8 characters until the requested size, then
// cuts to that exact byte count. The cut may land inside a multi-byte character, so content codes
// must carry arbitrary bytes.
std::string Note(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "Entry " + std::to_string(i) + ": \xE5\x9B\x9E\xE5\xAE\xB6 and the milk, the bread, the keys.\n";
    s.resize(bytes);
    return s;
}

// Every text is checked with and without compression. The code must use only base64 alphabet
// characters, encoding twice must give the same code, and decoding with the same key and setting
// must return the text.
TEST(ContentCode, RoundTripsWithAndWithoutCompression) {
    const char* key = "record key";
    // 15 and 16 bytes sit on either side of one cipher block once the terminating NUL is added.
    // 70000 bytes is a large input, mainly for the compressed path.
    const std::vector<std::string> texts = {"x", "fifteen bytes..", "sixteen bytes...", Note(2048), Note(70000)};
    for (const std::string& text : texts) {
        for (const bool compressed : {false, true}) {
            const std::string code = KvEncrypt::EncodeRecordContent(text.c_str(), key, true, compressed);
            ASSERT_FALSE(code.empty());
            EXPECT_EQ(code.find_first_not_of(KvEncode::base64_chars), std::string::npos);
            EXPECT_EQ(KvEncrypt::EncodeRecordContent(text.c_str(), key, true, compressed), code);  // deterministic
            EXPECT_EQ(KvEncrypt::EncodeRecordContent(code.c_str(), key, false, compressed), text)
                << text.size() << " bytes, compressed " << compressed;
        }
    }
    // 15 bytes plus the NUL fill one block exactly: 16 container bytes, 22 characters.
    EXPECT_EQ(KvEncrypt::EncodeRecordContent("fifteen bytes..", key, true, false).size(), 22u);
    // 16 bytes plus the NUL make 17. They fill two blocks (32 bytes) and add the 4-byte length
    // trailer the known-answer tests show, giving 36 container bytes, exactly 48 characters.
    EXPECT_EQ(KvEncrypt::EncodeRecordContent("sixteen bytes...", key, true, false).size(), 48u);
}

// Without a key (null or empty), both directions return the text unchanged, and a null text gives
// an empty result.
TEST(ContentCode, EmptyKeyAndEmptyText) {
    for (const char* key : {static_cast<const char*>(nullptr), ""}) {
        for (const bool encode : {true, false}) {
            EXPECT_EQ(KvEncrypt::EncodeRecordContent("as it is", key, encode, true), "as it is");
            EXPECT_EQ(KvEncrypt::EncodeRecordContent(nullptr, key, encode, true), "");
        }
    }
    // With a key, an empty text encodes to an empty code, and a null text decodes to an empty
    // text.
    EXPECT_EQ(KvEncrypt::EncodeRecordContent("", "k", true, true), "");
    EXPECT_EQ(KvEncrypt::EncodeRecordContent(nullptr, "k", false, false), "");
}

// Only the compressed path reports trouble. A wrong key or a damaged code gives an empty result
// there, while the uncompressed path returns bytes that merely differ from the text.
TEST(ContentCode, WrongKeyAndDamagedCodes) {
    const std::string text = Note(500);
    const std::string compressed = KvEncrypt::EncodeRecordContent(text.c_str(), "right", true, true);
    const std::string plain = KvEncrypt::EncodeRecordContent(text.c_str(), "right", true, false);
    EXPECT_EQ(KvEncrypt::EncodeRecordContent(compressed.c_str(), "wrong", false, true), "");
    EXPECT_NE(KvEncrypt::EncodeRecordContent(plain.c_str(), "wrong", false, false), text);
    // Decoding a field with the other compression setting does not give the text.
    EXPECT_NE(KvEncrypt::EncodeRecordContent(plain.c_str(), "right", false, true), text);

    // Each damaged code fails differently: characters outside the alphabet, a decodable length
    // that forms no container, a compressed code missing its last six characters, and half of a
    // plain code.
    const std::vector<std::string> damaged = {
        "!!!!",                          // nothing decodes
        std::string(24, 'A'),            // 18 bytes: not a container
        compressed.substr(0, compressed.size() - 6),  // cut: trailer gone
        plain.substr(0, plain.size() / 2),
    };
    // Each damaged code is read under both settings, including codes made under the other setting.
    for (const std::string& code : damaged) {
        EXPECT_EQ(KvEncrypt::EncodeRecordContent(code.c_str(), "right", false, true), "") << code;
        EXPECT_NE(KvEncrypt::EncodeRecordContent(code.c_str(), "right", false, false), text) << code;
    }
}

// TrimUrl strips surrounding spaces. A longer text is cut before the last slash at or before the
// limit index, or at the limit when no such slash exists; counts are in bytes. For example,
// "a/b/c/d" with limit 4 has slashes at 1 and 3, so it is cut before index 3, giving "a/b".
TEST(TrimUrl, CutsAtTheLastSlashWithinTheLimit) {
    struct Case {
        std::string text;
        size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"  abc  ", 5, "abc"},
        {"abcd", 4, "abcd"},
        {"a/b/c/d", 4, "a/b"},
        {"abcd/ef", 4, "abcd"},  // a slash exactly at the limit counts
        {"abcdefgh", 4, "abcd"},
        {"/abcdef", 3, ""},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3"},  // counts bytes
    };
    // Each case is taken by value, because TrimUrl changes its text in place.
    for (Case c : cases) {
        KvEncrypt::TrimUrl(c.text, c.limit);
        EXPECT_EQ(c.text, c.expected);
    }
}

// GetTitleEx trims and lowercases a title and returns its title code; the expected values are
// built with EncodeRecordTitle under the same key.
TEST(MatchCodes, TitleAndUrl) {
    const char* key = "record key";
    auto code = [&](const char* s) { return KvEncrypt::EncodeRecordTitle(s, key, true); };
    // É keeps its bytes "\xC3\x89" in the expected text, so lowering touches only ASCII letters.
    EXPECT_EQ(KvEncrypt::GetTitleEx("  My \xC3\x89Site  ", key), code("my \xC3\x89site"));
    EXPECT_EQ(KvEncrypt::GetTitleEx("", key), "");
    EXPECT_EQ(KvEncrypt::GetTitleEx(nullptr, key), "");
    const std::string longTitle = std::string(100, 'A') + "/" + std::string(100, 'B');
    // This 201-byte title has its slash at index 100, and the result is the 100 lowered A's, so it
    // is cut at the slash the way TrimUrl cuts.
    EXPECT_EQ(KvEncrypt::GetTitleEx(longTitle.c_str(), key), code(std::string(100, 'a').c_str()));

    // GetUrlEx drops scheme, path and query, keeps host and port lowered and trimmed, and works
    // without a scheme too. Texts with no host give the code of an empty string.
    const std::pair<const char*, const char*> urls[] = {
        {"https://Example.COM/path/x?q=1", "example.com"},
        {"  HTTP://Host:8080/p  ", "host:8080"},
        {"example.com/abc", "example.com"},
        {"ab:cde/x", "e"},
        {"http:", ""},
        {"mailto:x", ""},
        {"http://", ""},
        {"", ""},
    };
    // Hosts are compared as title codes, so GetUrlEx encodes its result with the same key byte as
    // titles.
    for (const auto& [url, host] : urls) EXPECT_EQ(KvEncrypt::GetUrlEx(url, key), code(host)) << url;
    EXPECT_EQ(KvEncrypt::GetUrlEx(nullptr, key), "");
}

TEST(TitleFromDoc, Rules) {
    // 120 bytes is the longest one-line document the comma rule leaves whole, and titles are cut
    // near byte 121. a120 puts the next character right at that boundary.
    const std::string a120(120, 'a');
    struct Case {
        std::string document, expected;
    };
    // A document of only line breaks gives the word Title, while one of only "#" marks and spaces,
    // or an empty one, gives an empty title. Tabs inside the line become spaces, and "\r\n" ends a
    // line like "\n".
    const Case cases[] = {
        {"# Plan\nmore text", "Plan"},
        {"\n\n", "Title"},
        {"###", ""},
        {"# # #  ", ""},
        {"single line", "single line"},
        {"", ""},
        {"\t  Hello \t", "Hello"},
        {"line1\r\nline2", "line1"},
        {"  \n  \nthird\nx", "third"},
        {"#\nSecond", "Second"},   // no line break after it: the rest of the text
        {"a\tb\nc", "a b"},
        {std::string(200, 'a'), std::string(121, 'a')},
        // The cut lands on a character boundary at or beyond byte 121.
        {a120 + "\xC3\xA9" + "tail", a120 + "\xC3\xA9"},
        {std::string(119, 'a') + "\xE4\xB8\xAD" + "tail", std::string(119, 'a') + "\xE4\xB8\xAD"},
        {a120 + "\xF0\x9F\x98\x80" + "tail", a120 + "\xF0\x9F\x98\x80"},
        // Broken UTF-8 never makes the title longer than 127 bytes.
        {a120 + "\xFF" + std::string(10, 'b'), a120 + "\xFF" + std::string(6, 'b')},
        {a120 + "\x80" + std::string(10, 'b'), a120 + "\x80"},
        // Commas split only documents longer than 120 bytes without a line.
        {"alpha, beta", "alpha, beta"},
        {"alpha, beta, " + std::string(150, 'x'), "alpha"},
        {", , gamma, " + std::string(150, 'x'), "gamma"},
        {"alpha, " + std::string(113, 'x'), "alpha, " + std::string(113, 'x')},  // 120 bytes
        {"alpha, " + std::string(114, 'x'), "alpha"},                            // 121 bytes
        {"first line\n" + std::string(200, ','), "first line"},
    };
    // The document is printed on failure, so a failing row can be found among the many cases.
    for (const Case& c : cases)
        EXPECT_EQ(KvEncrypt::GetTitleFromDoc(c.document.c_str()), c.expected) << c.document;
    // A null document gives an empty title.
    EXPECT_EQ(KvEncrypt::GetTitleFromDoc(nullptr), "");

    // A document of three-byte characters keeps 41 of them (123 bytes).
    std::string han;
    // 60 three-byte characters make 180 bytes. The first 40 end at byte 120, and byte 121 falls
    // inside the 41st, so the cut moves to its end: 41 × 3 = 123 bytes.
    for (int i = 0; i < 60; ++i) han += "\xE4\xB8\xAD";
    EXPECT_EQ(KvEncrypt::GetTitleFromDoc(han.c_str()), han.substr(0, 123));
}

}  // namespace
