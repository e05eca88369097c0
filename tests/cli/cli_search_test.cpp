// kivero-cli search: records found by the text inside them, in both output
// forms, with the records under their own password counted, not searched.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "cli_runner.h"

namespace {

class CliSearchTest : public ::testing::Test {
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

TEST_F(CliSearchTest, PrintsHitsWithTheirFieldsAndCountsLockedRecords) {
    const QString grocery =
        Add("Grocery list\nBuy Café au lait\n", {QStringLiteral("--login"), QStringLiteral("alice")});
    const QString meeting = Add("会议记录\n讨论项目预算, café\n");
    const QString cafe = Add("Café opening hours\nmornings\n");
    const QString secret = Add("Secret\ncafe au lait recipe\n");
    ASSERT_EQ(cli.Run({QStringLiteral("lock"), nb, secret}, "pw\n").status, 0);

    // The title hit first, then newest first; the locked record is counted.
    const CliResult r = cli.Run({QStringLiteral("search"), nb, QStringLiteral("CAFE")});
    ASSERT_EQ(r.status, 0) << Cat(r).toStdString();
    EXPECT_EQ(r.out, cafe + QStringLiteral("\tCafé opening hours\ttitle,document\n") + meeting +
                         QStringLiteral("\t会议记录\tdocument\n") + grocery +
                         QStringLiteral("\tGrocery list\tdocument\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 record(s)"))) << r.err.toStdString();

    // A quoted phrase and a term in another field; the JSON form.
    const CliResult j = cli.Run({QStringLiteral("search"), nb, QStringLiteral("\"au lait\""), QStringLiteral("ALICE"),
                                 QStringLiteral("--json")});
    ASSERT_EQ(j.status, 0) << Cat(j).toStdString();
    const auto doc = nlohmann::ordered_json::parse(j.out.toStdString());
    ASSERT_EQ(doc["hits"].size(), 1u);
    EXPECT_EQ(doc["hits"][0]["id"], grocery.toLongLong());
    EXPECT_EQ(doc["hits"][0]["fields"], nlohmann::ordered_json({"account", "document"}));
    EXPECT_EQ(doc["skipped"], 1);

    const CliResult none = cli.Run({QStringLiteral("search"), nb, QStringLiteral("预算"), QStringLiteral("alice")});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.isEmpty());

    // No term at all is a usage error, refused before the notebook opens.
    EXPECT_EQ(cli.Run({QStringLiteral("search"), nb, QStringLiteral(" \"\" ")}).status, 64);
}

}  // namespace
