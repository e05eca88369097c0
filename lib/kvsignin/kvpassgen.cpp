/*
 * Draws random passwords from character classes and passphrases from a word list, and says how
 * many bits of entropy a set of options gives. Every choice goes through UniformBelow, which turns
 * bytes from a RandomBytes source (getrandom by default) into an unbiased index. Generate
 * validates with CheckOptions, fills the text, and for a password that must hold each chosen class
 * draws it whole again until it does. The figure it reports comes from EntropyBits over the same
 * options, which counts only those qualifying passwords.
 */
#include "kvpassgen.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace kvsignin {

namespace {

constexpr std::string_view kLowerChars = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpperChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigitChars = "0123456789";
constexpr std::string_view kSymbolChars = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
// Generate and EntropyBits both walk this order, so classChars and sizes are filled in class
// order.
constexpr CharClass kClasses[] = {kLower, kUpper, kDigits, kSymbols};

const char* const kWords[] = {
#include "eff_large_wordlist.inc"
};

// Counts the chosen class flags, e.g. kLower|kDigits gives 2.
int ClassCount(unsigned classes) {
    int n = 0;
    for (CharClass c : kClasses) n += (classes & c) ? 1 : 0;
    return n;
}

// log2(a^l - b^l ...) terms are summed as long double: 94^512 is far below
// its range (about 1e4932).
long double PowL(long double base, int exp) { return std::pow(base, static_cast<long double>(exp)); }

}  // namespace

RandomBytes SystemRandom() {
    return [](unsigned char* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            // getrandom may fill fewer bytes than asked, so the loop goes on from done until the
            // buffer is full; EINTR is retried and any other failure throws rather than leaving
            // bytes unset.
            const ssize_t got = getrandom(buffer + done, size - done, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error("the system's random source failed");
            }
            done += static_cast<std::size_t>(got);
        }
    };
}

std::uint32_t UniformBelow(std::uint32_t n, const RandomBytes& random) {
    if (n <= 1) return 0;
    // The largest multiple of n that fits in 32 bits: values at or above it
    // would favour the low remainders, so they are drawn again.
    const std::uint64_t span = std::uint64_t{1} << 32;
    // For n = 94, 2^32 % 94 is 42, so limit is 4294967254 and the 42 highest values are drawn
    // again.
    const std::uint64_t limit = span - span % n;
    for (;;) {
        unsigned char b[4];
        random(b, sizeof b);
        const std::uint32_t v =
            std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
        if (v < limit) return v % n;
    }
}

std::string ClassCharacters(CharClass cls, bool excludeLookAlikes) {
    std::string_view all;
    switch (cls) {
        case kLower:
            all = kLowerChars;
            break;
        case kUpper:
            all = kUpperChars;
            break;
        case kDigits:
            all = kDigitChars;
            break;
        case kSymbols:
            all = kSymbolChars;
            break;
        default:
            return {};
    }
    std::string out;
    for (char c : all)
        if (!excludeLookAlikes || kLookAlikes.find(c) == std::string_view::npos) out += c;
    return out;
}

std::string CheckOptions(const CharOptions& o) {
    if ((o.classes & kAllClasses) == 0 || (o.classes & ~unsigned{kAllClasses}) != 0)
        return "choose at least one character class";
    if (o.length < kMinLength || o.length > kMaxLength)
        return "the length must be between " + std::to_string(kMinLength) + " and " + std::to_string(kMaxLength);
    // A length below the number of required classes could never hold one of each, and the redraw
    // loop in Generate would never end.
    if (o.eachClass && o.length < ClassCount(o.classes))
        return "the length is shorter than the number of classes it must hold";
    return {};
}

std::string CheckOptions(const PhraseOptions& o) {
    if (o.words < kMinWords || o.words > kMaxWords)
        return "the word count must be between " + std::to_string(kMinWords) + " and " + std::to_string(kMaxWords);
    if (o.separator.size() > kMaxSeparatorBytes)
        return "the separator is longer than " + std::to_string(kMaxSeparatorBytes) + " bytes";
    // Bytes 0x80 and above pass, so a UTF-8 separator is allowed within the byte limit.
    for (unsigned char c : o.separator)
        if (c < 0x20 || c == 0x7f) return "the separator holds a control character";
    return {};
}

double EntropyBits(const CharOptions& o) {
    if (!CheckOptions(o).empty()) return 0;
    std::vector<std::size_t> sizes;
    std::size_t pool = 0;
    for (CharClass c : kClasses)
        if (o.classes & c) {
            sizes.push_back(ClassCharacters(c, o.excludeLookAlikes).size());
            pool += sizes.back();
        }
    // Every character comes from the whole pool independently, so bits = length * log2(pool).
    if (!o.eachClass) return o.length * std::log2(static_cast<double>(pool));
    // Inclusion and exclusion over the classes that may be missing: the
    // number of passwords holding every class.
    long double count = 0;
    // Each subset s stands for passwords drawn without those classes; subsets with an odd count
    // are subtracted. Lower case and digits at length 4: 36^4 - 10^4 - 26^4 + 0^4 = 1212640, about
    // 20.2 bits.
    const unsigned subsets = 1u << sizes.size();
    for (unsigned s = 0; s < subsets; ++s) {
        std::size_t missing = 0;
        int bits = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            if (s & (1u << i)) {
                missing += sizes[i];
                ++bits;
            }
        const long double term = PowL(static_cast<long double>(pool - missing), o.length);
        count += (bits % 2 == 0) ? term : -term;
    }
    return static_cast<double>(std::log2(count));
}

double EntropyBits(const PhraseOptions& o) {
    if (!CheckOptions(o).empty()) return 0;
    return o.words * std::log2(static_cast<double>(WordList().size()));
}

bool Generate(const CharOptions& o, const RandomBytes& random, Generated& out, std::string& error) {
    error = CheckOptions(o);
    if (!error.empty()) return false;
    std::string pool;
    std::vector<std::string> classChars;
    for (CharClass c : kClasses)
        if (o.classes & c) {
            classChars.push_back(ClassCharacters(c, o.excludeLookAlikes));
            pool += classChars.back();
        }
    std::string text(static_cast<std::size_t>(o.length), '\0');
    // The whole text is drawn again rather than patched, so each qualifying password stays equally
    // likely.
    for (;;) {
        for (char& c : text) c = pool[UniformBelow(static_cast<std::uint32_t>(pool.size()), random)];
        bool complete = true;
        if (o.eachClass)
            for (const std::string& chars : classChars)
                complete = complete && text.find_first_of(chars) != std::string::npos;
        if (complete) break;
    }
    out.text = std::move(text);
    out.bits = EntropyBits(o);
    return true;
}

bool Generate(const PhraseOptions& o, const RandomBytes& random, Generated& out, std::string& error) {
    error = CheckOptions(o);
    if (!error.empty()) return false;
    const auto& words = WordList();
    std::string text;
    for (int i = 0; i < o.words; ++i) {
        std::string word(words[UniformBelow(static_cast<std::uint32_t>(words.size()), random)]);
        // Only an ASCII lower-case first letter is raised, by subtracting 32; EntropyBits does not
        // depend on capitalize.
        if (o.capitalize && !word.empty() && word[0] >= 'a' && word[0] <= 'z')
            word[0] = static_cast<char>(word[0] - 32);
        if (i > 0) text += o.separator;
        text += word;
    }
    out.text = std::move(text);
    out.bits = EntropyBits(o);
    return true;
}

const std::vector<std::string_view>& WordList() {
    // Built once on first call; the views point at the included string literals, which last for
    // the whole program.
    static const std::vector<std::string_view> list(std::begin(kWords), std::end(kWords));
    return list;
}

std::string_view StrengthWord(double bits) {
    // Twenty characters from the pool of 87 without the each-class rule give about 129 bits, "very
    // strong".
    if (bits < 50) return "weak";
    if (bits < 80) return "fair";
    if (bits < 112) return "strong";
    return "very strong";
}

}  // namespace kvsignin
