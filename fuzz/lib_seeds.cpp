// Seeds for the library's targets: real codes, masks and frames made by the
// library itself, in each target's input layout, so fuzzing starts from
// inputs that reach the deep end of every decoder.
#include <string>

#include "kvencode.h"
#include "kvencrypt.h"
#include "seeds.h"

namespace KvFuzzSeeds {

namespace {

// Puts one NUL between fields and none at the end, matching how KvFuzz::Fields splits an input.
// For example, {"a", "b"} gives the three bytes a, NUL, b.
std::string Join(std::initializer_list<std::string> fields) {
    std::string out;
    bool first = true;
    for (const std::string& f : fields) {
        if (!first) out.push_back('\0');
        out += f;
        first = false;
    }
    return out;
}

}  // namespace

void WriteLibrarySeeds(const std::string& dir) {
    const std::string recordKey = KvEncrypt::GetClientRecordKeyFromMask(KvEncrypt::CreateClientRecordKeyMask().c_str());
    const std::string texts[] = {"a", "Shopping\nmilk, bread", "# Title\n\n" + std::string(200, 'z'),
                                 "\xe6\x96\x87\xe5\xad\x97 \xc3\xbc"};
    // n numbers the seeds of each text. The first text gives content seeds z0 and p0 and the title
    // seed 0.
    int n = 0;
    for (const std::string& t : texts) {
        const std::string id = std::to_string(n++);
        for (bool compressed : {true, false})
            Write(dir, "fuzz_content_code", (compressed ? "z" : "p") + id,
                  Join({recordKey, KvEncrypt::EncodeRecordContent(t.c_str(), recordKey.c_str(), true, compressed), t}));
        Write(dir, "fuzz_title_code", id,
              Join({recordKey, KvEncrypt::EncodeRecordTitle(t.c_str(), recordKey.c_str(), true), t}));
        Write(dir, "fuzz_doc_title", id, t);
    }
    // A URL seed under the one-letter key "k", in the title code target's three-field layout.
    Write(dir, "fuzz_title_code", "url", Join({"k", "https://Mail.Example.org:8080/inbox?x=1", "HTTP://A.B/C"}));

    Write(dir, "fuzz_masks", "password", Join({"pw", KvEncrypt::CreatePasswordMask("pw")}));
    // The password field is empty, and the mask is a record key mask.
    Write(dir, "fuzz_masks", "record-key", Join({"", KvEncrypt::CreateClientRecordKeyMask()}));

    Write(dir, "fuzz_markdown", "mixed",
          "# Head\n\n* one\n* two\n  1. nested\n\n> quote\n\n    code\n\n`x` **b** _i_ [l](http://a) <b>raw</b>\n"
          "---\nline  \nbreak\n");
    Write(dir, "fuzz_markdown", "deep", std::string(40, '>') + " " + std::string(40, '*') + "x\n");

    // The length is given explicitly because the text holds a NUL: 5 bytes, the NUL and 5 more
    // make 11. This lets the zstd seed check that the text form stops at the NUL.
    const std::string raw("bytes\0after", 11);
    // The first byte is the selector: 0 is base64url, 1 is hex, 2 is zstd, and 7 % 4 = 3 is the
    // cipher. Since 7 & 4 is nonzero, the cipher's last argument is 1.
    Write(dir, "fuzz_encodings", "base64",
          std::string(1, '\0') +
              KvEncode::Base64Encode(reinterpret_cast<const uint8_t*>(raw.data()), static_cast<uint32_t>(raw.size())));
    Write(dir, "fuzz_encodings", "hex",
          std::string(1, '\1') +
              KvEncode::HexEncode(reinterpret_cast<const uint8_t*>(raw.data()), static_cast<uint32_t>(raw.size())));
    const std::vector<uint8_t> frame =
        KvEncode::ZstdCompress(reinterpret_cast<const uint8_t*>(raw.data()), static_cast<uint32_t>(raw.size()));
    Write(dir, "fuzz_encodings", "zstd", std::string(1, '\2') + std::string(frame.begin(), frame.end()));
    const std::string code = KvEncrypt::EncodeRecordContent("plain text", recordKey.c_str(), true, false);
    // The content code is base64url over the cipher container. With compression off, decoding it
    // gives the container that the cipher case expects after the key and its NUL.
    const std::vector<uint8_t> container = KvEncode::Base64Decode(code.c_str());
    Write(dir, "fuzz_encodings", "cipher",
          std::string(1, '\7') + Join({recordKey, std::string(container.begin(), container.end())}));
}

}  // namespace KvFuzzSeeds
