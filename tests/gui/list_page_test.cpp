// The home page on the real window: views, the tag list, tag chips, the
// title search, multi-select batches, icon clicks and the link tip, on a
// notebook whose records are made through the storage module first.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSet>
#include <QTextStream>

#include "gui_fixture.h"
#include "storage/KvStorageTypes.h"
#include "ui/list/KvRecordItemLayout.h"
#include "ui/list/PageHome.h"

namespace {

// The records of the notebook: title (first line), address, tags,
// favourite, record password.
struct Rec {
    // The record's first line; AddRecord gets it followed by "\nbody", and the list's title field
    // is expected to equal it.
    const char* title;
    // Empty for a plain note. The three records with an address are exactly the ones
    // EachViewShowsItsRowsAndTheCount expects under Links, and the three without one under Notes.
    const char* url;
    // Each entry goes in through AddTag. "homework" contains "work", which the tag tests rely on:
    // a tag matches as part of a record's tag text.
    QStringList tags;
    // Set through ResetFavorite; the Favorites view is then expected to show only the one record
    // marked here.
    bool favorite;
    // Gives the record the password "pw". Such a record opens the password page on a click, and
    // its icon and link tip do nothing.
    bool locked;
};
// Six records. Counts such as 6 rows, or (4) after two deletions, come from this table. Two titles
// end in " site", which the multi-select test uses to work out its expected favourites.
const Rec kRecords[] = {
    {"Bank card", "", {"work"}, true, false},
    {"Mail login", "https://mail.example", {"work", "home"}, false, false},
    {"Shopping list", "", {}, false, false},
    {"Locked site", "locked.example", {}, false, true},
    {"Homework", "", {"homework"}, false, false},
    {"Open site", "example.org", {}, false, false},
};

// Each test starts the real window on a fresh notebook built from kRecords, with the home page
// shown.
class ListPage : public GuiFixture {
protected:
    // The order matters: the notebook is made and closed before Start opens it as the last
    // notebook.
    void SetUp() override {
        MarkReturningUser();
        _path = _home.Documents() + QStringLiteral("/list.kvdbx");
        MakeRecords();
        // An ASSERT inside the void helper only returns from the helper, so SetUp must check for a
        // fatal failure itself before going on.
        if (HasFatalFailure()) return;
        SetLastNotebook(_path);
        // _opened is the file that Opened() reads back; the address handed to the launcher is
        // expected there, followed by a newline.
        _opened = InstallLauncherStandIn();
        Start();
        ASSERT_EQ(Page(), PageHome);
        ASSERT_NE(List(), nullptr);
        ASSERT_NE(List()->model(), nullptr);
    }

    // The records, made through a storage module of their own that is gone
    // before the program starts (the first storage module is the global one).
    void MakeRecords() {
        TestNotebook book;
        ASSERT_EQ(book.CreateAndOpen(_path), KVR_SUCCESS);
        for (const Rec& r : kRecords) {
            qint64 id = 0;
            // The text is the title, a newline and "body", so the first line becomes the title.
            ASSERT_EQ(
                book.AddRecord(id, QString::fromUtf8(r.title) + QStringLiteral("\nbody"), QString::fromUtf8(r.url)),
                KVR_SUCCESS);
            for (const QString& tag : r.tags) {
                ASSERT_EQ(book.Db().AddTag(id, tag), KVR_SUCCESS);
            }
            if (r.favorite) {
                ASSERT_EQ(book.Db().ResetFavorite(id), KVR_SUCCESS);
            }
            if (r.locked) {
                ASSERT_EQ(book.Db().UpdateRecordPassword(id, QString(), QStringLiteral("pw"), QStringLiteral("tip")),
                          KVR_SUCCESS);
            }
        }
        // Closed here, so this storage module no longer holds the file when the window opens it.
        book.Db().CloseDb();
    }

    // Looks the key up in the window's language table, so expected texts follow whatever language
    // is in use.
    QString Tr(const char* key) { return Window().GetLocalText(QString::fromLatin1(key)); }
    QListView* List() { return Find<QListView>(QStringLiteral("ListViewRecords")); }
    QListView* TagList() { return Find<QListView>(QStringLiteral("ListViewTags")); }
    TPageHome* Home() { return Find<TPageHome>(QStringLiteral("PageHome")); }
    KvMemTable& Headers() { return *Program().Storage().FDMemTableHeaders; }

    // Reads a field through its model role, kFieldRoleBase plus the field's index. The cast
    // assumes the model is a KvMemTable.
    QString Field(QAbstractItemModel* model, int row, QLatin1StringView field) {
        const int f = static_cast<KvMemTable*>(model)->FieldIndex(field);
        return model->index(row, 0).data(KvMemTable::kFieldRoleBase + f).toString();
    }
    // The titles the record list shows, in order.
    QStringList Titles() {
        QStringList titles;
        for (int row = 0; row < List()->model()->rowCount(); ++row)
            titles << Field(List()->model(), row, KvField::Title);
        return titles;
    }
    // A set, for checks where the order of the rows is not fixed.
    QSet<QString> TitleSet() {
        const QStringList t = Titles();
        return QSet<QString>(t.begin(), t.end());
    }
    // Gives -1 when no row shows that title.
    int RowOf(const QString& title) { return static_cast<int>(Titles().indexOf(title)); }
    // Scrolls first, so the item's rectangle is on screen and a click at it lands in the viewport.
    QRect ItemRect(int row) {
        const QModelIndex index = List()->model()->index(row, 0);
        List()->scrollTo(index);
        return List()->visualRect(index);
    }
    // A click at an offset inside an item of the record list.
    void ClickItem(const QString& title, QPoint offset) {
        const int row = RowOf(title);
        ASSERT_GE(row, 0) << qPrintable(title);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, ItemRect(row).topLeft() + offset);
        Settle();
    }
    // The offset is from the item's top-left. Past the icon, the same point serves as a body click
    // in the edit and multi-select tests.
    void ClickBody(const QString& title) { ClickItem(title, QPoint(200, 20)); }
    void SetView(int view) {
        // The selector's index is the view constant itself, so kvViewNotes and the others can be
        // passed straight in.
        Find<QComboBox>(QStringLiteral("ComboBoxView"))->setCurrentIndex(view);
        Settle();
    }
    void Click(const QString& name) {
        auto* b = Find<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << qPrintable(name);
        // click() emits the button's signals without a mouse event, so its place on screen does
        // not matter.
        b->click();
        Settle();
    }
    bool Favorite(const QString& title) {
        // Finds the record by title in the headers table, so titles must be unique. A title that
        // is not found counts as not favourite.
        const KvMemRow* row = Headers().FindRow(QStringLiteral("title"), title);
        return row && Headers().RowValue(*row, QStringLiteral("favorited")).toInt() == 1;
    }
    // Any visible top-level message box, or nullptr when none is shown.
    static QMessageBox* Question() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    QString Opened() {
        QFile f(_opened);
        // Empty until the launcher has written something; the icon test waits on this.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void Search(const QString& text) {
        auto* box = Find<QLineEdit>(QStringLiteral("ListViewRecordsSearch"));
        // Cleared first, so each call sets the whole search text. Typing with key events lets the
        // box's own text handling run.
        box->clear();
        QTest::keyClicks(box, text);
        Settle();
    }

    QString _path;
    QString _opened;
};

QSet<QString> Set(std::initializer_list<const char*> titles) {
    QSet<QString> s;
    for (const char* t : titles) s.insert(QString::fromUtf8(t));
    return s;
}

}  // namespace

TEST_F(ListPage, EachViewShowsItsRowsAndTheCount) {
    struct Case {
        int view;
        QSet<QString> titles;
    } cases[] = {
        {kvViewNotes, Set({"Bank card", "Shopping list", "Homework"})},
        {kvViewLinks, Set({"Mail login", "Locked site", "Open site"})},
        {kvViewFavorites, Set({"Bank card"})},
        {kvViewVisited, Set({"Bank card", "Mail login", "Shopping list", "Locked site", "Homework", "Open site"})},
        {kvViewAll, Set({"Bank card", "Mail login", "Shopping list", "Locked site", "Homework", "Open site"})},
    };
    // The views are switched in turn on one window, so each case also shows that the new view
    // replaces the previous view's rows.
    for (const Case& c : cases) {
        SetView(c.view);
        EXPECT_EQ(TitleSet(), c.titles) << c.view;
        // The count label reads "(n)", where n is the number of rows shown.
        EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelCounts"))->text(), QStringLiteral("(%1)").arg(c.titles.size()))
            << c.view;
        EXPECT_TRUE(List()->isVisible());
    }
    // The selector's texts come from the language table.
    EXPECT_EQ(Find<QComboBox>(QStringLiteral("ComboBoxView"))->itemText(kvViewTags), Tr("Tags"));
}

TEST_F(ListPage, TagsShowTheTagListAndAllTheRecordsAgain) {
    SetView(kvViewTags);
    // The Tags view swaps the record list for the tag list.
    EXPECT_FALSE(List()->isVisible());
    EXPECT_TRUE(TagList()->isVisible());
    QStringList names;
    for (int row = 0; row < TagList()->model()->rowCount(); ++row)
        names << Field(TagList()->model(), row, KvField::Name);
    // Each tag appears once, plus one entry for the records that carry no tag.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
              (QSet<QString>{Tr("Items without tag"), "work", "home", "homework"}));
    SetView(kvViewAll);
    EXPECT_TRUE(List()->isVisible());
    EXPECT_FALSE(TagList()->isVisible());
    EXPECT_EQ(Titles().size(), 6);
}

TEST_F(ListPage, TagListClickShowsThatTagsRecordsUnderItsTitle) {
    SetView(kvViewTags);
    struct Case {
        QString name;
        QString title;
        QString count;  // the tag list's count: records carrying exactly that tag
        QSet<QString> titles;
    } cases[] = {
        // A tag matches as part of a tag list text (work also finds homework),
        // while the tag list counts the records carrying exactly that tag.
        {"work", Tr("Tags") + " -> work", "(2)", Set({"Bank card", "Mail login", "Homework"})},
        {Tr("Items without tag"), Tr("Items without tag"), "(3)", Set({"Shopping list", "Locked site", "Open site"})},
    };
    // Each case clicks its tag-list row and then goes back, so the next case starts from the tag
    // list again.
    for (const Case& c : cases) {
        int row = -1;
        for (int r = 0; r < TagList()->model()->rowCount(); ++r)
            if (Field(TagList()->model(), r, KvField::Name) == c.name) row = r;
        ASSERT_GE(row, 0) << qPrintable(c.name);
        QTest::mouseClick(TagList()->viewport(), Qt::LeftButton, {},
                          TagList()->visualRect(TagList()->model()->index(row, 0)).center());
        Settle();
        // A tag's title is prefixed with "Tags -> ", but the entry for untagged records shows only
        // its own name.
        EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelTagTitle"))->text(), c.title);
        EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelTagedRecordCount"))->text(), c.count);
        EXPECT_EQ(TitleSet(), c.titles);
        EXPECT_TRUE(Find<QWidget>(QStringLiteral("ToolBarTagRecords"))->isVisible());
        EXPECT_FALSE(Find<QWidget>(QStringLiteral("HeaderMaster"))->isVisible());
        EXPECT_TRUE(List()->isVisible());
        // Back: the header and the selector's view (the tag list) again.
        Click(QStringLiteral("SpeedButtonBackToRecords"));
        EXPECT_TRUE(Find<QWidget>(QStringLiteral("HeaderMaster"))->isVisible());
        EXPECT_FALSE(Find<QWidget>(QStringLiteral("ToolBarTagRecords"))->isVisible());
        EXPECT_TRUE(TagList()->isVisible());
        EXPECT_FALSE(List()->isVisible());
    }
}

TEST_F(ListPage, ChipClickShowsTheRecordsOfThatTag) {
    const int row = RowOf(QStringLiteral("Mail login"));
    ASSERT_GE(row, 0);
    const QRect item = ItemRect(row);
    const QFontMetrics fm(List()->font());
    // Measures with the list's own font, so the chip rectangles match the painted item. Chips run
    // from the right, so chips[1] is "home", to the left of "work".
    const auto chips = KvRecordItemLayout::LayoutChips(QStringLiteral("work,home"), item,
                                                       [&fm](const QString& s) { return fm.horizontalAdvance(s); });
    ASSERT_EQ(chips.size(), 2u);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, chips[1].rect.center());
    Settle();
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelTagTitle"))->text(), Tr("Tags") + " -> home");
    EXPECT_EQ(TitleSet(), Set({"Mail login", "Homework"}));
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelTagedRecordCount"))->text(), QStringLiteral("(2)"));
    // Back re-applies "All".
    Click(QStringLiteral("SpeedButtonBackToRecords"));
    EXPECT_EQ(Titles().size(), 6);
    EXPECT_TRUE(List()->isVisible());
}

TEST_F(ListPage, SearchNarrowsTheListIgnoringCase) {
    // Upper-case "SITE" still finds "Locked site" and "Open site".
    Search(QStringLiteral("SITE"));
    EXPECT_EQ(TitleSet(), Set({"Locked site", "Open site"}));
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelCounts"))->text(), QStringLiteral("(2)"));
    Search(QStringLiteral("bank"));
    EXPECT_EQ(TitleSet(), Set({"Bank card"}));
    // An empty search shows all six rows again.
    Search(QString());
    EXPECT_EQ(Titles().size(), 6);
}

TEST_F(ListPage, MultiSelectFavouritesTheCheckedRowsAfterAFilter) {
    Home()->ToggleMultiSelect();
    Settle();
    EXPECT_TRUE(Find<QWidget>(QStringLiteral("Footer"))->isVisible());
    EXPECT_TRUE(Find<QWidget>(QStringLiteral("ToolBarMultiSelect"))->isVisible());
    EXPECT_FALSE(Find<QWidget>(QStringLiteral("HeaderMaster"))->isVisible());
    // With a filter on, view rows differ from the full list's rows; the checks must still land on
    // the clicked records.
    Search(QStringLiteral("site"));
    ClickBody(QStringLiteral("Open site"));
    ClickBody(QStringLiteral("Locked site"));
    ClickBody(QStringLiteral("Locked site"));  // unchecked again
    // A third click checks it again, leaving two records checked.
    ClickBody(QStringLiteral("Locked site"));
    EXPECT_EQ(Home()->CheckedIds().size(), 2);
    EXPECT_EQ(Page(), PageHome);  // a click in multi-select mode opens nothing

    Click(QStringLiteral("ButtonFavorite"));
    for (const Rec& r : kRecords) {
        const QString title = QString::fromUtf8(r.title);
        // Bank card was a favourite from the start; the two checked records, both ending in "
        // site", are added to it.
        const bool expected = r.favorite || title.endsWith(QStringLiteral(" site"));
        EXPECT_EQ(Favorite(title), expected) << r.title;
    }
    // The same records stay checked.
    EXPECT_EQ(Home()->CheckedIds().size(), 2);
    Click(QStringLiteral("ButtonUnfavorite"));
    EXPECT_FALSE(Favorite(QStringLiteral("Open site")));
    EXPECT_FALSE(Favorite(QStringLiteral("Locked site")));
    EXPECT_TRUE(Favorite(QStringLiteral("Bank card")));

    // "Select" checks every row shown, and again clears them.
    Search(QString());
    // The button toggles: the first click checks all six rows shown and the second clears them.
    Click(QStringLiteral("ButtonAllSelect"));
    EXPECT_EQ(Home()->CheckedIds().size(), 6);
    Click(QStringLiteral("ButtonAllSelect"));
    EXPECT_TRUE(Home()->CheckedIds().isEmpty());

    Click(QStringLiteral("ButtonMultiSelectBack"));
    EXPECT_FALSE(Home()->InMultiSelect());
    EXPECT_FALSE(Find<QWidget>(QStringLiteral("Footer"))->isVisible());
    EXPECT_TRUE(Find<QWidget>(QStringLiteral("HeaderMaster"))->isVisible());
}

TEST_F(ListPage, MultiSelectDeleteWithNothingCheckedAsksNothing) {
    Home()->ToggleMultiSelect();
    Settle();
    Click(QStringLiteral("ButtonDelete"));
    // Waits a little so a box would have time to appear before checking that none did.
    Settle(100);
    EXPECT_EQ(Question(), nullptr);
    EXPECT_EQ(Titles().size(), 6);
}

TEST_F(ListPage, MultiSelectDeleteAsksAndYesDeletesTheCheckedRows) {
    Home()->ToggleMultiSelect();
    Settle();
    Search(QStringLiteral("o"));  // a filter, so view rows differ from the full list's
    ClickBody(QStringLiteral("Homework"));
    ClickBody(QStringLiteral("Shopping list"));
    Click(QStringLiteral("ButtonDelete"));
    ASSERT_TRUE(WaitFor([] { return Question() != nullptr; }));
    // While the question is shown, no title appears twice in the list.
    EXPECT_EQ(Titles().size(), TitleSet().size());
    Question()->button(QMessageBox::Yes)->click();
    // The deletion may finish after the click returns, so the test waits for Homework to leave the
    // list.
    ASSERT_TRUE(WaitFor([this] { return !TitleSet().contains(QStringLiteral("Homework")); }));
    Search(QString());
    EXPECT_EQ(TitleSet(), Set({"Bank card", "Mail login", "Locked site", "Open site"}));
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelCounts"))->text(), QStringLiteral("(4)"));
}

TEST_F(ListPage, IconClickOpensOnlyAnUnlockedLink) {
    // A point inside the icon, in item coordinates.
    const QPoint icon(KvRecordItemLayout::kIconLeft + 16, 28);
    // The locked link and the note without an address must launch nothing. Only the open link
    // should reach the launcher.
    ClickItem(QStringLiteral("Locked site"), icon);
    ClickItem(QStringLiteral("Bank card"), icon);
    ClickItem(QStringLiteral("Open site"), icon);
    // The launcher gets the one address, with the scheme put in front.
    ASSERT_TRUE(WaitFor([this] { return !Opened().isEmpty(); }));
    // Gives any later launch time to arrive, so an extra address would show up in the file.
    Settle(200);
    EXPECT_EQ(Opened(), QStringLiteral("http://example.org\n"));
    EXPECT_EQ(Page(), PageHome);
}

TEST_F(ListPage, LinkTipShowsTheAddressOfAnUnlockedLinkOnly) {
    auto* tip = Find<QWidget>(QStringLiteral("LayoutRecordItemTip"));
    auto* label = Find<QLabel>(QStringLiteral("LabelRecordTip"));
    // In item coordinates: x 19 and 45 and y 10 lie outside the tip's square. The second (30, 30)
    // checks that the tip comes back after a miss.
    struct Case {
        const char* title;
        int x, y;
        bool shown;
    } cases[] = {
        {"Open site", 30, 30, true},  {"Open site", 19, 30, false}, {"Open site", 30, 30, true},
        {"Open site", 45, 30, false}, {"Open site", 30, 10, false}, {"Locked site", 30, 30, false},
        {"Bank card", 30, 30, false}, {"Mail login", 25, 25, true},
    };
    for (const Case& c : cases) {
        const QRect item = ItemRect(RowOf(QString::fromUtf8(c.title)));
        QTest::mouseMove(List()->viewport(), QPoint(c.x, item.top() + c.y));
        Settle();
        EXPECT_EQ(tip->isVisible(), c.shown) << c.title << " " << c.x << "," << c.y;
        if (c.shown) {
            // The expected text is the url of the headers table's current row, so hovering must
            // have made that row the hovered record.
            EXPECT_EQ(label->text(), Headers().AsString(QStringLiteral("url"))) << c.title;
        }
        // The pointing hand shows exactly where the tip shows.
        EXPECT_EQ(List()->viewport()->cursor().shape(), c.shown ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // The last case hovers Mail login, so its address is left in the label.
    EXPECT_EQ(label->text(), QStringLiteral("https://mail.example"));
}

TEST_F(ListPage, BodyClickOpensTheRecordAndALockedOneAsksItsPassword) {
    struct Case {
        const char* title;
        int page;
    } cases[] = {{"Shopping list", PageDetail}, {"Locked site", PageInputPwd}};
    for (const Case& c : cases) {
        ClickBody(QString::fromUtf8(c.title));
        EXPECT_TRUE(WaitFor([&] { return Page() == c.page; })) << c.title;
        // Goes straight home rather than through the page's back button, so the next case starts
        // on the list.
        Window().GoToPage(PageHome);
        Settle();
    }
}
