// Content codes: decoding a stored document, account or password under a
// record key (base64url, then the cipher container, then zstd for
// documents), compressed and plain. Input: key NUL code NUL text.
//
// Besides not crashing, a text coded under a key must decode to itself
// under that key, in both forms.
#include "fuzz_input.h"
#include "kvencrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto f = KvFuzz::Fields(data, size, 3);
    const std::string& key = f[0];
    const std::string& code = f[1];
    const std::string& text = f[2];

    KvEncrypt::EncodeRecordContent(code.c_str(), key.c_str(), false, true);
    KvEncrypt::EncodeRecordContent(code.c_str(), key.c_str(), false, false);

    if (key.empty() || text.empty()) return 0;
    for (bool compressed : {true, false}) {
        const std::string coded = KvEncrypt::EncodeRecordContent(text.c_str(), key.c_str(), true, compressed);
        if (coded.empty()) KvFuzz::Broken("a text could not be coded");
        if (KvEncrypt::EncodeRecordContent(coded.c_str(), key.c_str(), false, compressed) != text)
            KvFuzz::Broken("a content code did not decode to its text");
    }
    return 0;
}
