// The sign-in helpers: the password generator (uniform choice, lengths,
// classes, look-alikes, entropy figures, passphrases) and one-time codes
// (the RFC 6238 test vectors for the three hashes, and the otpauth://
// parser's refusals).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <set>
#include <string>

#include "kvpassgen.h"
#include "kvtotp.h"

using namespace kvsignin;

namespace {

// A random source that hands out scripted 32-bit values (little-endian).
RandomBytes Scripted(std::deque<std::uint32_t>& values) {
    // The callable holds the deque by reference, so the deque must outlive it, and each call
    // consumes one value. The assertion fails if the generator asks for anything but one 32-bit
    // word. Bytes are written low byte first, so 0x01020304 becomes 04 03 02 01.
    return [&values](unsigned char* b, std::size_t n) {
        ASSERT_EQ(n, 4u);
        const std::uint32_t v = values.front();
        values.pop_front();
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    };
}

// A refused option set is recorded as a test failure showing the error text. The text, possibly
// empty, is still returned, so the caller keeps running.
std::string MustGenerate(const CharOptions& o) {
    Generated g;
    std::string error;
    EXPECT_TRUE(Generate(o, SystemRandom(), g, error)) << error;
    return g.text;
}

}  // namespace

// The top of the 32-bit range that would favour low remainders is drawn
// again, never folded in with a modulo.
TEST(PasswordGenerator, UniformBelowRejectsTheBiasedTail) {
    // For a bound of 3, 2^32 = 3 × 1431655765 + 1, so exactly one value, 0xFFFFFFFF, lies in the
    // biased tail. Drawing it forces a second draw, which is 5, and 5 % 3 = 2. The empty deque
    // proves that exactly two draws were made.
    std::deque<std::uint32_t> values{0xFFFFFFFFu, 5};
    EXPECT_EQ(UniformBelow(3, Scripted(values)), 2u);
    EXPECT_TRUE(values.empty());
    // 0xFFFFFFFE is the largest value that is kept. It is used as drawn: 4294967294 % 3 = 2.
    values = {0xFFFFFFFEu};
    EXPECT_EQ(UniformBelow(3, Scripted(values)), 0xFFFFFFFEu % 3);
}

// A million characters of one class: the counts fit a uniform choice.
// The threshold is the chi-square value with 25 degrees of freedom that a
// fair source exceeds with probability below one in a million.
TEST(PasswordGenerator, ChiSquareOverOneClassShowsNoBias) {
    CharOptions o;
    // Only the 26 lower-case letters are allowed, with look-alikes kept in, so every letter has
    // the same expected count.
    o.classes = kLower;
    o.excludeLookAlikes = false;
    o.length = kMaxLength;
    std::array<long, 26> counts{};
    long total = 0;
    for (int i = 0; i < 2000; ++i)
        for (char c : MustGenerate(o)) {
            ASSERT_TRUE(c >= 'a' && c <= 'z');
            ++counts[c - 'a'];
            ++total;
        }
    const double expected = static_cast<double>(total) / 26;
    double chi = 0;
    // Pearson's statistic: the sum over the 26 letters of (observed − expected)² / expected.
    // Twenty-six cells give the 25 degrees of freedom that the threshold assumes.
    for (long n : counts) chi += (n - expected) * (n - expected) / expected;
    EXPECT_LT(chi, 75.0);
}

TEST(PasswordGenerator, LengthsClassesAndLookAlikes) {
    struct Case {
        int length;
        unsigned classes;
        bool excludeLookAlikes;
    };
    const Case cases[] = {{4, kAllClasses, true},       {20, kAllClasses, false}, {64, kLower | kDigits, true},
                          {kMaxLength, kSymbols, true}, {5, kUpper, false},       {8, kDigits | kUpper, true}};
    for (const Case& c : cases) {
        // The fourth field makes every chosen class required. That is why each selected class must
        // appear in every password, and why four characters with all four classes means exactly
        // one of each.
        CharOptions o{c.length, c.classes, c.excludeLookAlikes, true};
        for (int round = 0; round < 50; ++round) {
            const std::string text = MustGenerate(o);
            ASSERT_EQ(text.size(), static_cast<std::size_t>(c.length));
            for (CharClass cls : {kLower, kUpper, kDigits, kSymbols}) {
                // The class alphabet is taken with the same look-alike setting as the options, so
                // presence is judged against what the generator could actually draw.
                const std::string chars = ClassCharacters(cls, c.excludeLookAlikes);
                const bool present = text.find_first_of(chars) != std::string::npos;
                EXPECT_EQ(present, (c.classes & cls) != 0) << text;
            }
            if (c.excludeLookAlikes) {
                EXPECT_EQ(text.find_first_of(kLookAlikes), std::string::npos) << text;
            }
        }
    }
}

// The required-class case subtracts from 36^4 = 1,679,616 the 456,976 all-letter strings and the
// 10,000 all-digit strings, leaving 1,212,640 (about 20.21 bits). The two excluded sets cannot
// overlap, so nothing is subtracted twice.
TEST(PasswordGenerator, EntropyFigures) {
    // Without required classes: length * log2(pool).
    EXPECT_NEAR(EntropyBits(CharOptions{20, kAllClasses, false, false}), 20 * std::log2(94.0), 1e-9);
    // Ten digits over ten characters give 10 × log2(10), about 33.2 bits.
    EXPECT_NEAR(EntropyBits(CharOptions{10, kDigits, false, false}), 10 * std::log2(10.0), 1e-9);
    // Look-alikes out: 94 - 7.
    EXPECT_NEAR(EntropyBits(CharOptions{16, kAllClasses, true, false}), 16 * std::log2(87.0), 1e-9);
    // Digits and lower case, each required: all 36^4 but those without one.
    EXPECT_NEAR(EntropyBits(CharOptions{4, kLower | kDigits, false, true}),
                std::log2(std::pow(36.0, 4) - std::pow(26.0, 4) - std::pow(10.0, 4)), 1e-9);
    // Passphrases: log2(7776) bits a word.
    EXPECT_NEAR(EntropyBits(PhraseOptions{6, "-", false}), 6 * std::log2(7776.0), 1e-9);
    // Only the two ends of the scale are pinned here. The thresholds between "weak" and "very
    // strong" are not fixed by this test.
    EXPECT_EQ(StrengthWord(40), "weak");
    EXPECT_EQ(StrengthWord(130), "very strong");
}

TEST(PasswordGenerator, RefusesOptionsThatCannotGiveAPassword) {
    // The refused sets are: no class at all, length 3 with one class, one character past
    // kMaxLength, and an unknown class bit 16 alongside the four known ones.
    const CharOptions bad[] = {{20, 0, true, true},
                               {3, kLower, true, true},
                               {kMaxLength + 1, kLower, true, true},
                               {4, kAllClasses | 16, true, true}};
    for (const CharOptions& o : bad) {
        Generated g;
        std::string error;
        EXPECT_FALSE(Generate(o, SystemRandom(), g, error));
        EXPECT_FALSE(error.empty());
    }
    // Four required classes fit in four characters; the fifth class cannot.
    EXPECT_TRUE(CheckOptions(CharOptions{4, kAllClasses, true, true}).empty());
    // The refused passphrase options are: two words, one word past kMaxWords, a line-break
    // separator, and a nine-digit separator.
    const PhraseOptions badPhrases[] = {
        {2, "-", false}, {kMaxWords + 1, "-", false}, {5, "\n", false}, {5, "123456789", false}};
    for (const PhraseOptions& o : badPhrases) EXPECT_FALSE(CheckOptions(o).empty());
}

TEST(PasswordGenerator, PassphraseWordsComeFromTheList) {
    const auto& list = WordList();
    // The list has 6^5 = 7776 entries, about 12.92 bits a word. The set built below has the same
    // size only if no word is repeated.
    ASSERT_EQ(list.size(), 7776u);
    EXPECT_EQ(list.front(), "abacus");
    EXPECT_EQ(list.back(), "zoom");
    const std::set<std::string_view> words(list.begin(), list.end());
    EXPECT_EQ(words.size(), list.size());
    for (const PhraseOptions& o :
         {PhraseOptions{6, "-", false}, PhraseOptions{kMinWords, " ", true}, PhraseOptions{12, ".:", false}}) {
        Generated g;
        std::string error;
        ASSERT_TRUE(Generate(o, SystemRandom(), g, error)) << error;
        std::vector<std::string> parts;
        std::string rest = g.text;
        // Splitting uses the whole separator string, so the two-character ".:" is matched as a
        // unit rather than character by character.
        for (std::size_t at; (at = rest.find(o.separator)) != std::string::npos; rest.erase(0, at + o.separator.size()))
            parts.push_back(rest.substr(0, at));
        parts.push_back(rest);
        ASSERT_EQ(parts.size(), static_cast<std::size_t>(o.words)) << g.text;
        for (std::string w : parts) {
            if (o.capitalize) {
                EXPECT_TRUE(w[0] >= 'A' && w[0] <= 'Z') << w;
                // In ASCII, adding 32 maps 'A'..'Z' to 'a'..'z', so a capitalized word is looked
                // up in its lower-case form. `w` is a copy, so `parts` is not changed.
                w[0] = static_cast<char>(w[0] + 32);
            }
            EXPECT_TRUE(words.count(w)) << w;
        }
        // The bit figure depends only on the word count, not on the separator or capitalization.
        // For example, six words give about 77.5 bits.
        EXPECT_NEAR(g.bits, o.words * std::log2(7776.0), 1e-9);
    }
}

// RFC 6238, appendix B: the same times under the three hashes, with the
// RFC's ASCII seeds of 20, 32 and 64 bytes (base32 here).
TEST(OneTimeCodes, Rfc6238TestVectors) {
    const char* sha1 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const char* sha256 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
    const char* sha512 =
        "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=";
    struct Vector {
        std::int64_t time;
        const char* codes[3];
    };
    // Each row holds the codes in SHA-1, SHA-256, SHA-512 order, matching the index `h` of the
    // URIs. The time 20000000000 does not fit in 32 bits.
    const Vector vectors[] = {
        {59, {"94287082", "46119246", "90693936"}},         {1111111109, {"07081804", "68084774", "25091201"}},
        {1111111111, {"14050471", "67062674", "99943326"}}, {1234567890, {"89005924", "91819424", "93441116"}},
        {2000000000, {"69279037", "90698825", "38618901"}}, {20000000000, {"65353130", "77737706", "47863826"}},
    };
    // The algorithm is absent in the first URI, upper case in the second and lower case in the
    // third. The expected codes therefore also check that the default is SHA-1 and that the
    // algorithm name is matched without regard to case.
    const std::string uris[3] = {
        std::string("otpauth://totp/ACME:a@b?secret=") + sha1 + "&digits=8",
        std::string("otpauth://totp/ACME:a@b?secret=") + sha256 + "&algorithm=SHA256&digits=8",
        std::string("otpauth://totp/ACME:a@b?secret=") + sha512 + "&algorithm=sha512&digits=8&period=30",
    };
    for (int h = 0; h < 3; ++h) {
        OtpParams p;
        std::string error;
        ASSERT_TRUE(ParseOtpAuth(uris[h], p, error)) << error;
        // The label "ACME:a@b" is split at its colon into issuer and account.
        EXPECT_EQ(p.issuer, "ACME");
        EXPECT_EQ(p.account, "a@b");
        for (const Vector& v : vectors) EXPECT_EQ(TotpCode(p, v.time), v.codes[h]) << "hash " << h << " at " << v.time;
    }
}

TEST(OneTimeCodes, DigitsPeriodsAndSecondsLeft) {
    OtpParams p;
    std::string error;
    ASSERT_TRUE(ParseOtpAuth("otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&period=60&digits=6", p, error));
    EXPECT_EQ(p.period, 60);
    // Six digits are the low six of the eight-digit code for the same step.
    OtpParams eight = p;
    eight.digits = 8;
    // The code is the truncated value modulo 10^digits, so the six-digit code equals the last six
    // digits of the eight-digit code for the same step.
    EXPECT_EQ(TotpCode(p, 1234567890), TotpCode(eight, 1234567890).substr(2));
    // One 60-second step spans two 30-second steps.
    EXPECT_EQ(TotpCode(p, 1234567860), TotpCode(p, 1234567919));
    // 1234567860 = 60 × 20576131 is the first second of a step, so all 60 seconds remain.
    // 1234567919 is the step's last second, so 1 remains.
    EXPECT_EQ(SecondsLeft(p, 1234567860), 60);
    EXPECT_EQ(SecondsLeft(p, 1234567919), 1);
    // The otpauth line is picked out of the surrounding notes and its trailing spaces are dropped.
    // Text with no such line gives an empty string.
    EXPECT_EQ(FindOtpAuth("GitHub\nlogin notes\notpauth://totp/GH:me?secret=ABCD  \nmore"),
              "otpauth://totp/GH:me?secret=ABCD");
    EXPECT_EQ(FindOtpAuth("no code here"), "");
}

TEST(OneTimeCodes, ParserRefusesBadAddressesWithAReason) {
    struct Case {
        const char* uri;
        const char* reason;  // a word the reason must hold
    };
    const Case cases[] = {
        {"otpauth://totp/x?issuer=a", "no secret"},
        {"otpauth://totp/x?secret=", "no secret"},
        {"otpauth://totp/x", "no secret"},
        {"otpauth://totp/x?secret=ABC1", "base32"},
        {"otpauth://totp/x?secret=A", "base32"},
        {"otpauth://totp/x?secret=AB=CD", "base32"},
        {"otpauth://totp/x?secret=GEZDGNBV&algorithm=MD5", "algorithm"},
        {"otpauth://totp/x?secret=GEZDGNBV&digits=5", "digits"},
        {"otpauth://totp/x?secret=GEZDGNBV&digits=9", "digits"},
        {"otpauth://totp/x?secret=GEZDGNBV&digits=", "digits"},
        {"otpauth://totp/x?secret=GEZDGNBV&period=0", "period"},
        {"otpauth://totp/x?secret=GEZDGNBV&period=-30", "period"},
        {"otpauth://hotp/x?secret=GEZDGNBV&counter=1", "time-based"},
        {"https://example.com/?secret=GEZDGNBV", "otpauth"},
        {"otpauth://totp/x%4?secret=GEZDGNBV", "escape"},
    };
    // Every case must be refused with a reason holding the given word.
    for (const Case& c : cases) {
        OtpParams p;
        std::string error;
        EXPECT_FALSE(ParseOtpAuth(c.uri, p, error)) << c.uri;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.uri << ": " << error;
        // Most of the cases carry the secret GEZDGNBV, so this check shows that no refusal reason
        // echoes it.
        EXPECT_EQ(error.find("GEZDGNBV"), std::string::npos) << "the reason quotes the secret";
    }
}
