// The primitives under the record codes, fed bytes straight from a file:
// base64url, hex, one-shot zstd frames and the cipher container.
// Input: a selector byte, then the bytes (for the cipher: key NUL container).
//
// The text form of a zstd frame is the byte form up to its first NUL, and
// base64url read back after writing gives the same bytes.
#include <algorithm>
#include <cstring>

#include "fuzz_input.h"
#include "kvencode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t select = data[0];
    const uint8_t* bytes = data + 1;
    const auto count = static_cast<uint32_t>(size - 1);
    const std::string text = KvFuzz::Fields(bytes, count, 1)[0];

    switch (select % 4) {
        case 0: {
            const std::vector<uint8_t> decoded = KvEncode::Base64Decode(text.c_str());
            const std::string again = KvEncode::Base64Encode(decoded.data(), static_cast<uint32_t>(decoded.size()));
            if (KvEncode::Base64Decode(again.c_str()) != decoded) KvFuzz::Broken("base64url did not round-trip");
            break;
        }
        case 1: {
            std::vector<uint8_t> out;
            KvEncode::HexDecode(text.c_str(), out);
            KvEncode::HexToBase64(text.c_str());
            break;
        }
        case 2: {
            const std::vector<uint8_t> frame = KvEncode::ZstdDecompress(bytes, count);
            const std::string asText = KvEncode::ZstdDecompressText(bytes, count);
            const size_t nul = std::find(frame.begin(), frame.end(), 0) - frame.begin();
            if (asText.size() != nul || (nul > 0 && std::memcmp(asText.data(), frame.data(), nul) != 0))
                KvFuzz::Broken("a zstd frame decoded differently as text");
            break;
        }
        default: {
            // The key ends at the first NUL; the container is every byte after it.
            const std::string key = text;
            const size_t start = key.size() < count ? key.size() + 1 : count;
            const std::string container(reinterpret_cast<const char*>(bytes) + start, count - start);
            const auto n = static_cast<int32_t>(container.size());
            KvEncode::GetAesPlainSize(reinterpret_cast<const uint8_t*>(container.data()), n);
            std::vector<uint8_t> plain(container.size() + 20, 0);
            int32_t outLength = 0;
            KvEncode::Aes(reinterpret_cast<const uint8_t*>(container.data()), n, plain.data(), &outLength, key.c_str(),
                          false, select & 4 ? 1 : 0);
            if (outLength < 0 || outLength > n + 20) KvFuzz::Broken("the cipher claimed more bytes than it has");
            break;
        }
    }
    return 0;
}
