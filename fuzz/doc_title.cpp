// The title derived from a document's first line: cut on a character
// boundary near 121 bytes, whatever the bytes are.
#include <string>

#include "fuzz_input.h"
#include "kvencrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string document = KvFuzz::Fields(data, size, 1)[0];
    const std::string title = KvEncrypt::GetTitleFromDoc(document.c_str());
    if (title.size() > 127) KvFuzz::Broken("a title longer than the document's head");
    return 0;
}
