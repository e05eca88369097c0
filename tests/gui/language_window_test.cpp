// The window in the user's language: start-up in each language, the
// "Language" row switching every page at once and keeping the choice, and
// the user's own texts (titles, file names) shown as they are, never as
// markup.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTextDocument>
#include <QToolButton>

#include "gui_fixture.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDataRecords.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "ui/list/KvRecordItemLayout.h"
#include "ui/overlays/KvMessageBar.h"
#include "ui/overlays/KvPrivacyNotice.h"
#include "ui/overlays/KvRecentList.h"
#include "ui/overlays/KvRecordPanel.h"
#include "ui/web/KvTextResources.h"
#include "window_support.h"

namespace {

QString IniValue(const QString& section, const QString& key) {
    QSettings ini(TKvAppConfig::GetIniFileName(), QSettings::IniFormat);
    return ini.value(section + QLatin1Char('/') + key).toString();
}

bool HasHan(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

bool HasLatinLetters(const QString& text) {
    for (QChar c : text)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    return false;
}

// Every text a widget of the window shows, with where it sits: labels,
// buttons (caption and hint), placeholders, combo box and list items.
struct ShownText {
    QString where;
    QString text;
};
std::vector<ShownText> WindowTexts(QWidget& window) {
    std::vector<ShownText> texts;
    auto add = [&](QObject* o, const char* what, const QString& text) {
        if (!text.trimmed().isEmpty())
            texts.push_back({o->objectName() + QLatin1Char('.') + QLatin1String(what), text});
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) add(w, "text", l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) add(w, "text", b->text());
        if (auto* e = qobject_cast<QLineEdit*>(w)) add(w, "placeholder", e->placeholderText());
        if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable())
            for (int i = 0; i < c->count(); ++i) add(w, "item", c->itemText(i));
        if (auto* l = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < l->count(); ++i) add(w, "item", l->item(i)->text());
        add(w, "toolTip", w->toolTip());
    }
    return texts;
}

// The user's texts that a test puts where the window shows them. Markup
// drawn as markup makes a 300 by 300 picture.
const QString kMarkupTitle = QStringLiteral("<img src=pic.png width=300 height=300>");

// A label draws the text as it stands (not as markup) when the text is all
// it shows and it stays a line high.
::testing::AssertionResult ShowsPlainText(const QLabel* label, const QString& userText) {
    if (!label) return ::testing::AssertionFailure() << "no label";
    if (!label->text().contains(userText))
        return ::testing::AssertionFailure() << "label reads " << label->text().toStdString();
    if (label->sizeHint().height() >= 300)
        return ::testing::AssertionFailure() << "the text was drawn as markup: height " << label->sizeHint().height();
    return ::testing::AssertionSuccess();
}

// --- start-up, once in each language

class StartupInLanguage : public GuiFixture, public ::testing::WithParamInterface<const char*> {};

// A new user's first start in the chosen language: the privacy notice, then
// the home page; every text of every page is in that language (nothing left
// in English in "cn", nothing Chinese in "en" but the row that names the
// language in its own words), Qt's own buttons too, and the help text is the
// language's own.
TEST_P(StartupInLanguage, FirstStartShowsEveryPageInTheLanguage) {
    const QString language = QString::fromLatin1(GetParam());
    LogCapture log;
    PinLanguage(language);
    Start();
    ASSERT_EQ(Window().Language().Language(), language);
    auto* memo = Find<QPlainTextEdit>(QStringLiteral("MemoPrivacy"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->toPlainText().trimmed(), KvTextResources::PrivacyText(language).trimmed());
    EXPECT_EQ(HasHan(memo->toPlainText()), language == QLatin1String("cn"));
    auto* agree = Find<QPushButton>(QStringLiteral("ButtonAgree"));
    ASSERT_NE(agree, nullptr);
    EXPECT_EQ(agree->text(), language == QLatin1String("cn") ? QStringLiteral("同意") : QStringLiteral("Agree"));
    QTest::mouseClick(agree, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Page() == PageHome; }));

    auto* view = Find<QComboBox>(QStringLiteral("ComboBoxView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->itemText(0), language == QLatin1String("cn") ? QStringLiteral("全部") : QStringLiteral("All"));

    // The English table's texts: in "cn" none of them may stand on a widget
    // unless Chinese uses the same words.
    KvLanguage english;
    ASSERT_TRUE(english.Load(QStringLiteral("en")));
    for (const ShownText& shown : WindowTexts(Window())) {
        SCOPED_TRACE(shown.where.toStdString() + " = " + shown.text.toStdString());
        // The user's own texts (the notebook's name and path) are no texts of
        // the window.
        if (shown.text.contains(Db().Config().GetName())) continue;
        if (language == QLatin1String("en")) {
            EXPECT_FALSE(HasHan(shown.text) && shown.text != QStringLiteral("中文"));
        } else if (HasLatinLetters(shown.text) && !HasHan(shown.text)) {
            // Latin letters in Chinese: only names ("Kivero", "Markdown",
            // "CSV", "English") and the version.
            static const QStringList kNames = {QStringLiteral("English"), QStringLiteral("Kivero"),
                                               QStringLiteral("V ")};
            bool name = false;
            for (const QString& n : kNames) name = name || shown.text.contains(n);
            EXPECT_TRUE(name) << "left in English";
        }
    }

    // Qt's own dialog buttons follow the language.
    Window().DoAsk(QStringLiteral("?"), [] {});
    QMessageBox* box = Window().OpenQuestion();
    ASSERT_NE(box, nullptr);
    const QString yes = box->button(QMessageBox::Yes)->text();
    EXPECT_EQ(HasHan(yes), language == QLatin1String("cn")) << yes.toStdString();
    QTest::keyClick(box, Qt::Key_Escape);

    // Every page shown once: no text the window looked up lacked its line.
    for (int page = 0; page < Window().TabMain()->count(); ++page) Window().GoToPage(static_cast<KvPage>(page));
    Window().GoToPage(PageHome);
    Settle();
    ASSERT_EQ(log.Count(QStringLiteral("on form created")), 1);  // the log is read
    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Language: no line"))) << line.toStdString();

    // The help text is the language's own.
    const QString help = KvTextResources::HelpText(language);
    EXPECT_FALSE(help.isEmpty());
    EXPECT_EQ(HasHan(help), language == QLatin1String("cn"));
}

INSTANTIATE_TEST_SUITE_P(Languages, StartupInLanguage, ::testing::Values("cn", "en"),
                         [](const auto& info) { return std::string(info.param); });

// --- the "Language" row

class LanguageRow : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        Start();
        ASSERT_EQ(Page(), PageHome);
    }
    QComboBox* Row() { return Find<QComboBox>(QStringLiteral("ComboBoxLanguage")); }
    // Opens the settings page the way a user does: the drawer's button, then
    // "Option".
    void OpenSettings() {
        QTest::mouseClick(Find<QToolButton>(QStringLiteral("toolMore")), Qt::LeftButton);
        auto* option = Find<QToolButton>(QStringLiteral("toolOption"));
        ASSERT_TRUE(WaitFor([&] { return option->isVisible(); }));
        QTest::mouseClick(option, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Page() == PageOption; }));
    }
    // Clicks the row's box open, walks its list with the arrow keys to the
    // item of the choice and takes it with Enter. (The list ignores a click
    // that comes right after it opened, as a guard against double clicks.)
    void Choose(const QString& choice) {
        QComboBox* row = Row();
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->isVisible());
        QTest::mouseClick(row, Qt::LeftButton);
        QAbstractItemView* list = row->view();
        ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
        const int target = row->findData(choice);
        ASSERT_GE(target, 0);
        for (int at = list->currentIndex().row(); at != target; at += at < target ? 1 : -1)
            QTest::keyClick(list, at < target ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !list->isVisible(); }));
        Settle();
    }
    QString TitleOfSettings() {
        return Find<QWidget>(QStringLiteral("PageOption"))->findChild<QLabel*>(QStringLiteral("LabelTitle"))->text();
    }
};

TEST_F(LanguageRow, SwitchRedrawsEveryPageAtOnceAndIsKept) {
    ASSERT_EQ(Window().Language().Language(), QStringLiteral("cn"));
    OpenSettings();
    EXPECT_EQ(TitleOfSettings(), QStringLiteral("设置"));
    EXPECT_EQ(Row()->currentData().toString(), QStringLiteral("cn"));

    Choose(QStringLiteral("en"));
    EXPECT_EQ(Window().Language().Language(), QStringLiteral("en"));
    EXPECT_EQ(IniValue(QStringLiteral("UI"), QStringLiteral("Language")), QStringLiteral("en"));
    // The shown page, the other pages, the drawer and the caption: at once.
    EXPECT_EQ(TitleOfSettings(), QStringLiteral("Settings"));
    EXPECT_EQ(Row()->itemText(0), QStringLiteral("Follow the system"));
    EXPECT_EQ(Find<QComboBox>(QStringLiteral("ComboBoxView"))->itemText(0), QStringLiteral("All"));
    EXPECT_EQ(Find<QLineEdit>(QStringLiteral("ListViewRecordsSearch"))->placeholderText(), QStringLiteral("Find"));
    EXPECT_EQ(Find<QPushButton>(QStringLiteral("ButtonOpenDb"))->text(), QStringLiteral("Open database"));
    EXPECT_EQ(Find<QToolButton>(QStringLiteral("toolEdit"))->text(), QStringLiteral("Edit"));
    EXPECT_EQ(Find<QComboBox>(QStringLiteral("ComboBoxColor"))->itemText(5), QStringLiteral("White"));
    EXPECT_TRUE(Window().windowTitle().startsWith(QStringLiteral("Kivero - "))) << Window().windowTitle().toStdString();
    for (const ShownText& shown : WindowTexts(Window()))
        EXPECT_FALSE(HasHan(shown.text) && shown.text != QStringLiteral("中文"))
            << shown.where.toStdString() << " = " << shown.text.toStdString();
    // Qt's own texts follow as well.
    Window().DoAsk(QStringLiteral("?"), [] {});
    ASSERT_NE(Window().OpenQuestion(), nullptr);
    EXPECT_EQ(Window().OpenQuestion()->button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
    QTest::keyClick(Window().OpenQuestion(), Qt::Key_Escape);
    Settle();

    // The next start reads the choice from the settings file.
    Stop();
    PinLanguage(QString());
    Start();
    EXPECT_EQ(Window().Language().Language(), QStringLiteral("en"));
    OpenSettings();
    EXPECT_EQ(Row()->currentData().toString(), QStringLiteral("en"));
    EXPECT_EQ(TitleOfSettings(), QStringLiteral("Settings"));

    // And back.
    Choose(QStringLiteral("cn"));
    EXPECT_EQ(Window().Language().Language(), QStringLiteral("cn"));
    EXPECT_EQ(TitleOfSettings(), QStringLiteral("设置"));
    EXPECT_EQ(IniValue(QStringLiteral("UI"), QStringLiteral("Language")), QStringLiteral("cn"));
    // Qt's Chinese texts, though the program started in English.
    Window().DoAsk(QStringLiteral("?"), [] {});
    ASSERT_NE(Window().OpenQuestion(), nullptr);
    EXPECT_TRUE(HasHan(Window().OpenQuestion()->button(QMessageBox::Yes)->text()));
    QTest::keyClick(Window().OpenQuestion(), Qt::Key_Escape);
    Settle();

    // Following the system is kept as such, and loads the system's language.
    Choose(QStringLiteral("system"));
    EXPECT_EQ(IniValue(QStringLiteral("UI"), QStringLiteral("Language")), QStringLiteral("system"));
    EXPECT_EQ(Window().Language().Language(), KvLanguage::ForLocale(QLocale::system()));
}

// The tag list names its pseudo-tag for untagged records in the window's
// language: a switch while it is shown reads it again.
TEST_F(LanguageRow, TagListFollowsTheSwitch) {
    {
        TestNotebook book;
        const QString path = _home.Documents() + QStringLiteral("/tags.kvdbx");
        ASSERT_EQ(book.CreateAndOpen(path), KVR_SUCCESS);
        qint64 id = 0;
        ASSERT_EQ(book.AddRecord(id, QStringLiteral("Untagged note")), KVR_SUCCESS);
        ASSERT_EQ(book.AddRecord(id, QStringLiteral("Work note")), KVR_SUCCESS);
        ASSERT_EQ(book.Db().AddTag(id, QStringLiteral("work")), KVR_SUCCESS);
        book.Db().CloseDb();
        Window().OpenNotebookFile(path);
        ASSERT_EQ(Page(), PageHome);
    }
    auto* tags = Find<QListView>(QStringLiteral("ListViewTags"));
    auto names = [&] {
        auto* model = static_cast<KvMemTable*>(tags->model());
        QStringList list;
        for (int row = 0; row < model->rowCount(); ++row)
            list << model->index(row, 0).data(KvMemTable::kFieldRoleBase + model->FieldIndex(KvField::Name)).toString();
        list.sort();
        return list;
    };
    Find<QComboBox>(QStringLiteral("ComboBoxView"))->setCurrentIndex(kvViewTags);
    Settle();
    ASSERT_TRUE(tags->isVisible());
    EXPECT_EQ(names(), QStringList({QStringLiteral("work"), QStringLiteral("无标签")}));

    OpenSettings();
    Choose(QStringLiteral("en"));
    Window().GoToPage(PageHome);
    Settle();
    EXPECT_TRUE(tags->isVisible());
    EXPECT_EQ(names(), QStringList({QStringLiteral("Without tag"), QStringLiteral("work")}));

    // And back.
    OpenSettings();
    Choose(QStringLiteral("cn"));
    Window().GoToPage(PageHome);
    Settle();
    EXPECT_TRUE(tags->isVisible());
    EXPECT_EQ(names(), QStringList({QStringLiteral("work"), QStringLiteral("无标签")}));
}

// --- the user's texts as plain text

class UserTextsPlain : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        _path = _home.Documents() + QLatin1Char('/') + kMarkupTitle + QStringLiteral(".kvdbx");
        {
            TestNotebook book;
            ASSERT_EQ(book.CreateAndOpen(_path), KVR_SUCCESS);
            // A record whose title is markup, saved twice, so that its
            // history holds a copy with that title.
            ASSERT_EQ(book.AddRecord(_id, kMarkupTitle + QStringLiteral("\nfirst")), KVR_SUCCESS);
            book.Record().SetValue(QStringLiteral("doc"), kMarkupTitle + QStringLiteral("\nsecond"));
            ASSERT_EQ(book.Db().SaveRecord(), KVR_SUCCESS);
            book.Db().CloseDb();
        }
        SetLastNotebook(_path);
        Start();
        ASSERT_EQ(Page(), PageHome);
    }
    QLabel* QuestionLabel() {
        QMessageBox* box = Window().OpenQuestion();
        return box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")) : nullptr;
    }
    void CloseQuestion() {
        if (QMessageBox* box = Window().OpenQuestion()) box->button(QMessageBox::No)->click();
        Settle();
    }
    void OpenRecordMenu() {
        auto* list = Find<QListView>(QStringLiteral("ListViewRecords"));
        const QRect item = list->visualRect(list->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, KvRecordItemLayout::MoreRect(item).center());
        Settle();
    }

    QString _path;
    qint64 _id = 0;
};

TEST_F(UserTextsPlain, EveryPlaceThatShowsAUserTextShowsItAsItStands) {
    struct Place {
        const char* name;
        std::function<QLabel*()> show;  // brings the place up; its label
        std::function<void()> leave;
    };
    auto panelLabel = [this] { return Window().RecordPanel()->findChild<QLabel*>(QStringLiteral("LabelRecord")); };
    const Place places[] = {
        {"record menu",
         [&] {
             OpenRecordMenu();
             return panelLabel();
         },
         [&] { Window().HideRecordPanel(); }},
        {"delete question",
         [&] {
             OpenRecordMenu();
             auto* menu = Window().RecordPanel()->findChild<QListWidget*>(QStringLiteral("ListBoxRecordMenu"));
             QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(4)).center());
             Settle();
             return QuestionLabel();
         },
         [&] {
             CloseQuestion();
             Window().HideRecordPanel();
         }},
        {"history page title",
         [&] {
             Window().OpenRecord();
             EXPECT_TRUE(WaitFor([&] { return Page() == PageDetail; }));
             QTest::mouseClick(Find<QToolButton>(QStringLiteral("toolArchive")), Qt::LeftButton);
             EXPECT_TRUE(WaitFor([&] { return Page() == PageBackups; }));
             return Find<QLabel>(QStringLiteral("LabelBackupTitle"));
         },
         [] {}},
        {"restore question",
         [&] {
             auto* list = Find<QListWidget>(QStringLiteral("ListViewBackups"));
             EXPECT_GE(list->count(), 1);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
             QTest::mouseClick(Find<QToolButton>(QStringLiteral("toolRestore")), Qt::LeftButton);
             Settle();
             return QuestionLabel();
         },
         [&] {
             CloseQuestion();
             Window().GoToPage(PageHome);
         }},
        {"drawer notebook name",
         [&] {
             Window().OpenDrawer();
             Settle();
             return Find<QLabel>(QStringLiteral("LabelDbName"));
         },
         [&] {
             Window().CloseDrawer();
             Settle();
         }},
        {"message strip",
         [&] {
             Window().ShowActionResult(KVR_INVALID_PATH, _path);
             return Window().MessageBar()->Label();
         },
         [] {}},
        {"password page file name",
         [&] {
             Window().ShowPasswordPage(kvpDatabase, _path);
             return Find<QLabel>(QStringLiteral("LabelInputPasswordTip"));
         },
         [] {}},
        {"open error",
         [&] {
             Window().ShowOpenError(_path, _path);
             return Find<QLabel>(QStringLiteral("LabelInputError"));
         },
         [] {}},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        QLabel* label = place.show();
        EXPECT_TRUE(ShowsPlainText(label, kMarkupTitle));
        place.leave();
    }

    // A recent entry's hint names its file as it stands.
    QListWidget* recent = Window().RecentList()->ListView();
    ASSERT_GE(recent->count(), 1);
    QTextDocument hint;
    const QString tip = recent->item(0)->toolTip();
    if (Qt::mightBeRichText(tip))
        hint.setHtml(tip);
    else
        hint.setPlainText(tip);
    EXPECT_EQ(hint.toPlainText(), _path);
}

}  // namespace

namespace {

// A notebook that fails to open: the page says why in the user's language,
// and what the core reported (in English, a diagnostic) on a line beneath.
class OpenErrorInLanguage : public GuiFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpenErrorInLanguage, MessageInTheLanguageOverTheCoresDetail) {
    MarkReturningUser();
    PinLanguage(QString::fromLatin1(GetParam()));
    Start();
    ASSERT_EQ(Page(), PageHome);
    const QString junk = _home.Documents() + QStringLiteral("/junk.kvdbx");
    ASSERT_TRUE(TestHome::WriteAll(junk, QByteArray(4096, 'x')));
    Window().OpenNotebookFile(junk);
    Settle();
    ASSERT_EQ(Page(), PageInputPwd);
    const QStringList lines = Find<QLabel>(QStringLiteral("LabelInputError"))->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
    bool isMessage = false;
    for (int code = 0; code <= 64 && !isMessage; ++code)
        isMessage = lines.first() == Window().GetActionResultMsg(static_cast<KvActionResult>(code));
    EXPECT_TRUE(isMessage) << lines.first().toStdString();
    EXPECT_EQ(HasHan(lines.first()), std::string(GetParam()) == "cn");
    EXPECT_FALSE(HasHan(lines.mid(1).join(QLatin1Char('\n'))));
}

INSTANTIATE_TEST_SUITE_P(Languages, OpenErrorInLanguage, ::testing::Values("cn", "en"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
