// Title codes (upper-case hex of the text XORed with one key byte) and the
// derived title and host codes. Input: key NUL code NUL text.
//
// A decode writes at most length / 2 bytes into its buffer; a text short
// enough to be coded decodes to itself.
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "kvencrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto f = KvFuzz::Fields(data, size, 3);
    const std::string& key = f[0];
    const std::string& code = f[1];
    const std::string& text = f[2];

    // Exactly the room the decoder is promised, so ASan sees any overrun.
    const size_t room = code.size() / 2;
    std::unique_ptr<char[]> out(new char[room == 0 ? 1 : room]);
    const size_t n = KvEncrypt::DecodeTitleCode(code.c_str(), code.size(), key.c_str(), out.get());
    if (n != KvEncrypt::kNoTitleCode && (n > room || (n < room && out[n] != '\0')))
        KvFuzz::Broken("a title decode ran past its length or left bytes after the NUL");
    KvEncrypt::EncodeRecordTitle(code.c_str(), key.c_str(), false);
    KvEncrypt::GetTitleEx(code.c_str(), key.c_str());
    KvEncrypt::GetUrlEx(code.c_str(), key.c_str());

    if (!text.empty() && text.size() <= 999) {
        const std::string coded = KvEncrypt::EncodeRecordTitle(text.c_str(), key.c_str(), true);
        if (KvEncrypt::EncodeRecordTitle(coded.c_str(), key.c_str(), false) != text)
            KvFuzz::Broken("a title code did not decode to its text");
    }
    return 0;
}
