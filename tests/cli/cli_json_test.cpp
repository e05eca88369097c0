// kivero-cli's --json forms: one JSON document on standard output, UTF-8,
// with the fields of the tab-separated form and no secret unless
// show --secrets asks for it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "cli_runner.h"

namespace {

using Json = nlohmann::ordered_json;

// Each test gets a new temporary home for the CLI and a new notebook in it. An ASSERT failing in
// SetUp skips the test body.
class CliJsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        nb = home.filePath(QStringLiteral("notes.kvdbx"));
        ASSERT_EQ(cli.Run({QStringLiteral("create"), nb}).status, 0);
    }

    // The input is fed to "add" on standard input, with the extra options after the notebook. The
    // trimmed output is what the tests then pass as the record's id.
    QString Add(const QByteArray& input, const QStringList& extra = {}) {
        const CliResult r = cli.Run(QStringList{QStringLiteral("add"), nb} + extra, input);
        EXPECT_EQ(r.status, 0) << Cat(r).toStdString();
        return r.out.trimmed();
    }

    // Runs the command with --json; the whole of standard output must be
    // one JSON document.
    Json RunJson(const QStringList& args, const QByteArray& input = QByteArray()) {
        // --json goes last. The raw output is kept in lastOut for the secret and escape checks.
        // Parsing with exceptions off turns bad text into a failed expectation, not a crash.
        const CliResult r = cli.Run(args + QStringList{QStringLiteral("--json")}, input);
        EXPECT_EQ(r.status, 0) << Cat(r).toStdString();
        lastOut = r.out;
        const std::string text = r.out.toStdString();
        EXPECT_TRUE(Json::accept(text)) << text;
        return Json::parse(text, nullptr, false);
    }

    // ordered_json keeps the document's order, so the keys come back in the order the CLI wrote
    // them.
    static std::vector<std::string> Keys(const Json& object) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : object.items()) keys.push_back(key);
        return keys;
    }

    QTemporaryDir home;
    CliRunner cli{home.path()};
    QString nb;
    QString lastOut;
};

TEST_F(CliJsonTest, EachListingIsOneDocumentWithTheTextFormsFields) {
    // A first line with a tab, non-ASCII letters and an escape character:
    // JSON carries the document as it is, escaped (the stored title already
    // has a blank for the tab).
    const QString bank = Add("s3cret-pw\nBank\tcard \xC3\xA9t\xC3\xA9 \x1b[1m\nPIN 1234\n",
                             {QStringLiteral("--url"), QStringLiteral("https://bank.example"),
                              QStringLiteral("--login"), QStringLiteral("ann-login"), QStringLiteral("--ask-password"),
                              QStringLiteral("--tag"), QStringLiteral("money")});
    // The second record is a plain note, id 2. It is marked favorite and then edited, so its
    // history holds two copies.
    const QString note = Add("Shopping\n");
    ASSERT_EQ(cli.Run({QStringLiteral("fav"), nb, note}).status, 0);
    ASSERT_EQ(cli.Run({QStringLiteral("edit"), nb, note}, "Shopping: bread\n").status, 0);

    const std::string firstLine = "Bank\tcard \u00e9t\u00e9 \x1b[1m";
    const std::string title = "Bank card \u00e9t\u00e9 \x1b[1m";
    struct Case {
        QStringList args;
        Json expected;  // what the document holds, but for the fields named in loose
        std::vector<std::string> loose;
    };
    // ls lists id 2 before id 1. The untagged entry of tags counts the one record without a tag.
    // History lists the newest copy first. Only --secrets adds account and password, just before
    // document.
    const Case cases[] = {
        {{QStringLiteral("ls"), nb},
         Json::array({{{"id", 2},
                       {"kind", "note"},
                       {"locked", false},
                       {"favorite", true},
                       {"title", "Shopping: bread"},
                       {"tags", ""},
                       {"created", ""},
                       {"created_unix", 0}},
                      {{"id", 1},
                       {"kind", "link"},
                       {"locked", false},
                       {"favorite", false},
                       {"title", title},
                       {"tags", "money"},
                       {"created", ""},
                       {"created_unix", 0}}}),
         {"created", "created_unix"}},
        {{QStringLiteral("ls"), nb, QStringLiteral("--tag"), QStringLiteral("money")},
         Json::array({{{"id", 1},
                       {"kind", "link"},
                       {"locked", false},
                       {"favorite", false},
                       {"title", title},
                       {"tags", "money"},
                       {"created", ""},
                       {"created_unix", 0}}}),
         {"created", "created_unix"}},
        {{QStringLiteral("ls"), nb, QStringLiteral("--search"), QStringLiteral("nothing like it")}, Json::array(), {}},
        {{QStringLiteral("tags"), nb},
         Json::array({{{"tag", ""}, {"count", 1}}, {{"tag", "money"}, {"count", 1}}}),
         {}},
        {{QStringLiteral("history"), nb, note},
         Json::array({{{"copy", 1}, {"saved", ""}, {"locked", false}, {"title", "Shopping: bread"}},
                      {{"copy", 2}, {"saved", ""}, {"locked", false}, {"title", "Shopping"}}}),
         {"saved"}},
        {{QStringLiteral("show"), nb, bank},
         Json{{"id", 1},
              {"title", title},
              {"link", "https://bank.example"},
              {"tags", "money"},
              {"hint", ""},
              {"favorite", false},
              {"locked", false},
              {"created", ""},
              {"document", firstLine + "\nPIN 1234\n"}},
         {"created"}},
        {{QStringLiteral("show"), nb, bank, QStringLiteral("--secrets")},
         Json{{"id", 1},
              {"title", title},
              {"link", "https://bank.example"},
              {"tags", "money"},
              {"hint", ""},
              {"favorite", false},
              {"locked", false},
              {"created", ""},
              {"account", "ann-login"},
              {"password", "s3cret-pw"},
              {"document", firstLine + "\nPIN 1234\n"}},
         {"created"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        Json got = RunJson(c.args);
        // Times are checked for their form, then set aside.
        auto loosen = [&](Json& object) {
            for (const std::string& key : c.loose) {
                ASSERT_TRUE(object.contains(key)) << key;
                EXPECT_TRUE(key == "created_unix" ? object[key].get<long long>() > 0
                                                  : !object[key].get<std::string>().empty())
                    << key;
                object[key] = c.expected.is_array() ? c.expected[0][key] : c.expected[key];
            }
        };
        if (got.is_array())
            for (Json& element : got) loosen(element);
        else
            loosen(got);
        // Dumps of ordered_json also compare key order, so a reordered field fails here as well.
        EXPECT_EQ(got.dump(), c.expected.dump());
        // Key order is part of the form scripts read.
        if (got.is_object()) {
            EXPECT_EQ(Keys(got), Keys(c.expected));
        }
        const bool secrets = c.args.contains(QStringLiteral("--secrets"));
        // Both secrets are looked for in the raw output. They must appear exactly when --secrets
        // is given, so neither can leak through another field.
        EXPECT_EQ(lastOut.contains(QStringLiteral("s3cret-pw")), secrets);
        EXPECT_EQ(lastOut.contains(QStringLiteral("ann-login")), secrets);
        // Control characters are escaped, so the document is safe on a terminal.
        EXPECT_FALSE(lastOut.contains(QChar(0x1b)));
    }
}

TEST_F(CliJsonTest, LockedRecordsAndAnEmptyNotebook) {
    // An empty notebook prints exactly "[]" and a line break. tags still lists the untagged entry,
    // with count 0.
    EXPECT_EQ(RunJson({QStringLiteral("ls"), nb}), Json::array());
    EXPECT_EQ(lastOut, QStringLiteral("[]\n"));
    EXPECT_EQ(RunJson({QStringLiteral("tags"), nb}), Json::array({{{"tag", ""}, {"count", 0}}}));

    const QString id = Add("Diary\nprivate words\n");
    // The password "rex" comes on standard input and the hint "pet" is stored with it.
    ASSERT_EQ(
        cli.Run({QStringLiteral("lock"), nb, id, QStringLiteral("--hint"), QStringLiteral("pet")}, "rex\n").status, 0);
    const Json list = RunJson({QStringLiteral("ls"), nb});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["locked"], true);
    // Listing a locked record must not reveal any of its document.
    EXPECT_FALSE(lastOut.contains(QStringLiteral("private words")));

    // A locked record asks for its password before anything is printed;
    // a wrong one prints no JSON at all.
    const CliResult wrong = cli.Run({QStringLiteral("show"), nb, id, QStringLiteral("--json")}, "cat\n");
    // A wrong password exits with status 3.
    EXPECT_EQ(wrong.status, 3) << Cat(wrong).toStdString();
    EXPECT_TRUE(wrong.out.isEmpty());
    // The right password on standard input unlocks show, and the hint is still reported.
    const Json shown = RunJson({QStringLiteral("show"), nb, id}, "rex\n");
    EXPECT_EQ(shown["locked"], true);
    EXPECT_EQ(shown["hint"], "pet");
    EXPECT_EQ(shown["document"], "Diary\nprivate words\n");
    // history asks for the password too and reports the copy as locked.
    EXPECT_EQ(RunJson({QStringLiteral("history"), nb, id}, "rex\n")[0]["locked"], true);
}

}  // namespace
