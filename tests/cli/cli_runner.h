// Runs the built kivero-cli as a child process, the way a user's shell or a
// cron job would: its own HOME (a temporary folder), standard input from a
// file holding the given bytes (so never a terminal), standard output and
// error captured, the exit status returned. No shell is involved, so
// arguments reach the program exactly as given.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

struct CliResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    QString out;
    QString err;
};

class CliRunner {
public:
    explicit CliRunner(const QString& home) : _home(home) {}

    CliResult Run(const QStringList& args, const QByteArray& input = QByteArray()) const {
        const QString in = _home + QStringLiteral("/.stdin");
        const QString out = _home + QStringLiteral("/.stdout");
        const QString err = _home + QStringLiteral("/.stderr");
        Write(in, input);

        // Everything the child needs is prepared before fork: between fork and
        // exec only async-signal-safe calls are allowed.
        const std::string program = std::string(KV_TEST_BIN_DIR) + "/kivero-cli";
        std::vector<std::string> argStore{program};
        for (const QString& a : args) argStore.push_back(a.toStdString());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore{"HOME=" + _home.toStdString(), "TZ=UTC", "LC_ALL=C.UTF-8",
                                          "PATH=/usr/bin:/bin", "XDG_CONFIG_HOME=" + _home.toStdString() + "/.config"};
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string inPath = in.toStdString(), outPath = out.toStdString(), errPath = err.toStdString();

        const pid_t pid = fork();
        if (pid == 0) {
            const int fin = open(inPath.c_str(), O_RDONLY);
            const int fout = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int ferr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fin < 0 || fout < 0 || ferr < 0) _exit(127);
            dup2(fin, 0);
            dup2(fout, 1);
            dup2(ferr, 2);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        CliResult result;
        if (pid < 0) return result;
        int wstatus = 0;
        // A child that hangs fails the test instead of the whole run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
        result.out = QString::fromUtf8(Read(out));
        result.err = QString::fromUtf8(Read(err));
        return result;
    }

    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    }

private:
    QString _home;
};
