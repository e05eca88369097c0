// kivero-cli's sign-in commands run as a user runs them: generate, totp,
// clip (on the offscreen platform's clipboard, and refused without a
// display), add --generate-password, and import --from another manager's
// export with and without --dry-run.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "kvtotp.h"

namespace {

// Like the search fixture, each test gets a fresh HOME with a notebook created in SetUp. Add
// returns the new record's id as the program printed it, with the trailing newline trimmed.
class CliSigninTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        nb = home.filePath(QStringLiteral("notes.kvdbx"));
        ASSERT_EQ(cli.Run({QStringLiteral("create"), nb}).status, 0);
    }
    QString Add(const QByteArray& input, const QStringList& extra = {}) {
        const CliResult r = cli.Run(QStringList{QStringLiteral("add"), nb} + extra, input);
        EXPECT_EQ(r.status, 0) << Cat(r).toStdString();
        return r.out.trimmed();
    }

    QTemporaryDir home;
    CliRunner cli{home.path()};
    QString nb;
};

// The exit status of a refused input (kInvalidInput).
constexpr int kInvalidInput = 6;

// The test computes the expected code itself from this URI, using ParseOtpAuth and TotpCode,
// instead of hard-coding a code.
const char* const kSecretUri = "otpauth://totp/GH:me?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";

}  // namespace

// Standard output must hold only the password and a newline; the entropy goes to standard error.
// The default is 20 printable ASCII characters. With --digits only 2-9 are allowed, and that case
// checks only the "Entropy: " prefix.
TEST_F(CliSigninTest, GeneratePrintsThePasswordAndItsEntropyApart) {
    struct Case {
        QStringList args;
        QString pattern;  // the whole of standard output
        QString bits;
    };
    const Case cases[] = {
        {{}, QStringLiteral("^[!-~]{20}\n$"), QStringLiteral("128.")},
        {{QStringLiteral("--length"), QStringLiteral("12"), QStringLiteral("--digits")},
         QStringLiteral("^[2-9]{12}\n$"),
         QStringLiteral("")},
        {{QStringLiteral("--words"), QStringLiteral("4"), QStringLiteral("--separator"), QStringLiteral("_")},
         QStringLiteral("^[a-z-]+(_[a-z-]+){3}\n$"),
         QStringLiteral("51.7 bits")},
    };
    for (const Case& c : cases) {
        const CliResult r = cli.Run(QStringList{QStringLiteral("generate")} + c.args);
        ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
        EXPECT_TRUE(QRegularExpression(c.pattern).match(r.out).hasMatch()) << Cat(r).toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("Entropy: "))) << Cat(r).toStdString();
        EXPECT_TRUE(r.err.contains(c.bits)) << Cat(r).toStdString();
    }
    // parse with exceptions turned off returns a discarded value instead of throwing, so bad
    // output fails the is_object check instead of ending the test with an exception.
    const CliResult json = cli.Run({QStringLiteral("generate"), QStringLiteral("--json")});
    const auto doc = nlohmann::json::parse(json.out.toStdString(), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << Cat(json).toStdString();
    EXPECT_EQ(doc["password"].get<std::string>().size(), 20u);
    // Options that cannot give a password, or mix the two kinds, are refused.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("--length"), QStringLiteral("3")},
          QStringList{QStringLiteral("--words"), QStringLiteral("2")},
          QStringList{QStringLiteral("--words"), QStringLiteral("5"), QStringLiteral("--digits")}}) {
        // Each bad option set exits 64 with nothing on standard output: length 3, two words, and
        // words mixed with --digits.
        const CliResult r = cli.Run(QStringList{QStringLiteral("generate")} + bad);
        EXPECT_EQ(r.status, 64) << Cat(r).toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(CliSigninTest, TotpPrintsTheRecordsCurrentCode) {
    const QString id = Add(QByteArray("GitHub\nnotes\n") + kSecretUri + "\n");
    kvsignin::OtpParams params;
    std::string error;
    ASSERT_TRUE(kvsignin::ParseOtpAuth(kSecretUri, params, error));
    // The time is taken before and after the run, and either code is accepted, because a step
    // boundary may fall while the program runs.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const CliResult r = cli.Run({QStringLiteral("totp"), nb, id});
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    const QString code = r.out.trimmed();
    EXPECT_TRUE(code == QString::fromStdString(kvsignin::TotpCode(params, before)) ||
                code == QString::fromStdString(kvsignin::TotpCode(params, after)))
        << Cat(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Valid for")));

    // A record without an address, and one whose address is broken.
    const QString plain = Add("Just a note\n");
    // A record without an otpauth address and one with a bad secret both exit 6 and name their own
    // reason.
    const QString broken = Add("Broken\notpauth://totp/x?secret=NOT*BASE32\n");
    for (const auto& [rid, reason] :
         {std::pair{plain, QStringLiteral("no otpauth://")}, std::pair{broken, QStringLiteral("not valid base32")}}) {
        const CliResult bad = cli.Run({QStringLiteral("totp"), nb, rid});
        EXPECT_EQ(bad.status, kInvalidInput) << Cat(bad).toStdString();
        EXPECT_TRUE(bad.err.contains(reason)) << Cat(bad).toStdString();
    }
}

// clip copies, prints nothing on standard output, waits and clears; it
// needs a display, and says so without one.
TEST_F(CliSigninTest, ClipCopiesClearsAndPrintsNoSecret) {
    // With --ask-password the first input line is the password, so standard error is later checked
    // not to contain it.
    const QString id = Add("pw-on-clipboard\nShop\n",
                           {QStringLiteral("--ask-password"), QStringLiteral("--login"), QStringLiteral("ann")});
    // This runner shares the same home and notebook and differs only in the offscreen platform
    // variable. The plain runner's environment has no display at all.
    CliRunner offscreen(home.path());
    offscreen.SetEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const CliResult r =
        offscreen.Run({QStringLiteral("clip"), nb, id, QStringLiteral("--clear-after"), QStringLiteral("1")});
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(QStringLiteral("Copied the password of record"))) << Cat(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Clipboard cleared."))) << Cat(r).toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("pw-on-clipboard")));

    const CliResult noDisplay = cli.Run({QStringLiteral("clip"), nb, id});
    EXPECT_NE(noDisplay.status, 0);
    EXPECT_TRUE(noDisplay.err.contains(QStringLiteral("no display"))) << Cat(noDisplay).toStdString();
    // An unknown field name is a usage error (64). Asking for totp on a record that has no address
    // is refused input (6).
    const CliResult badField = offscreen.Run({QStringLiteral("clip"), nb, id, QStringLiteral("pin")});
    EXPECT_EQ(badField.status, 64) << Cat(badField).toStdString();
    const CliResult empty = offscreen.Run({QStringLiteral("clip"), nb, id, QStringLiteral("totp")});
    EXPECT_EQ(empty.status, kInvalidInput) << Cat(empty).toStdString();
}

TEST_F(CliSigninTest, AddWithAGeneratedPasswordPrintsOnlyTheId) {
    const CliResult r = cli.Run({QStringLiteral("add"), nb, QStringLiteral("--generate-password")}, "Fresh\n");
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    const QString id = r.out.trimmed();
    // show --secrets reveals the generated 20-character password. Add must have printed neither it
    // nor anything other than the id.
    const CliResult shown = cli.Run({QStringLiteral("show"), nb, id, QStringLiteral("--secrets")});
    const QRegularExpression pw(QStringLiteral("\npassword: ([!-~]{20})\n"));
    const auto m = pw.match(shown.out);
    ASSERT_TRUE(m.hasMatch()) << Cat(shown).toStdString();
    EXPECT_FALSE(r.out.contains(m.captured(1)));
    EXPECT_FALSE(r.err.contains(m.captured(1)));
    // Generating a password and asking for one cannot be combined, so the command exits 64.
    const CliResult both =
        cli.Run({QStringLiteral("add"), nb, QStringLiteral("--generate-password"), QStringLiteral("--ask-password")},
                "x\nFresh\n");
    EXPECT_EQ(both.status, 64) << Cat(both).toStdString();
}

TEST_F(CliSigninTest, ImportFromAnotherManagerWithAndWithoutDryRun) {
    // The dry run lists each row's visible fields and the name of the field that holds a secret,
    // never the secret values. ls printing nothing proves that nothing was written.
    const QString sample = QStringLiteral(KV_TEST_SOURCE_DIR "/../csv/foreign/keepassxc.csv");
    const CliResult dry = cli.Run({QStringLiteral("import"), nb, sample, QStringLiteral("--from"),
                                   QStringLiteral("keepassxc"), QStringLiteral("--dry-run")});
    ASSERT_EQ(dry.status, 0) << Cat(dry).toStdString();
    EXPECT_TRUE(
        dry.out.contains(QStringLiteral("line 2\tMail\talice@example.org\thttps://mail.example.org\t\tpassword")))
        << Cat(dry).toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("Would import 2 record(s)")));
    EXPECT_FALSE(dry.out.contains(QStringLiteral("gh-secret")));
    EXPECT_FALSE(dry.out.contains(QStringLiteral("ass\"word")));
    EXPECT_EQ(cli.Run({QStringLiteral("ls"), nb}).out, QString()) << "a dry run writes nothing";

    const CliResult real =
        cli.Run({QStringLiteral("import"), nb, sample, QStringLiteral("--from"), QStringLiteral("keepassxc")});
    ASSERT_EQ(real.status, 0) << Cat(real).toStdString();
    EXPECT_EQ(real.out, QStringLiteral("Imported 2 record(s).\n"));
    EXPECT_TRUE(cli.Run({QStringLiteral("ls"), nb}).out.contains(QStringLiteral("GitHub")));
    // The import carries the OTP secret over, so totp works on record 2.
    EXPECT_EQ(cli.Run({QStringLiteral("totp"), nb, QStringLiteral("2")}).status, 0);

    // A broken file names its line and adds nothing.
    const QString broken = home.filePath(QStringLiteral("broken.csv"));
    ASSERT_TRUE(KvTestFiles::Write(broken, "name,url,username,password\na,https://a,u,p\nb,https://b\n"));
    const CliResult refused =
        cli.Run({QStringLiteral("import"), nb, broken, QStringLiteral("--from"), QStringLiteral("chrome")});
    EXPECT_EQ(refused.status, kInvalidInput) << Cat(refused).toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("line 3"))) << Cat(refused).toStdString();
    // Each of these option sets is refused as usage (64) before anything is imported.
    for (const QStringList& bad : {QStringList{QStringLiteral("--from"), QStringLiteral("lastpass")},
                                   QStringList{QStringLiteral("--from"), QStringLiteral("generic")},
                                   QStringList{QStringLiteral("--map"), QStringLiteral("title=Site")}}) {
        const CliResult r = cli.Run(QStringList{QStringLiteral("import"), nb, sample} + bad);
        EXPECT_EQ(r.status, 64) << Cat(r).toStdString();
    }
}
