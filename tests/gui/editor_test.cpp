// The record page on the real window: new records and saving, leaving the
// page, a record with its own password, colour schemes and font sizes, the
// history page and restoring a copy, and text or files dropped on the window.
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QUrl>

#include "gui_fixture.h"
#include "storage/KvDataRecords.h"
#include "storage/KvStorageTypes.h"
#include "ui/editor/KvColorSchemes.h"
#include "ui/editor/PageDetail.h"
#include "ui/lock/PageInputPwd.h"
#include "ui/web/KvMdBrowser.h"

namespace {

// Tests build on GuiFixture: each starts the real window on a notebook at _path, drives the record
// page through object names, and answers message boxes. The Tool, Tr and Answer helpers search the
// whole window, so they also reach widgets that sit outside the record page.
class EditorTest : public GuiFixture {
protected:
    // A returning user whose last notebook is a fresh one at path, filled by
    // fill (through the storage module) before the window opens it.
    void StartOn(const std::function<void(TestNotebook&)>& fill = nullptr) {
        // Start comes last because the window opens the notebook saved by SetLastNotebook. The
        // file must exist, and be filled, before that happens.
        MarkReturningUser();
        // Each test gets a new notebook under the fixture's home folder, so no records carry over
        // from one test to the next.
        _path = _home.Path() + QStringLiteral("/editor.kvdbx");
        ASSERT_EQ(MakeNotebook(_path), KVR_SUCCESS);
        if (fill) {
            TestNotebook book;
            // The fill works on its own handle to the same file and closes it before the window
            // starts. Records added by fill are therefore already in the file when the window
            // reads it.
            ASSERT_EQ(book.Open(_path), KVR_SUCCESS);
            fill(book);
            book.Db().CloseDb();
        }
        SetLastNotebook(_path);
        Start();
        ASSERT_EQ(Page(), PageHome);
    }

    // Looked up by object name on every call and never cached, so each helper sees the page as the
    // window holds it at that moment.
    TPageDetail* Detail() { return Window().findChild<TPageDetail*>(QStringLiteral("PageDetail")); }
    template <typename T>
    T* InDetail(const QString& name) {
        return Detail()->findChild<T*>(name);
    }
    // Searches the whole window, not only the detail page. That lets it reach buttons on other
    // pages too, such as toolRestore on the history page and toolHelpBack.
    QToolButton* Tool(const QString& name) { return Window().findChild<QToolButton*>(name); }
    QPlainTextEdit* Memo() { return InDetail<QPlainTextEdit>(QStringLiteral("MemoDoc")); }
    // Expected texts go through the window's own local-text table, so the tests compare against
    // whatever language is loaded. Keys are passed exactly as the table spells them.
    QString Tr(const char* key) { return Window().GetLocalText(QString::fromUtf8(key)); }
    // Counted through the window's own storage, not through a separate handle on the file.
    int Records() { return Db().Records().RecordsGetNumber(); }
    // The Done and Edit buttons replace each other, so edit mode is checked by both: Done showing
    // and Edit hidden, with the editor visible.
    bool InEditMode() {
        return Memo()->isVisible() && Tool(QStringLiteral("toolDone"))->isVisible() &&
               !Tool(QStringLiteral("toolEdit"))->isVisible();
    }
    // View mode is the reverse: the browser layout shows in place of the editor, and Edit shows in
    // place of Done.
    bool InViewMode() {
        return InDetail<QWidget>(QStringLiteral("LayoutBrowser"))->isVisible() && !Memo()->isVisible() &&
               Tool(QStringLiteral("toolEdit"))->isVisible() && !Tool(QStringLiteral("toolDone"))->isVisible();
    }
    // Replaces the editor's text as typing would.
    void Type(const QString& text) {
        // Focus first so the keystrokes reach the editor. selectAll makes them replace the text
        // rather than add to it: after "version 1", Type("version 2") leaves "version 2", not
        // "version 1version 2".
        Memo()->setFocus();
        Memo()->selectAll();
        QTest::keyClicks(Memo(), text);
    }
    void Click(const QString& tool) {
        // An ASSERT inside a void helper only returns from the helper. The calling test goes on,
        // with the failure already recorded.
        QToolButton* b = Tool(tool);
        ASSERT_NE(b, nullptr) << tool.toStdString();
        b->click();
        // Settle after the click lets the work it queued run before the test checks anything.
        Settle();
    }
    // A record saved through the page: new, typed, "Save".
    void SaveNewRecord(const QString& text) {
        // Ends in view mode once the typed text is saved, which later tests rely on before
        // clicking Edit or Archive.
        Window().NewRecord();
        Type(text);
        Click(QStringLiteral("toolDone"));
    }

    // The window's Yes/No question, answered: its text ("" when none shows).
    QString Answer(QMessageBox::StandardButton answer) {
        QMessageBox* box = nullptr;
        // Polls until a visible message box appears. If several are visible, the last one found is
        // the one answered.
        WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMessageBox*>(w); m && m->isVisible()) box = m;
            return box != nullptr;
        });
        // When WaitFor gives up, box stays null and the empty string tells the caller that no
        // question came up.
        if (!box) return QString();
        const QString text = box->text();
        box->button(answer)->click();
        Settle();
        return text;
    }

    // Set by StartOn and used again by the lambdas that open the same file on their own handles.
    QString _path;
};

TEST_F(EditorTest, NewRecordIsSavedOnlyOnceSomethingIsTyped) {
    StartOn();
    Window().NewRecord();
    ASSERT_EQ(Page(), PageDetail);
    // A new record shows the "Add note" title. The later tests show "View note" when a record is
    // opened and "Edit note" once editing starts.
    EXPECT_EQ(InDetail<QLabel>(QStringLiteral("LabelTitle"))->text(), Tr("Add note"));
    // A new record says under its title what the file does not encrypt.
    const QLabel* notSecret = InDetail<QLabel>(QStringLiteral("LabelNotSecret"));
    EXPECT_TRUE(notSecret->isVisible());
    EXPECT_EQ(notSecret->text(), Tr("Titles, links and tags are not secret"));
    EXPECT_EQ(Memo()->toPlainText(), QString());
    // Archive stays hidden until the record has been saved at least once; it shows after the first
    // save.
    EXPECT_FALSE(Tool(QStringLiteral("toolArchive"))->isVisible());
    EXPECT_TRUE(InEditMode());

    // Untouched: "Save" does nothing and the page stays in edit mode.
    Click(QStringLiteral("toolDone"));
    // Saving an untouched new record is a no-op: the page stays in edit mode and the record count
    // stays 0.
    EXPECT_TRUE(InEditMode());
    EXPECT_EQ(Records(), 0);

    Type(QStringLiteral("shopping list"));
    Click(QStringLiteral("toolDone"));
    EXPECT_TRUE(InViewMode());
    EXPECT_EQ(Records(), 1);
    EXPECT_TRUE(Tool(QStringLiteral("toolArchive"))->isVisible());
    // The title is taken from the saved text, here the whole of the one line that was typed.
    EXPECT_EQ(Db().Records().GetTitle(), QStringLiteral("shopping list"));
}

TEST_F(EditorTest, BackSavesWhatWasTypedButNotAnUntouchedRecord) {
    StartOn();
    Window().NewRecord();
    Click(QStringLiteral("toolBack"));
    EXPECT_EQ(Page(), PageHome);
    EXPECT_EQ(Records(), 0);

    Window().NewRecord();
    Type(QStringLiteral("typed, then back"));
    Click(QStringLiteral("toolBack"));
    EXPECT_EQ(Page(), PageHome);
    EXPECT_EQ(Records(), 1);
    // Once the page has been left, the in-memory record table is closed.
    EXPECT_FALSE(Program().Storage().FDMemTableRecord->Active());

    // An edit of an existing record, left by "Back", is saved too.
    ASSERT_TRUE(Db().LocatePosition(1));
    Window().OpenRecord();
    ASSERT_EQ(Page(), PageDetail);
    EXPECT_TRUE(InViewMode());
    EXPECT_EQ(InDetail<QLabel>(QStringLiteral("LabelTitle"))->text(), Tr("View note"));
    EXPECT_FALSE(InDetail<QLabel>(QStringLiteral("LabelNotSecret"))->isVisible());
    Click(QStringLiteral("toolEdit"));
    EXPECT_TRUE(InEditMode());
    EXPECT_EQ(InDetail<QLabel>(QStringLiteral("LabelTitle"))->text(), Tr("Edit note"));
    // Entering edit mode puts the cursor at the start of the text.
    EXPECT_EQ(Memo()->textCursor().position(), 0);
    Type(QStringLiteral("changed on the way out"));
    Click(QStringLiteral("toolBack"));
    EXPECT_EQ(Db().Records().GetTitle(), QStringLiteral("changed on the way out"));
}

TEST_F(EditorTest, RefusedFieldIsReportedAndNothingIsLost) {
    StartOn();
    Window().NewRecord();
    Type(QStringLiteral("a record with a bad link"));
    Click(QStringLiteral("toolExpand"));
    auto* url = InDetail<QLineEdit>(QStringLiteral("EditUrl"));
    ASSERT_TRUE(url->isVisible());
    // 1000 characters are more than the field takes. The message names 999, which the test reads
    // as the highest length allowed.
    url->setText(QString(1000, QChar('u')));
    Click(QStringLiteral("toolDone"));
    EXPECT_TRUE(InEditMode());
    EXPECT_EQ(Records(), 0);
    // The refused save sets the window's message label and adds no record.
    EXPECT_TRUE(Window().findChild<QLabel*>(QStringLiteral("LabelMessage"))->text().contains(QStringLiteral("999")));
    // "Back" refuses as well and keeps the page with the text.
    Click(QStringLiteral("toolBack"));
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("a record with a bad link"));
    // Once the field holds an acceptable value, the same Done click saves both the text and the
    // link.
    url->setText(QStringLiteral("example.org"));
    Click(QStringLiteral("toolDone"));
    EXPECT_EQ(Records(), 1);
    EXPECT_EQ(Db().Records().GetUrl(), QStringLiteral("example.org"));
}

// Another program (a second window, kivero-cli) saves the record while it
// is open here: saving it here is refused with its own message, the page
// and the typed text stay, and the page offers to keep the text as a new
// record or to reload the record as now stored.
TEST_F(EditorTest, ARecordChangedByAnotherProgramIsNeverOverwritten) {
    // The fill creates record 1, the one both the window and the other handle then edit.
    StartOn([](TestNotebook& book) {
        qint64 id = 0;
        ASSERT_EQ(book.AddRecord(id, QStringLiteral("first words")), KVR_SUCCESS);
    });
    // Stands in for the other program. It opens the file on its own handle, loads record 1 with no
    // password, changes doc, saves and closes, all while the window still has the record open.
    auto theirSave = [&](const QString& doc) {
        TestNotebook other;
        ASSERT_EQ(other.Open(_path), KVR_SUCCESS);
        ASSERT_EQ(other.Db().LoadRecord(1, QString()), KVR_SUCCESS);
        other.Record().Edit();
        other.Record().SetValue(QStringLiteral("doc"), doc);
        ASSERT_EQ(other.Db().SaveRecord(), KVR_SUCCESS);
        other.Db().CloseDb();
    };
    // Reads ids 1 to 3 on a fresh handle and skips ids that fail to load. The list follows id
    // order, so after a copy is made, record 1's doc comes first and record 2's second.
    auto storedDocs = [&] {
        QStringList docs;
        TestNotebook reader;
        EXPECT_EQ(reader.Open(_path), KVR_SUCCESS);
        for (qint64 id = 1; id <= 3; ++id)
            if (reader.Db().LoadRecord(id, QString()) == KVR_SUCCESS)
                docs << reader.Record().AsString(QStringLiteral("doc"));
        reader.Db().CloseDb();
        return docs;
    };
    // Looked up once and reused by both passes of the loop below.
    auto* bar = InDetail<QWidget>(QStringLiteral("LayoutConflict"));
    auto* copy = InDetail<QToolButton>(QStringLiteral("toolConflictCopy"));
    auto* reload = InDetail<QToolButton>(QStringLiteral("toolConflictReload"));
    ASSERT_TRUE(bar && copy && reload);
    const QString message = Tr("This record was changed by another program since it was opened.");
    // An empty message would be contained in any label text and make the contains check pass
    // trivially.
    ASSERT_FALSE(message.isEmpty());

    // The copy pass runs first, so the reload pass starts with two records stored.
    for (const bool keepAsCopy : {true, false}) {
        SCOPED_TRACE(keepAsCopy ? "save as a copy" : "reload");
        // Rows run newest first, so the last position is the oldest row. In the first pass there
        // is 1 record, giving position 1; in the second there are 2, giving position 2, which is
        // still record 1.
        ASSERT_TRUE(Db().LocatePosition(Records()));  // the oldest row: record 1
        Window().OpenRecord();
        ASSERT_EQ(Page(), PageDetail);
        Click(QStringLiteral("toolEdit"));
        Type(QStringLiteral("typed here"));
        // Their save comes after opening and typing but before Done, so the file has changed since
        // the window opened the record. Each pass saves a different text.
        theirSave(keepAsCopy ? QStringLiteral("saved there") : QStringLiteral("saved there again"));
        // Taken before the refused save, to show that nothing on disk changes.
        const QStringList before = storedDocs();

        Click(QStringLiteral("toolDone"));
        EXPECT_EQ(Page(), PageDetail);
        EXPECT_TRUE(InEditMode());
        EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("typed here"));
        EXPECT_TRUE(Window().findChild<QLabel*>(QStringLiteral("LabelMessage"))->text().contains(message));
        EXPECT_EQ(storedDocs(), before);
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(InDetail<QLabel>(QStringLiteral("LabelConflict"))->text(), message);
        // Leaving the page does not get past it either.
        Click(QStringLiteral("toolBack"));
        EXPECT_EQ(Page(), PageDetail);
        EXPECT_EQ(storedDocs(), before);

        // The chosen button resolves the conflict and hides the bar.
        QTest::mouseClick(keepAsCopy ? copy : reload, Qt::LeftButton);
        Settle();
        EXPECT_FALSE(bar->isVisible());
        if (keepAsCopy) {
            // Their save stays; the typed text is a record of its own.
            EXPECT_EQ(storedDocs(), (QStringList{QStringLiteral("saved there"), QStringLiteral("typed here")}));
            EXPECT_EQ(Records(), 2);
            EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("typed here"));
        } else {
            // After a reload the editor holds the stored text, and a later save goes through
            // without a conflict.
            EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("saved there again"));
            Type(QStringLiteral("edited after reloading"));
            Click(QStringLiteral("toolDone"));
            EXPECT_FALSE(bar->isVisible());
            EXPECT_EQ(storedDocs(),
                      (QStringList{QStringLiteral("edited after reloading"), QStringLiteral("typed here")}));
        }
        // Back to the home page so the next pass can open the record again from the list.
        Click(QStringLiteral("toolBack"));
        EXPECT_EQ(Page(), PageHome);
    }
}

TEST_F(EditorTest, RecordWithItsOwnPasswordAsksForIt) {
    StartOn([](TestNotebook& book) {
        qint64 id = 0;
        ASSERT_EQ(book.AddRecord(id, QStringLiteral("secret plans")), KVR_SUCCESS);
        // Sets the password "pw" with hint "hint" on a record that had none, so the old password
        // given is empty.
        ASSERT_EQ(book.Db().UpdateRecordPassword(id, QString(), QStringLiteral("pw"), QStringLiteral("hint")),
                  KVR_SUCCESS);
    });
    ASSERT_TRUE(Db().LocatePosition(1));
    Window().OpenRecord();
    // Opening a protected record goes to the password page, asking for the record's password,
    // instead of the record page.
    EXPECT_EQ(Page(), PageInputPwd);
    EXPECT_EQ(Window().findChild<TPageInputPwd*>()->PasswordType(), kvpRecord);
}

TEST_F(EditorTest, ColourSchemeIndexOutsideTheTableShowsBlack) {
    StartOn();
    auto colours = [&] {
        const QPalette p = Memo()->palette();
        return std::make_pair(p.color(QPalette::Base).name(), p.color(QPalette::Text).name());
    };
    // Each pair is the editor's Base colour then its Text colour.
    const auto black = std::make_pair(QStringLiteral("#1f272d"), QStringLiteral("#8bb9b3"));
    EXPECT_EQ(colours(), std::make_pair(QStringLiteral("#ffffff"), QStringLiteral("#333333")));  // White at start
    // One index above the table and one below it both fall back to Black, while ColorScheme still
    // reports the index that was set.
    for (int index : {7, -1}) {
        Detail()->SetUiOptions(0, index);
        EXPECT_EQ(colours(), black) << index;
        EXPECT_EQ(Detail()->ColorScheme(), index);  // the setting itself is kept
    }
    // The selector: one step down from Black is Blue.
    Detail()->SetUiOptions(0, 0);
    auto* combo = InDetail<QComboBox>(QStringLiteral("ComboBoxColor"));
    // Puts the record page on screen so the combo box can take focus and receive the key.
    Window().NewRecord();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(Detail()->ColorScheme(), 1);
    EXPECT_EQ(colours(), std::make_pair(QStringLiteral("#cde0e7"), QStringLiteral("#194e82")));
    // The login field takes the same text colour as the editor.
    EXPECT_EQ(InDetail<QLineEdit>(QStringLiteral("EditLogin"))->palette().color(QPalette::Text).name(),
              QStringLiteral("#194e82"));
}

TEST_F(EditorTest, FontSizesReachTheEditorAndThePage) {
    StartOn();
    Window().NewRecord();
    auto* combo = InDetail<QComboBox>(QStringLiteral("ComboBoxFontSize"));
    ASSERT_TRUE(combo->isVisible());
    const struct {
        int index, points, pixels;
    } cases[] = {{1, 18, 27}, {5, 36, 53}, {7, 72, 107}, {0, 14, 21}};
    for (const auto& c : cases) {
        // One step down from the entry above, as a user picks it.
        combo->setCurrentIndex(c.index == 0 ? 1 : c.index - 1);
        combo->setFocus();
        QTest::keyClick(combo, c.index == 0 ? Qt::Key_Up : Qt::Key_Down);
        EXPECT_EQ(Detail()->FontIndex(), c.index);
        EXPECT_EQ(Memo()->font().pointSize(), c.points);
        // The page's pixel size is worked out from the editor font size by PagePixels, and the
        // table pins the result for each index.
        EXPECT_EQ(KvColorSchemes::PagePixels(Detail()->MemoFontSize()), c.pixels);
    }
    // The selectors show only in a window wider than 660.
    Window().resize(660, 600);
    Settle();
    EXPECT_FALSE(combo->isVisible());
    Window().resize(661, 600);
    Settle();
    EXPECT_TRUE(combo->isVisible());
}

TEST_F(EditorTest, FindBarStepsThroughTheDocument) {
    StartOn();
    Window().NewRecord();
    Type(QStringLiteral("banana"));
    QTest::keyClick(Memo(), Qt::Key_F, Qt::ControlModifier);
    auto* find = InDetail<QLineEdit>(QStringLiteral("EditFind"));
    ASSERT_TRUE(find->isVisible());
    QTest::keyClicks(find, QStringLiteral("a"));
    // In "banana", "a" is at 1, 3 and 5. The fourth Return wraps back to 1.
    for (int expected : {1, 3, 5, 1}) {
        QTest::keyClick(find, Qt::Key_Return);
        EXPECT_EQ(Memo()->textCursor().selectionStart(), expected);
        EXPECT_EQ(Memo()->textCursor().selectedText(), QStringLiteral("a"));
    }
    // After the wrap, the counter shows the first of 3 matches.
    EXPECT_EQ(InDetail<QLabel>(QStringLiteral("LabelFindIndex"))->text(), QStringLiteral("1"));
    EXPECT_EQ(InDetail<QLabel>(QStringLiteral("LabelFindTotal"))->text(), QStringLiteral("3"));
    // Prev from the first match wraps to the last one, at 5.
    Click(QStringLiteral("toolPrev"));
    EXPECT_EQ(Memo()->textCursor().selectionStart(), 5);
    QTest::keyClick(Memo(), Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
}

TEST_F(EditorTest, HistoryListsTheSixNewestCopiesAndRestoresOne) {
    StartOn();
    SaveNewRecord(QStringLiteral("version 1"));
    // Seven saves in all, versions 1 to 7. The list holds the six newest, from 7 down to 2, so
    // version 1 is not listed.
    for (int i = 2; i <= 7; ++i) {
        Click(QStringLiteral("toolEdit"));
        Type(QStringLiteral("version %1").arg(i));
        Click(QStringLiteral("toolDone"));
    }
    Click(QStringLiteral("toolArchive"));
    ASSERT_EQ(Page(), PageBackups);
    auto* list = Window().findChild<QListWidget*>(QStringLiteral("ListViewBackups"));
    ASSERT_EQ(list->count(), 6);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("version 7")));
    EXPECT_TRUE(list->item(5)->text().startsWith(QStringLiteral("version 2")));

    // Nothing chosen: the prompt says so.
    Click(QStringLiteral("toolRestore"));
    EXPECT_EQ(Window().findChild<QLabel*>(QStringLiteral("LabelMessage"))->text(), Tr("NoItems"));

    // Rows run 7, 6, 5, 4, so row 3 is "version 4".
    list->setCurrentRow(3);
    EXPECT_EQ(Window().findChild<QPlainTextEdit*>(QStringLiteral("MemoBackup"))->toPlainText(),
              QStringLiteral("version 4"));
    EXPECT_FALSE(Window().findChild<QLabel*>(QStringLiteral("LabelLocked"))->isVisible());
    Click(QStringLiteral("toolRestore"));
    // The confirmation text has its %s replaced by the chosen copy's text.
    QString expected = Tr("RewritePormpt");
    expected.replace(QStringLiteral("%s"), QStringLiteral("version 4"));
    EXPECT_EQ(Answer(QMessageBox::Yes), expected);
    // The page changes after the answer, so the test waits for it.
    EXPECT_TRUE(WaitFor([&] { return Page() == PageDetail; }));
    EXPECT_TRUE(InViewMode());
    EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("version 4"));
    EXPECT_EQ(Db().Records().GetTitle(), QStringLiteral("version 4"));
    // After the restore, the notebook's settings mark it as not synced.
    EXPECT_EQ(Program().Storage().FDMemTableConfig->AsInt(KvField::Synced), 0);
}

TEST_F(EditorTest, CopyOfAProtectedRecordShowsTheLockedText) {
    StartOn([](TestNotebook& book) {
        qint64 id = 0;
        ASSERT_EQ(book.AddRecord(id, QStringLiteral("open text")), KVR_SUCCESS);
        ASSERT_EQ(book.Db().UpdateRecordPassword(id, QString(), QStringLiteral("pw"), QString()), KVR_SUCCESS);
        // The record is loaded with its password and saved again with new text, so at least two
        // copies of it exist.
        ASSERT_EQ(book.Db().LoadRecord(id, QStringLiteral("pw")), KVR_SUCCESS);
        book.Record().Edit();
        book.Record().SetValue(QStringLiteral("doc"), QStringLiteral("locked text"));
        ASSERT_EQ(book.Db().SaveRecord(), KVR_SUCCESS);
    });
    ASSERT_TRUE(Db().LocatePosition(1));
    Window().OpenRecord();
    ASSERT_EQ(Page(), PageInputPwd);
    // What the password page does with the right password.
    ASSERT_EQ(Db().FetchRecord(QStringLiteral("pw")), KVR_SUCCESS);
    // After a successful fetch, ShowRecordOpened moves the window from the password page to the
    // record page.
    Window().ShowRecordOpened();
    ASSERT_EQ(Page(), PageDetail);
    EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("locked text"));
    Click(QStringLiteral("toolArchive"));
    ASSERT_EQ(Page(), PageBackups);
    auto* list = Window().findChild<QListWidget*>(QStringLiteral("ListViewBackups"));
    auto* locked = Window().findChild<QLabel*>(QStringLiteral("LabelLocked"));
    auto* memo = Window().findChild<QPlainTextEdit*>(QStringLiteral("MemoBackup"));
    // Every copy is kept under the record's password (setting it re-codes
    // the older ones too), so none shows its text.
    ASSERT_GE(list->count(), 2);
    // Only the newest and the oldest rows are checked.
    for (int row : {0, list->count() - 1}) {
        list->setCurrentRow(row);
        EXPECT_TRUE(locked->isVisible()) << row;
        EXPECT_EQ(locked->text(), Tr("LockedRecord"));
        EXPECT_TRUE(memo->toPlainText().isEmpty());
    }
    // Restored, the record is opened again and asks for its password.
    Click(QStringLiteral("toolRestore"));
    // A non-empty answer shows that a confirmation was asked before the restore.
    EXPECT_FALSE(Answer(QMessageBox::Yes).isEmpty());
    EXPECT_TRUE(WaitFor([&] { return Page() == PageInputPwd; }));
    EXPECT_EQ(Window().findChild<TPageInputPwd*>()->PasswordType(), kvpRecord);
}

TEST_F(EditorTest, HelpPageIsReadOnlyAndBackGoesHome) {
    StartOn();
    // Help opens on the record page with its own toolbar, and the record toolbar stays hidden.
    Window().ShowHelpPage(true);
    ASSERT_EQ(Page(), PageDetail);
    EXPECT_TRUE(InDetail<QWidget>(QStringLiteral("ToolbarHelp"))->isVisible());
    EXPECT_FALSE(InDetail<QWidget>(QStringLiteral("ToolbarDetail"))->isVisible());
    EXPECT_TRUE(InDetail<QWidget>(QStringLiteral("LayoutBrowser"))->isVisible());
    // A click into the help text does not start editing.
    emit InDetail<KvMdBrowser>(QStringLiteral("WebBrowserMd"))->EnterClicked();
    EXPECT_FALSE(Memo()->isVisible());
    Click(QStringLiteral("toolHelpBack"));
    EXPECT_EQ(Page(), PageHome);
    // Leaving help through its Back button also clears the page's help state.
    EXPECT_FALSE(Detail()->IsHelpShown());

    // On a record, the same click edits it.
    SaveNewRecord(QStringLiteral("click to edit"));
    ASSERT_TRUE(InViewMode());
    emit InDetail<KvMdBrowser>(QStringLiteral("WebBrowserMd"))->EnterClicked();
    EXPECT_TRUE(InEditMode());
    EXPECT_TRUE(InDetail<QWidget>(QStringLiteral("ToolbarDetail"))->isVisible());
}

// Drops go to the window itself, as a desktop drag would deliver them.
class DropTest : public EditorTest {
protected:
    // Sends an enter event, then a drop, to the middle of the window, both offering Copy or Link.
    // It returns the action chosen at enter, not what the drop did.
    Qt::DropAction Drop(QMimeData& mime) {
        const QPoint at(Window().width() / 2, Window().height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Window(), &enter);
        const Qt::DropAction action = enter.dropAction();
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Window(), &drop);
        Settle();
        return action;
    }
    // The QFile is closed when it goes out of scope at return, so the bytes are on disk before the
    // drop reads the file. Returns the full path.
    QString MakeFile(const QString& name, const QByteArray& bytes) {
        QFile f(_home.Path() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

TEST_F(DropTest, TextFilesBecomeNewRecordsOtherFilesAreIgnored) {
    StartOn();
    // 30719 bytes are accepted and 30720 refused, so the size limit falls between the two.
    QByteArray small(30719, 'k');
    QByteArray limit(30720, 'k');
    const struct {
        const char* name;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"NOTES.MD", "# heading\n\xE7\xAC\x94\xE8\xAE\xB0", true},
        {"blob.bin", "plain text in a .bin", false},
        {"small", small, true},
        {"limit", limit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(MakeFile(QString::fromLatin1(c.name), c.bytes))});
        // The enter event proposes Copy for every file, including files the drop then ignores.
        EXPECT_EQ(Drop(mime), Qt::CopyAction);
        // A refused file leaves the window on the home page and opens no record.
        if (!c.accepted) {
            EXPECT_EQ(Page(), PageHome);
            continue;
        }
        ASSERT_EQ(Page(), PageDetail);
        EXPECT_TRUE(InEditMode());
        EXPECT_EQ(InDetail<QLabel>(QStringLiteral("LabelTitle"))->text(), Tr("Add note"));
        EXPECT_EQ(Memo()->toPlainText(), QString::fromUtf8(c.bytes));
        // Back saves each accepted file's text as its own record, which gives the count of 2 at
        // the end.
        Click(QStringLiteral("toolBack"));
        ASSERT_EQ(Page(), PageHome);
    }
    EXPECT_EQ(Records(), 2);
}

TEST_F(DropTest, DroppedTextIsLinkedAndOnlyTheFirstFileCounts) {
    StartOn();
    QMimeData text;
    text.setText(QStringLiteral("dragged words"));
    // Plain text offers the Link action, where files offered Copy.
    EXPECT_EQ(Drop(text), Qt::LinkAction);
    ASSERT_EQ(Page(), PageDetail);
    EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("dragged words"));

    // A second drop while that record is open saves it first.
    QMimeData files;
    // Only the first file counts. a.bin is not taken, so b.txt is ignored too and the open record
    // stays as it was.
    files.setUrls({QUrl::fromLocalFile(MakeFile(QStringLiteral("a.bin"), "first")),
                   QUrl::fromLocalFile(MakeFile(QStringLiteral("b.txt"), "second"))});
    Drop(files);
    EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("dragged words"));  // the first file is not text
    QMimeData good;
    // c.txt comes first, so it opens. Its leading bytes are not in the editor, which holds just
    // "third".
    good.setUrls({QUrl::fromLocalFile(MakeFile(QStringLiteral("c.txt"), "\xEF\xBB\xBFthird")),
                  QUrl::fromLocalFile(MakeFile(QStringLiteral("d.txt"), "fourth"))});
    Drop(good);
    EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("third"));
    EXPECT_EQ(Records(), 1);  // "dragged words", saved before the new record
}

}  // namespace
