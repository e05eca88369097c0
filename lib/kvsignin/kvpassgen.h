// kvpassgen: strong passwords and passphrases for sign-in records, with an
// estimate of their strength. Plain C++ (no Qt): the window and kivero-cli
// both use it.
//
// Invariants:
// - every choice is uniform: a number below n is drawn by rejection from
//   32 random bits, never by a bare modulo, so no character or word is
//   likelier than another;
// - the random bits come from the system (getrandom) unless a test hands
//   in its own source;
// - a password that must hold one character of each chosen class is drawn
//   whole and drawn again when a class is missing, so it is uniform over
//   the passwords that qualify, and the entropy figure counts exactly
//   those;
// - options that cannot give a password (no class, a length below the
//   number of required classes, out-of-range counts) are refused with a
//   reason, never silently adjusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvsignin {

// Fills the buffer with random bytes. The default reads the system's CSPRNG.
using RandomBytes = std::function<void(unsigned char*, std::size_t)>;
RandomBytes SystemRandom();

// A uniform number in [0, n) for n >= 1.
std::uint32_t UniformBelow(std::uint32_t n, const RandomBytes& random);

// Character classes of a generated password.
enum CharClass : unsigned {
    kLower = 1,
    kUpper = 2,
    kDigits = 4,
    kSymbols = 8,
    kAllClasses = kLower | kUpper | kDigits | kSymbols,
};

// Characters that are easily mistaken for one another in common fonts.
constexpr std::string_view kLookAlikes = "0Oo1Il|";

constexpr int kMinLength = 4;
constexpr int kMaxLength = 512;
constexpr int kMinWords = 3;
constexpr int kMaxWords = 40;
constexpr std::size_t kMaxSeparatorBytes = 8;

struct CharOptions {
    int length = 20;
    unsigned classes = kAllClasses;
    bool excludeLookAlikes = true;
    bool eachClass = true;  // at least one character of every chosen class
};

struct PhraseOptions {
    int words = 6;
    std::string separator = "-";
    bool capitalize = false;  // first letter of each word upper case
};

struct Generated {
    std::string text;
    double bits = 0;
};

// The characters one class contributes under the options.
std::string ClassCharacters(CharClass cls, bool excludeLookAlikes);

// Empty when the options can give a password, else the reason.
std::string CheckOptions(const CharOptions& options);
std::string CheckOptions(const PhraseOptions& options);

// Entropy in bits of a password drawn under the options (log2 of the number
// of passwords it may be).
double EntropyBits(const CharOptions& options);
double EntropyBits(const PhraseOptions& options);

// Draws a password or passphrase; false with error set when the options are
// refused.
bool Generate(const CharOptions& options, const RandomBytes& random, Generated& out, std::string& error);
bool Generate(const PhraseOptions& options, const RandomBytes& random, Generated& out, std::string& error);

// The passphrase word list (the EFF large list, 7776 words).
const std::vector<std::string_view>& WordList();

// "weak", "fair", "strong" or "very strong" for an entropy figure.
std::string_view StrengthWord(double bits);

}  // namespace kvsignin
