// The built kivero-service program: its commands read passwords from
// standard input, refuse what they must with the right exit status, and
// `serve` listens where it says, answers, and stops cleanly on SIGTERM.
#include <sys/stat.h>

#include "service_fixture.h"
#include "service_process.h"

namespace {

// Each test gets a fresh TempDir, so the database and the children's stream files never carry over
// from one test to another.
class Program : public ::testing::Test {
protected:
    // Appends "--db" and the fixture's database path after the caller's arguments, runs the
    // program with input as its standard input, waits for it, and keeps its standard error in
    // lastErr; returns the exit status, or -1 when the child was killed or outlived the tests'
    // patience.
    int Run(std::vector<std::string> args, const std::string& input = "") {
        args.push_back("--db");
        args.push_back(Db());
        // Every Run uses the default prefix "cmd", so each call truncates the same .in, .out and
        // .err files; runs must therefore happen one after another.
        ServiceChild child(dir.Path(), std::move(args), input);
        const int status = child.Wait();
        // Captured now because the next Run truncates the same error file.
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
    // Status 2 marks a command line that cannot be used (unknown command, missing argument,
    // malformed serve option), while 1 marks a well-formed command the program refused.
    EXPECT_EQ(Run({"frobnicate"}), 2);
    EXPECT_EQ(Run({"add-user", "only-account"}), 2);
    EXPECT_EQ(Run({"serve", "--threads", "zero"}), 2);
    EXPECT_EQ(Run({"serve", "--listen", "nocolon"}), 2);
    EXPECT_EQ(Run({"serve", "--trusted-proxy", "127.0.0.1,proxy.example"}), 2);
    // The database holds only the owner's permissions.
    struct stat st {};
    // Checked after every run above, including the refused ones, have touched the database.
    ASSERT_EQ(stat(Db().c_str(), &st), 0);
    // Keeps only the permission bits; 0600 is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Program, ServeListensAnswersAndStopsOnSigterm) {
    ASSERT_EQ(Run({"add-user", "ann@example.org", "Ann"}, "s3cret-pw\n"), 0);
    // Port 0 lets the program pick a free port and print it; the "serve" prefix keeps this child's
    // stream files apart from the "cmd" files that Run overwrites.
    ServiceChild server(dir.Path(), {"serve", "--db", Db(), "--listen", "127.0.0.1:0"}, "",
                        {"KIVERO_SERVICE_CAPTCHA=ABCD"}, "serve");
    ASSERT_TRUE(server.WaitForOut("listening on http://127.0.0.1:")) << server.Err();
    const std::string out = server.Out();
    const int port = std::stoi(out.substr(out.find("127.0.0.1:") + 10));
    httplib::Client c("127.0.0.1", port);
    ASSERT_EQ(c.Post("/b/noauth/captcha", httplib::Params{{"account", "ann@example.org"}})->status, 200);
    // The lower-case "abcd" is still expected to match the fixed code "ABCD".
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
    // Searches the log for the exact token value the login returned.
    EXPECT_EQ(log.find(login->get_header_value("Authorization")), std::string::npos);
}

TEST_F(Program, SetPasswordSignsOutEveryDevice) {
    ASSERT_EQ(Run({"add-user", "ann@example.org", "Ann"}, "s3cret-pw\n"), 0);
    ServiceChild server(dir.Path(), {"serve", "--db", Db(), "--listen", "127.0.0.1:0"}, "",
                        {"KIVERO_SERVICE_CAPTCHA=ABCD"}, "serve");
    ASSERT_TRUE(server.WaitForOut("listening on http://127.0.0.1:")) << server.Err();
    const std::string out = server.Out();
    httplib::Client c("127.0.0.1", std::stoi(out.substr(out.find("127.0.0.1:") + 10)));
    // Fetches a captcha, then signs in; returns an empty string on any failure, so the empty()
    // assertions below catch a refused sign-in.
    auto signIn = [&](const std::string& password) {
        auto picture = c.Post("/b/noauth/captcha", httplib::Params{{"account", "ann@example.org"}});
        EXPECT_TRUE(picture && picture->status == 200);
        auto login = c.Post("/b/noauth/login", httplib::Params{{"account", "ann@example.org"}, {"password", password},
                                                              {"captcha", "abcd"}, {"from", "10"}});
        return login && login->status == 202 ? login->get_header_value("Authorization") : std::string();
    };
    // -1 stands for no answer at all, so it can never be confused with an HTTP status.
    auto listStatus = [&](const std::string& token) {
        auto res = c.Get("/b/user/notebooks/list/client", httplib::Headers{{"Authorization", token}});
        return res ? res->status : -1;
    };
    // Two devices signed in.
    const std::string first = signIn("s3cret-pw"), second = signIn("s3cret-pw");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(listStatus(first), 200);
    ASSERT_EQ(listStatus(second), 200);
    // The administrator sets a new password while the service runs.
    ASSERT_EQ(Run({"set-password", "ann@example.org"}, "n3w-password\n"), 0) << lastErr;
    // Both tokens issued before the password change are now refused.
    EXPECT_EQ(listStatus(first), 403);
    EXPECT_EQ(listStatus(second), 403);
    EXPECT_TRUE(signIn("s3cret-pw").empty());
    const std::string fresh = signIn("n3w-password");
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(listStatus(fresh), 200);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
