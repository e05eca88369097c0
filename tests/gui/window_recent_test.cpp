// The recent notebooks list in the drawer: what opening files does to it,
// what is saved, the delete crosses, the removal question and an entry whose
// file is gone.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>

#include "gui_fixture.h"
#include "ui/overlays/KvDrawer.h"
#include "ui/overlays/KvRecentList.h"

class RecentListTest : public GuiFixture {
protected:
    QString Book(const QString& name) { return _home.Documents() + QLatin1Char('/') + name + QStringLiteral(".kvdbx"); }

    // Makes the notebooks (before the program starts: the storage module
    // is one per process) and starts with the first of them open.
    void StartWith(const QStringList& names) {
        for (const QString& n : names) ASSERT_EQ(MakeNotebook(Book(n)), KVR_SUCCESS);
        MarkReturningUser();
        SetLastNotebook(Book(names.first()));
        Start();
        ASSERT_EQ(Page(), PageHome);
    }
    TKvRecentList& List() { return *Window().RecentList(); }
    QStringList Paths() { return List().Paths().Paths(); }

    // Opens the drawer and waits until its panel has slid in.
    void ShowDrawer() {
        Window().OpenDrawer();
        ASSERT_TRUE(WaitFor([&] { return Window().Drawer()->Panel()->pos().x() == 0; }));
        Settle();
    }
    // Clicks the item at index: on its delete mark, or on its text.
    void ClickItem(int index, bool onMark) {
        TKvListView* view = List().ListView();
        const QRectF item = view->GetItemDisplayRect(index);
        const QPoint at = onMark ? QPoint(int(item.right()) - 20, int(item.center().y()))
                                 : QPoint(20, int(item.center().y()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }
};

TEST_F(RecentListTest, OpeningMovesAPathToTheTopWithoutDuplicates) {
    StartWith({"a", "b"});
    Window().OpenNotebookFile(Book("b"));
    Window().OpenNotebookFile(Book("a"));
    EXPECT_EQ(Paths(), QStringList({Book("a"), Book("b")}));
    // Each opening attempt is saved at once.
    QSettings ini(TKvAppConfig::GetIniFileName(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Recent/db0")).toString(), Book("a"));
    EXPECT_EQ(ini.value(QStringLiteral("Recent/db1")).toString(), Book("b"));
    // Text: the file name without folder and extension; the path below it.
    ShowDrawer();
    EXPECT_EQ(List().ListView()->item(0)->text(), QStringLiteral("a\n") + Book("a"));
}

TEST_F(RecentListTest, OnlySixEntriesOutliveTheRun) {
    const QStringList names = {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"};
    StartWith(names);
    for (const QString& n : names) Window().OpenNotebookFile(Book(n));
    EXPECT_EQ(Paths().size(), 8);
    Stop();
    QSettings ini(TKvAppConfig::GetIniFileName(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Recent/db0")).toString(), Book("n8"));
    EXPECT_EQ(ini.value(QStringLiteral("Recent/db5")).toString(), Book("n3"));
    EXPECT_FALSE(ini.contains(QStringLiteral("Recent/db6")));
    Start();
    EXPECT_EQ(Paths().size(), 6);
    EXPECT_EQ(Window().LastNotebookPath(), Book("n8"));
}

TEST_F(RecentListTest, CrossesOnEveryEntryButTheTop) {
    StartWith({"a"});
    ShowDrawer();
    EXPECT_EQ(List().ListView()->CrossesDrawn(), 0);
    Window().OpenNotebookFile(Book("a"));  // still one entry
    for (const char* n : {"b", "c"}) List().Add(Book(QLatin1String(n)));
    ShowDrawer();
    List().ListView()->viewport()->repaint();
    EXPECT_EQ(List().ListView()->CrossesDrawn(), 2);
}

// A click on the cross of an entry below the top asks first; No keeps the
// entry, Yes removes it (the file stays). The top entry's cross does nothing.
TEST_F(RecentListTest, DeleteMarkAsksBeforeRemovingAndSparesTheTop) {
    StartWith({"a", "b"});
    Window().OpenNotebookFile(Book("b"));
    Window().OpenNotebookFile(Book("a"));
    ShowDrawer();

    ClickItem(0, true);
    EXPECT_EQ(Window().OpenQuestion(), nullptr);
    EXPECT_EQ(Paths().size(), 2);

    ClickItem(1, true);
    QMessageBox* box = Window().OpenQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("b\n\n") + Window().GetLocalText(QStringLiteral("Delete item")));
    box->button(QMessageBox::No)->click();
    Settle();
    EXPECT_EQ(Paths().size(), 2);

    ClickItem(1, true);
    box = Window().OpenQuestion();
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
    Settle();
    EXPECT_EQ(Paths(), QStringList({Book("a")}));
    EXPECT_TRUE(QFile::exists(Book("b")));
    EXPECT_EQ(Page(), PageHome);  // nothing was opened
}

TEST_F(RecentListTest, ClickOpensTheEntry) {
    StartWith({"a", "b"});
    Window().OpenNotebookFile(Book("b"));
    Window().OpenNotebookFile(Book("a"));
    ShowDrawer();
    ClickItem(1, false);
    EXPECT_FALSE(Window().Drawer()->IsOpen());
    EXPECT_EQ(Page(), PageHome);
    EXPECT_EQ(Paths(), QStringList({Book("b"), Book("a")}));
}

// An entry whose file was deleted on disk: the click reports "Invalid path!"
// on the password page and the entry leaves the list.
TEST_F(RecentListTest, VanishedFileIsReportedAndLeavesTheList) {
    StartWith({"a", "b"});
    Window().OpenNotebookFile(Book("b"));
    Window().OpenNotebookFile(Book("a"));
    ASSERT_TRUE(QFile::remove(Book("b")));
    ShowDrawer();
    ClickItem(1, false);
    EXPECT_EQ(Paths(), QStringList({Book("a")}));
    EXPECT_EQ(Page(), PageInputPwd);
    auto* error = Find<QLabel>(QStringLiteral("LabelInputError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), Window().GetLocalText(QStringLiteral("Invalid path!")));
}
