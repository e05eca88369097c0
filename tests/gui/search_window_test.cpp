// The list's search box searching inside the records: the switch beside it
// (remembered), the hits with the fields they matched, the locked records
// counted, in both languages.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>

#include "gui_fixture.h"
#include "shell/KvAppConfig.h"
#include "storage/KvStorageTypes.h"
#include "ui/common/KvLanguage.h"

namespace {

class SearchWindow : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        const QString path = _home.Documents() + QStringLiteral("/search.kvdbx");
        {
            TestNotebook book;
            ASSERT_EQ(book.CreateAndOpen(path), KVR_SUCCESS);
            qint64 id = 0;
            ASSERT_EQ(book.AddRecord(id, QStringLiteral("Recipes\nPancakes with blueberries")), KVR_SUCCESS);
            ASSERT_EQ(book.AddRecord(id, QStringLiteral("会议记录\n讨论项目预算"),
                                     QStringLiteral("https://berries.example"), QStringLiteral("berry-fan")),
                      KVR_SUCCESS);
            ASSERT_EQ(book.AddRecord(id, QStringLiteral("Blueberry farm\nopening hours")), KVR_SUCCESS);
            ASSERT_EQ(book.AddRecord(id, QStringLiteral("Secret\nblueberries under a password")), KVR_SUCCESS);
            ASSERT_EQ(book.Db().UpdateRecordPassword(id, QString(), QStringLiteral("pw"), QString()), KVR_SUCCESS);
            book.Db().CloseDb();
        }
        SetLastNotebook(path);
        Start();
        ASSERT_EQ(Page(), PageHome);
    }

    QListView* List() { return Find<QListView>(QStringLiteral("ListViewRecords")); }
    QToolButton* Scope() { return Find<QToolButton>(QStringLiteral("ButtonSearchScope")); }
    QLabel* Info() { return Find<QLabel>(QStringLiteral("LabelSearchInfo")); }
    QStringList Titles() {
        QAbstractItemModel* model = List()->model();
        const int f = static_cast<KvMemTable*>(model)->FieldIndex(KvField::Title);
        QStringList titles;
        for (int row = 0; row < model->rowCount(); ++row)
            titles << model->index(row, 0).data(KvMemTable::kFieldRoleBase + f).toString();
        return titles;
    }
    void Search(const QString& text) {
        auto* box = Find<QLineEdit>(QStringLiteral("ListViewRecordsSearch"));
        box->clear();
        // Typed key by key where the test library has keys for the letters.
        bool latin = true;
        for (const QChar c : text) latin = latin && c.unicode() < 128;
        if (latin)
            QTest::keyClicks(box, text);
        else
            box->setText(text);
        // The search runs once typing rests.
        Settle(400);
    }
};

}  // namespace

TEST_F(SearchWindow, EverythingFindsTextInsideRecordsAndTellsWhere) {
    ASSERT_NE(Scope(), nullptr);
    EXPECT_FALSE(Scope()->isChecked());
    EXPECT_EQ(Scope()->text(), QStringLiteral("标题"));
    Search(QStringLiteral("berr"));
    EXPECT_EQ(Titles(), QStringList{QStringLiteral("Blueberry farm")}) << "titles only";
    EXPECT_FALSE(Info()->isVisible());

    Scope()->click();
    Settle(400);
    EXPECT_TRUE(TKvAppConfig::LoadSearchEverything());
    EXPECT_EQ(Scope()->text(), QStringLiteral("全部内容"));
    EXPECT_EQ(Titles(),
              (QStringList{QStringLiteral("Blueberry farm"), QStringLiteral("会议记录"), QStringLiteral("Recipes")}));
    EXPECT_TRUE(Info()->isVisible());
    EXPECT_EQ(Info()->text(), QStringLiteral("找到 3 条 · 1 条加密记录未搜索"));

    // Hovering a hit tells the fields the terms were found in.
    const int row = static_cast<int>(Titles().indexOf(QStringLiteral("会议记录")));
    const QRect item = List()->visualRect(List()->model()->index(row, 0));
    QTest::mouseMove(List()->viewport(), item.center());
    Settle();
    auto* tip = Find<QLabel>(QStringLiteral("LabelRecordTip"));
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), QStringLiteral("匹配于：链接, 账号"));

    // Two Chinese characters inside a run without spaces.
    Search(QStringLiteral("预算"));
    EXPECT_EQ(Titles(), QStringList{QStringLiteral("会议记录")});

    // The texts follow a change of language at once.
    ASSERT_TRUE(Window().Language().Load(QStringLiteral("en")));
    Settle();
    EXPECT_EQ(Scope()->text(), QStringLiteral("Everything"));
    EXPECT_EQ(Info()->text(), QStringLiteral("1 found · 1 locked, not searched"));

    // Back to titles: the box searches titles again, and the next start
    // remembers the choice.
    Scope()->click();
    Settle(400);
    EXPECT_FALSE(TKvAppConfig::LoadSearchEverything());
    EXPECT_TRUE(Titles().isEmpty());
    EXPECT_FALSE(Info()->isVisible());
}

TEST_F(SearchWindow, LockDropsTheIndex) {
    Scope()->click();
    Search(QStringLiteral("pancakes"));
    EXPECT_EQ(Titles(), QStringList{QStringLiteral("Recipes")});
    EXPECT_TRUE(Program().Storage().Db().ContentIndex().HoldsBytes("pancakes"));
    Find<QToolButton>(QStringLiteral("toolLock"))->click();
    Settle();
    EXPECT_EQ(Program().Storage().Db().ContentIndex().RecordCount(), 0);
    EXPECT_FALSE(Program().Storage().Db().ContentIndex().HoldsBytes("pancakes"));
}
