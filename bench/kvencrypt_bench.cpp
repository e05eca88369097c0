// Cost of the encryption library's hot paths, next to a floor made of the
// same building blocks without the library's wrapping: zstd level 1, Mbed
// TLS AES-256-CBC with a fixed key, and a plain table-driven base64url. The
// library should stay within 1.5 times the floor; what it adds on top is key
// derivation (two MD5s and an RC4 whitening per call), the NUL terminator
// and the container trailer.
//
// Documents are generated note-like text (words, punctuation, Markdown
// headings and lists, some CJK), so zstd sees realistic redundancy.

#include <benchmark/benchmark.h>
#include <mbedtls/aes.h>
#include <zstd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvencrypt.h"
#include "kvmarkdown.h"

namespace {

// Every library call in these benchmarks uses this as the record key; the floor uses its own fixed
// AES key, so the floor has no key setup to time.
constexpr const char* kRecordKey = "dGhpcyBpcyBhIHJlY29yZCBrZXkgZm9yIGJlbmNoZXM";  // 43 characters

// Produces the same text on every run: sentences of 6 to 17 words drawn by a fixed-seed xorshift
// generator. Equal sizes therefore feed the library and the floor identical bytes. With `markdown`
// set, it also adds section headings, list items and bold words.
std::string NoteText(size_t bytes, bool markdown = false) {
    static const char* const words[] = {
        "the",     "meeting",  "notes",   "password",  "server",  "account", "remember", "to",      "call",
        "before",  "friday",   "project", "budget",    "review",  "and",     "with",     "for",     "a",
        "backup",  "database", "login",   "shopping",  "list",    "milk",    "bread",    "travel",  "plan",
        "hotel",   "booking",  "flight",  "number",    "address", "street",  "city",     "contact", "email",
        "phone",   "idea",     "draft",   "chapter",   "summary", "link",    "page",     "version", "update",
        "release", "\xE4\xBC\x9A\xE8\xAE\xAE", "\xE8\xAE\xB0\xE5\xBD\x95", "\xE5\xAF\x86\xE7\xA0\x81",
        "\xE6\x97\x85\xE8\xA1\x8C", "of", "in", "is", "on", "it", "this", "that", "next", "week", "monday",
    };
    constexpr size_t wordCount = sizeof words / sizeof words[0];
    // A xorshift32 generator started from a non-zero seed never reaches zero, so the stream never
    // gets stuck.
    uint32_t state = 2463534242u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::string s;
    s.reserve(bytes + 64);
    int sentence = 0;
    while (s.size() < bytes) {
        // `sentence` counts the sentences already written, so headings come before sentences 0,
        // 12, 24…, numbered 0, 1, 2…
        if (markdown && sentence % 12 == 0) s += "\n## Section " + std::to_string(sentence / 12) + "\n\n";
        // Sentences 3, 10, 17… open a list item.
        if (markdown && sentence % 7 == 3) s += "- ";
        const uint32_t n = 6 + next() % 12;
        for (uint32_t w = 0; w < n; ++w) {
            std::string word = words[next() % wordCount];
            if (w == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            // About one word in 23 is wrapped in "**".
            if (markdown && next() % 23 == 0) word = "**" + word + "**";
            s += word;
            // The last word ends with "."; any other word is followed by ", " about one time in
            // nine and by a space otherwise.
            s += (w + 1 == n) ? "." : (next() % 9 == 0 ? ", " : " ");
        }
        // Runs after the increment, so every fourth sentence ends a paragraph. The single newline
        // follows sentences 2, 9, 16…, which puts each "- " opened by the next sentence at the
        // start of its own line.
        s += (++sentence % 4 == 0) ? "\n\n" : (markdown && sentence % 7 == 3 ? "\n" : " ");
    }
    // Cuts to the exact byte count, which can split a multi-byte character.
    s.resize(bytes);
    // Keep the cut on a character boundary.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    // After the continuation bytes are dropped, a lead byte left at the end would start a
    // character with nothing after it, so it is dropped too. The text can end a few bytes short of
    // the size asked.
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    return s;
}

// ---- the floor -------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// URL-safe base64 without "=" padding: each 3 bytes become 4 characters, one leftover byte becomes
// 2 and two leftover bytes become 3. For example, 16 bytes give 5 groups (20 characters) plus 2,
// for 22.
std::string TableBase64(const uint8_t* d, size_t n) {
    std::string out(4 * (n / 3) + (n % 3 ? n % 3 + 1 : 0), '\0');
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Packs three bytes into 24 bits, which are read out as four 6-bit alphabet indexes.
        const uint32_t v = uint32_t(d[i]) << 16 | uint32_t(d[i + 1]) << 8 | d[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // The leftover bits are shifted up so the last character's unused low bits are zero.
    if (n - i == 1) {
        *o++ = kAlphabet[d[i] >> 2];
        *o++ = kAlphabet[(d[i] & 3) << 4];
    } else if (n - i == 2) {
        *o++ = kAlphabet[d[i] >> 2];
        *o++ = kAlphabet[(d[i] & 3) << 4 | d[i + 1] >> 4];
        *o++ = kAlphabet[(d[i + 1] & 15) << 2];
    }
    return out;
}

const std::array<int8_t, 256>& DecodeTable() {
    // Built once, on the first call. Every byte outside the alphabet maps to -1.
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    return table;
}

// Decodes only the leading run of alphabet characters and stops at the first other byte. The
// output size reverses TableBase64: 22 characters give 15 + 1 = 16 bytes, and a single leftover
// character yields no byte.
std::vector<uint8_t> TableUnbase64(const std::string& s) {
    const auto& t = DecodeTable();
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = 0;
    while (n < s.size() && t[p[n]] >= 0) ++n;
    std::vector<uint8_t> out(n / 4 * 3 + (n % 4 ? n % 4 - 1 : 0));
    uint8_t* o = out.data();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t v = uint32_t(t[p[i]]) << 18 | uint32_t(t[p[i + 1]]) << 12 | uint32_t(t[p[i + 2]]) << 6 |
                           uint32_t(t[p[i + 3]]);
        *o++ = static_cast<uint8_t>(v >> 16);
        *o++ = static_cast<uint8_t>(v >> 8);
        *o++ = static_cast<uint8_t>(v);
    }
    // Two tail characters give one byte and three give two; the extra low bits are dropped.
    if (n - i >= 2) {
        uint32_t v = uint32_t(t[p[i]]) << 18 | uint32_t(t[p[i + 1]]) << 12;
        if (n - i == 3) v |= uint32_t(t[p[i + 2]]) << 6;
        *o++ = static_cast<uint8_t>(v >> 16);
        if (n - i == 3) *o++ = static_cast<uint8_t>(v >> 8);
    }
    return out;
}

const uint8_t kFloorKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Copied into a local buffer before each use, because mbedtls_aes_crypt_cbc overwrites the IV it
// is given.
const uint8_t kFloorIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

std::string FloorEncode(const std::string& text) {
    // Compresses the text together with its NUL terminator at level 1. The buffer is sized to
    // zstd's worst case, so compression cannot run out of room.
    std::vector<uint8_t> frame(ZSTD_compressBound(text.size() + 1));
    const size_t n = ZSTD_compress(frame.data(), frame.size(), text.c_str(), text.size() + 1, 1);
    // CBC works only on whole 16-byte blocks, so the frame is zero-filled up to the next block;
    // for example, a 37-byte frame becomes 48 bytes.
    const size_t padded = (n + 15) / 16 * 16;
    frame.resize(padded, 0);
    mbedtls_aes_context ctx;
    mbedtls_aes_init(&ctx);
    mbedtls_aes_setkey_enc(&ctx, kFloorKey, 256);
    uint8_t iv[16];
    std::memcpy(iv, kFloorIv, 16);
    mbedtls_aes_crypt_cbc(&ctx, MBEDTLS_AES_ENCRYPT, padded, iv, frame.data(), frame.data());
    mbedtls_aes_free(&ctx);
    // The zero fill is encoded too, so the decoder has to find where the frame ends.
    return TableBase64(frame.data(), frame.size());
}

std::string FloorDecode(const std::string& code) {
    std::vector<uint8_t> blocks = TableUnbase64(code);
    mbedtls_aes_context ctx;
    mbedtls_aes_init(&ctx);
    mbedtls_aes_setkey_dec(&ctx, kFloorKey, 256);
    uint8_t iv[16];
    std::memcpy(iv, kFloorIv, 16);
    mbedtls_aes_crypt_cbc(&ctx, MBEDTLS_AES_DECRYPT, blocks.size(), iv, blocks.data(), blocks.data());
    mbedtls_aes_free(&ctx);
    // The zero fill after the frame is ignored by a one-frame decoder given
    // the frame's exact size; find it from the header as the library must.
    const size_t frameSize = ZSTD_findFrameCompressedSize(blocks.data(), blocks.size());
    // ZSTD_compress records the content size in the frame header, which lets the output be sized
    // exactly.
    const unsigned long long size = ZSTD_getFrameContentSize(blocks.data(), frameSize);
    std::string out(static_cast<size_t>(size), '\0');
    ZSTD_decompress(out.data(), out.size(), blocks.data(), frameSize);
    // Drops the NUL terminator that was compressed along with the text, so a round trip returns
    // the original string.
    out.resize(strnlen(out.c_str(), out.size()));
    return out;
}

// ---- benchmarks ------------------------------------------------------------

void BM_EncodeRecordContent(benchmark::State& state) {
    // The text is made outside the timed loop, so only encoding is measured.
    const std::string text = NoteText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(KvEncrypt::EncodeRecordContent(text.c_str(), kRecordKey, true, true));
    // All four content benchmarks count plaintext bytes, so their MB/s figures compare directly:
    // library against floor, and encoding against decoding.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_DecodeRecordContent(benchmark::State& state) {
    const std::string text = NoteText(static_cast<size_t>(state.range(0)));
    const std::string code = KvEncrypt::EncodeRecordContent(text.c_str(), kRecordKey, true, true);
    // A third argument of false decodes. The round trip is checked before timing; on a mismatch,
    // SkipWithError reports an error for the run.
    if (KvEncrypt::EncodeRecordContent(code.c_str(), kRecordKey, false, true) != text) state.SkipWithError("round trip");
    for (auto _ : state) benchmark::DoNotOptimize(KvEncrypt::EncodeRecordContent(code.c_str(), kRecordKey, false, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_FloorEncode(benchmark::State& state) {
    const std::string text = NoteText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(FloorEncode(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_FloorDecode(benchmark::State& state) {
    const std::string text = NoteText(static_cast<size_t>(state.range(0)));
    const std::string code = FloorEncode(text);
    // The same check for the floor, so it cannot look fast by returning wrong output.
    if (FloorDecode(code) != text) state.SkipWithError("floor round trip");
    for (auto _ : state) benchmark::DoNotOptimize(FloorDecode(code));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EncodeRecordTitle(benchmark::State& state) {
    // A 60-byte title is a short input, where the fixed per-call work outweighs the per-byte work.
    const std::string title = NoteText(60);
    for (auto _ : state) benchmark::DoNotOptimize(KvEncrypt::EncodeRecordTitle(title.c_str(), kRecordKey, true));
}

void BM_CheckPasswordWithMask(benchmark::State& state) {
    // The mask is built once, outside the loop, so only the check is timed.
    const std::string mask = KvEncrypt::CreatePasswordMask("correct horse battery");
    for (auto _ : state) benchmark::DoNotOptimize(KvEncrypt::CheckPasswordWithMask("correct horse battery", mask.c_str()));
}

void BM_GetHTMLFromMarkdownString(benchmark::State& state) {
    // Markdown mode is on, so the renderer sees headings, list items and bold words.
    const std::string note = NoteText(4096, true);
    for (auto _ : state) benchmark::DoNotOptimize(KvMarkdown::GetHTMLFromMarkdownString(note.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}

}  // namespace

// Each content path runs at 2 KiB and 64 KiB. Every library benchmark is registered next to its
// floor, so they appear side by side in the report.
BENCHMARK(BM_EncodeRecordContent)->Arg(2048)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorEncode)->Arg(2048)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeRecordContent)->Arg(2048)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorDecode)->Arg(2048)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeRecordTitle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckPasswordWithMask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetHTMLFromMarkdownString)->Unit(benchmark::kMicrosecond);

// Supplies `main`, which runs every benchmark registered above.
BENCHMARK_MAIN();
