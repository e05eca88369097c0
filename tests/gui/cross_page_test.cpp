// Paths through the running window that cross from one page to another: the
// record menu of the list's "more" area acting on the record store and the
// other pages, the rendered record page reached by a list click, saving the
// open record when the window closes or the idle lock closes the notebook,
// and the window's keys over the pages and overlays. The notebook is made
// through the storage module before the program starts, and read back the
// same way after it has gone.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QWebEnginePage>

#include "gui_fixture.h"
#include "shell/KvClock.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDataRecords.h"
#include "storage/KvStorageTypes.h"
#include "ui/list/KvRecordItemLayout.h"
#include "ui/list/KvRecordMenuBox.h"
#include "ui/overlays/KvRecordPanel.h"
#include "ui/overlays/KvWaiter.h"
#include "ui/tags/KvTagChips.h"
#include "ui/tags/KvTagsPanel.h"
#include "ui/web/KvMdBrowser.h"
#include "web_input.h"

namespace {

// A note whose own scripts would rename the page if they ran, and a link.
const QString kScripted = QStringLiteral(
    "Scripted\n\n<script>document.title='script ran'</script>\n\n"
    "<img src=\"missing.png\" onerror=\"document.title='handler ran'\">\n\n"
    "[site](https://example.org/a)\n");

class CrossPage : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        _path = _home.Documents() + QStringLiteral("/cross.kvdbx");
        MakeRecords();
        if (HasFatalFailure()) return;
        SetLastNotebook(_path);
        _opened = InstallLauncherStandIn();
        Start();
        ASSERT_EQ(Page(), PageHome);
        ASSERT_EQ(Titles().size(), 3);
    }

    // Three records through a storage module of its own, gone before the
    // program starts.
    void MakeRecords() {
        TestNotebook book;
        ASSERT_EQ(book.CreateAndOpen(_path), KVR_SUCCESS);
        ASSERT_EQ(book.AddRecord(_alpha, QStringLiteral("Alpha note\nfirst text")), KVR_SUCCESS);
        ASSERT_EQ(book.Db().AddTag(_alpha, QStringLiteral("work")), KVR_SUCCESS);
        ASSERT_EQ(book.AddRecord(_beta, QStringLiteral("Beta note\nbody")), KVR_SUCCESS);
        ASSERT_EQ(book.AddRecord(_scripted, kScripted), KVR_SUCCESS);
        ASSERT_EQ(book.Db().GetBackups(_alpha, _alphaBackups), KVR_SUCCESS);
        book.Db().CloseDb();
    }

    // --- the list
    QString Tr(const char* key) { return Window().GetLocalText(QString::fromLatin1(key)); }
    QListView* List() { return Find<QListView>(QStringLiteral("ListViewRecords")); }
    QString Field(int row, QLatin1StringView field) {
        auto* model = static_cast<KvMemTable*>(List()->model());
        return model->index(row, 0).data(KvMemTable::kFieldRoleBase + model->FieldIndex(field)).toString();
    }
    QStringList Titles() {
        QStringList titles;
        for (int row = 0; row < List()->model()->rowCount(); ++row) titles << Field(row, KvField::Title);
        return titles;
    }
    int RowOf(const QString& title) { return static_cast<int>(Titles().indexOf(title)); }
    QString RowField(const QString& title, QLatin1StringView field) { return Field(RowOf(title), field); }
    QRect ItemRect(const QString& title) {
        const QModelIndex index = List()->model()->index(RowOf(title), 0);
        List()->scrollTo(index);
        return List()->visualRect(index);
    }
    void ClickList(const QPoint& at) {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }
    // The item's "more" area: the record menu.
    void OpenMenu(const QString& title) {
        ASSERT_GE(RowOf(title), 0) << qPrintable(title);
        ClickList(KvRecordItemLayout::MoreRect(ItemRect(title)).center());
        ASSERT_TRUE(Panel()->IsShown());
        ASSERT_EQ(Panel()->ShownKind(), kvrpMenu);
    }
    // A click on a row of the shown record menu.
    void ChooseInMenu(int row) {
        auto* menu = Panel()->findChild<QListWidget*>(QStringLiteral("ListBoxRecordMenu"));
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(row)).center());
        Settle();
    }
    TKvRecordPanel* Panel() { return Find<TKvRecordPanel>(QStringLiteral("PanelRecordItem")); }
    QString Counts() { return Find<QLabel>(QStringLiteral("LabelCounts"))->text(); }
    static QMessageBox* Question() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }

    // --- the record page
    QToolButton* Tool(const QString& name) { return Find<QToolButton>(name); }
    QPlainTextEdit* Memo() { return Find<QPlainTextEdit>(QStringLiteral("MemoDoc")); }
    KvMdBrowser* Browser() { return Find<KvMdBrowser>(QStringLiteral("WebBrowserMd")); }
    bool InEditMode() { return Memo()->isVisible() && Tool(QStringLiteral("toolDone"))->isVisible(); }
    // Opens a record by a click on its list item's body.
    void OpenByClick(const QString& title) {
        ASSERT_GE(RowOf(title), 0) << qPrintable(title);
        ClickList(ItemRect(title).topLeft() + QPoint(200, 20));
        ASSERT_TRUE(WaitFor([this] { return Page() == PageDetail; }));
    }
    // Replaces the editor's text as typing would, a line at a time.
    void Type(const QString& text) {
        Memo()->setFocus();
        Memo()->selectAll();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(Memo(), Qt::Key_Return);
            QTest::keyClicks(Memo(), lines[i]);
        }
    }
    QVariant Js(const QString& script) {
        QVariant value;
        bool done = false;
        Browser()->page()->runJavaScript(script, [&](const QVariant& v) {
            value = v;
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done; })) << qPrintable(script);
        return value;
    }
    QString Opened() {
        QFile f(_opened);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The idle lock as it comes: a minute set, input, then the time passes.
    void IdleLock() {
        Find<QSpinBox>(QStringLiteral("SpinBoxLockMinutes"))->setValue(1);
        KvClock::Set(2'000'000);
        QTest::keyClick(&Window(), Qt::Key_Shift);
        KvClock::Advance(61);
        Window().CheckIdleLock();
        KvClock::Reset();
        Settle();
    }

    QString _path;
    QString _opened;
    qint64 _alpha = 0, _beta = 0, _scripted = 0;
    int _alphaBackups = 0;
};

// What the notebook file holds, read by a storage module of its own.
struct Stored {
    int records = 0;
    QString doc;
    int backups = 0;
};
Stored ReadBack(const QString& path, qint64 id) {
    Stored s;
    TestNotebook book;
    EXPECT_EQ(book.Open(path), KVR_SUCCESS);
    s.records = book.Db().Records().RecordsGetNumber();
    if (id != 0) {
        EXPECT_EQ(book.Db().LoadRecord(id, QString()), KVR_SUCCESS);
        s.doc = book.Record().AsString(QStringLiteral("doc"));
        EXPECT_EQ(book.Db().GetBackups(id, s.backups), KVR_SUCCESS);
    }
    book.Db().CloseDb();
    return s;
}

}  // namespace

// The record's own "not yet sent" mark in the file, read as another program
// would: the sync sends the records that carry it.
qint64 StoredSynced(const QString& path, qint64 id) {
    SQLite::Database file(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(file, "SELECT synced FROM records WHERE id=?");
    q.bind(1, static_cast<int64_t>(id));
    return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

TEST_F(CrossPage, MenuFavoriteTogglesTheRowAndMarksTheNotebookForSync) {
    const QString beta = QStringLiteral("Beta note");
    const qint64 betaId = RowField(beta, KvField::Id).toLongLong();
    const qint64 alphaId = RowField(QStringLiteral("Alpha note"), KvField::Id).toLongLong();
    OpenMenu(beta);
    EXPECT_EQ(Panel()->findChild<QLabel*>(QStringLiteral("LabelRecord"))->text(), beta);
    for (const bool favorite : {true, false}) {
        Program().Storage().FDMemTableConfig->SetValue(QStringLiteral("synced"), 1);
        SQLite::Database(_path.toStdString(), SQLite::OPEN_READWRITE).exec("UPDATE records SET synced=1");
        if (!Panel()->IsShown()) OpenMenu(beta);
        ChooseInMenu(KvRecordMenuBox::kFavorite);
        EXPECT_FALSE(Panel()->IsShown());
        EXPECT_EQ(RowField(beta, KvField::Favorited), favorite ? QStringLiteral("1") : QStringLiteral("0"));
        // The list item's picture follows (the heart bit of its number).
        EXPECT_EQ((RowField(beta, KvField::ImageIndex).toInt() & kvImageFavorite) != 0, favorite);
        EXPECT_EQ(Program().Storage().FDMemTableConfig->AsInt(QStringLiteral("synced")), 0) << favorite;
        // The record itself goes out with the next sync; the others do not.
        EXPECT_EQ(StoredSynced(_path, betaId), 0) << favorite;
        EXPECT_EQ(StoredSynced(_path, alphaId), 1) << favorite;
        // The other rows are untouched.
        EXPECT_EQ(RowField(QStringLiteral("Alpha note"), KvField::Favorited), QStringLiteral("0"));
    }
}

// A change that takes a row out of the view shown (unfavouring in
// "Favorites") brings the counts label down with it.
TEST_F(CrossPage, UnfavouringInTheFavoritesViewLowersTheCount) {
    const QString beta = QStringLiteral("Beta note");
    OpenMenu(beta);
    ChooseInMenu(KvRecordMenuBox::kFavorite);
    auto* views = Find<QComboBox>(QStringLiteral("ComboBoxView"));
    ASSERT_NE(views, nullptr);
    views->setCurrentIndex(4);  // "Favorites"
    Settle();
    ASSERT_EQ(Titles(), QStringList{beta});
    EXPECT_EQ(Counts(), QStringLiteral("(1)"));
    OpenMenu(beta);
    ChooseInMenu(KvRecordMenuBox::kFavorite);
    EXPECT_TRUE(Titles().isEmpty());
    EXPECT_EQ(Counts(), QStringLiteral("(0)"));
}

TEST_F(CrossPage, MenuPasswordOpensTheRecordModeOfTheModifyPage) {
    OpenMenu(QStringLiteral("Beta note"));
    ChooseInMenu(KvRecordMenuBox::kPassword);
    ASSERT_EQ(Page(), PageModifyPwd);
    EXPECT_FALSE(Panel()->IsShown());
    EXPECT_EQ(Find<QLabel>(QStringLiteral("labelModifyPwdTip"))->text(), QStringLiteral("Beta note"));
    EXPECT_FALSE(Find<QLineEdit>(QStringLiteral("EditPwdTip"))->isHidden());  // the record's own tip box
    EXPECT_TRUE(Find<QLineEdit>(QStringLiteral("EditPwdOld"))->isHidden());   // no password yet: create
    // The password set there lands on the record of the menu, not another.
    QTest::keyClicks(Find<QLineEdit>(QStringLiteral("EditPwdNew")), QStringLiteral("pw"));
    QTest::keyClicks(Find<QLineEdit>(QStringLiteral("EditPwdConfirm")), QStringLiteral("pw"));
    Find<QPushButton>(QStringLiteral("ButtonPasswordOk"))->click();
    ASSERT_TRUE(WaitFor([this] { return Page() == PageHome; }));
    EXPECT_EQ(Db().LoadRecord(_beta, QString()), KVR_INVALID_PWD);
    EXPECT_NE(RowField(QStringLiteral("Beta note"), KvField::ImageIndex).toInt() & kvImageLocked, 0);
    EXPECT_EQ(Db().LoadRecord(_alpha, QString()), KVR_SUCCESS);
}

TEST_F(CrossPage, MenuTagsShowsTheRecordsChipsAndAnAddedTagReachesTheList) {
    const QString alpha = QStringLiteral("Alpha note");
    OpenMenu(alpha);
    ChooseInMenu(KvRecordMenuBox::kTags);
    ASSERT_TRUE(Panel()->IsShown());
    EXPECT_EQ(Panel()->ShownKind(), kvrpTags);
    auto* box = Panel()->findChild<TKvTagsBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    auto chipTexts = [box] {
        QStringList texts;
        for (const QToolButton* chip : box->Chips().Chips()) texts << chip->text();
        return texts;
    };
    EXPECT_EQ(chipTexts(), QStringList{QStringLiteral("work")});

    auto* combo = box->findChild<QComboBox*>(QStringLiteral("ComboEditTag"));
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("urgent"));
    box->findChild<QPushButton*>(QStringLiteral("ButtonAddTag"))->click();
    Settle();
    EXPECT_EQ(chipTexts(), (QStringList{QStringLiteral("work"), QStringLiteral("urgent")}));
    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_FALSE(Panel()->IsShown());
    EXPECT_EQ(RowField(alpha, KvField::Tags), QStringLiteral("work,urgent"));
    EXPECT_TRUE(RowField(QStringLiteral("Beta note"), KvField::Tags).isEmpty());
    // The new tag is in the tag list of the "Tags" view as well.
    Find<QComboBox>(QStringLiteral("ComboBoxView"))->setCurrentIndex(kvViewTags);
    Settle();
    auto* tags = static_cast<KvMemTable*>(Find<QListView>(QStringLiteral("ListViewTags"))->model());
    QStringList names;
    for (int row = 0; row < tags->rowCount(); ++row)
        names << tags->index(row, 0).data(KvMemTable::kFieldRoleBase + tags->FieldIndex(KvField::Name)).toString();
    EXPECT_TRUE(names.contains(QStringLiteral("urgent"))) << names.join(QLatin1Char(',')).toStdString();
    Find<QComboBox>(QStringLiteral("ComboBoxView"))->setCurrentIndex(kvViewAll);
    Settle();

    // Another record's tag area starts from that record's tags.
    OpenMenu(QStringLiteral("Beta note"));
    ChooseInMenu(KvRecordMenuBox::kTags);
    EXPECT_TRUE(chipTexts().isEmpty());
}

TEST_F(CrossPage, MenuDeleteAsksAndOnlyYesRemovesTheRecord) {
    EXPECT_EQ(Counts(), QStringLiteral("(3)"));
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        OpenMenu(QStringLiteral("Beta note"));
        ChooseInMenu(KvRecordMenuBox::kDelete);
        ASSERT_TRUE(WaitFor([] { return Question() != nullptr; }));
        EXPECT_TRUE(Question()->text().startsWith(QStringLiteral("Beta note\n\n")));
        Question()->button(answer)->click();
        Settle();
        if (answer == QMessageBox::No) {
            EXPECT_EQ(Titles().size(), 3);
            QTest::keyClick(&Window(), Qt::Key_Escape);
        }
    }
    EXPECT_FALSE(Panel()->IsShown());
    EXPECT_EQ(RowOf(QStringLiteral("Beta note")), -1);
    EXPECT_EQ(Titles().size(), 2);
    EXPECT_EQ(Counts(), QStringLiteral("(2)"));
}

TEST_F(CrossPage, RenderedRecordRunsNoNoteScriptLinksGoOutAndAClickEdits) {
    OpenByClick(QStringLiteral("Scripted"));
    EXPECT_FALSE(InEditMode());
    ASSERT_TRUE(WaitFor([this] { return Js(QStringLiteral("document.images.length")).toInt() == 1; }));
    Settle(500);  // room for a late script or the image's error handler
    EXPECT_EQ(Js(QStringLiteral("document.title")).toString(), QString());
    const QUrl shown = Browser()->page()->url();

    // A link goes to the desktop launcher; the note stays in view.
    Js(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(WaitFor([this] { return !Opened().isEmpty(); }));
    EXPECT_EQ(Opened(), QStringLiteral("https://example.org/a\n"));
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_FALSE(InEditMode());
    EXPECT_EQ(Browser()->page()->url(), shown);

    // A click of the mouse into the text starts editing the note.
    const QPoint text = KvWebInput::PointOf(Browser(), QStringLiteral("p"));
    ASSERT_NE(text, QPoint(-1, -1));
    KvWebInput::Click(Browser(), text);
    ASSERT_TRUE(WaitFor([this] { return InEditMode(); }));
    EXPECT_FALSE(Tool(QStringLiteral("toolEdit"))->isVisible());
    EXPECT_EQ(Memo()->toPlainText(), kScripted);
}

TEST_F(CrossPage, ClosingTheWindowStoresTheEditedRecordOnce) {
    OpenByClick(QStringLiteral("Alpha note"));
    Tool(QStringLiteral("toolEdit"))->click();
    Type(QStringLiteral("Alpha note\nedited before closing"));
    Stop();
    const Stored s = ReadBack(_path, _alpha);
    EXPECT_EQ(s.doc, QStringLiteral("Alpha note\nedited before closing"));
    EXPECT_EQ(s.backups, _alphaBackups + 1);
    EXPECT_EQ(s.records, 3);
}

TEST_F(CrossPage, LockOnTheRecordPageStoresAnEditButNotAnUntouchedNewRecord) {
    OpenByClick(QStringLiteral("Alpha note"));
    Tool(QStringLiteral("toolEdit"))->click();
    Type(QStringLiteral("Alpha note\nedited before the lock"));
    IdleLock();
    ASSERT_EQ(Page(), PageInputPwd);
    Stored s = ReadBack(_path, _alpha);
    EXPECT_EQ(s.doc, QStringLiteral("Alpha note\nedited before the lock"));
    EXPECT_EQ(s.backups, _alphaBackups + 1);

    // Open again (no master password: an empty one), a new record, lock.
    QTest::keyClick(Find<QLineEdit>(QStringLiteral("EditInputPassword")), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([this] { return Page() == PageHome; }));
    Tool(QStringLiteral("toolAdd"))->click();
    Settle();
    ASSERT_EQ(Page(), PageDetail);
    IdleLock();
    ASSERT_EQ(Page(), PageInputPwd);
    EXPECT_EQ(ReadBack(_path, 0).records, 3);
    EXPECT_TRUE(Find<QLabel>(QStringLiteral("LabelMessage"))->text().isEmpty())
        << Find<QLabel>(QStringLiteral("LabelMessage"))->text().toStdString();
}

// A record the core refuses to store (here a NUL in the text) is never
// dropped without the user knowing: the lock waits, and closing the window
// asks first; only "Yes" closes without it.
TEST_F(CrossPage, ARecordThatCannotBeSavedHoldsTheLockAndAsksBeforeClosing) {
    OpenByClick(QStringLiteral("Alpha note"));
    Tool(QStringLiteral("toolEdit"))->click();
    Memo()->setPlainText(QStringLiteral("Alpha note\nwith a ") + QChar(0) + QStringLiteral(" inside"));
    IdleLock();
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_FALSE(Find<QLabel>(QStringLiteral("LabelMessage"))->text().isEmpty());
    EXPECT_TRUE(Memo()->toPlainText().contains(QStringLiteral("inside")));

    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        Window().close();
        Settle();
        QMessageBox* box = Question();
        ASSERT_NE(box, nullptr) << answer;
        EXPECT_EQ(box->text(), Tr("Unsaved record"));
        box->button(answer)->click();
        Settle();
        EXPECT_EQ(Window().isVisible(), answer == QMessageBox::No);
    }
    EXPECT_EQ(ReadBack(_path, _alpha).doc, QStringLiteral("Alpha note\nfirst text"));
}

// The lock leaves nothing of the notebook over its page: a record's menu or
// tag area shown when it comes goes with the notebook.
TEST_F(CrossPage, LockHidesTheRecordPanel) {
    for (const int kind : {kvrpMenu, kvrpTags}) {
        OpenMenu(QStringLiteral("Alpha note"));
        if (kind == kvrpTags) ChooseInMenu(KvRecordMenuBox::kTags);
        ASSERT_EQ(Panel()->ShownKind(), kind);
        IdleLock();
        ASSERT_EQ(Page(), PageInputPwd);
        EXPECT_FALSE(Panel()->IsShown()) << kind;
        QTest::keyClick(Find<QLineEdit>(QStringLiteral("EditInputPassword")), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([this] { return Page() == PageHome; }));
    }
}

// A question about a record still open when the lock comes is answered No:
// its text (the record's title) does not stay over the lock page, and a Yes
// can no longer reach a notebook that is closed.
TEST_F(CrossPage, LockAnswersAnOpenQuestionNo) {
    OpenMenu(QStringLiteral("Beta note"));
    ChooseInMenu(KvRecordMenuBox::kDelete);
    ASSERT_TRUE(WaitFor([] { return Question() != nullptr; }));
    IdleLock();
    ASSERT_EQ(Page(), PageInputPwd);
    EXPECT_EQ(Question(), nullptr);
    if (QMessageBox* left = Question()) left->button(QMessageBox::Yes)->click();
    Settle();
    QTest::keyClick(Find<QLineEdit>(QStringLiteral("EditInputPassword")), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([this] { return Page() == PageHome; }));
    EXPECT_GE(RowOf(QStringLiteral("Beta note")), 0);
    EXPECT_EQ(Counts(), QStringLiteral("(3)"));
}

// A lock that comes while the help is shown ends the help with the page, so
// F1 shows it again after the notebook is unlocked.
TEST_F(CrossPage, HelpLeftByALockComesBackWithF1) {
    QTest::keyClick(&Window(), Qt::Key_F1);
    Settle();
    ASSERT_EQ(Page(), PageDetail);
    IdleLock();
    ASSERT_EQ(Page(), PageInputPwd);
    QTest::keyClick(Find<QLineEdit>(QStringLiteral("EditInputPassword")), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([this] { return Page() == PageHome; }));
    QTest::keyClick(&Window(), Qt::Key_F1);
    Settle();
    EXPECT_EQ(Page(), PageDetail);
}

TEST_F(CrossPage, EscHidesTheOverlaysAndF1HelpBackReturnsHome) {
    OpenMenu(QStringLiteral("Alpha note"));
    Window().ShowWaiter(true);
    ASSERT_TRUE(Window().Waiter()->isVisible());
    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_FALSE(Window().Waiter()->isVisible());
    EXPECT_FALSE(Panel()->IsShown());
    EXPECT_EQ(Page(), PageHome);

    // Help from the home page, "Back" home, and F1 works again after it.
    for (int round = 0; round < 2; ++round) {
        QTest::keyClick(&Window(), Qt::Key_F1);
        ASSERT_EQ(Page(), PageDetail) << round;
        EXPECT_TRUE(Find<QWidget>(QStringLiteral("ToolbarHelp"))->isVisible());
        EXPECT_FALSE(Find<QWidget>(QStringLiteral("ToolbarDetail"))->isVisible());
        Tool(QStringLiteral("toolHelpBack"))->click();
        Settle();
        EXPECT_EQ(Page(), PageHome) << round;
    }
}
