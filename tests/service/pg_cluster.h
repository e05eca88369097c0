// The throwaway PostgreSQL cluster of the service's tests
// (tests/support/pg-cluster, started by a CTest fixture): with
// KIVERO_TEST_PG_INFO naming its connection file, a test's service gets a
// new database of that cluster instead of a SQLite file.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The throwaway cluster's address from KIVERO_TEST_PG_INFO; empty: none.
inline std::string TestPgCluster() {
    const char* info = getenv("KIVERO_TEST_PG_INFO");
    if (!info || !*info) return {};
    std::ifstream in(info);
    std::string url;
    std::getline(in, url);
    if (url.empty()) throw std::runtime_error(std::string("no PostgreSQL cluster described in ") + info);
    return url;
}

// Runs psql (-X: no start-up file) with sql on the database url; its
// standard output, or nothing when it failed. psql rather than libpq, so
// that including this header asks nothing of a test's build.
inline std::optional<std::string> TestPsql(const std::string& url, const std::string& sql) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execlp("psql", "psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", url.c_str(), "-c", sql.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

inline void TestPgRun(const std::string& clusterUrl, const std::string& sql) {
    if (!TestPsql(clusterUrl, sql)) throw std::runtime_error("psql failed: " + sql);
}

// A new empty database of the cluster, dropped when it goes.
class TestPgDatabase {
public:
    explicit TestPgDatabase(std::string clusterUrl) : _cluster(std::move(clusterUrl)) {
        static std::atomic<int> serial{0};
        _name = "kvt_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        TestPgRun(_cluster, "CREATE DATABASE " + _name);
        const size_t q = _cluster.find('?');
        _url = "postgresql:///" + _name + (q == std::string::npos ? "" : _cluster.substr(q));
    }
    ~TestPgDatabase() {
        try {
            TestPgRun(_cluster, "DROP DATABASE IF EXISTS " + _name + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    const std::string& Url() const { return _url; }

private:
    std::string _cluster, _name, _url;
};

// The first column of every row of sql on the database url.
inline std::vector<std::string> TestPgColumn(const std::string& url, const std::string& sql) {
    std::vector<std::string> out;
    const auto text = TestPsql(url, sql);
    if (!text) return out;
    size_t at = 0;
    for (size_t nl; (nl = text->find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text->substr(at, nl - at));
    return out;
}
