// The window's language table as the window loads it: the compiled "cn" and
// "en" translations from the program's resources, checked against the list of
// keys the window uses, against the Linguist files they were compiled from,
// and against the result codes' message keys.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage/KvActionResult.h"
#include "ui/common/KvLanguage.h"

namespace {

std::string Std(const QString& s) { return s.toStdString(); }

// Every key the window looks up, in the order the window's table lists them.
const char* const kKeys[] = {
    "Ok", "Input password", "Favorite", "Delete", "All", "Visited", "Notes", "Links", "Favorites",
    "Tags", "6", "No tag items", "Items without tag", "MultiSelect", "Find", "/", "Edit", "Back",
    "Black", "Blue", "Gray", "Green", "Pink", "White", "Yellow", "Color", "14", "18", "22", "26",
    "30", "36", "48", "72", "Font", "Startup", "Lock database", "Settings", "Markdown syntax",
    "Help", "Check for latest version", "Keep ideas in Kivero!", "Login with account", "Login",
    "Login with Wechat", "Sync", "Notebook selecting", "Password", "Import from CSV",
    "Export to CSV", "Database Option", "Modify password", "Create password", "Source", "Option",
    "Create database", "Open database", "Database option", "Multiple select", "Synchronize",
    "New password", "Confirm password", "Old password", "Kivero", "Password Tip : ", "Go to ",
    "Unfavorite", "Select", "Startup with OS", "Save", "System settings", "New tag", "Link",
    "Open link", "Hide", "Mintues to lock,if no actions of mouse or keyboard.", "History",
    "Previous", "Next", "Lock", "Exit", "Remote notebook", "Account nickname", "Logout",
    "Last synced", "Successfully!", "Invalid path!", "Incorrect password!", "Input invalid!",
    "Db version is unavailable!", "File existed!", "Unknown error!",
    "Are you sure to delete the items?",
    "Remove the tag item would not delete the record ,are you sure to remove the tag item?",
    "Name", "Set notebook title", "This database has been synced to another notebook!",
    "No backup historys!", "Undo", "Cut", "Copy", "Paste", "Select all", "Account",
    "Database Version", "Simplicity is beauty.", "Read and write with markdown.",
    "The database has been locked!", "Import items", "Export items", "Server error!",
    "Click + button to create a notebook", "Version", "Home", "Comment", "Error", "Redo",
    "Leave a message to Kivero", "Comment History", "Remote notebook ID", "Input can not be empty",
    "Register", "Forget password", "Refresh", "QueryPrevious", "Send", "Input the captcha",
    "(case insensitive)", "Invalid account length!(6-120)", "Invalid password length!(6-60)",
    "Conflicted item", "AcceptToken", "AcceptNotebook", "Cancel", "Skip", "Create cloud notebook",
    "Set database name", "Same password", "Archive", "Details", "RewritePormpt", "Restore archive",
    "LockedRecord", "NoItems", "Add note", "Failed to open database", "Edit note", "View note",
    "Login with Wechat", "InstallWechat", "Decline", "Agree", "Delete file", "Delete item",
};

// The symbolic keys and their English texts, word for word.
const std::pair<const char*, const char*> kEnglish[] = {
    {"QueryPrevious",
     "The current notebook has previously been synchronized to the cloud. You can either continue "
     "syncing to your last notebook or reselect. Click 'Yes' to continue (recommended), or click "
     "'No' to reselect."},
    {"AcceptToken",
     "The database is currently logged in with another account. Continuing will clear all "
     "previous login information. Do you want to continue? "},
    {"AcceptNotebook",
     "The data was previously synced to another remote database. Proceeding will erase all "
     "previous synchronization info. Are you sure to continue?"},
    {"Same password", "The new password should be different from the old one."},
    {"DetailTitle", "Note edit"},
    {"RewritePormpt",
     "This operation will overwrite the current data with the %s archive, and the changes cannot "
     "be undone. Are you sure you want to proceed?"},
    {"No backup historys!", "No backups for the item currently."},
    {"LockedRecord", "The data is encrypted. Please restore it before viewing."},
    {"NoItems", "No items selected."},
    {"InstallWechat", "Please install Wechat!"},
    {"Delete item", "Remove selected item? (File will remain on disk.)"},
    {"Delete file", "Remove selected database file?"},
};

// Keys the window's table adds beyond the list above: the two message keys
// of result codes (so that their message strips are never empty), the
// conflict bar's texts, the new record's note and the name of a tag chip's
// remove button.
const char* const kAddedKeys[] = {
    "Local db error", "NetWork error", "This record was changed by another program since it was opened.",
    "Reload",         "Save as copy",  "Titles, links and tags are not secret",
    "Remove tag %1"};

// A key made only of digits and signs ("14", "/") reads the same in Chinese.
bool HasLetters(const QString& key) {
    for (QChar c : key)
        if (c.isLetter()) return true;
    return false;
}

// The table with one language loaded.
struct Loaded : KvLanguage {
    explicit Loaded(const char* language) { EXPECT_TRUE(Load(QString::fromLatin1(language))); }
};

// One <message> of a Linguist file.
struct TsLine {
    QString source;
    QString translation;
    QString type;  // "unfinished", "vanished", ... or empty for a finished line
};

// The lines of translations/kivero_<language>.ts, read with Qt's own XML
// reader (the file is the source of the compiled table, not of this test).
std::vector<TsLine> ReadTs(const char* language) {
    QFile file(QStringLiteral(KV_TRANSLATIONS_DIR "/kivero_%1.ts").arg(QLatin1String(language)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Std(file.fileName());
    std::vector<TsLine> lines;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("message")) {
            lines.emplace_back();
        } else if (xml.name() == QLatin1String("source") && !lines.empty()) {
            lines.back().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation") && !lines.empty()) {
            lines.back().type = xml.attributes().value(QLatin1String("type")).toString();
            lines.back().translation = xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << Std(xml.errorString());
    return lines;
}

TEST(LanguageTable, StartsInChinese) {
    KvLanguage lang;
    EXPECT_EQ(Std(lang.Language()), "cn");
    EXPECT_EQ(Std(lang.GetLocalText(QStringLiteral("Ok"))), "确定");
}

// A key is looked up exactly; anything without a line gives the empty text,
// in both languages, never the key itself.
TEST(LanguageTable, KeyWithoutALineGivesEmptyText) {
    const QString missing[] = {
        QStringLiteral("NoSuchKey"),
        QString(),
        QStringLiteral("ok"),
        QStringLiteral("OK"),
        QStringLiteral("Ok "),
        QStringLiteral(" Ok"),
        QStringLiteral("Password Tip :"),  // the key keeps its trailing blank
        QStringLiteral("Ok") + QChar(u'\0') + QStringLiteral("x"),  // not cut at the NUL
    };
    for (const char* language : {"cn", "en"}) {
        const Loaded lang(language);
        for (const QString& key : missing)
            EXPECT_EQ(Std(lang.GetLocalText(key)), "") << language << " [" << Std(key) << "]";
    }
    // A plain key has its English line.
    EXPECT_EQ(Std(Loaded("en").GetLocalText(QStringLiteral("Ok"))), "Ok");
}

TEST(LanguageTable, EveryKeyHasAChineseLine) {
    const Loaded lang("cn");
    for (const char* key : kKeys) {
        const QString text = lang.GetLocalText(QString::fromUtf8(key));
        EXPECT_FALSE(text.isEmpty()) << "[" << key << "]";
        if (HasLetters(QString::fromUtf8(key))) {
            EXPECT_NE(Std(text), key) << "left untranslated";
        } else {
            EXPECT_EQ(Std(text), key);
        }
    }
    for (const auto& [key, english] : kEnglish)
        EXPECT_FALSE(lang.GetLocalText(QString::fromUtf8(key)).isEmpty()) << key;
}

// Both lists, read from their Linguist files: every key of either list has
// a finished, non-empty line in both, and the two lines of a key carry the
// same placeholders (%1, %s, ...), so an argument filled in one language is
// filled in the other. Keys are walked from the files, not from a list of
// this test's own, so a key added to one file only is caught.
TEST(LanguageTable, EveryKeyOfEitherListHasALineInBoth) {
    std::map<QString, std::map<std::string, TsLine>> byKey;
    for (const char* language : {"cn", "en"})
        for (const TsLine& line : ReadTs(language)) byKey[line.source][language] = line;
    ASSERT_GT(byKey.size(), std::size(kKeys));
    const QRegularExpression placeholder(QStringLiteral("%(?:\\d+|[sdn])"));
    auto placeholders = [&](const QString& text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();) found << it.next().captured();
        found.sort();
        return found;
    };
    for (const auto& [key, lines] : byKey) {
        SCOPED_TRACE("[" + Std(key) + "]");
        for (const char* language : {"cn", "en"}) {
            const auto line = lines.find(language);
            ASSERT_NE(line, lines.end()) << "no line in " << language;
            EXPECT_FALSE(line->second.translation.trimmed().isEmpty()) << language;
        }
        EXPECT_EQ(placeholders(lines.at("cn").translation), placeholders(lines.at("en").translation));
        // A key that is itself a text with placeholders keeps them.
        if (!placeholders(key).isEmpty()) {
            EXPECT_EQ(placeholders(key), placeholders(lines.at("en").translation));
        }
    }
    // Every key the window looks up is among them.
    for (const char* key : kKeys) EXPECT_TRUE(byKey.count(QString::fromUtf8(key))) << key;
}

// The language follows the system's locale: every Chinese locale gets "cn",
// whatever its script or country; every other one "en". A choice in the
// settings wins over the locale; anything else follows it.
TEST(LanguageTable, LanguageFollowsTheLocaleUnlessChosen) {
    const struct {
        const char* locale;
        const char* language;
    } locales[] = {
        {"zh_CN", "cn"}, {"zh_TW", "cn"}, {"zh_HK", "cn"}, {"zh_SG", "cn"}, {"zh_Hant_TW", "cn"},
        {"de_DE", "en"}, {"en_US", "en"}, {"en_GB", "en"}, {"ja_JP", "en"}, {"C", "en"},
    };
    for (const auto& row : locales) {
        const QLocale locale(QString::fromLatin1(row.locale));
        EXPECT_EQ(Std(KvLanguage::ForLocale(locale)), row.language) << row.locale;
        EXPECT_EQ(Std(KvLanguage::ForChoice(QStringLiteral("system"), locale)), row.language) << row.locale;
        EXPECT_EQ(Std(KvLanguage::ForChoice(QString(), locale)), row.language) << row.locale;
        for (const char* chosen : {"cn", "en"})
            EXPECT_EQ(Std(KvLanguage::ForChoice(QString::fromLatin1(chosen), locale)), chosen) << row.locale;
    }
}

// Qt's own texts (message box buttons, file dialogs) come from Qt's
// translation in Chinese, and stay Qt's English in English; switching back
// drops the Chinese lines.
TEST(LanguageTable, QtOwnTextsFollowTheLanguage) {
    int argc = 1;
    char name[] = "ui_language_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    KvLanguage lang;
    QCoreApplication::installTranslator(&lang.QtTranslator());
    const char* const texts[][2] = {
        {"QPlatformTheme", "&Yes"}, {"QPlatformTheme", "Cancel"}, {"QFileDialog", "File &name:"}};
    for (const char* language : {"cn", "en", "cn"}) {
        ASSERT_TRUE(lang.Load(QString::fromLatin1(language)));
        for (const auto& [context, text] : texts) {
            const QString shown = QCoreApplication::translate(context, text);
            if (std::string(language) == "cn")
                EXPECT_NE(Std(shown), text) << context << " " << text << ": Qt's Chinese translation missing";
            else
                EXPECT_EQ(Std(shown), text) << context;
        }
    }
    QCoreApplication::removeTranslator(&lang.QtTranslator());
}

TEST(LanguageTable, SymbolicKeysHaveTheirEnglishTexts) {
    const Loaded lang("en");
    EXPECT_EQ(Std(lang.Language()), "en");
    for (const auto& [key, english] : kEnglish)
        EXPECT_EQ(Std(lang.GetLocalText(QString::fromUtf8(key))), english) << key;
}

// The rows whose Chinese text must say something particular.
TEST(LanguageTable, TellingChineseRows) {
    const Loaded lang("cn");
    auto text = [&](const char* key) { return lang.GetLocalText(QString::fromUtf8(key)); };

    // The placeholder survives, once, and takes the copy's name.
    EXPECT_EQ(text("RewritePormpt").count(QStringLiteral("%s")), 1);
    EXPECT_TRUE(QString(text("RewritePormpt"))
                    .replace(QStringLiteral("%s"), QStringLiteral("2026-01-02 10:00"))
                    .contains(QStringLiteral("2026-01-02 10:00")));

    // Removing a recent entry keeps the file on disk; the other question is
    // about the database file itself.
    const struct {
        const char* key;
        std::vector<const char*> words;
    } rows[] = {
        {"Delete item", {"移除", "磁盘", "保留"}},
        {"Delete file", {"移除", "数据库文件"}},
        {"Visited", {"最近"}},
        {"Lock database", {"锁定"}},
        {"The database has been locked!", {"已", "打开"}},
        {"Items without tag", {"标签"}},
        {"Conflicted item", {"冲突"}},
        // The new record's note names all three fields that are not secret.
        {"Titles, links and tags are not secret", {"标题", "链接", "标签", "不"}},
    };
    for (const auto& row : rows)
        for (const char* word : row.words)
            EXPECT_TRUE(text(row.key).contains(QString::fromUtf8(word)))
                << row.key << " reads " << Std(text(row.key)) << ", lacks " << word;
    EXPECT_NE(Std(text("Delete item")), Std(text("Delete file")));
    // The two pseudo-tags must not share a name with each other or a real tag
    // list entry.
    EXPECT_NE(Std(text("Items without tag")), Std(text("Conflicted item")));
    EXPECT_NE(Std(text("Items without tag")), Std(text("Tags")));
}

// Every result code, including those no operation returns and numbers above
// the last code, reads a non-empty line of its message key.
TEST(LanguageTable, EveryResultCodeHasAMessage) {
    const Loaded lang("cn");
    for (int code = 0; code <= 255; ++code) {
        const auto c = static_cast<KvActionResult>(code);
        const QString message = lang.GetActionResultMsg(c);
        EXPECT_FALSE(message.isEmpty()) << "code " << code;
        EXPECT_EQ(Std(message), Std(lang.GetLocalText(KvActionResultMessageKey(c)))) << code;
    }
    const std::pair<KvActionResult, const char*> known[] = {
        {KVR_SUCCESS, "Successfully!"},
        {KVR_UNKNOWN_ERROR, "Unknown error!"},
        {KVR_INVALID_PWD, "Incorrect password!"},
        {KVR_NO_CHANGE, "Same password"},
        {KVR_EMPTY_PWD, "Unknown error!"},
        {KVR_DB_LOCKED, "The database has been locked!"},
        {KVR_LOCAL_DB_ERROR, "Local db error"},
        {KVR_NETWORK_ERROR, "NetWork error"},
        {KVR_SELECT_NOTEBOOK, "Unknown error!"},
        {KVR_OPEN_NOTEBOOK, "Unknown error!"},
        {200, "Unknown error!"},
    };
    for (const auto& [code, key] : known)
        EXPECT_EQ(Std(lang.GetActionResultMsg(code)), Std(lang.GetLocalText(QString::fromUtf8(key))))
            << "code " << int(code);
}

TEST(LanguageTable, AddedMessageLinesExistInBothLanguages) {
    for (const char* language : {"cn", "en"}) {
        const Loaded lang(language);
        for (const char* key : kAddedKeys)
            EXPECT_FALSE(lang.GetLocalText(QString::fromUtf8(key)).isEmpty()) << language << " " << key;
    }
}

// The compiled tables carry every line of their Linguist files unchanged
// (trailing blanks, quotes, placeholders), none left unfinished, no key
// twice; and no Chinese line merely repeats its English key.
TEST(LanguageTable, CompiledTablesMatchTheirFiles) {
    for (const char* language : {"cn", "en"}) {
        const Loaded lang(language);
        const std::vector<TsLine> lines = ReadTs(language);
        ASSERT_FALSE(lines.empty()) << language;
        QStringList seen;
        for (const TsLine& line : lines) {
            EXPECT_FALSE(seen.contains(line.source)) << language << " twice: " << Std(line.source);
            seen << line.source;
            EXPECT_EQ(Std(line.type), "") << language << " " << Std(line.source);
            EXPECT_FALSE(line.translation.isEmpty()) << language << " " << Std(line.source);
            EXPECT_EQ(Std(lang.GetLocalText(line.source)), Std(line.translation))
                << language << " [" << Std(line.source) << "]";
            if (std::string(language) == "cn" && HasLetters(line.source)) {
                EXPECT_NE(Std(line.translation), Std(line.source)) << "left untranslated";
            }
        }
    }
}

TEST(LanguageTable, OnlyBuiltInLanguagesLoad) {
    KvLanguage lang;
    for (const char* name : {"fr", "", "CN", "cn ", "../cn", "kivero_cn"}) {
        EXPECT_FALSE(lang.Load(QString::fromUtf8(name))) << "[" << name << "]";
        // A refused name leaves the table as it was.
        EXPECT_EQ(Std(lang.Language()), "cn");
        EXPECT_EQ(Std(lang.GetLocalText(QStringLiteral("Ok"))), "确定");
    }
    EXPECT_TRUE(lang.Load(QStringLiteral("en")));
    EXPECT_EQ(Std(lang.GetLocalText(QStringLiteral("Ok"))), "Ok");
    EXPECT_TRUE(lang.Load(QStringLiteral("cn")));
    EXPECT_EQ(Std(lang.GetLocalText(QStringLiteral("Ok"))), "确定");
}

// Installed as the application's translator, the table answers the texts of
// any layout or class, whatever context it asks in; a text without a line
// keeps its own words, as Qt does for every untranslated text.
TEST(LanguageTable, GlobalTranslatorAnswersEveryContext) {
    int argc = 1;
    char name[] = "ui_language_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    KvLanguage lang;
    ASSERT_TRUE(QCoreApplication::installTranslator(&lang.Translator()));
    for (const char* context : {"Kivero", "TFormMain", "QDialogButtonBox", ""})
        EXPECT_EQ(Std(QCoreApplication::translate(context, "Cancel")), "取消") << context;
    EXPECT_EQ(Std(QCoreApplication::translate("TFormMain", "Not a key")), "Not a key");
    QCoreApplication::removeTranslator(&lang.Translator());
    EXPECT_EQ(Std(QCoreApplication::translate("TFormMain", "Cancel")), "Cancel");
}

}  // namespace
