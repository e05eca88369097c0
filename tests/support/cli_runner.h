// Runs the built kivero-cli as a child process, the way a user's shell or a
// cron job would: its own HOME (a temporary folder), standard input from a
// file holding the given bytes (so never a terminal), standard output and
// error captured, the exit status returned. No shell is involved, so
// arguments reach the program exactly as given. Standard output may instead
// go to a given file (/dev/full: a disk that is full).
//
// The child's environment is built from nothing: the test HOME's settings,
// UTC, a UTF-8 locale and a plain PATH, so what the test process happens to
// inherit never changes what the program prints.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "test_home.h"
#include "test_wait.h"

struct CliResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    QString out;
    QString err;
};

// The whole of a run, for the message of a failed check.
inline QString Cat(const CliResult& r) {
    return QStringLiteral("status %1\n--- out\n%2--- err\n%3").arg(QString::number(r.status), r.out, r.err);
}

QT_BEGIN_NAMESPACE
// Readable texts in gtest's failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

// The argument and environment vectors for execve, built before fork: the
// child may only make async-signal-safe calls until it execs.
struct CliExec {
    CliExec(const QStringList& args, std::vector<std::string> env) : envStore(std::move(env)) {
        argStore.push_back(program);
        for (const QString& a : args) argStore.push_back(a.toStdString());
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    CliExec(const CliExec&) = delete;
    CliExec& operator=(const CliExec&) = delete;

    const std::string program = std::string(KV_TEST_BIN_DIR) + "/kivero-cli";

    // What every run of the program gets: home as its HOME, and nothing of
    // the test process's own environment.
    static std::vector<std::string> Environment(const QString& home) {
        std::vector<std::string> env = TestHome::Environment(home);
        env.insert(env.end(), {"TZ=UTC", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"});
        return env;
    }
    std::vector<std::string> argStore;
    std::vector<std::string> envStore;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

class CliRunner {
public:
    explicit CliRunner(const QString& home) : _home(home) {}

    CliResult Run(const QStringList& args, const QByteArray& input = QByteArray(),
                  const QString& stdoutTo = QString()) const {
        const QString in = _home + QStringLiteral("/.stdin");
        const QString out = stdoutTo.isEmpty() ? _home + QStringLiteral("/.stdout") : stdoutTo;
        const int outFlags = stdoutTo.isEmpty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;
        const QString err = _home + QStringLiteral("/.stderr");
        Write(in, input);

        // Everything the child needs is prepared before fork: between fork and
        // exec only async-signal-safe calls are allowed.
        std::vector<std::string> env = CliExec::Environment(_home);
        env.insert(env.end(), _extraEnv.begin(), _extraEnv.end());
        const CliExec exec(args, std::move(env));
        const std::string inPath = in.toStdString(), outPath = out.toStdString(), errPath = err.toStdString();

        const pid_t pid = fork();
        if (pid == 0) {
            const int fin = open(inPath.c_str(), O_RDONLY);
            const int fout = open(outPath.c_str(), outFlags, 0600);
            const int ferr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fin < 0 || fout < 0 || ferr < 0) _exit(127);
            dup2(fin, 0);
            dup2(fout, 1);
            dup2(ferr, 2);
            execve(exec.program.c_str(), exec.argv.data(), exec.envp.data());
            _exit(127);
        }
        CliResult result;
        if (pid < 0) return result;
        int wstatus = 0;
        // A child that hangs fails the test instead of the whole run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KvTestWait::kPatienceMs);
        for (;;) {
            const pid_t done = waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) return result;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
        if (stdoutTo.isEmpty()) result.out = QString::fromUtf8(Read(out));
        result.err = QString::fromUtf8(Read(err));
        return result;
    }

    static QByteArray Read(const QString& path) { return KvTestFiles::Read(path); }
    static void Write(const QString& path, const QByteArray& bytes) { KvTestFiles::Write(path, bytes); }

    // A variable every later run gets besides the fixed ones ("NAME=value"),
    // such as the service address of a test's own service.
    void SetEnv(const QString& name, const QString& value) {
        _extraEnv.push_back((name + u'=' + value).toStdString());
    }

private:
    QString _home;
    std::vector<std::string> _extraEnv;
};

// kivero-cli on a pseudo-terminal, for what only happens on a terminal:
// hidden password entry, typing a new password twice, the question before a
// deletion, the spinner. The test answers each prompt after it appears, as a
// user would; input typed earlier would be echoed by the terminal before the
// program could switch echo off.
class CliPty {
public:
    CliPty(const QString& home, const QStringList& args) {
        std::vector<std::string> env = CliExec::Environment(home);
        env.push_back("TERM=dumb");
        const CliExec exec(args, std::move(env));
        _pid = forkpty(&_master, nullptr, nullptr, nullptr);
        if (_pid == 0) {
            execve(exec.program.c_str(), exec.argv.data(), exec.envp.data());
            _exit(127);
        }
    }
    ~CliPty() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        if (_master >= 0) close(_master);
    }
    CliPty(const CliPty&) = delete;
    CliPty& operator=(const CliPty&) = delete;

    // Reads until text appears after what earlier waits consumed; false on
    // time-out or end of output.
    bool WaitFor(const QByteArray& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KvTestWait::kPatienceMs);
        for (;;) {
            const qsizetype at = _seen.indexOf(text, _mark);
            if (at >= 0) {
                _mark = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline || !ReadSome()) return false;
        }
    }
    void Send(const QByteArray& bytes) {
        if (write(_master, bytes.constData(), static_cast<size_t>(bytes.size())) < 0) return;
    }
    // Reads to the end and returns the exit status (-1 if it did not exit).
    int Finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KvTestWait::kPatienceMs);
        bool open = true;
        while (open && std::chrono::steady_clock::now() < deadline) open = ReadSome();
        if (open) kill(_pid, SIGKILL);  // still waiting for input: a failure, not a hang
        int wstatus = 0;
        if (waitpid(_pid, &wstatus, 0) != _pid) return -1;
        _pid = -1;
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    const QByteArray& Seen() const { return _seen; }
    // Whether the terminal echoes input (the master shares the settings of
    // the terminal the program ran on).
    bool EchoOn() const {
        termios t{};
        return tcgetattr(_master, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }

private:
    bool ReadSome() {
        if (_master < 0) return false;
        pollfd p{_master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) return true;  // nothing yet; the caller's deadline decides
        char buf[4096];
        const ssize_t n = read(_master, buf, sizeof buf);
        if (n <= 0) return false;  // EIO once the child has closed the terminal
        _seen.append(buf, n);
        return true;
    }

    pid_t _pid = -1;
    int _master = -1;
    QByteArray _seen;
    qsizetype _mark = 0;
};
