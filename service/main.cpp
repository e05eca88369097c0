// kivero-service: the reference notebook service.
//
//   kivero-service serve [options]                 serve until SIGINT or SIGTERM
//   kivero-service add-user ACCOUNT NICKNAME [--db PATH]
//   kivero-service set-password ACCOUNT [--db PATH]
//   kivero-service post-message ACCOUNT TEXT [--db PATH]
//   kivero-service migrate --from FILE --to postgresql://...
//
// Passwords are read from the terminal without echo (typed twice), or as
// one line of standard input when it is not a terminal, never from the
// command line, where other users could see them. The options of serve are
// in KvsSettings.h. --help and --version answer on standard output.
// Exit status: 0 done, 1 refused or failed, 2 bad usage.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "KvsLog.h"
#include "KvsRoutes.h"

namespace {

// These are the statuses listed at the end of the help text.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// This text goes to standard error on bad usage, and to standard output as the first part of
// --help.
constexpr const char* kUsage =
    "usage: kivero-service serve [--db PATH] [--listen HOST:PORT] [--public-url URL] [--threads N]\n"
    "                            [--token-lifetime SECONDS] [--argon2-kib KIB] [--max-body BYTES]\n"
    "                            [--io-threads N] [--head-timeout SECONDS] [--idle-timeout SECONDS]\n"
    "                            [--min-body-rate BYTES] [--max-header-bytes BYTES] [--max-headers N]\n"
    "                            [--max-form-body BYTES] [--max-connections N]\n"
    "                            [--max-connections-per-address N] [--trusted-proxy ADDRESSES]\n"
    "       kivero-service add-user ACCOUNT NICKNAME [--db PATH]\n"
    "       kivero-service set-password ACCOUNT [--db PATH]\n"
    "       kivero-service post-message ACCOUNT TEXT [--db PATH]\n"
    "       kivero-service migrate --from FILE --to postgresql://...\n"
    "       kivero-service --help | --version\n";

// Printed only under --help, after kUsage.
constexpr const char* kHelpMore =
    "\n"
    "The reference notebook service: accounts, service notebooks and synced\n"
    "records in one SQLite file, or in a PostgreSQL database that several\n"
    "service processes share, over HTTP.\n"
    "\n"
    "Commands:\n"
    "  serve          Serve until SIGINT or SIGTERM.\n"
    "  add-user       Add an account; its password is read as below.\n"
    "  set-password   Set an account's password; signs it out everywhere.\n"
    "  post-message   Post a message from the team to an account.\n"
    "  migrate        Copy a SQLite service's data (it may keep running) into an\n"
    "                 empty PostgreSQL database, in one transaction.\n"
    "\n"
    "Options (each also set by its environment variable; the option wins):\n"
    "  --db PATH|URL          KIVERO_SERVICE_DB              the SQLite file, or a PostgreSQL\n"
    "                                                        address (postgresql://...)\n"
    "                         (default $XDG_DATA_HOME/kivero-service/service.db)\n"
    "  --listen HOST:PORT     KIVERO_SERVICE_LISTEN          default 127.0.0.1:7416;\n"
    "                                                        port 0 picks a free one\n"
    "  --public-url URL       KIVERO_SERVICE_PUBLIC_URL      the address other devices reach\n"
    "  --captcha CODE         KIVERO_SERVICE_CAPTCHA         fixes every captcha (tests only)\n"
    "  --token-lifetime SECS  KIVERO_SERVICE_TOKEN_LIFETIME  how long a sign-in lasts\n"
    "  --threads N            KIVERO_SERVICE_THREADS         worker threads: database work, password\n"
    "                                                        hashing (8)\n"
    "  --argon2-kib KIB       KIVERO_SERVICE_ARGON2_KIB      memory cost of new password hashes\n"
    "  --max-body BYTES       KIVERO_SERVICE_MAX_BODY        largest sync document (128 MiB)\n"
    "  --trusted-proxy ADDRESSES\n"
    "                         KIVERO_SERVICE_TRUSTED_PROXY   proxies (comma-separated) whose\n"
    "                                                        X-Forwarded-For names the requester\n"
    "\n"
    "Limits on connections (slow, idle or hostile clients cannot tie the service up):\n"
    "  --io-threads N         KIVERO_SERVICE_IO_THREADS      threads reading and writing connections (2)\n"
    "  --head-timeout SECS    KIVERO_SERVICE_HEAD_TIMEOUT    the whole request head must arrive in (10)\n"
    "  --idle-timeout SECS    KIVERO_SERVICE_IDLE_TIMEOUT    a kept-alive connection may idle for (30)\n"
    "  --min-body-rate BYTES  KIVERO_SERVICE_MIN_BODY_RATE   bytes per second a body must keep up,\n"
    "                                                        after the head time-out as grace (16384)\n"
    "  --max-header-bytes BYTES\n"
    "                         KIVERO_SERVICE_MAX_HEADER_BYTES largest request head (16384)\n"
    "  --max-headers N        KIVERO_SERVICE_MAX_HEADERS     most header lines per request (100)\n"
    "  --max-form-body BYTES  KIVERO_SERVICE_MAX_FORM_BODY   largest body of a request other than\n"
    "                                                        a sync or a feedback message (8192)\n"
    "  --max-connections N    KIVERO_SERVICE_MAX_CONNECTIONS open connections in all (4096)\n"
    "  --max-connections-per-address N\n"
    "                         KIVERO_SERVICE_MAX_CONNECTIONS_PER_ADDRESS\n"
    "                                                        open connections from one address (64)\n"
    "\n"
    "Passwords are read from the terminal without echo (typed twice), or as one\n"
    "line of standard input when it is not a terminal; never from the command\n"
    "line.\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 bad usage.\n";

// Returns the usage status so that callers can return its result directly.
int Usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// Answers --help or --version (arg) on standard output; false for any
// other word.
bool AnswerInfoOption(const std::string& arg, int& status) {
    // The && chain stops at the first failed write. Success needs both writes and the flush to
    // succeed, so a closed or full standard output gives status 1, not 0.
    if (arg == "--help" || arg == "-h") {
        status = std::fputs(kUsage, stdout) >= 0 && std::fputs(kHelpMore, stdout) >= 0 && std::fflush(stdout) == 0
                     ? kExitOk
                     : kExitFailed;
        return true;
    }
    if (arg == "--version" || arg == "-V") {
        // printf returns the count of characters written, so a count that is not positive, or a
        // failed flush, is a failure.
        status = std::printf("kivero-service %s\n", KV_VERSION) > 0 && std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
        return true;
    }
    return false;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "kivero-service: %s\n", text.c_str());
    return kExitFailed;
}

// A trailing CR is dropped so that a password piped from a file with CRLF line ends is the same
// password. An end of input with nothing read is a failure.
bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A line typed on the terminal with echo off.
bool ReadHidden(const char* prompt, std::string& line) {
    // The prompt goes to standard error so that standard output carries only the command's result.
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    termios old{};
    // Only ECHO is cleared, and the saved settings are restored after the read whether it
    // succeeded or not. TCSAFLUSH discards input typed before each change.
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    const bool ok = ReadLine(line);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The user's Enter was not echoed, so the line break is written here.
    std::fprintf(stderr, "\n");
    return ok;
}

bool ReadPassword(std::string& password, std::string& error) {
    // Without a terminal, one line is read and not asked twice. Success is judged by error staying
    // empty, so callers pass it empty.
    if (!isatty(STDIN_FILENO)) {
        if (!ReadLine(password)) error = "no password on standard input";
        return error.empty();
    }
    std::string again;
    if (!ReadHidden("Password: ", password) || !ReadHidden("Repeat the password: ", again)) {
        error = "no password typed";
        return false;
    }
    // On a mismatch, password keeps the first typing, but false tells the caller not to use it.
    if (password != again) error = "the two passwords differ";
    return error.empty();
}

int Serve(KvsServer& server) {
    std::string error;
    // Binding happens before any thread starts, so a taken address ends the command with status 1.
    if (!server.Bind(error)) return Fail(error);
    const auto& s = server.Settings();
    // Only these three loopback names count as local. Any other host, even a loopback address
    // written another way, gets the warning.
    if (s.host != "127.0.0.1" && s.host != "::1" && s.host != "localhost")
        KvsLog::Line("warning: plain HTTP on " + s.host + "; put a TLS proxy in front of it");
    // SIGINT and SIGTERM are taken by this thread with sigwait, so the
    // server is stopped from ordinary code, not from a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals are blocked before the worker thread is made, so the worker inherits the mask.
    // Only sigwait below receives them, and the default action cannot end the process mid-request.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread worker([&server] { server.Run(); });
    // The line is flushed at once so that a process reading the pipe sees it while the server is
    // still running.
    std::printf("kivero-service listening on %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);
    KvsLog::Line("serving " + KvsStore::Describe(s.DbPath()) + " at " + server.BaseUrl());
    int signal = 0;
    // Blocks until SIGINT or SIGTERM. Stop and join then make sure Run has returned before the
    // exit status is given.
    sigwait(&stopSignals, &signal);
    KvsLog::Line("stopping");
    server.Stop();
    worker.join();
    return kExitOk;
}

// migrate --from FILE --to URL
int Migrate(const std::vector<std::string>& args) {
    // --help or --version anywhere answers at once. Each --from or --to takes the next word, and a
    // repeat overwrites the earlier one. Any other word, or a --from or --to with nothing after
    // it, is a usage error.
    int status = 0;
    std::string from, to;
    for (size_t i = 0; i < args.size(); ++i) {
        if (AnswerInfoOption(args[i], status)) return status;
        if ((args[i] == "--from" || args[i] == "--to") && i + 1 < args.size()) {
            (args[i] == "--from" ? from : to) = args[i + 1];
            ++i;
        } else {
            std::fprintf(stderr, "kivero-service: migrate: unknown word %s\n", args[i].c_str());
            return Usage();
        }
    }
    // Both ends are required; a missing one is a usage error with status 2.
    if (from.empty() || to.empty()) return Usage();
    std::string error;
    const auto copied = KvsStore::Migrate(from, to, error);
    if (!copied) return Fail("migrate: " + error);
    // One line per copied table with its row count, then the summary line.
    for (const auto& [table, rows] : *copied)
        std::printf("%s: %lld rows\n", table.c_str(), static_cast<long long>(rows));
    std::printf("copied %s to %s\n", from.c_str(), KvsStore::Describe(to).c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (AnswerInfoOption(command, status)) return status;
    size_t positional = 0;
    // migrate parses its own words, so it is handled before the positional counting below.
    if (command == "migrate") return Migrate(std::vector<std::string>(argv + 2, argv + argc));
    // The count of required words: add-user ACCOUNT NICKNAME, post-message ACCOUNT TEXT,
    // set-password ACCOUNT, and none for serve.
    if (command == "serve") positional = 0;
    else if (command == "add-user" || command == "post-message") positional = 2;
    else if (command == "set-password") positional = 1;
    else return Usage();
    // With too few words, --help and --version are still honoured anywhere. For example, "add-user
    // --help" has argc 3, below 4, and prints the help.
    if (static_cast<size_t>(argc) < 2 + positional) {
        for (int i = 2; i < argc; ++i)
            if (AnswerInfoOption(argv[i], status)) return status;
        return Usage();
    }
    // "post-message ann hello --db x" gives the words {ann, hello} and the options {--db, x}.
    const std::vector<std::string> words(argv + 2, argv + 2 + positional);
    const std::vector<std::string> options(argv + 2 + positional, argv + argc);
    // "COMMAND --help" too: only where an option may stand, so that a
    // message text "--help" is still just a text.
    for (const std::string& o : options)
        if (AnswerInfoOption(o, status)) return status;

    KvsSettings settings;
    std::string error;
    // Bad options are usage errors: the message first, then the usage text, with status 2.
    if (!settings.Load(options, error)) {
        std::fprintf(stderr, "kivero-service: %s\n", error.c_str());
        return Usage();
    }
    KvsServer server(settings);
    // The database is opened before any command runs, so a bad --db fails before a password is
    // asked.
    if (!server.Open(error)) return Fail(error);

    if (command == "serve") return Serve(server);
    if (command == "add-user" || command == "set-password") {
        std::string password;
        if (!ReadPassword(password, error)) return Fail(error);
        error = command == "add-user" ? server.Accounts().AddUser(words[0], words[1], password)
                                      : server.Accounts().SetPassword(words[0], password);
        if (!error.empty()) return Fail(error);
        std::printf("%s %s\n", command == "add-user" ? "added" : "password set for", words[0].c_str());
        return kExitOk;
    }
    // Only post-message reaches this point. FindUser's 0 is taken to mean that the account is
    // unknown.
    const int64_t userId = server.Accounts().FindUser(words[0]);
    if (userId == 0) return Fail("no such account");
    error = server.Comments().PostTeamMessage(userId, words[1]);
    if (!error.empty()) return Fail(error);
    std::printf("message posted to %s\n", words[0].c_str());
    return kExitOk;
}
