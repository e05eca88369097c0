// KvsLog: lines on standard error, written whole under one lock so that
// lines of different worker threads never interleave.
#include "KvsLog.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {
std::mutex g_logMutex;
std::atomic<bool> g_quiet{false};
}  // namespace

void KvsLog::SetQuiet(bool quiet) { g_quiet = quiet; }

std::string KvsLog::Escape(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto hex = [&out](unsigned char c) {
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            hex(c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F: some terminals take these as control codes.
            hex(c);
            hex(static_cast<unsigned char>(text[++i]));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void KvsLog::Line(const std::string& raw) {
    if (g_quiet) return;
    const std::string text = Escape(raw);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
    std::fflush(stderr);
}
