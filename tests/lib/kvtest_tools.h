// Helpers for the library tests: run an outside tool with an argument vector
// (no shell ever sees a test's text), feed it bytes on stdin and collect its
// stdout; scratch files that remove themselves; hex for tool arguments.
//
// Known answers come from these tools (python3, openssl, zstd), never from
// the code under test, so a fault shared by encoder and decoder still shows.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace kvtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string Hex(const uint8_t* data, size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }
inline std::string Hex(const std::string& s) { return Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

inline Bytes Unhex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A file under TMPDIR (or /tmp) that is deleted when the object goes away.
class TempFile {
public:
    explicit TempFile(const Bytes& content = {}) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/kvtest-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0) {
            path_.clear();
            return;
        }
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = write(fd, content.data() + done, content.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~TempFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

struct ToolResult {
    int exitCode = -1;  // -1 when the tool could not be started or did not exit normally
    Bytes out;
    std::string text() const { return ToString(out); }
};

// Runs argv[0] (looked up in PATH) with the given arguments; stdin comes
// from a scratch file holding `input`, stderr is passed through for the log.
inline ToolResult RunTool(const std::vector<std::string>& argv, const Bytes& input = {}) {
    ToolResult result;
    TempFile in(input);
    int pipefd[2];
    if (!in.ok() || pipe(pipefd) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.path().c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return result;
    }
    uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = read(pipefd[0], chunk, sizeof chunk);
        if (n > 0) {
            result.out.insert(result.out.end(), chunk, chunk + n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipefd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// The reference script next to the tests: MD5, base64url and the cipher's
// key derivation written with Python's standard library only.
inline std::string ReferenceScript() { return std::string(KV_TEST_SOURCE_DIR) + "/kvreference.py"; }

// Splits a tool's output into lines (without their line breaks).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kvtest
