// The library as the program meets it: loaded with dlopen from the build's
// program folder, every export looked up by name and called through the
// function-pointer types of kvencrypt_api.h. Checks the buffer protocol
// (absent pointers leave the buffer unwritten, the size argument is never
// overstepped, a result that does not fit comes back empty rather than cut),
// the long-result buffers, calls from several threads at once (switching keys
// out of step, for the title code's remembered key byte), and that the
// dynamic symbol table offers these twelve names and nothing else.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvencrypt_api.h"
#include "kvtest_tools.h"

namespace {

// KV_TEST_BIN_DIR is pasted in front as a string literal, so the test loads the file in the
// build's program folder, the same one the program loads, rather than code linked into the test
// binary.
const char* const kLibraryPath = KV_TEST_BIN_DIR "/libkvencrypt.so";

// ExportsExactlyTheTwelveFunctions compares the dynamic symbol names to this set for equality.
// Adding or dropping an export therefore needs a change here too.
const std::set<std::string> kExports = {"CheckPasswordWithMask",
                                        "CreateClientRecordKeyMask",
                                        "CreatePasswordMask",
                                        "EncodeRecordContent",
                                        "EncodeRecordTitle",
                                        "GetClientRecordKeyFromMask",
                                        "GetHTMLFromMarkdownString",
                                        "GetMd5",
                                        "GetTitleEx",
                                        "GetTitleFromDoc",
                                        "GetUrlEx",
                                        "ReleaseStringBuffer"};

// Holds the dlopen handle and one pointer per export. Every field stays null until SetUpTestSuite
// fills it, and TearDownTestSuite resets the whole struct to this empty state.
struct Library {
    void* handle = nullptr;
    KvGetMd5Fn GetMd5 = nullptr;
    KvCreatePasswordMaskFn CreatePasswordMask = nullptr;
    KvCheckPasswordWithMaskFn CheckPasswordWithMask = nullptr;
    KvCreateClientRecordKeyMaskFn CreateClientRecordKeyMask = nullptr;
    KvGetClientRecordKeyFromMaskFn GetClientRecordKeyFromMask = nullptr;
    KvGetTitleFromDocFn GetTitleFromDoc = nullptr;
    KvGetTitleExFn GetTitleEx = nullptr;
    KvGetUrlExFn GetUrlEx = nullptr;
    KvEncodeRecordTitleFn EncodeRecordTitle = nullptr;
    KvEncodeRecordContentFn EncodeRecordContent = nullptr;
    KvGetHTMLFromMarkdownStringFn GetHTMLFromMarkdownString = nullptr;
    KvReleaseStringBufferFn ReleaseStringBuffer = nullptr;
};

// Looks up one export by name and stores it through the reference, cast to the pointer type from
// kvencrypt_api.h. The cast does not check the function's signature against the library.
template <typename Fn>
void Resolve(void* handle, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    // An ASSERT inside a helper returns only from the helper. The failure is still recorded, and
    // SetUpTestSuite goes on to the next lookup.
    ASSERT_NE(fn, nullptr) << name << ": " << dlerror();
}

// Fixture for every API test. The library is opened once per suite into the static lib_, so all
// tests and all their threads call through the same pointers.
class LibraryApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_LAZY binds the library's own undefined symbols when they are first called. A failed
        // open stops the suite setup, and dlerror says why.
        lib_.handle = dlopen(kLibraryPath, RTLD_LAZY);
        ASSERT_NE(lib_.handle, nullptr) << dlerror();
        Resolve(lib_.handle, "GetMd5", lib_.GetMd5);
        Resolve(lib_.handle, "CreatePasswordMask", lib_.CreatePasswordMask);
        Resolve(lib_.handle, "CheckPasswordWithMask", lib_.CheckPasswordWithMask);
        Resolve(lib_.handle, "CreateClientRecordKeyMask", lib_.CreateClientRecordKeyMask);
        Resolve(lib_.handle, "GetClientRecordKeyFromMask", lib_.GetClientRecordKeyFromMask);
        Resolve(lib_.handle, "GetTitleFromDoc", lib_.GetTitleFromDoc);
        Resolve(lib_.handle, "GetTitleEx", lib_.GetTitleEx);
        Resolve(lib_.handle, "GetUrlEx", lib_.GetUrlEx);
        Resolve(lib_.handle, "EncodeRecordTitle", lib_.EncodeRecordTitle);
        Resolve(lib_.handle, "EncodeRecordContent", lib_.EncodeRecordContent);
        Resolve(lib_.handle, "GetHTMLFromMarkdownString", lib_.GetHTMLFromMarkdownString);
        Resolve(lib_.handle, "ReleaseStringBuffer", lib_.ReleaseStringBuffer);
    }
    static void TearDownTestSuite() {
        // Closes only a handle that was opened. Resetting lib_ afterwards leaves no pointers into
        // the unloaded library.
        if (lib_.handle != nullptr) dlclose(lib_.handle);
        lib_ = Library{};
    }
    void SetUp() override {
        ASSERT_NE(lib_.handle, nullptr);
        ASSERT_NE(lib_.ReleaseStringBuffer, nullptr);  // every export resolved
    }

    // Takes a long result and hands the buffer back at once, as the program does.
    static std::string Take(char* buffer, bool* wasNull = nullptr) {
        // wasNull is recorded before the buffer is released. Null and an empty string both read
        // back as "", so LongResults relies on this flag to tell them apart.
        if (wasNull) *wasNull = buffer == nullptr;
        std::string text = buffer ? buffer : "";
        // The buffer is handed back even when it is null. LongResults also calls
        // ReleaseStringBuffer(nullptr) directly, so a null release is part of the protocol being
        // checked.
        lib_.ReleaseStringBuffer(buffer);
        return text;
    }

    static Library lib_;
};

Library LibraryApi::lib_;

// A result buffer inside a larger guard area filled with a marker byte, so a
// write past the size given to the library, or any write at all, shows.
class GuardedBuffer {
public:
    static constexpr char kMarker = 'Z';
    GuardedBuffer() { bytes_.fill(kMarker); }
    char* data() { return bytes_.data(); }
    // strnlen stops at the array's 1024 bytes. A buffer the library never terminated therefore
    // yields the marker bytes instead of a read past the end.
    std::string text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), bytes_.size())); }
    // Checks every byte from offset to the end. An offset of 0 means the call wrote nothing at
    // all. An offset of length+1 means it wrote no more than the result and its terminator.
    bool untouchedFrom(size_t offset) const {
        return std::all_of(bytes_.begin() + static_cast<long>(offset), bytes_.end(),
                           [](char c) { return c == kMarker; });
    }

private:
    // 1024 bytes is more than any size the tests pass; the largest is 601. A write past the given
    // size therefore still lands inside the guard, where untouchedFrom sees it.
    std::array<char, 1024> bytes_{};
};

// nm -D --defined-only lists the symbols the library defines in its dynamic table, one per line as
// address, type letter and name. Text from '@' onward is cut off, so a versioned name compares as
// its bare form. Lines that do not split into three fields are skipped.
TEST(LibrarySymbols, ExportsExactlyTheTwelveFunctions) {
    const kvtest::ToolResult r = kvtest::RunTool({"nm", "-D", "--defined-only", kLibraryPath});
    ASSERT_EQ(r.exitCode, 0);
    std::set<std::string> names;
    std::istringstream lines(r.text());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name.substr(0, name.find('@')));
    }
    // This is set equality. A missing export fails the test, and so does any other defined dynamic
    // symbol.
    EXPECT_EQ(names, kExports);
}

// Each case gets a fresh guarded buffer. untouchedFrom(0) demands that not even a terminator was
// written, which is stricter than the empty-result rule of the next test.
TEST_F(LibraryApi, AbsentPointersLeaveTheBufferUnwritten) {
    // Each call has a required argument missing or a size of 0.
    const std::vector<std::pair<const char*, std::function<void(char*)>>> calls = {
        {"GetMd5 text", [](char* b) { lib_.GetMd5(nullptr, b, 100); }},
        {"GetMd5 size", [](char* b) { lib_.GetMd5("abc", b, 0); }},
        {"CreatePasswordMask password", [](char* b) { lib_.CreatePasswordMask(nullptr, b, 100); }},
        {"CreateClientRecordKeyMask size", [](char* b) { lib_.CreateClientRecordKeyMask(b, 0); }},
        {"GetClientRecordKeyFromMask size", [](char* b) { lib_.GetClientRecordKeyFromMask("x", b, 0); }},
        {"GetTitleFromDoc size", [](char* b) { lib_.GetTitleFromDoc("doc", b, 0); }},
        {"GetTitleEx key", [](char* b) { lib_.GetTitleEx("title", nullptr, b, 100); }},
        {"GetUrlEx key", [](char* b) { lib_.GetUrlEx("https://a.example/", nullptr, b, 100); }},
        {"EncodeRecordTitle text", [](char* b) { lib_.EncodeRecordTitle(nullptr, "k", true, b, 100); }},
        {"EncodeRecordTitle key", [](char* b) { lib_.EncodeRecordTitle("t", nullptr, true, b, 100); }},
    };
    for (const auto& [what, call] : calls) {
        GuardedBuffer buffer;
        call(buffer.data());
        EXPECT_TRUE(buffer.untouchedFrom(0)) << what;
    }
    // An absent result buffer is simply ignored.
    lib_.GetMd5("abc", nullptr, 100);
    lib_.CreatePasswordMask("pw", nullptr, 100);
    lib_.CreateClientRecordKeyMask(nullptr, 100);
    lib_.GetClientRecordKeyFromMask("x", nullptr, 100);
    lib_.GetTitleFromDoc("doc", nullptr, 100);
    lib_.GetTitleEx("t", "k", nullptr, 100);
    lib_.GetUrlEx("u", "k", nullptr, 100);
    // No assertion follows these null-buffer calls. Returning without a crash is the whole check.
    lib_.EncodeRecordTitle("t", "k", true, nullptr, 100);
}

// Here the buffer and size are present, and only the text is null or empty. The library must write
// exactly one NUL at index 0 and leave everything after it alone.
TEST_F(LibraryApi, AbsentTextsGiveTheEmptyResult) {
    const std::vector<std::pair<const char*, std::function<void(char*)>>> calls = {
        {"GetMd5 empty text", [](char* b) { lib_.GetMd5("", b, 100); }},
        {"CreatePasswordMask empty", [](char* b) { lib_.CreatePasswordMask("", b, 100); }},
        {"GetClientRecordKeyFromMask null", [](char* b) { lib_.GetClientRecordKeyFromMask(nullptr, b, 100); }},
        {"GetTitleFromDoc null", [](char* b) { lib_.GetTitleFromDoc(nullptr, b, 100); }},
        {"GetTitleEx null title", [](char* b) { lib_.GetTitleEx(nullptr, "k", b, 100); }},
        {"GetUrlEx null url", [](char* b) { lib_.GetUrlEx(nullptr, "k", b, 100); }},
    };
    for (const auto& [what, call] : calls) {
        GuardedBuffer buffer;
        call(buffer.data());
        EXPECT_EQ(buffer.data()[0], '\0') << what;
        EXPECT_TRUE(buffer.untouchedFrom(1)) << what;
    }
}

// Each case gives the length of the full result without its terminator. The call is made twice:
// with length+1 bytes the result must fit exactly, and with length bytes it must come back empty
// rather than cut.
TEST_F(LibraryApi, ResultMustFitTheGivenSize) {
    struct Case {
        const char* what;
        size_t length;  // of the full result, without terminator
        std::function<void(char*, size_t)> call;
    };
    // title300 is 300 'x' bytes. Its code has 600 characters, two per byte, so 601 bytes hold it
    // with its terminator.
    const std::string title300(300, 'x');
    GuardedBuffer encoded;
    lib_.EncodeRecordTitle(title300.c_str(), "k", true, encoded.data(), 601);
    // The code is read up to its terminator. It feeds the case that decodes 600 digits back to 300
    // bytes.
    const std::string code300 = encoded.text();
    // A few cases have lengths that follow from the input. GetTitleFromDoc on "Plan\nmore" expects
    // 4 characters, the length of its first line. "ABCDEF0G" holds a G, so it is not upper-case
    // hex, and it expects 8 characters, its own length.
    const Case cases[] = {
        {"GetMd5", 22, [](char* b, size_t n) { lib_.GetMd5("abc", b, n); }},
        {"CreatePasswordMask", 22, [](char* b, size_t n) { lib_.CreatePasswordMask("pw", b, n); }},
        {"CreateClientRecordKeyMask", 43, [](char* b, size_t n) { lib_.CreateClientRecordKeyMask(b, n); }},
        {"GetTitleFromDoc", 4, [](char* b, size_t n) { lib_.GetTitleFromDoc("Plan\nmore", b, n); }},
        {"GetTitleEx", 8, [](char* b, size_t n) { lib_.GetTitleEx(" Home ", "k", b, n); }},
        {"GetUrlEx", 24, [](char* b, size_t n) { lib_.GetUrlEx("https://Host.example/x", "k", b, n); }},
        {"EncodeRecordTitle 300 bytes", 600,
         [&](char* b, size_t n) { lib_.EncodeRecordTitle(title300.c_str(), "k", true, b, n); }},
        {"EncodeRecordTitle decoding 600 digits", 300,
         [&](char* b, size_t n) { lib_.EncodeRecordTitle(code300.c_str(), "k", false, b, n); }},
        {"EncodeRecordTitle, no code", 8,
         [](char* b, size_t n) { lib_.EncodeRecordTitle("ABCDEF0G", "k", false, b, n); }},
    };
    for (const Case& c : cases) {
        GuardedBuffer fits;
        // Worked through for GetMd5, whose length is 22: the buffer gets 23 bytes, the text read
        // back must be 22 characters long, and bytes 23 onward must still hold the marker.
        c.call(fits.data(), c.length + 1);
        EXPECT_EQ(fits.text().size(), c.length) << c.what << " with room for exactly the result";
        EXPECT_TRUE(fits.untouchedFrom(c.length + 1)) << c.what;

        GuardedBuffer tooSmall;
        // With 22 bytes for GetMd5, byte 0 must be NUL and bytes 22 onward must be untouched.
        // Writes inside the given size are tolerated, but the text must read as empty.
        c.call(tooSmall.data(), c.length);
        EXPECT_EQ(tooSmall.data()[0], '\0') << c.what << " one byte short gives the empty result";
        EXPECT_TRUE(tooSmall.untouchedFrom(c.length)) << c.what;
    }

    // The 600-character title code decodes back through the same buffer protocol.
    GuardedBuffer code, back;
    // The sizes are 601 for the 600-digit code and 301 for the 300-byte title. Decoding reads
    // code.text(), which stops at the terminator.
    lib_.EncodeRecordTitle(title300.c_str(), "k", true, code.data(), 601);
    lib_.EncodeRecordTitle(code.text().c_str(), "k", false, back.data(), 301);
    EXPECT_EQ(back.text(), title300);

    // A decoded title ends at a NUL among its bytes; the bytes after it are
    // cleared, so a caller wiping up to the terminator leaves no trace.
    // The code of a NUL byte is the key byte: the code of "a" XOR 'a'.
    const auto titleCode = [](const char* text) {
        // Codes a short text into a 100-byte guarded buffer and returns the digits up to the
        // terminator.
        GuardedBuffer b;
        lib_.EncodeRecordTitle(text, "k", true, b.data(), 100);
        return b.text();
    };
    const std::string a = titleCode("a");
    char nul[3];
    // stoi with base 16 parses the two digits of the code of "a". XOR with 'a' is masked to one
    // byte and printed as two upper-case digits, the same form as the other codes. The 3 bytes
    // hold the two digits and a terminator.
    std::snprintf(nul, sizeof nul, "%02X", (std::stoi(a, nullptr, 16) ^ 'a') & 0xFF);
    // The combined code decodes to the four bytes a, NUL, b and c.
    const std::string withNul = a + nul + titleCode("bc");
    GuardedBuffer cut;
    lib_.EncodeRecordTitle(withNul.c_str(), "k", false, cut.data(), 100);
    EXPECT_EQ(cut.text(), "a");
    // Bytes 1 to 3 must all be NUL: the decoded NUL plus the cleared places of b and c. No
    // terminator is written beyond them, so byte 4 onward keeps the marker.
    EXPECT_EQ(std::string(cut.data() + 1, 3), std::string(3, '\0'));
    EXPECT_TRUE(cut.untouchedFrom(4));
}

// Two masks of the same password differ, yet the check accepts the password against the first. The
// mask has 22 characters, which fits char[23].
TEST_F(LibraryApi, MasksThroughTheExports) {
    char mask[23], mask2[23];
    lib_.CreatePasswordMask("secret", mask, sizeof mask);
    lib_.CreatePasswordMask("secret", mask2, sizeof mask2);
    ASSERT_EQ(std::strlen(mask), 22u);
    EXPECT_STRNE(mask, mask2);
    EXPECT_TRUE(lib_.CheckPasswordWithMask("secret", mask));
    EXPECT_FALSE(lib_.CheckPasswordWithMask("Secret", mask));
    EXPECT_FALSE(lib_.CheckPasswordWithMask("", mask));
    EXPECT_FALSE(lib_.CheckPasswordWithMask(nullptr, mask));
    // A null password with a null mask counts as a match, and so does an empty password with an
    // empty mask.
    EXPECT_TRUE(lib_.CheckPasswordWithMask(nullptr, nullptr));
    EXPECT_TRUE(lib_.CheckPasswordWithMask("", ""));

    // Key masks and record keys have 43 characters each, so 44-byte arrays fit them. Recovering
    // the key twice from one mask gives the same key.
    char keyMask[44], recordKey[44], again[44];
    lib_.CreateClientRecordKeyMask(keyMask, sizeof keyMask);
    ASSERT_EQ(std::strlen(keyMask), 43u);
    lib_.GetClientRecordKeyFromMask(keyMask, recordKey, sizeof recordKey);
    lib_.GetClientRecordKeyFromMask(keyMask, again, sizeof again);
    EXPECT_EQ(std::strlen(recordKey), 43u);
    EXPECT_STREQ(recordKey, again);
}

// These exports return library-owned strings that must go back through ReleaseStringBuffer. Take
// does that right after reading each one.
TEST_F(LibraryApi, LongResults) {
    bool wasNull = false;
    // Empty markdown and absent markdown both come back as a null pointer, not as an empty string.
    EXPECT_EQ(Take(lib_.GetHTMLFromMarkdownString(""), &wasNull), "");
    EXPECT_TRUE(wasNull);
    wasNull = false;
    Take(lib_.GetHTMLFromMarkdownString(nullptr), &wasNull);
    EXPECT_TRUE(wasNull);
    lib_.ReleaseStringBuffer(nullptr);
    EXPECT_NE(Take(lib_.GetHTMLFromMarkdownString("# A")).find("<h1>A</h1>"), std::string::npos);

    // An empty or absent key returns the content unchanged, with both flag combinations tried.
    EXPECT_EQ(Take(lib_.EncodeRecordContent("as it is", "", true, true)), "as it is");
    EXPECT_EQ(Take(lib_.EncodeRecordContent("as it is", nullptr, false, false)), "as it is");
    // Empty content with a real key gives null.
    Take(lib_.EncodeRecordContent("", "key", true, true), &wasNull);
    EXPECT_TRUE(wasNull);

    std::string note;
    // The note is 300 lines, far longer than any title buffer. It round-trips with the last
    // argument both true and false.
    for (int i = 0; i < 300; ++i) note += "line " + std::to_string(i) + " of a longer note\n";
    for (const bool compressed : {true, false}) {
        const std::string code = Take(lib_.EncodeRecordContent(note.c_str(), "key", true, compressed));
        ASSERT_FALSE(code.empty());
        EXPECT_EQ(Take(lib_.EncodeRecordContent(code.c_str(), "key", false, compressed)), note);
    }
    const std::string code = Take(lib_.EncodeRecordContent(note.c_str(), "key", true, true));
    // A wrong key here yields null, unlike KvEncode::Aes alone in encode_test, which returns
    // unrelated bytes for a wrong key.
    Take(lib_.EncodeRecordContent(code.c_str(), "wrong", false, true), &wasNull);
    EXPECT_TRUE(wasNull);
}

// Four threads each round-trip content and titles under their own key. Each thread also checks a
// password mask when i is a multiple of 20, which is five times per thread. Every thread counts
// failures in its own slot, so no lock is needed, and the counts are read only after join.
TEST_F(LibraryApi, CallsFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string key = "key " + std::to_string(t);
            for (int i = 0; i < 100; ++i) {
                // The text grows by one '.' per round. The longest is "note 3/99" plus 99 dots,
                // 108 bytes. Its title code has 216 digits, well inside title[512].
                const std::string text = "note " + std::to_string(t) + "/" + std::to_string(i) + std::string(i, '.');
                const std::string code = Take(lib_.EncodeRecordContent(text.c_str(), key.c_str(), true, true));
                if (Take(lib_.EncodeRecordContent(code.c_str(), key.c_str(), false, true)) != text) ++failures[t];
                char title[512], back[512];
                lib_.EncodeRecordTitle(text.c_str(), key.c_str(), true, title, sizeof title);
                lib_.EncodeRecordTitle(title, key.c_str(), false, back, sizeof back);
                if (text != back) ++failures[t];
                if (i % 20 == 0) {
                    char mask[23];
                    lib_.CreatePasswordMask(key.c_str(), mask, sizeof mask);
                    if (!lib_.CheckPasswordWithMask(key.c_str(), mask)) ++failures[t];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Several threads switch between the same keys out of step with each other:
// a remembered key byte shared between threads, or one kept past a change of
// key, shows as a title coded with another key's byte.
TEST_F(LibraryApi, TitleCodesFollowEachThreadsKeyChanges) {
    // "first ke" is a prefix of "first key", and the last key is 300 bytes long. The text is 11
    // bytes ending in three bytes above 127, so each code has 22 digits and fits code[256].
    const std::vector<std::string> keys = {"first key", "second key", "first ke", std::string(300, 'k')};
    const std::string text = "A title \xE6\xA0\x87";
    // The expected codes are computed on one thread before any worker starts. The workers must
    // then reproduce them exactly.
    std::vector<std::string> expected;
    for (const std::string& key : keys) {
        char code[256];
        lib_.EncodeRecordTitle(text.c_str(), key.c_str(), true, code, sizeof code);
        expected.push_back(code);
    }
    // If the first two keys gave the same code, a byte from the wrong key could pass unnoticed.
    ASSERT_NE(expected[0], expected[1]);
    constexpr int kThreads = 4;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &keys, &expected, &text, &failures] {
            for (int i = 0; i < 2000; ++i) {
                // k = (i*(t+1)+t) mod 4. Thread 0 walks through keys 0,1,2,3. Thread 1 alternates
                // 1,3. Thread 2 goes 2,1,0,3. Thread 3 always uses key 3. The threads therefore
                // change keys at different rates.
                const size_t k = static_cast<size_t>(i * (t + 1) + t) % keys.size();
                char code[256], back[256];
                lib_.EncodeRecordTitle(text.c_str(), keys[k].c_str(), true, code, sizeof code);
                // Decoding starts from the precomputed code rather than this thread's own. A
                // decoding fault then shows even if encoding went wrong in a matching way.
                lib_.EncodeRecordTitle(expected[k].c_str(), keys[k].c_str(), false, back, sizeof back);
                if (expected[k] != code || text != back) ++failures[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
