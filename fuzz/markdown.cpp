// Markdown to HTML: any note text, nested as deep as the input likes.
#include <string>

#include "fuzz_input.h"
#include "kvmarkdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string markdown = KvFuzz::Fields(data, size, 1)[0];
    KvMarkdown::GetHTMLFromMarkdownString(markdown.c_str());
    return 0;
}
