// Markdown rendering: core Markdown only. Extensions (tables, fenced code,
// strikethrough, bare-address links) must stay plain text, raw HTML passes
// through (the program's page policy, not the renderer, keeps scripts from
// running), and nesting is bounded so hostile input cannot recurse deeply.

#include <gtest/gtest.h>

#include <string>

#include "kvmarkdown.h"

namespace {

// Counts non-overlapping matches, because each search resumes just past the end of the previous
// match. For example, "aaaa" holds "aa" twice, not three times.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
    return n;
}

// Each case checks only that the rendered HTML contains a fragment, so the paragraph wrappers and
// trailing newlines around it do not matter.
TEST(Markdown, CoreSyntax) {
    struct Case {
        const char* markdown;
        const char* contains;
    };
    const Case cases[] = {
        {"# A", "<h1>A</h1>"},
        {"Title\n=====", "<h1>Title</h1>"},
        {"Hello <span class=\"x\">hi</span> there", "<p>Hello <span class=\"x\">hi</span> there</p>"},
        {"<div class=\"x\">\nhi\n</div>\n", "<div class=\"x\">\nhi\n</div>"},
        {"*em* and __strong__", "<em>em</em> and <strong>strong</strong>"},
        {"- one\n- two", "<li>one</li>"},
        {"> quoted", "<blockquote>"},
        {"    indented code", "<pre><code>indented code"},
        {"`span`", "<code>span</code>"},
        {"[site](https://example.com)", "<a href=\"https://example.com\">site</a>"},
        {"<https://example.com>", "<a href=\"https://example.com\">"},
        {"line  \nbreak", "<br/>"},
        {"a\n\n---\n", "<hr/>"},
    };
    // On failure the message prints both the input and the full rendered output, so a missing
    // fragment can be read off directly.
    for (const Case& c : cases) {
        const std::string html = KvMarkdown::GetHTMLFromMarkdownString(c.markdown);
        EXPECT_NE(html.find(c.contains), std::string::npos) << c.markdown << "\n=> " << html;
    }
}

// Each case names a tag that must not appear and the literal text that must survive. For example,
// a table stays a paragraph that begins with its pipes.
TEST(Markdown, ExtensionsStayPlainText) {
    struct Case {
        const char* markdown;
        const char* absent;
        const char* present;
    };
    const Case cases[] = {
        {"| a | b |\n|---|---|\n| 1 | 2 |", "<table", "<p>| a | b |"},
        {"```\ncode here\n```", "<pre", "code here"},
        {"~~struck~~", "<del", "~~struck~~"},
        {"see https://example.com now", "<a ", "https://example.com"},
        {"a^2", "<sup", "a^2"},
    };
    for (const Case& c : cases) {
        const std::string html = KvMarkdown::GetHTMLFromMarkdownString(c.markdown);
        EXPECT_EQ(html.find(c.absent), std::string::npos) << c.markdown << "\n=> " << html;
        EXPECT_NE(html.find(c.present), std::string::npos) << c.markdown << "\n=> " << html;
    }
}

// A null pointer and an empty string must both give an empty result. A plain word must give only a
// fragment, with no document or body wrapper around it.
TEST(Markdown, EmptyInputAndFragmentOnly) {
    EXPECT_EQ(KvMarkdown::GetHTMLFromMarkdownString(""), "");
    EXPECT_EQ(KvMarkdown::GetHTMLFromMarkdownString(nullptr), "");
    const std::string html = KvMarkdown::GetHTMLFromMarkdownString("text");
    EXPECT_EQ(html.find("<html"), std::string::npos);
    EXPECT_EQ(html.find("<body"), std::string::npos);
}

TEST(Markdown, NestingIsBounded) {
    // Two hundred '>' markers would open two hundred nested quotes if nothing capped the depth;
    // the test allows at most 16.
    const std::string quotes = std::string(200, '>') + " deep";
    const std::string html = KvMarkdown::GetHTMLFromMarkdownString(quotes.c_str());
    EXPECT_LE(Count(html, "<blockquote>"), 16u);
    std::string lists;
    // Line i is indented by 2*i spaces (0, 2, 4 … 198), so every line asks for one more level of
    // list nesting than the line before.
    for (int i = 0; i < 100; ++i) lists += std::string(static_cast<size_t>(i) * 2, ' ') + "- item\n";
    EXPECT_LE(Count(KvMarkdown::GetHTMLFromMarkdownString(lists.c_str()), "<ul>"), 16u);
}

}  // namespace
