// The password pages, the lock, creating and opening notebook files, the
// create/modify password page and the open notebook's page, driven on the
// real window over real notebook files.
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include "gui_fixture.h"
#include "shell/KvClock.h"
#include "ui/lock/KvNotebookFlow.h"
#include "ui/overlays/KvWaiter.h"

namespace {

// Drives the running main window through its password pages, lock, notebook creation and opening,
// password changes and CSV import and export, then checks the page shown, the message strip and
// the database state. Every test uses LockFixture, whose helpers type into line edits and click
// buttons found by object name, then call Settle so queued UI work finishes before the next check.
// A test starts in one of two ways: on the default notebook with no master password (StartPlain),
// or on a file in a temporary folder protected by kMaster and recorded as the last one opened
// (StartOnLockedNotebook). kMaster is the master password for every encrypted notebook, and for
// changes that must unlock again later.
const QString kMaster = QStringLiteral("master secret");

// Wraps the fixture's window in helpers that address widgets by object name, so each test reads as
// a series of user actions followed by checks.
class LockFixture : public GuiFixture {
protected:
    // Goes through the window's own localisation, so comparisons hold in whatever language the
    // window runs.
    QString Text(const QString& key) { return Window().GetLocalText(key); }
    // The message strip's text.
    QString Strip() { return Find<QLabel>(QStringLiteral("LabelMessage"))->text(); }
    // A prefix match, because the strip may carry detail after the localised message; tests that
    // need the exact text compare Strip() directly.
    bool StripSays(const QString& key) { return Strip().startsWith(Text(key)); }
    // Clearing between cases keeps an earlier case's message from satisfying the next case's
    // check.
    void ClearStrip() { Find<QLabel>(QStringLiteral("LabelMessage"))->clear(); }
    QLineEdit* Edit(const QString& name) { return Find<QLineEdit>(name); }
    // Clears first so typing replaces the text instead of appending to it; keyClicks sends real
    // key events, so text-change handlers fire as they would for a user.
    void Type(const QString& box, const QString& text) {
        Edit(box)->clear();
        QTest::keyClicks(Edit(box), text);
    }
    // Asserts the button exists before clicking, then settles so the click's effects are visible
    // to the next check; an ASSERT in a void helper returns only from the helper, so the test
    // itself goes on.
    void Click(const QString& button) {
        auto* b = Find<QAbstractButton>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        b->click();
        Settle();
    }
    // Types into the password page's box and presses Enter.
    void EnterPassword(const QString& password) {
        Type(QStringLiteral("EditInputPassword"), password);
        // Enter is the submit path here; the first test also submits once through Button1.
        QTest::keyClick(Edit(QStringLiteral("EditInputPassword")), Qt::Key_Return);
        Settle();
    }
    // Waits for a file dialog by name, chooses path in it and accepts it.
    void ChooseFile(const QString& dialogName, const QString& path) {
        // The dialog can appear after the triggering call returns, so it is polled for by name
        // instead of looked up once.
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (dialog = Find<QFileDialog>(dialogName)) != nullptr; }))
            << dialogName.toStdString();
        // As a user does: go to the folder, type the name (selectFile leaves
        // a name box that has the focus alone).
        dialog->setDirectory(QFileInfo(path).absolutePath());
        // fileNameEdit is the object name of the name box in Qt's widget-based file dialog.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QFileInfo(path).fileName());
        // Waits until the dialog resolves the typed name to the full path, so that accept acts on
        // the intended file; on a mismatch the message shows the path it picked.
        ASSERT_TRUE(WaitFor([&] { return dialog->selectedFiles().value(0) == path; }))
            << dialog->selectedFiles().value(0).toStdString();
        QMetaObject::invokeMethod(dialog, "accept");  // protected in QFileDialog, a slot all the same
        // Lets the accepted dialog's handler create, open or import before the caller's checks
        // run.
        Settle();
    }
    // A notebook with a master password, the last one opened, and a user
    // who has started Kivero before.
    QString StartOnLockedNotebook() {
        // The file lives in _dir, so it stays out of the app data folder and is removed with the
        // fixture.
        const QString path = _dir.filePath(QStringLiteral("locked.kvdbx"));
        // EXPECT and not ASSERT, because this helper returns a value; a failure is recorded and
        // setup goes on.
        EXPECT_EQ(MakeNotebook(path, kMaster), KVR_SUCCESS);
        // The last notebook and the returning-user mark are set before Start, so the startup opens
        // this file.
        SetLastNotebook(path);
        MarkReturningUser();
        Start();
        return path;
    }
    // The default notebook (no master password), opened at start.
    void StartPlain() {
        MarkReturningUser();
        Start();
        ASSERT_EQ(Page(), PageHome);
    }
    // Creates a row in the in-memory record table, sets its doc field and saves it. The id is read
    // back from the same row afterwards, so it is the saved record's id.
    qint64 AddRecord(const QString& doc) {
        Db().NewRecord();
        Program().Storage().FDMemTableRecord->SetValue(QStringLiteral("doc"), doc);
        EXPECT_EQ(Db().SaveRecord(), KVR_SUCCESS);
        return Program().Storage().FDMemTableRecord->AsInt(QStringLiteral("id"));
    }

    // A temporary folder for each test's notebooks and CSV files; after a file is created there,
    // InitialFolder is expected to report this path.
    QTemporaryDir _dir;
};

}  // namespace

TEST_F(LockFixture, MasterPasswordIsAskedAtStartWrongOneStaysRightOneGoesHome) {
    const QString path = StartOnLockedNotebook();
    // A protected notebook opens on a masked password box. The tip is the file name without its
    // extension ("locked" for locked.kvdbx), and there is no back button.
    ASSERT_EQ(Page(), PageInputPwd);
    EXPECT_FALSE(Edit(QStringLiteral("EditInputPassword"))->isHidden());
    EXPECT_EQ(Edit(QStringLiteral("EditInputPassword"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelInputPasswordTip"))->text(), QStringLiteral("locked"));
    EXPECT_TRUE(Find<QToolButton>(QStringLiteral("toolInputPwdBack"))->isHidden());

    // A wrong password keeps the typed text and leaves the configuration unavailable, so the
    // notebook stays closed.
    EnterPassword(QStringLiteral("wrong"));
    EXPECT_TRUE(StripSays(QStringLiteral("Incorrect password!"))) << Strip().toStdString();
    EXPECT_EQ(Page(), PageInputPwd);
    EXPECT_EQ(Edit(QStringLiteral("EditInputPassword"))->text(), QStringLiteral("wrong"));
    EXPECT_FALSE(Db().Config().IsAvailable());

    // The right password goes in through Button1 this time, which covers the second way to submit.
    Type(QStringLiteral("EditInputPassword"), kMaster);
    Click(QStringLiteral("Button1"));
    EXPECT_EQ(Page(), PageHome);
    EXPECT_TRUE(Db().Config().IsAvailable());
    EXPECT_EQ(Db().Config().GetPath(), path);
}

TEST_F(LockFixture, LockClosesTheNotebookAndOnlyItsPasswordUnlocksIt) {
    const QString path = StartOnLockedNotebook();
    EnterPassword(kMaster);
    ASSERT_EQ(Page(), PageHome);
    // This record is counted again after unlocking, which shows the lock reopens the same file's
    // contents.
    AddRecord(QStringLiteral("kept behind the lock"));

    Window().DoLock();
    Settle();
    EXPECT_EQ(Page(), PageInputPwd);
    // Nothing of the notebook stays usable behind the lock.
    EXPECT_FALSE(Db().Config().IsAvailable());
    // The headers table is emptied on lock, so no record titles stay in memory.
    EXPECT_EQ(Program().Storage().FDMemTableHeaders->RecordCount(), 0);
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelInputTitle"))->text(), Text(QStringLiteral("Input password")));
    EXPECT_TRUE(Edit(QStringLiteral("EditInputPassword"))->text().isEmpty());

    // An empty password is refused like any wrong one.
    EnterPassword(QString());
    EXPECT_TRUE(StripSays(QStringLiteral("Incorrect password!"))) << Strip().toStdString();
    EXPECT_EQ(Page(), PageInputPwd);

    EnterPassword(kMaster);
    EXPECT_EQ(Page(), PageHome);
    EXPECT_EQ(Db().Config().GetPath(), path);
    EXPECT_EQ(Program().Storage().FDMemTableHeaders->RecordCount(), 1);
}

TEST_F(LockFixture, CreatingANotebookAppendsTheExtensionOnlyWhenMissing) {
    StartPlain();
    const QString data = KvGlobal::AppDataDir();
    // Each case is the name passed, whether it is already a complete path, and the path expected.
    struct Case {
        QString name;
        bool complete;
        QString expected;
    };
    // The extension check ignores case: "Beta.KVDBX" is kept as it is, while "gamma.kvdb" gains
    // ".kvdbx" because only the full extension counts. Short names land in the app data folder,
    // and a complete path is used as given.
    const std::vector<Case> cases{
        {QStringLiteral("alpha"), false, data + QStringLiteral("/alpha.kvdbx")},
        {QStringLiteral("Beta.KVDBX"), false, data + QStringLiteral("/Beta.KVDBX")},
        {QStringLiteral("gamma.kvdb"), false, data + QStringLiteral("/gamma.kvdb.kvdbx")},
        {_dir.filePath(QStringLiteral("delta.Kvdbx")), true, _dir.filePath(QStringLiteral("delta.Kvdbx"))},
    };
    // Each creation opens the new file and returns home, so later cases run with the previous
    // case's file open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Window().CreateNotebookFile(c.name, c.complete);
        Settle();
        EXPECT_TRUE(QFile::exists(c.expected));
        EXPECT_EQ(Db().Config().GetPath(), c.expected);
        EXPECT_EQ(Page(), PageHome);
    }
}

TEST_F(LockFixture, CreatingAFileThatExistsSaysSoAndLeavesItAlone) {
    StartPlain();
    const QString path = KvGlobal::DefaultNotebookPath();
    const QByteArray before = KvTestFiles::Read(path);
    // Creating over the default notebook, which is the one open, reports that the file exists and
    // leaves its bytes unchanged.
    Window().CreateNotebookFile(path, true);
    Settle();
    EXPECT_TRUE(StripSays(QStringLiteral("File existed!"))) << Strip().toStdString();
    EXPECT_EQ(KvTestFiles::Read(path), before);
}

TEST_F(LockFixture, DrawerDialogsCreateAndOpenTheChosenFile) {
    StartPlain();
    KvNotebookFlow flow(Window());
    // Both dialogs start in the last notebook's folder.
    EXPECT_EQ(flow.InitialFolder(), QFileInfo(KvGlobal::DefaultNotebookPath()).absolutePath());

    // The dialog is found after CreateDbClick returns, so the call does not block on it.
    flow.CreateDbClick();
    auto* create = Find<QFileDialog>(QStringLiteral("DialogCreateDb"));
    ASSERT_NE(create, nullptr);
    // The dialog adds the suffix itself; both filter labels come from the window's localisation,
    // and the first filter limits the list to notebook files.
    EXPECT_EQ(create->defaultSuffix(), QStringLiteral("kvdbx"));
    EXPECT_EQ(create->nameFilters(),
              QStringList({Window().GetLocalText(QStringLiteral("Kivero database")) + QStringLiteral(" (*.kvdbx)"),
                           Window().GetLocalText(QStringLiteral("All files")) + QStringLiteral(" (*)")}));
    const QString made = _dir.filePath(QStringLiteral("made.kvdbx"));
    ChooseFile(QStringLiteral("DialogCreateDb"), made);
    EXPECT_TRUE(QFile::exists(made));
    EXPECT_EQ(Db().Config().GetPath(), made);
    EXPECT_EQ(Window().LastNotebookPath(), made);
    // After a creation, the initial folder follows the new file's folder.
    EXPECT_EQ(flow.InitialFolder(), _dir.path());

    const QString locked = _dir.filePath(QStringLiteral("other.kvdbx"));
    ASSERT_EQ(MakeNotebook(locked, kMaster), KVR_SUCCESS);
    // Opening a protected file leads to the password page, with that file's base name as the tip;
    // only kMaster opens it.
    flow.OpenDbClick();
    ChooseFile(QStringLiteral("DialogOpenDb"), locked);
    EXPECT_EQ(Page(), PageInputPwd);
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelInputPasswordTip"))->text(), QStringLiteral("other"));
    EnterPassword(kMaster);
    EXPECT_EQ(Page(), PageHome);
    EXPECT_EQ(Db().Config().GetPath(), locked);
}

TEST_F(LockFixture, RecentEntryWhoseFileIsGoneShowsTheErrorPage) {
    StartPlain();
    const QString gone = _dir.filePath(QStringLiteral("gone.kvdbx"));
    // A missing path makes OpenRecentFile return false and turns the password page into an error
    // page: the button and box are hidden, and the full path is the tip.
    EXPECT_FALSE(Window().OpenRecentFile(gone));
    Settle();
    EXPECT_EQ(Page(), PageInputPwd);
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelInputError"))->text(), Text(QStringLiteral("Invalid path!")));
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelInputTitle"))->text(), Text(QStringLiteral("Failed to open database")));
    EXPECT_TRUE(Find<QPushButton>(QStringLiteral("Button1"))->isHidden());
    EXPECT_TRUE(Edit(QStringLiteral("EditInputPassword"))->isHidden());
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelInputPasswordTip"))->text(), gone);
}

TEST_F(LockFixture, CreatingAMasterPasswordRefusesMismatchAndEmptyThenAsksForItAtTheNextStart) {
    StartPlain();
    // The plain notebook has no password, so the modify page is in create mode: the old-password
    // and tip boxes are hidden, the create label replaces the modify label, and the tip label
    // shows the notebook name.
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonModifyPassword"));
    ASSERT_EQ(Page(), PageModifyPwd);
    EXPECT_TRUE(Edit(QStringLiteral("EditPwdOld"))->isHidden());
    EXPECT_TRUE(Edit(QStringLiteral("EditPwdTip"))->isHidden());
    EXPECT_FALSE(Find<QLabel>(QStringLiteral("LabelCreatePassword"))->isHidden());
    EXPECT_TRUE(Find<QLabel>(QStringLiteral("LabelModifyPassword"))->isHidden());
    EXPECT_EQ(Find<QLabel>(QStringLiteral("labelModifyPwdTip"))->text(), Db().Config().GetName());

    struct Case {
        QString newPassword, confirm, key;
    };
    // Mismatched entries are refused as a wrong password, and two empty entries as the same
    // password; neither case encrypts the notebook.
    for (const Case& c : {Case{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("Incorrect password!")},
                          Case{QString(), QString(), QStringLiteral("Same password")}}) {
        SCOPED_TRACE(c.key.toStdString());
        ClearStrip();
        Type(QStringLiteral("EditPwdNew"), c.newPassword);
        Type(QStringLiteral("EditPwdConfirm"), c.confirm);
        Click(QStringLiteral("ButtonPasswordOk"));
        EXPECT_TRUE(StripSays(c.key)) << Strip().toStdString();
        EXPECT_EQ(Page(), PageModifyPwd);
        EXPECT_FALSE(Db().Config().IsEncrypted());
    }

    Type(QStringLiteral("EditPwdNew"), kMaster);
    Type(QStringLiteral("EditPwdConfirm"), kMaster);
    Click(QStringLiteral("ButtonPasswordOk"));
    // Saving the password can take a moment, so the home page is waited for.
    EXPECT_TRUE(WaitFor([&] { return Page() == PageHome; }));
    EXPECT_TRUE(Db().Config().IsEncrypted());

    // After a restart the startup asks for the password, which shows it was written to the file.
    Stop();
    Start();
    ASSERT_EQ(Page(), PageInputPwd);
    EnterPassword(kMaster);
    EXPECT_EQ(Page(), PageHome);
}

TEST_F(LockFixture, ChangingAMasterPasswordChecksTheOldOne) {
    StartOnLockedNotebook();
    EnterPassword(kMaster);
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonModifyPassword"));
    ASSERT_EQ(Page(), PageModifyPwd);
    EXPECT_FALSE(Edit(QStringLiteral("EditPwdOld"))->isHidden());
    EXPECT_FALSE(Find<QLabel>(QStringLiteral("LabelModifyPassword"))->isHidden());
    // An earlier failure's detail must not come back with a later refusal.
    ASSERT_NE(Db().AddTag(999999, QStringLiteral("x")), KVR_SUCCESS);
    ASSERT_FALSE(Db().LastDetail().isEmpty());

    struct Case {
        QString oldPassword, newPassword, key;
    };
    // An old password equal to the new one is refused first. Then a wrong old password is refused,
    // even with a matching new pair.
    for (const Case& c : {Case{kMaster, kMaster, QStringLiteral("Same password")},
                          Case{QStringLiteral("not it"), QStringLiteral("next"), QStringLiteral("Incorrect password!")}}) {
        SCOPED_TRACE(c.key.toStdString());
        ClearStrip();
        Type(QStringLiteral("EditPwdOld"), c.oldPassword);
        Type(QStringLiteral("EditPwdNew"), c.newPassword);
        Type(QStringLiteral("EditPwdConfirm"), c.newPassword);
        Click(QStringLiteral("ButtonPasswordOk"));
        EXPECT_EQ(Strip(), Text(c.key));
        EXPECT_EQ(Page(), PageModifyPwd);
    }

    // Back leaves the password as it was.
    Click(QStringLiteral("toolModifyPwdBack"));
    EXPECT_TRUE(WaitFor([&] { return Page() == PageHome; }));
    // Locking and unlocking with kMaster shows that neither the refusals nor Back changed the
    // password.
    Window().DoLock();
    EnterPassword(kMaster);
    EXPECT_EQ(Page(), PageHome);
}

TEST_F(LockFixture, RecordPasswordPageShowsTheTipAfterAWrongPasswordAndBackOpensNothing) {
    StartPlain();
    const qint64 id = AddRecord(QStringLiteral("a guarded note"));
    // The old password is empty because the record had none; the tip is stored along with the new
    // password.
    ASSERT_EQ(Db().UpdateRecordPassword(id, QString(), QStringLiteral("rec pw"), QStringLiteral("the usual")),
              KVR_SUCCESS);
    ASSERT_EQ(Db().LocateRecord(id), KVR_SUCCESS);
    // The title is read after LocateRecord, so the page names the located record.
    const QString title = Db().Records().GetTitle();
    Window().ShowPasswordPage(kvpRecord, title);
    Settle();
    ASSERT_EQ(Page(), PageInputPwd);
    // The record password page has a back button and no more button, and keeps the tip hidden
    // until a wrong attempt.
    EXPECT_FALSE(Find<QToolButton>(QStringLiteral("toolInputPwdBack"))->isHidden());
    EXPECT_TRUE(Find<QToolButton>(QStringLiteral("toolInputPwdMore"))->isHidden());
    EXPECT_TRUE(Find<QWidget>(QStringLiteral("LayoutRecordPwdTip"))->isHidden());

    EnterPassword(QStringLiteral("guess"));
    EXPECT_FALSE(Find<QWidget>(QStringLiteral("LayoutRecordPwdTip"))->isHidden());
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelRecordPwdTip"))->text(), QStringLiteral("the usual"));
    EXPECT_EQ(Strip(), Text(QStringLiteral("Incorrect password!")));
    EXPECT_EQ(Page(), PageInputPwd);

    Click(QStringLiteral("toolInputPwdBack"));
    EXPECT_EQ(Page(), PageHome);
    // The record table is inactive after Back, so the guarded content was never loaded.
    EXPECT_FALSE(Program().Storage().FDMemTableRecord->Active());

    // The right password opens it on the record page.
    Window().ShowPasswordPage(kvpRecord, title);
    EnterPassword(QStringLiteral("rec pw"));
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_EQ(Program().Storage().FDMemTableRecord->AsString(QStringLiteral("doc")), QStringLiteral("a guarded note"));
}

TEST_F(LockFixture, RecordPasswordChangeKeepsTheTipBoxAndMarksTheNotebookForSync) {
    StartPlain();
    const qint64 id = AddRecord(QStringLiteral("note"));
    ASSERT_EQ(Db().UpdateRecordPassword(id, QString(), QStringLiteral("first"), QStringLiteral("hint one")),
              KVR_SUCCESS);
    ASSERT_EQ(Db().LocateRecord(id), KVR_SUCCESS);
    // With these arguments the page shows the tip box, filled with the record's current tip.
    Window().ShowModifyPasswordPage(false, kvpRecord, Db().Records().GetTitle());
    Settle();
    ASSERT_EQ(Page(), PageModifyPwd);
    EXPECT_FALSE(Edit(QStringLiteral("EditPwdTip"))->isHidden());
    EXPECT_EQ(Edit(QStringLiteral("EditPwdTip"))->text(), QStringLiteral("hint one"));

    // The synced flag is set to 1 first, so a 0 after saving shows the change itself reset it.
    Program().Storage().FDMemTableConfig->SetValue(QStringLiteral("synced"), 1);
    Type(QStringLiteral("EditPwdOld"), QStringLiteral("first"));
    Type(QStringLiteral("EditPwdNew"), QStringLiteral("second"));
    Type(QStringLiteral("EditPwdConfirm"), QStringLiteral("second"));
    Type(QStringLiteral("EditPwdTip"), QStringLiteral("hint two"));
    Click(QStringLiteral("ButtonPasswordOk"));
    EXPECT_TRUE(WaitFor([&] { return Page() == PageHome; }));
    EXPECT_EQ(Program().Storage().FDMemTableConfig->AsInt(QStringLiteral("synced")), 0);
    ASSERT_EQ(Db().LocateRecord(id), KVR_SUCCESS);
    EXPECT_EQ(Db().Records().GetPasswordTip(), QStringLiteral("hint two"));
    // Loading with the new password shows the record was protected again with it, not only given a
    // new tip.
    EXPECT_EQ(Db().LoadRecord(id, QStringLiteral("second")), KVR_SUCCESS);
}

TEST_F(LockFixture, OpenedNotebookPageFollowsTheConfigurationRow) {
    StartPlain();
    Window().GoToPage(PageOpenedDb);
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelDbPath"))->text(), KvGlobal::DefaultNotebookPath());
    EXPECT_FALSE(Find<QLabel>(QStringLiteral("LabelDbVersion"))->text().isEmpty());
    // Not signed in: no service rows.
    EXPECT_TRUE(Find<QPushButton>(QStringLiteral("ButtonLogout"))->isHidden());
    // The nickname is checked through its parent, which hides the whole row.
    EXPECT_TRUE(Find<QLabel>(QStringLiteral("LabelNickname"))->parentWidget()->isHidden());

    const QString other = _dir.filePath(QStringLiteral("second.kvdbx"));
    // After a second notebook is created, the page shows the new path, so it reads the current
    // configuration each time it is shown.
    Window().CreateNotebookFile(other, true);
    Settle();
    Window().GoToPage(PageOpenedDb);
    EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelDbPath"))->text(), other);
}

TEST_F(LockFixture, CsvExportThenImportRoundTripFromTheWindow) {
    StartPlain();
    AddRecord(QStringLiteral("first note"));
    AddRecord(QStringLiteral("second note"));
    // A fixed clock makes the proposed file name predictable; it is reset right after the export,
    // so later steps see real time.
    KvClock::Set(1700000000);
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonExportCsv"));
    auto* exportDialog = Find<QFileDialog>(QStringLiteral("DialogExportCsv"));
    ASSERT_NE(exportDialog, nullptr);
    // The proposal: the notebook's name and the local time (TZ=UTC here).
    const QString proposed = QFileInfo(exportDialog->selectedFiles().value(0)).fileName();
    EXPECT_EQ(proposed, Db().Config().GetName() + QStringLiteral("-20231114-221320.csv"));
    const QString csv = _dir.filePath(QStringLiteral("out.csv"));
    ChooseFile(QStringLiteral("DialogExportCsv"), csv);
    KvClock::Reset();
    EXPECT_EQ(Strip(), Text(QStringLiteral("Export items")) + QStringLiteral(" : 2"));
    EXPECT_EQ(Page(), PageHome);
    EXPECT_TRUE(QFile::exists(csv));

    // "target" has no extension, so it gains ".kvdbx" even though it is given as a complete path.
    Window().CreateNotebookFile(_dir.filePath(QStringLiteral("target")), true);
    Settle();
    ASSERT_EQ(Db().Config().GetPath(), _dir.filePath(QStringLiteral("target.kvdbx")));
    Db().SetView(2, QString());  // away from "All", to see the import put it back
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonImportCsv"));
    ChooseFile(QStringLiteral("DialogImportCsv"), csv);
    EXPECT_EQ(Strip(), Text(QStringLiteral("Import items")) + QStringLiteral(" : 2"));
    EXPECT_EQ(Page(), PageHome);
    // The import brings the view back to index 0, and the two exported rows appear in the new
    // notebook.
    EXPECT_EQ(Db().Records().RecordsViewIndex(), 0);
    EXPECT_EQ(Program().Storage().FDMemTableHeaders->RecordCount(), 2);
}

// A long import runs on the UI thread in one call, where the indicator's own
// timer cannot fire: the import's progress ticks turn it instead, so the
// waiter keeps moving.
TEST_F(LockFixture, ALongCsvImportKeepsTheWaiterTurning) {
    StartPlain();
    constexpr int kRecords = 20000;
    // The first two lines follow the app's own export header. Each record's content field holds a
    // newline inside quotes, so every record spans two lines.
    QByteArray csv(
        "kivero,version:22, 20000 items\n"
        "created time,title,url,favorited,mask,tip,login,password,content,tags\n");
    for (int i = 0; i < kRecords; ++i)
        csv += "\"1700000000\",\"note " + QByteArray::number(i) + "\",\"\",\"0\",\"\",\"\",\"\",\"\",\"note " +
               QByteArray::number(i) + "\nsome text\",\"\"\n";
    const QString path = _dir.filePath(QStringLiteral("many.csv"));
    ASSERT_TRUE(KvTestFiles::Write(path, csv));
    auto* indicator = Find<TKvBusyIndicator>(QStringLiteral("AniIndicatorKv"));
    ASSERT_NE(indicator, nullptr);
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonImportCsv"));
    // The count is taken after the dialog opens and before the import, so only the import's turns
    // count. At least three turns show the indicator kept moving, and it must stop once the import
    // ends.
    const int before = indicator->Turns();
    ChooseFile(QStringLiteral("DialogImportCsv"), path);
    EXPECT_EQ(Strip(), Text(QStringLiteral("Import items")) + QStringLiteral(" : ") + QString::number(kRecords));
    EXPECT_GE(indicator->Turns() - before, 3);
    EXPECT_FALSE(indicator->IsRunning());
}

TEST_F(LockFixture, CsvImportOfAFileThatIsNoExportIsNotReportedAsSuccess) {
    StartPlain();
    const QString bad = _dir.filePath(QStringLiteral("bad.csv"));
    // This file lacks the export header. It must not report an item count, must show some message,
    // and adds no records.
    ASSERT_TRUE(KvTestFiles::Write(bad, QByteArray("this,is\nnot,an export\n")));
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonImportCsv"));
    ChooseFile(QStringLiteral("DialogImportCsv"), bad);
    EXPECT_FALSE(Strip().startsWith(Text(QStringLiteral("Import items")))) << Strip().toStdString();
    EXPECT_FALSE(Strip().isEmpty());
    EXPECT_EQ(Program().Storage().FDMemTableHeaders->RecordCount(), 0);
}

// Another manager's export, chosen by the file type of the import dialog:
// its records arrive whole; a broken one is refused with its line and adds
// nothing.
TEST_F(LockFixture, ImportTakesOtherManagersExportsByFileType) {
    StartPlain();
    // The sample is found from the source tree, so the test does not depend on the build folder.
    const QString sample = QDir::cleanPath(QStringLiteral(KV_TEST_SOURCE_DIR "/../csv/foreign/bitwarden.json"));
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonImportCsv"));
    auto* dialog = Find<QFileDialog>(QStringLiteral("DialogImportCsv"));
    ASSERT_NE(dialog, nullptr);
    const QString type = Text(QStringLiteral("Bitwarden JSON")) + QStringLiteral(" (*.json)");
    ASSERT_TRUE(dialog->nameFilters().contains(type)) << dialog->nameFilters().join(u'|').toStdString();
    // Comparing against the untranslated label shows the file types are localised; this holds only
    // while the test language differs from the key text.
    EXPECT_NE(type, QStringLiteral("Bitwarden JSON (*.json)")) << "the file types are in the window's language";
    dialog->selectNameFilter(type);
    ChooseFile(QStringLiteral("DialogImportCsv"), sample);
    EXPECT_EQ(Strip(), Text(QStringLiteral("Import items")) + QStringLiteral(" : 2"));
    EXPECT_EQ(Program().Storage().FDMemTableHeaders->RecordCount(), 2);

    const QString broken = _dir.filePath(QStringLiteral("broken.csv"));
    // The third line has two fields where four are expected. The error names that line, and the
    // count stays at 2, so none of the file's rows were added, not even the valid first one.
    ASSERT_TRUE(KvTestFiles::Write(broken, QByteArray("name,url,username,password\na,https://a,u,p\nb,https://b\n")));
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonImportCsv"));
    dialog = Find<QFileDialog>(QStringLiteral("DialogImportCsv"));
    ASSERT_NE(dialog, nullptr);
    dialog->selectNameFilter(Text(QStringLiteral("Chrome / Chromium CSV")) + QStringLiteral(" (*.csv)"));
    ChooseFile(QStringLiteral("DialogImportCsv"), broken);
    EXPECT_TRUE(Strip().contains(QStringLiteral("line 3"))) << Strip().toStdString();
    EXPECT_EQ(Program().Storage().FDMemTableHeaders->RecordCount(), 2);
}
