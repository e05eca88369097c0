// The help texts and privacy notices carried in the program: each language
// picks its own, the byte-order mark of the files is not part of the text,
// and a name the program does not carry reads as missing.

#include <gtest/gtest.h>

#include "ui/web/KvTextResources.h"

namespace {

TEST(KvTextResources, LanguagePicksTheResource) {
    EXPECT_EQ(KvTextResources::HelpResourceName(QStringLiteral("cn")), QStringLiteral("RES_HELP_CN"));
    EXPECT_EQ(KvTextResources::HelpResourceName(QStringLiteral("en")), QStringLiteral("RES_HELP_EN"));
    EXPECT_EQ(KvTextResources::HelpResourceName(QStringLiteral("de")), QStringLiteral("RES_HELP_EN"));
    EXPECT_EQ(KvTextResources::PrivacyResourceName(QStringLiteral("cn")), QStringLiteral("RES_PRIVACY_CN"));
    EXPECT_EQ(KvTextResources::PrivacyResourceName(QString()), QStringLiteral("RES_PRIVACY_EN"));
}

TEST(KvTextResources, EveryTextIsThereWithoutItsByteOrderMark) {
    for (const char* name : {"RES_HELP_CN", "RES_HELP_EN", "RES_PRIVACY_CN", "RES_PRIVACY_EN"}) {
        QString text;
        ASSERT_TRUE(KvTextResources::ReadResource(QString::fromLatin1(name), text)) << name;
        ASSERT_FALSE(text.isEmpty()) << name;
        EXPECT_NE(text.at(0), QChar(0xFEFF)) << name;
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << name;
    }
    QString missing = QStringLiteral("left over");
    EXPECT_FALSE(KvTextResources::ReadResource(QStringLiteral("RES_NONE"), missing));
    EXPECT_TRUE(missing.isEmpty());
}

// The help names the window's shortcuts in both languages.
TEST(KvTextResources, HelpListsTheShortcuts) {
    for (const char* language : {"cn", "en"}) {
        const QString help = KvTextResources::HelpText(QString::fromLatin1(language));
        for (const char* key : {"Esc", "F1", "Ctrl+F", "Ctrl+E", "Enter"})
            EXPECT_TRUE(help.contains(QString::fromLatin1(key))) << language << ": " << key;
    }
    EXPECT_NE(KvTextResources::HelpText(QStringLiteral("cn")), KvTextResources::HelpText(QStringLiteral("en")));
    EXPECT_NE(KvTextResources::PrivacyText(QStringLiteral("cn")), KvTextResources::PrivacyText(QStringLiteral("en")));
}

}  // namespace
