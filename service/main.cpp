// kivero-service: the reference notebook service.
//
//   kivero-service serve [options]                 serve until SIGINT or SIGTERM
//   kivero-service add-user ACCOUNT NICKNAME [--db PATH]
//   kivero-service set-password ACCOUNT [--db PATH]
//   kivero-service post-message ACCOUNT TEXT [--db PATH]
//
// Passwords are read from the terminal without echo (typed twice), or as
// one line of standard input when it is not a terminal, never from the
// command line, where other users could see them. The options of serve are
// in KvsSettings.h. Exit status: 0 done, 1 refused or failed, 2 bad usage.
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

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

int Usage() {
    std::fprintf(stderr,
                 "usage: kivero-service serve [--db PATH] [--listen HOST:PORT] [--public-url URL] [--threads N]\n"
                 "                            [--token-lifetime SECONDS] [--argon2-kib KIB] [--max-body BYTES]\n"
                 "       kivero-service add-user ACCOUNT NICKNAME [--db PATH]\n"
                 "       kivero-service set-password ACCOUNT [--db PATH]\n"
                 "       kivero-service post-message ACCOUNT TEXT [--db PATH]\n");
    return kExitUsage;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "kivero-service: %s\n", text.c_str());
    return kExitFailed;
}

bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A line typed on the terminal with echo off.
bool ReadHidden(const char* prompt, std::string& line) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    const bool ok = ReadLine(line);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fprintf(stderr, "\n");
    return ok;
}

bool ReadPassword(std::string& password, std::string& error) {
    if (!isatty(STDIN_FILENO)) {
        if (!ReadLine(password)) error = "no password on standard input";
        return error.empty();
    }
    std::string again;
    if (!ReadHidden("Password: ", password) || !ReadHidden("Repeat the password: ", again)) {
        error = "no password typed";
        return false;
    }
    if (password != again) error = "the two passwords differ";
    return error.empty();
}

int Serve(KvsServer& server) {
    std::string error;
    if (!server.Bind(error)) return Fail(error);
    const auto& s = server.Settings();
    if (s.host != "127.0.0.1" && s.host != "::1" && s.host != "localhost")
        KvsLog::Line("warning: plain HTTP on " + s.host + "; put a TLS proxy in front of it");
    // SIGINT and SIGTERM are taken by this thread with sigwait, so the
    // server is stopped from ordinary code, not from a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread worker([&server] { server.Run(); });
    std::printf("kivero-service listening on %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);
    KvsLog::Line("serving " + s.DbPath() + " at " + server.BaseUrl());
    int signal = 0;
    sigwait(&stopSignals, &signal);
    KvsLog::Line("stopping");
    server.Stop();
    worker.join();
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    size_t positional = 0;
    if (command == "serve") positional = 0;
    else if (command == "add-user" || command == "post-message") positional = 2;
    else if (command == "set-password") positional = 1;
    else return Usage();
    if (static_cast<size_t>(argc) < 2 + positional) return Usage();
    const std::vector<std::string> words(argv + 2, argv + 2 + positional);
    const std::vector<std::string> options(argv + 2 + positional, argv + argc);

    KvsSettings settings;
    std::string error;
    if (!settings.Load(options, error)) {
        std::fprintf(stderr, "kivero-service: %s\n", error.c_str());
        return Usage();
    }
    KvsServer server(settings);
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
    const int64_t userId = server.Accounts().FindUser(words[0]);
    if (userId == 0) return Fail("no such account");
    error = server.Comments().PostTeamMessage(userId, words[1]);
    if (!error.empty()) return Fail(error);
    std::printf("message posted to %s\n", words[0].c_str());
    return kExitOk;
}
