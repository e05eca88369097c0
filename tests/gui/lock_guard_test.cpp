// The open record and the open notebook against everything that leaves or
// covers them: the lock (idle, or at once from the header, the drawer and
// Ctrl+L), help, a drop, closing the window, another notebook, dialogs left
// open, a change made by another program, and the service's synced-flag
// check after an opening. Driven on the real window with key and mouse
// events; the notebook file is read back through a storage module of its own.
#include <SQLiteCpp/Database.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include "gui_fixture.h"
#include "kvdb_inner.h"
#include "scripted_service.h"
#include "shell/KvClock.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDataRecords.h"
#include "storage/KvStorageTypes.h"
#include "sync/dmNet.h"
#include "ui/list/KvRecordItemLayout.h"
#include "ui/list/KvRecordMenuBox.h"
#include "ui/list/PageHome.h"
#include "ui/overlays/KvDrawer.h"
#include "ui/overlays/KvRecordPanel.h"

namespace {

const QString kAlpha = QStringLiteral("Alpha note");
const QString kBeta = QStringLiteral("Beta note");

// What the notebook file holds, read by a storage module of its own.
struct Stored {
    QStringList titles;
    QString alphaDoc;
};

class LockGuard : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        _path = _dir.filePath(QStringLiteral("a.kvdbx"));
        MakeNotebook(_path, {QStringLiteral("Alpha note\nfirst text"), QStringLiteral("Beta note\nbody")});
        if (HasFatalFailure()) return;
        SetLastNotebook(_path);
    }
    void StartOnA() {
        Start();
        ASSERT_EQ(Page(), PageHome);
        ASSERT_EQ(Titles().size(), 2);
    }

    // A notebook of plain notes; the first one is saved twice, so it has
    // history copies to show.
    static void MakeNotebook(const QString& path, const QStringList& docs) {
        TestNotebook book;
        ASSERT_EQ(book.CreateAndOpen(path), KVR_SUCCESS);
        for (const QString& doc : docs) {
            qint64 id = 0;
            ASSERT_EQ(book.AddRecord(id, doc), KVR_SUCCESS);
        }
        ASSERT_EQ(book.Db().LoadRecord(1, QString()), KVR_SUCCESS);
        book.Record().SetValue(QStringLiteral("doc"), docs.first() + QStringLiteral(" again"));
        ASSERT_EQ(book.Db().SaveRecord(), KVR_SUCCESS);
        book.Record().SetValue(QStringLiteral("doc"), docs.first());
        ASSERT_EQ(book.Db().SaveRecord(), KVR_SUCCESS);
        book.Db().CloseDb();
    }
    Stored ReadBack() {
        Stored s;
        TestNotebook book;
        EXPECT_EQ(book.Open(_path), KVR_SUCCESS);
        const KvMemTable& headers = book.Headers();
        for (int row = 0; row < headers.RecordCount(); ++row)
            s.titles << headers.ValueAt(row, KvField::Title).toString();
        if (book.Db().LoadRecord(1, QString()) == KVR_SUCCESS) s.alphaDoc = book.Record().AsString(KvField::Doc);
        book.Db().CloseDb();
        return s;
    }

    // --- the window
    QString Tr(const char* key) { return Window().GetLocalText(QString::fromLatin1(key)); }
    QListView* List() { return Find<QListView>(QStringLiteral("ListViewRecords")); }
    QStringList Titles() {
        auto* model = static_cast<KvMemTable*>(List()->model());
        QStringList titles;
        for (int row = 0; row < model->rowCount(); ++row)
            titles
                << model->index(row, 0).data(KvMemTable::kFieldRoleBase + model->FieldIndex(KvField::Title)).toString();
        return titles;
    }
    TPageHome* Home() { return Find<TPageHome>(QStringLiteral("PageHome")); }
    QToolButton* Tool(const QString& name) { return Find<QToolButton>(name); }
    QPlainTextEdit* Memo() { return Find<QPlainTextEdit>(QStringLiteral("MemoDoc")); }
    QString Strip() { return Find<QLabel>(QStringLiteral("LabelMessage"))->text(); }
    void Click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }
    void Click(const QString& name) { Click(Find<QAbstractButton>(name)); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&Window(), key, modifiers);
        Settle();
    }
    // Opens the record by a click on its list item's body, then "Edit".
    void EditRecord(const QString& title) {
        const int row = static_cast<int>(Titles().indexOf(title));
        ASSERT_GE(row, 0) << title.toStdString();
        const QRect item = List()->visualRect(List()->model()->index(row, 0));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, item.topLeft() + QPoint(200, 20));
        ASSERT_TRUE(WaitFor([this] { return Page() == PageDetail; }));
        Click(QStringLiteral("toolEdit"));
        ASSERT_TRUE(Memo()->hasFocus());
    }
    // Replaces the editor's text by typing it.
    void TypeDoc(const QString& first, const QString& second) {
        Memo()->selectAll();
        QTest::keyClicks(Memo(), first);
        QTest::keyClick(Memo(), Qt::Key_Return);
        QTest::keyClicks(Memo(), second);
    }
    void OpenDrawer() {
        Click(Page() == PageInputPwd ? QStringLiteral("toolInputPwdMore") : QStringLiteral("toolMore"));
        ASSERT_TRUE(WaitFor([this] { return Window().Drawer()->Panel()->pos().x() == 0; }));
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
    // The notebook has no master password: Enter on the lock page opens it.
    void Unlock() {
        ASSERT_EQ(Page(), PageInputPwd);
        QTest::keyClick(Find<QLineEdit>(QStringLiteral("EditInputPassword")), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([this] { return Page() == PageHome; }));
    }
    bool Locked() { return Page() == PageInputPwd && !Db().Config().IsAvailable(); }
    static QMessageBox* Question() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    // Waits for a file dialog, chooses path in it and accepts it.
    void ChooseFile(const QString& dialogName, const QString& path) {
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (dialog = Find<QFileDialog>(dialogName)) != nullptr; }));
        dialog->setDirectory(QFileInfo(path).absolutePath());
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(path).fileName());
        ASSERT_TRUE(WaitFor([&] { return dialog->selectedFiles().value(0) == path; }));
        QMetaObject::invokeMethod(dialog, "accept");
        Settle();
    }

    QTemporaryDir _dir;
    QString _path;
};

// Every way that leaves or covers the open record saves what was typed,
// also while the record's history page is shown over it.
TEST_F(LockGuard, LeavingTheHistoryPageSavesTheTypedTextFirst) {
    StartOnA();
    enum class Way { IdleLock, CtrlL, HelpAndBack, Drop };
    const struct {
        Way way;
        const char* name;
    } cases[] = {{Way::IdleLock, "idle lock"},
                 {Way::CtrlL, "Ctrl+L"},
                 {Way::HelpAndBack, "F1, help's Back"},
                 {Way::Drop, "a dropped text"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditRecord(kAlpha);
        const QString typed = QStringLiteral("typed before ") + QString::fromLatin1(c.name);
        TypeDoc(kAlpha, typed);
        Click(QStringLiteral("toolArchive"));
        ASSERT_EQ(Page(), PageBackups);

        QMimeData mime;
        switch (c.way) {
            case Way::IdleLock:
                IdleLock();
                EXPECT_TRUE(Locked());
                break;
            case Way::CtrlL:
                Key(Qt::Key_L, Qt::ControlModifier);
                EXPECT_TRUE(Locked());
                break;
            case Way::HelpAndBack:
                Key(Qt::Key_F1);
                ASSERT_TRUE(Find<QWidget>(QStringLiteral("ToolbarHelp"))->isVisible());
                Click(QStringLiteral("toolHelpBack"));
                EXPECT_EQ(Page(), PageHome);
                break;
            case Way::Drop: {
                mime.setText(QStringLiteral("Dropped note"));
                const QPoint at(Window().width() / 2, Window().height() / 2);
                QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(&Window(), &enter);
                QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(&Window(), &drop);
                Settle();
                EXPECT_EQ(Page(), PageDetail);
                EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("Dropped note"));
                break;
            }
        }
        EXPECT_EQ(ReadBack().alphaDoc, kAlpha + QLatin1Char('\n') + typed);

        // Back to the list for the next way.
        if (Page() == PageInputPwd) Unlock();
        if (Page() == PageDetail) Click(QStringLiteral("toolBack"));
        ASSERT_EQ(Page(), PageHome);
    }
}

// A save the core refuses (a link too long to store) keeps the record and
// its page whichever of the two is shown: F1 does not open help over it, the
// lock is put off, and closing the window asks first.
TEST_F(LockGuard, ARefusedSaveKeepsTheRecordOnItsPage) {
    StartOnA();
    enum class Way { F1, CtrlL, Close };
    const struct {
        bool history;
        Way way;
        const char* name;
    } cases[] = {{false, Way::F1, "record page, F1"},
                 {true, Way::F1, "history page, F1"},
                 {true, Way::CtrlL, "history page, Ctrl+L"},
                 {true, Way::Close, "history page, close"}};
    const QString link = QStringLiteral("https://example.org/") + QString(980, QLatin1Char('a'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditRecord(kAlpha);
        Click(QStringLiteral("toolExpand"));
        auto* url = Find<QLineEdit>(QStringLiteral("EditUrl"));
        QTest::keyClicks(url, link);
        ASSERT_EQ(url->text().size(), 1000);
        if (c.history) Click(QStringLiteral("toolArchive"));
        const int page = Page();
        ASSERT_EQ(page, c.history ? PageBackups : PageDetail);
        Find<QLabel>(QStringLiteral("LabelMessage"))->clear();

        switch (c.way) {
            case Way::F1:
                Key(Qt::Key_F1);
                EXPECT_FALSE(Find<QWidget>(QStringLiteral("ToolbarHelp"))->isVisible());
                break;
            case Way::CtrlL:
                Key(Qt::Key_L, Qt::ControlModifier);
                EXPECT_TRUE(Db().Config().IsAvailable());
                break;
            case Way::Close: {
                Window().close();
                Settle();
                QMessageBox* box = Question();
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), Tr("Unsaved record"));
                Click(box->button(QMessageBox::No));
                EXPECT_TRUE(Window().isVisible());
                break;
            }
        }
        EXPECT_EQ(Page(), page);
        EXPECT_TRUE(Strip().startsWith(Tr("Input invalid!"))) << Strip().toStdString();
        EXPECT_EQ(url->text(), link);
        EXPECT_EQ(ReadBack().alphaDoc, QStringLiteral("Alpha note\nfirst text"));

        // The link made storable, the record goes back to the list.
        url->clear();
        if (Page() == PageBackups) Click(QStringLiteral("toolBackToDetail"));
        Click(QStringLiteral("toolBack"));
        ASSERT_EQ(Page(), PageHome);
    }
}

// Checks are record ids, and ids repeat across notebooks: locking or
// opening a notebook ends multi-select and forgets every check, so a
// "Delete" can never reach the records of the notebook opened next.
TEST_F(LockGuard, MultiSelectEndsWithTheNotebook) {
    const QString other = _dir.filePath(QStringLiteral("b.kvdbx"));
    MakeNotebook(other, {QStringLiteral("Other one"), QStringLiteral("Other two")});
    StartOnA();
    for (const bool openOther : {false, true}) {
        SCOPED_TRACE(openOther ? "lock, open another notebook" : "lock, unlock");
        OpenDrawer();
        Click(QStringLiteral("ButtonMultiSelect"));
        ASSERT_TRUE(Home()->InMultiSelect());
        Click(QStringLiteral("ButtonAllSelect"));
        ASSERT_EQ(Home()->CheckedIds().size(), 2);

        Key(Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(Locked());
        if (openOther) {
            OpenDrawer();
            Click(QStringLiteral("ButtonOpenDb"));
            ChooseFile(QStringLiteral("DialogOpenDb"), other);
            ASSERT_EQ(Db().Config().GetPath(), other);
        } else {
            Unlock();
        }
        ASSERT_EQ(Page(), PageHome);
        EXPECT_FALSE(Home()->InMultiSelect());
        EXPECT_TRUE(Home()->CheckedIds().isEmpty());
        EXPECT_FALSE(Find<QWidget>(QStringLiteral("Footer"))->isVisible());
        EXPECT_TRUE(Find<QWidget>(QStringLiteral("HeaderMaster"))->isVisible());
        EXPECT_EQ(Titles().size(), 2);
    }
}

// The lock cancels every dialog left open over the window: a file chosen
// afterwards cannot act on a notebook that is closed.
TEST_F(LockGuard, TheLockCancelsDialogsLeftOpen) {
    StartOnA();
    const struct {
        const char* dialog;
        std::function<void()> open;
    } cases[] = {
        {"DialogOpenDb",
         [this] {
             OpenDrawer();
             Click(QStringLiteral("ButtonOpenDb"));
         }},
        {"DialogExportCsv",
         [this] {
             Window().GoToPage(PageOpenedDb);
             Click(QStringLiteral("ButtonExportCsv"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        c.open();
        const QString name = QString::fromLatin1(c.dialog);
        ASSERT_TRUE(WaitFor([&] {
            auto* d = Find<QFileDialog>(name);
            return d && d->isVisible();
        }));
        IdleLock();
        EXPECT_TRUE(Locked());
        EXPECT_TRUE(WaitFor([&] {
            auto* d = Find<QFileDialog>(name);
            return !d || !d->isVisible();
        }));
        EXPECT_EQ(Page(), PageInputPwd);
        Unlock();
    }
}

// Lock now: the header's lock button, the drawer's "Lock now" and Ctrl+L
// close the notebook at once, without any idle time.
TEST_F(LockGuard, LockNowFromTheHeaderTheDrawerAndCtrlL) {
    StartOnA();
    EXPECT_FALSE(Tr("Lock now").isEmpty());
    EXPECT_EQ(Find<QPushButton>(QStringLiteral("ButtonLock"))->text(), Tr("Lock now"));
    const struct {
        const char* name;
        std::function<void()> lock;
    } cases[] = {
        {"header button", [this] { Click(QStringLiteral("toolLock")); }},
        {"drawer button",
         [this] {
             OpenDrawer();
             Click(QStringLiteral("ButtonLock"));
         }},
        {"Ctrl+L", [this] { Key(Qt::Key_L, Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.lock();
        EXPECT_TRUE(Locked());
        EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelInputTitle"))->text(), Tr("Input password"));
        EXPECT_FALSE(Window().Drawer()->IsOpen());
        // Locked already: the keys do nothing more.
        Key(Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(Locked());
        Unlock();
    }
    // The drawer's button needs an open notebook.
    Key(Qt::Key_L, Qt::ControlModifier);
    OpenDrawer();
    EXPECT_FALSE(Find<QPushButton>(QStringLiteral("ButtonLock"))->isEnabled());
}

// Another program's change (here a second storage module on the same file)
// reaches the list at the next check (the window's activation or its
// timer's tick), and typing in the open record is kept
// through the reload and saved afterwards.
TEST_F(LockGuard, AChangeByAnotherConnectionReachesTheList) {
    StartOnA();
    TestNotebook other;
    ASSERT_EQ(other.Open(_path), KVR_SUCCESS);
    qint64 id = 0;

    // Nothing changed: the check leaves the list alone.
    Window().CheckOutsideChange();
    EXPECT_EQ(Titles().size(), 2);

    // The window coming back to the front looks at once.
    ASSERT_EQ(other.AddRecord(id, QStringLiteral("Gamma note\nfrom elsewhere")), KVR_SUCCESS);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(Titles().contains(QStringLiteral("Gamma note"))) << Titles().join(u',').toStdString();
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelCounts"))->text(), QStringLiteral("(3)"));

    EditRecord(kAlpha);
    TypeDoc(kAlpha, QStringLiteral("typed during the reload"));
    ASSERT_EQ(other.AddRecord(id, QStringLiteral("Delta note\nfrom elsewhere")), KVR_SUCCESS);
    ASSERT_EQ(other.Db().DeleteRecords({2}), KVR_SUCCESS);
    Window().CheckOutsideChange();
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_EQ(Memo()->toPlainText(), kAlpha + QStringLiteral("\ntyped during the reload"));
    // The history is still the open record's, not that of the list's new
    // first row.
    Click(QStringLiteral("toolArchive"));
    ASSERT_EQ(Page(), PageBackups);
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelBackupTitle"))->text(), kAlpha);
    Click(QStringLiteral("toolBackToDetail"));
    Click(QStringLiteral("toolBack"));
    ASSERT_EQ(Page(), PageHome);
    QStringList titles = Titles();
    EXPECT_TRUE(titles.contains(QStringLiteral("Delta note")));
    EXPECT_FALSE(titles.contains(kBeta));
    EXPECT_EQ(ReadBack().alphaDoc, kAlpha + QStringLiteral("\ntyped during the reload"));

    // The record menu acts on the list's current row: while it is shown the
    // list waits, so "Favorite" reaches the record the menu was opened for.
    const int row = static_cast<int>(titles.indexOf(kAlpha));
    const QRect item = List()->visualRect(List()->model()->index(row, 0));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, KvRecordItemLayout::MoreRect(item).center());
    ASSERT_TRUE(Window().RecordPanel()->IsShown());
    ASSERT_EQ(other.AddRecord(id, QStringLiteral("Epsilon note\nfrom elsewhere")), KVR_SUCCESS);
    Window().CheckOutsideChange();
    EXPECT_FALSE(Titles().contains(QStringLiteral("Epsilon note")));
    auto* menu = Window().RecordPanel()->findChild<QListWidget*>(QStringLiteral("ListBoxRecordMenu"));
    QTest::mouseClick(menu->viewport(), Qt::LeftButton, {},
                      menu->visualItemRect(menu->item(KvRecordMenuBox::kFavorite)).center());
    Settle();
    ASSERT_FALSE(Window().RecordPanel()->IsShown());
    Window().CheckOutsideChange();
    titles = Titles();
    EXPECT_TRUE(titles.contains(QStringLiteral("Epsilon note")));
    other.Db().CloseDb();
    TestNotebook stored;
    ASSERT_EQ(stored.Open(_path), KVR_SUCCESS);
    ASSERT_EQ(stored.Db().LocateRecord(1), KVR_SUCCESS);
    EXPECT_TRUE(stored.Db().Records().IsFavorite());
    stored.Db().CloseDb();
}

// After a notebook opens, the window asks the service whether it holds
// changes for it, on the client's thread pool, and only for a notebook
// bound to a service notebook: an unbound one sends nothing.
class SyncedFlagCheck : public LockGuard {
protected:
    // Signs the notebook in as user 7 and binds it to service notebook 5,
    // fully synced.
    void Bind(const QString& path) {
        TestNotebook book;
        ASSERT_EQ(book.Open(path), KVR_SUCCESS);
        TKvDataConfig& config = KvDbInner::Config(book.Db());
        const QString token(120, QLatin1Char('t'));
        QString message;
        ASSERT_EQ(config.Login(7, token, QStringLiteral("ann"), message), KVR_SELECT_NOTEBOOK);
        ASSERT_EQ(config.OnOpoenNotebook(token, book.Config().AsString(KvField::Kvsession), QStringLiteral("Work"),
                                         QStringLiteral("uuid-of-work"), 5),
                  KVR_SUCCESS);
        // Fully synced, as after a sync: nothing waits to be sent.
        book.Sql().exec("UPDATE config SET synced=1");
        book.Db().CloseDb();
    }

    ScriptedService _service;
};

TEST_F(SyncedFlagCheck, RunsAfterAnOpeningOnlyForABoundNotebook) {
    qputenv("KIVERO_SERVICE_URL", _service.BaseUrl().toUtf8());
    _service.Answer("GET", "/b/user/records/synced/0", 200, R"({"counts":3})");
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound" : "not bound");
        if (bound) Bind(_path);
        StartOnA();
        Program().Net().WaitForTasks();
        if (bound) {
            ASSERT_EQ(_service.Requests().size(), 1u);
            EXPECT_EQ(_service.LastRequest().path, "/b/user/records/synced/0");
            // The service holds changes: the notebook is marked for a sync.
            EXPECT_TRUE(WaitFor([this] { return Program().Storage().FDMemTableConfig->AsInt(KvField::Synced) == 0; }));
        } else {
            Settle();
            EXPECT_TRUE(_service.Requests().empty());
        }
        Stop();
    }
    qunsetenv("KIVERO_SERVICE_URL");
}

}  // namespace
