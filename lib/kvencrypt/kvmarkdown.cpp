// Markdown rendering with lowdown, the maintained descendant of the hoedown
// parser. Options mirror a plain hoedown set-up: no extensions, no render
// flags (so raw HTML passes through and no smart typography), nesting 16.
// lowdown writes void elements as <br/> and <hr/>.

#include "kvmarkdown.h"

#include <cstdlib>
#include <cstring>

// lowdown.h uses the queue macros and FILE without including their headers,
// so those two must come first.
// clang-format off
extern "C" {
#include <sys/queue.h>
#include <stdio.h>
#include <lowdown.h>
}
// clang-format on

namespace KvMarkdown {

std::string GetHTMLFromMarkdownString(const char* markdown) {
    if (markdown == nullptr || *markdown == '\0') return {};
    lowdown_opts opts;
    std::memset(&opts, 0, sizeof opts);
    opts.type = LOWDOWN_HTML;
    opts.maxdepth = 16;
    opts.feat = 0;
    opts.oflags = 0;
    char* out = nullptr;
    size_t outSize = 0;
    std::string html;
    if (lowdown_buf(&opts, markdown, std::strlen(markdown), &out, &outSize, nullptr) && out != nullptr)
        html.assign(out, strnlen(out, outSize));
    std::free(out);
    return html;
}

}  // namespace KvMarkdown
