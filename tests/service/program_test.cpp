// The built kivero-service program: its commands read passwords from
// standard input, refuse what they must with the right exit status, and
// `serve` listens where it says, answers, and stops cleanly on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "service_fixture.h"

extern char** environ;

namespace {

const std::string kProgram = std::string(KV_TEST_BIN_DIR) + "/kivero-service";

// A child with its standard input from a file and its output in files.
class Child {
public:
    Child(const std::string& dir, std::vector<std::string> args, const std::string& input,
          std::vector<std::string> env = {})
        : _out(dir + "/out.txt"), _err(dir + "/err.txt") {
        const std::string in = dir + "/in.txt";
        std::ofstream(in) << input;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, _out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, _err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        args.insert(args.begin(), kProgram);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        env.push_back("KIVERO_SERVICE_ARGON2_KIB=64");
        env.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        _env = std::move(env);
        if (posix_spawn(&_pid, kProgram.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    // Exit status, or -1 when killed or over 30 seconds.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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
    // Waits for text in standard output.
    bool WaitForOut(const std::string& text) {
        for (int i = 0; i < 3000; ++i) {
            if (Out().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    static std::string Read(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string _out, _err;
    std::vector<std::string> _env;
    pid_t _pid = -1;
};

class Program : public ::testing::Test {
protected:
    int Run(std::vector<std::string> args, const std::string& input = "") {
        args.push_back("--db");
        args.push_back(Db());
        Child child(dir.Path(), std::move(args), input);
        const int status = child.Wait();
        lastErr = child.Err();
        return status;
    }
    std::string Db() const { return dir.Path() + "/svc/service.db"; }
    TempDir dir;
    std::string lastErr;
};

TEST_F(Program, CommandsCheckTheirInputAndExitStatus) {
    EXPECT_EQ(Run({"add-user", "ann@example.org", "Ann"}, "s3cret-pw\n"), 0);
    EXPECT_EQ(Run({"add-user", "ann@example.org", "Ann again"}, "s3cret-pw\n"), 1);
    EXPECT_NE(lastErr.find("already exists"), std::string::npos);
    EXPECT_EQ(Run({"add-user", "bob@example.org", "Bob"}, "short\n"), 1);  // 6 to 60 characters
    EXPECT_EQ(Run({"add-user", "bob@example.org", "Bob"}, ""), 1);        // no password at all
    EXPECT_EQ(Run({"add-user", "bob", "Bob"}, "long enough\n"), 1);       // account of 3 characters
    EXPECT_EQ(Run({"post-message", "ann@example.org", "Welcome"}), 0);
    EXPECT_EQ(Run({"post-message", "nobody@example.org", "Welcome"}), 1);
    EXPECT_EQ(Run({"set-password", "ann@example.org"}, "n3w-password\n"), 0);
    EXPECT_EQ(Run({"frobnicate"}), 2);
    EXPECT_EQ(Run({"add-user", "only-account"}), 2);
    EXPECT_EQ(Run({"serve", "--threads", "zero"}), 2);
    EXPECT_EQ(Run({"serve", "--listen", "nocolon"}), 2);
    // The database holds only the owner's permissions.
    struct stat st {};
    ASSERT_EQ(stat(Db().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Program, ServeListensAnswersAndStopsOnSigterm) {
    ASSERT_EQ(Run({"add-user", "ann@example.org", "Ann"}, "s3cret-pw\n"), 0);
    Child server(dir.Path(), {"serve", "--db", Db(), "--listen", "127.0.0.1:0"}, "",
                 {"KIVERO_SERVICE_CAPTCHA=ABCD"});
    ASSERT_TRUE(server.WaitForOut("listening on http://127.0.0.1:")) << server.Err();
    const std::string out = server.Out();
    const int port = std::stoi(out.substr(out.find("127.0.0.1:") + 10));
    httplib::Client c("127.0.0.1", port);
    ASSERT_EQ(c.Post("/b/noauth/captcha", httplib::Params{{"account", "ann@example.org"}})->status, 200);
    auto login = c.Post("/b/noauth/login", httplib::Params{{"account", "ann@example.org"}, {"password", "s3cret-pw"},
                                                          {"captcha", "abcd"}, {"from", "10"}});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 202);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    // The log names what happened and never the password or the token.
    const std::string log = server.Err();
    EXPECT_NE(log.find("signed in"), std::string::npos);
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(log.find(login->get_header_value("Authorization")), std::string::npos);
}

}  // namespace
