// kv-fault-proxy: an HTTP proxy on loopback that sits between a client and
// the notebook service and spoils chosen exchanges, the way a real network
// or a dying client does.
//
//   kv-fault-proxy --to 127.0.0.1:PORT [--listen 127.0.0.1:0] [--seed N]
//                  [--rate PERCENT] [--faults KIND,...] [--only PATH_PREFIX]
//                  [--delay-ms MIN-MAX] [--counts FILE]
//
// Each request is read in full from the client, then (by the seeded random
// policy: PERCENT of the requests whose path starts with PATH_PREFIX, the
// kind drawn evenly from --faults) one of:
//   delay       wait MIN-MAX ms, then forward and answer as usual
//   cut-before  close the client's connection; the service never sees it
//   cut-after   forward, read the service's whole answer, then close the
//               client's connection without a byte: the service has done
//               the work, the client learns nothing
//   truncate    forward, then pass on only a random part of the answer
//   corrupt     forward, then pass on the answer with bytes of its body
//               replaced by 0xFF (never valid UTF-8, so never valid JSON)
//   502         answer 502 itself; the service never sees it
// The rest are forwarded untouched. Every answer goes back with
// "Connection: close", so a client never reuses a connection the proxy is
// about to cut (and never retries on one by itself).
//
// The first line on standard output is "kv-fault-proxy listening on
// 127.0.0.1:PORT". The counts (requests, clean, and one per kind) are
// written to --counts FILE after every request, as "name value" lines, and
// to standard error when SIGTERM or SIGINT ends the proxy. Only loopback
// addresses are accepted on either side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::vector<std::string> kKinds = {"delay", "cut-before", "cut-after", "truncate", "corrupt", "502"};
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 256 * 1024 * 1024;

struct Options {
    std::string listenHost = "127.0.0.1";
    int listenPort = 0;
    std::string toHost;
    int toPort = 0;
    uint64_t seed = 1;
    int rate = 0;
    std::vector<std::string> faults = kKinds;
    std::string only = "/";
    int delayMin = 50, delayMax = 500;
    std::string countsFile;
};

Options g_options;
std::mutex g_mutex;  // the random policy and the counts
std::mt19937_64 g_rng;
std::map<std::string, long> g_counts;

void Usage() {
    std::fprintf(stderr,
                 "usage: kv-fault-proxy --to 127.0.0.1:PORT [--listen 127.0.0.1:0] [--seed N] [--rate PERCENT]\n"
                 "                      [--faults KIND,...] [--only PATH_PREFIX] [--delay-ms MIN-MAX]\n"
                 "                      [--counts FILE]\n"
                 "kinds: delay cut-before cut-after truncate corrupt 502\n");
    std::exit(64);
}

bool IsLoopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost"; }

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    if (host == "localhost") host = "127.0.0.1";
    char* end = nullptr;
    const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || p < 0 || p > 65535) return false;
    port = static_cast<int>(p);
    return IsLoopback(host);
}

void WriteCounts() {  // under g_mutex
    if (g_options.countsFile.empty()) return;
    const std::string tmp = g_options.countsFile + ".tmp";
    {
        std::ofstream out(tmp);
        for (const auto& [name, value] : g_counts) out << name << ' ' << value << '\n';
    }
    std::rename(tmp.c_str(), g_options.countsFile.c_str());
}

void Count(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts[name];
    ++g_counts["requests"];
    WriteCounts();
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The head (up to and with the blank line) split into lines without CRLF.
std::vector<std::string> HeadLines(const std::string& head) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < head.size()) {
        const size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        lines.push_back(head.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The head again, without the headers that steer the connection, with
// "Connection: close" at the end.
std::string CloseHead(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            const std::string name = Lower(lines[i].substr(0, lines[i].find(':')));
            if (name == "connection" || name == "keep-alive" || name == "proxy-connection") continue;
        }
        out += lines[i] + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

// Reads one request: head and a Content-Length body. False when the client
// went away or sent what this proxy does not forward (chunked bodies).
bool ReadRequest(int fd, std::string& head, std::string& body) {
    std::string buf;
    char chunk[16384];
    size_t headEnd;
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        if (buf.size() > kMaxHead) return false;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
    }
    head = buf.substr(0, headEnd + 4);
    body = buf.substr(headEnd + 4);
    size_t length = 0;
    for (const std::string& line : HeadLines(head)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Lower(line.substr(0, colon));
        if (name == "transfer-encoding") return false;
        if (name == "content-length") length = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
    }
    if (length > kMaxBody) return false;
    while (body.size() < length) {
        const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, length - body.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        body.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// Sends the request to the service and reads its answer to the end (the
// request asked it to close); empty when the service could not be reached.
std::string Forward(const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval tv{120, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(g_options.toPort));
    inet_pton(AF_INET, g_options.toHost.c_str(), &addr.sin_addr);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        SendAll(fd, request.data(), request.size())) {
        char chunk[65536];
        for (;;) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            answer.append(chunk, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

std::string Choose(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (path.rfind(g_options.only, 0) != 0 || g_options.faults.empty()) return "clean";
    if (static_cast<int>(g_rng() % 100) >= g_options.rate) return "clean";
    return g_options.faults[g_rng() % g_options.faults.size()];
}

int RandomBetween(int lo, int hi) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return lo + static_cast<int>(g_rng() % static_cast<uint64_t>(hi - lo + 1));
}

void Serve(int client) {
    std::string head, body;
    if (!ReadRequest(client, head, body)) {
        close(client);
        return;
    }
    const std::vector<std::string> lines = HeadLines(head);
    std::string path;
    if (!lines.empty()) {
        std::istringstream first(lines[0]);
        std::string method;
        first >> method >> path;
    }
    const std::string kind = Choose(path);
    Count(kind);
    if (kind == "cut-before") {
        close(client);
        return;
    }
    if (kind == "502") {
        const std::string text = "fault proxy: 502\n";
        const std::string answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: " +
                                   std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
        SendAll(client, answer.data(), answer.size());
        close(client);
        return;
    }
    if (kind == "delay")
        std::this_thread::sleep_for(
            std::chrono::milliseconds(RandomBetween(g_options.delayMin, std::max(g_options.delayMin, g_options.delayMax))));
    const std::string raw = Forward(CloseHead(lines) + body);
    if (kind == "cut-after" || raw.empty()) {
        close(client);
        return;
    }
    // The answer with "Connection: close", whatever the service said.
    const size_t headEnd = raw.find("\r\n\r\n");
    std::string answer = headEnd == std::string::npos ? raw : CloseHead(HeadLines(raw.substr(0, headEnd + 4)));
    const size_t bodyAt = answer.size();
    if (headEnd != std::string::npos) answer += raw.substr(headEnd + 4);
    if (kind == "truncate" && answer.size() > 1) {
        answer.resize(static_cast<size_t>(RandomBetween(1, static_cast<int>(std::min<size_t>(answer.size() - 1, 1 << 30)))));
    } else if (kind == "corrupt" && answer.size() > bodyAt) {
        for (int i = 0; i < 3; ++i)
            answer[bodyAt + static_cast<size_t>(RandomBetween(0, static_cast<int>(answer.size() - bodyAt - 1)))] =
                static_cast<char>(0xFF);
    }
    SendAll(client, answer.data(), answer.size());
    shutdown(client, SHUT_WR);
    close(client);
}

// Waits for SIGTERM or SIGINT (blocked in every thread), then prints the
// counts and ends the process.
void PrintCountsAtSignal(sigset_t signals) {
    int sig = 0;
    sigwait(&signals, &sig);
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& [name, value] : g_counts) std::fprintf(stderr, "%s %ld\n", name.c_str(), value);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    Options& o = g_options;
    std::string listenAt = "127.0.0.1:0", to;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Usage();
        const std::string v = argv[++i];
        if (a == "--listen") listenAt = v;
        else if (a == "--to") to = v;
        else if (a == "--seed") o.seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--rate") o.rate = std::atoi(v.c_str());
        else if (a == "--only") o.only = v;
        else if (a == "--counts") o.countsFile = v;
        else if (a == "--delay-ms") {
            if (std::sscanf(v.c_str(), "%d-%d", &o.delayMin, &o.delayMax) != 2 || o.delayMin < 0) Usage();
        } else if (a == "--faults") {
            o.faults.clear();
            std::stringstream in(v);
            std::string kind;
            while (std::getline(in, kind, ','))
                if (!kind.empty()) {
                    if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end()) Usage();
                    o.faults.push_back(kind);
                }
        } else {
            Usage();
        }
    }
    if (!SplitHostPort(listenAt, o.listenHost, o.listenPort) || !SplitHostPort(to, o.toHost, o.toPort) ||
        o.toPort == 0 || o.rate < 0 || o.rate > 100) {
        std::fprintf(stderr, "kv-fault-proxy: --listen and --to take a loopback HOST:PORT\n");
        Usage();
    }
    g_rng.seed(o.seed);
    for (const std::string& k : kKinds) g_counts[k] = 0;
    g_counts["clean"] = 0;
    g_counts["requests"] = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WriteCounts();
    }

    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(o.listenPort));
    inet_pton(AF_INET, o.listenHost.c_str(), &addr.sin_addr);
    socklen_t len = sizeof addr;
    if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, SOMAXCONN) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "kv-fault-proxy: cannot listen on %s: %s\n", listenAt.c_str(), std::strerror(errno));
        return 1;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(PrintCountsAtSignal, signals).detach();
    std::printf("kv-fault-proxy listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = accept(server, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE) continue;
            return 1;
        }
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread(Serve, client).detach();
    }
}
