// Markdown to an HTML fragment: core Markdown only (every extension off,
// nesting limited to 16), raw HTML passed through, no document wrapper.
#pragma once

#include <string>

namespace KvMarkdown {
std::string GetHTMLFromMarkdownString(const char* markdown);
}
