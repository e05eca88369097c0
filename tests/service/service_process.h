// The built kivero-service program as a child process: standard input from
// a file, standard output and error in files, an environment built from
// nothing (a cheap password hash, a plain PATH, and what the test adds).
// The child gets SIGTERM when the test process dies, so a test killed half
// way never leaves a server behind.
// ServiceProcess runs `serve` on a free loopback port with its own database
// (a SQLite file in dir, or a new database of the tests' PostgreSQL cluster
// when there is one; or the database it is given, which several processes
// may share) and a fixed captcha code, reads the port from the program's
// first line, and stops it with SIGTERM when it goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pg_cluster.h"
#include "test_wait.h"

class ServiceChild {
public:
    static std::string Program() { return std::string(KV_TEST_BIN_DIR) + "/kivero-service"; }

    // Starts kivero-service (or another built program) with args; dir holds
    // the files of its streams (prefix names them, so several children can
    // share a folder).
    ServiceChild(const std::string& dir, std::vector<std::string> args, const std::string& input,
                 std::vector<std::string> env = {}, const std::string& prefix = "cmd",
                 const std::string& program = Program())
        : _out(dir + "/" + prefix + ".out"), _err(dir + "/" + prefix + ".err") {
        const std::string in = dir + "/" + prefix + ".in";
        std::ofstream(in) << input;
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        env.push_back("KIVERO_SERVICE_ARGON2_KIB=64");
        env.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        // Only async-signal-safe calls between fork and exec.
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);  // the parent died before prctl
            const int fin = open(in.c_str(), O_RDONLY);
            const int fout = open(_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int ferr = open(_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fin < 0 || fout < 0 || ferr < 0) _exit(127);
            dup2(fin, 0);
            dup2(fout, 1);
            dup2(ferr, 2);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~ServiceChild() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    // Exit status, or -1 when killed or still running after the tests'
    // patience.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KvTestWait::kPatienceMs);
        int status = 0;
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int sig) { kill(_pid, sig); }
    std::string Out() const { return Read(_out); }
    std::string Err() const { return Read(_err); }
    // Waits (the tests' patience at most) for text in standard output.
    bool WaitForOut(const std::string& text) {
        return KvTestWait::Until([&] { return Out().find(text) != std::string::npos; });
    }

private:
    static std::string Read(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string _out, _err;
    pid_t _pid = -1;
};

class ServiceProcess {
public:
    static constexpr const char* kCaptcha = "ABCD";

    explicit ServiceProcess(const std::string& dir, const std::string& db = {}, const std::string& prefix = "serve")
        : _dir(dir),
          _pg(db.empty() && !TestPgCluster().empty() ? std::make_unique<TestPgDatabase>(TestPgCluster()) : nullptr),
          _db(!db.empty() ? db
              : _pg       ? _pg->Url()
                          : dir + "/service.db"),
          _server(dir, {"serve", "--db", _db, "--listen", "127.0.0.1:0"}, "",
                  {std::string("KIVERO_SERVICE_CAPTCHA=") + kCaptcha}, prefix) {
        if (_server.WaitForOut("listening on http://127.0.0.1:")) {
            const std::string out = _server.Out();
            _port = std::stoi(out.substr(out.find("127.0.0.1:") + 10));
        }
    }
    ~ServiceProcess() {
        _server.Signal(SIGTERM);
        _server.Wait();
    }
    int Port() const { return _port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + "/b"; }
    const std::string& Db() const { return _db; }
    ServiceChild& Child() { return _server; }
    std::string Log() const { return _server.Err(); }
    // `kivero-service add-user`, the password on standard input; true on success.
    bool AddUser(const std::string& account, const std::string& nickname, const std::string& password) {
        ServiceChild cmd(_dir, {"add-user", account, nickname, "--db", Db()}, password + "\n");
        return cmd.Wait() == 0;
    }

    // `kivero-service post-message`: the team's message to account.
    bool PostMessage(const std::string& account, const std::string& text) {
        ServiceChild cmd(_dir, {"post-message", account, text, "--db", Db()}, "");
        return cmd.Wait() == 0;
    }

private:
    std::string _dir;
    std::unique_ptr<TestPgDatabase> _pg;  // dropped after the server stops
    std::string _db;
    ServiceChild _server;
    int _port = 0;
};
