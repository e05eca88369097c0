// Signing in, choosing a notebook, syncing and feedback from the window,
// against the built kivero-service on loopback (a port of its own, its own
// database, the fixed captcha "ABCD"). Notebook files on other devices, and
// the window's own file before the window opens, are prepared with the
// built kivero-cli, as a user would.
#include <algorithm>
#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "../service/service_process.h"
#include "cli_runner.h"
#include "gui_fixture.h"
#include "storage/KvDataConfig.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "sync/dmNet.h"
#include "ui/account/KvNetDispatcher.h"
#include "ui/account/PageComment.h"
#include "ui/list/KvSyncButton.h"
#include "ui/overlays/KvCaptchaBox.h"
#include "ui/overlays/KvMessageBar.h"
#include "ui/overlays/KvWaiter.h"
#include "window_support.h"

namespace {

const QByteArray kAccount = "ann@example.org";
const QByteArray kPassword = "correct horse";

// A notebook file handled by kivero-cli on a device (HOME) of its own.
class Device {
public:
    Device(const QString& file, const QString& serviceUrl) : _cli(_home.path()), _file(file) {
        _cli.SetEnv(QStringLiteral("KIVERO_SERVICE_URL"), serviceUrl);
    }
    QString Ok(QStringList args, const QByteArray& input = QByteArray()) const {
        args.insert(1, _file);
        const CliResult r = _cli.Run(args, input);
        EXPECT_EQ(r.status, 0) << args.join(u' ').toStdString() << "\n" << Cat(r).toStdString();
        return r.out;
    }
    void Create() const { _cli.Run({QStringLiteral("create"), _file}); }
    void Login(const QByteArray& account = kAccount, const QByteArray& password = kPassword) const {
        Ok({QStringLiteral("login"), QStringLiteral("--captcha-file"), _home.filePath(QStringLiteral("captcha.png"))},
           account + '\n' + password + '\n' + QByteArray(ServiceProcess::kCaptcha).toLower() + '\n');
    }
    qint64 Add(const QByteArray& doc) const { return Ok({QStringLiteral("add")}, doc).trimmed().toLongLong(); }
    void Edit(qint64 id, const QByteArray& doc) const { Ok({QStringLiteral("edit"), QString::number(id)}, doc); }
    qint64 CreateNotebook(const QString& name) const {
        return Ok({QStringLiteral("notebook-create"), name}).section(u'\t', 0, 0).toLongLong();
    }
    void Bind(qint64 id) const { Ok({QStringLiteral("bind"), QString::number(id)}); }
    void Sync() const { Ok({QStringLiteral("sync")}); }

private:
    QTemporaryDir _home;
    CliRunner _cli;
    QString _file;
};

class AccountWindow : public GuiFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        _service = std::make_unique<ServiceProcess>(_dir.path().toStdString());
        ASSERT_GT(_service->Port(), 0) << _service->Log();
        ASSERT_TRUE(_service->AddUser(kAccount.toStdString(), "Ann", kPassword.toStdString()));
        _base = QString::fromStdString(_service->BaseUrl());
        qputenv("KIVERO_SERVICE_URL", _base.toUtf8());
        qputenv("KIVERO_LOGIN_PAGES_URL", (_base + QStringLiteral("/pages/")).toUtf8());
        qputenv("KIVERO_QR_LOGIN_URL", (_base + QStringLiteral("/pages/connect/qrconnect")).toUtf8());
        MarkReturningUser();
        PinLanguage(QStringLiteral("en"));
        _path = _home.Documents() + QStringLiteral("/mine.kvdbx");
        ASSERT_EQ(MakeNotebook(_path), KVR_SUCCESS);
        SetLastNotebook(_path);
    }
    void TearDown() override {
        GuiFixture::TearDown();
        for (const char* name : {"KIVERO_SERVICE_URL", "KIVERO_LOGIN_PAGES_URL", "KIVERO_QR_LOGIN_URL"})
            qunsetenv(name);
    }

    // The window's own file as a device: prepared before the window opens.
    Device Mine() const { return Device(_path, _base); }
    std::unique_ptr<Device> OtherDevice(const QString& name) {
        auto d = std::make_unique<Device>(_dir.path() + QLatin1Char('/') + name + QStringLiteral(".kvdbx"), _base);
        d->Create();
        return d;
    }

    // Requests the service logged whose line holds what ("POST /b/noauth/captcha").
    int Requests(const std::string& what) const {
        const std::string log = _service->Log();
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    }
    QString Strip() { return Window().MessageBar()->Label()->text(); }
    void Type(const QString& name, const QString& text) {
        auto* edit = Find<QLineEdit>(name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void Click(const QString& name) {
        auto* button = Find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    KvSyncButton* SyncButton() { return Find<KvSyncButton>(QStringLiteral("toolSync")); }
    TKvCaptchaBox* Captcha() { return Window().CaptchaBox(); }
    QLabel* Picture() { return Find<QLabel>(QStringLiteral("ImageCaptcha")); }
    QListWidget* List(const QString& name) { return Find<QListWidget>(name); }
    QListWidgetItem* Item(const QString& list, const QString& text) {
        QListWidget* w = List(list);
        for (int i = 0; w && i < w->count(); ++i)
            if (w->item(i)->text() == text) return w->item(i);
        return nullptr;
    }
    void ClickItem(const QString& list, QListWidgetItem* item) {
        QListWidget* w = List(list);
        QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(item).center());
    }
    QStringList Titles() {
        QStringList titles;
        KvMemTable& headers = *Program().Storage().FDMemTableHeaders;
        for (int row = 0; row < headers.RecordCount(); ++row)
            titles << headers.ValueAt(row, QString(KvField::Title)).toString();
        return titles;
    }

    // The sync button to the sign-in page, on the account tab.
    void OpenAccountTab() {
        QTest::mouseClick(SyncButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Page() == PageSync; }));
        auto* tabs = Find<QTabWidget>(QStringLiteral("TabLogin"));
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
        ASSERT_EQ(tabs->currentIndex(), 0);
    }
    // Account and password, Enter, the captcha (in lower case), Enter.
    void SignIn(const QByteArray& account, const QByteArray& password) {
        Type(QStringLiteral("EditSyncAccount"), QString::fromUtf8(account));
        Type(QStringLiteral("EditSyncPassword"), QString::fromUtf8(password));
        QTest::keyClick(Find<QLineEdit>(QStringLiteral("EditSyncPassword")), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return Captcha()->IsShown() && !Picture()->pixmap().isNull(); }));
        auto* edit = Find<QLineEdit>(QStringLiteral("EditCaptcha"));
        ASSERT_TRUE(edit->hasFocus());
        QTest::keyClicks(edit, QString::fromLatin1(ServiceProcess::kCaptcha).toLower());
        QTest::keyClick(edit, Qt::Key_Return);
    }

    QTemporaryDir _dir;
    std::unique_ptr<ServiceProcess> _service;
    QString _base;
    QString _path;
};

}  // namespace

// The lengths are checked before anything is sent; a sign-in fetches the
// captcha, a click on the picture fetches another; the sign-in leads to the
// notebook choice, and the chosen notebook brings the records another file
// put there. A notebook other than the bound one is refused without a
// request; "+" creates one; "Logout" signs out.
TEST_F(AccountWindow, SignInChecksLengthsAndBindsTheChosenNotebook) {
    auto other = OtherDevice(QStringLiteral("other"));
    other->Add("Alpha note\nfrom the other file");
    other->Add("Beta note\nalso from there");
    other->Login();
    const qint64 shared = other->CreateNotebook(QStringLiteral("Shared"));
    ASSERT_GT(shared, 0);
    other->Bind(shared);
    other->Sync();

    Start();
    ASSERT_EQ(Page(), PageHome);
    EXPECT_EQ(SyncButton()->toolTip(), QStringLiteral("Login"));
    OpenAccountTab();

    struct Case {
        int account, password;
        const char* refusal;  // empty: the captcha box opens
    } const cases[] = {
        {5, 13, "Invalid account length!(6-120)"},
        {121, 13, "Invalid account length!(6-120)"},
        {6, 61, "Invalid password length!(6-60)"},
        {6, 13, ""},
        {120, 13, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "account " << c.account << ", password " << c.password);
        const int captchas = Requests("POST /b/noauth/captcha");
        Type(QStringLiteral("EditSyncAccount"), QString(c.account, u'a'));
        Type(QStringLiteral("EditSyncPassword"), QString(c.password, u'p'));
        Click(QStringLiteral("CornerButtonLogin"));
        if (*c.refusal) {
            EXPECT_FALSE(Captcha()->IsShown());
            EXPECT_EQ(Strip(), Window().GetLocalText(QString::fromLatin1(c.refusal)));
            EXPECT_EQ(Requests("POST /b/noauth/captcha"), captchas);
        } else {
            EXPECT_TRUE(Captcha()->IsShown());
            EXPECT_TRUE(WaitFor([&] { return Requests("POST /b/noauth/captcha") == captchas + 1; }));
            // Esc in the captcha box closes it.
            QTest::keyClick(Find<QLineEdit>(QStringLiteral("EditCaptcha")), Qt::Key_Escape);
            EXPECT_FALSE(Captcha()->IsShown());
        }
    }

    // The real account: a picture, and a new one on a click.
    Type(QStringLiteral("EditSyncAccount"), QString::fromUtf8(kAccount));
    Type(QStringLiteral("EditSyncPassword"), QString::fromUtf8(kPassword));
    QTest::keyClick(Find<QLineEdit>(QStringLiteral("EditSyncPassword")), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Captcha()->IsShown() && !Picture()->pixmap().isNull(); }));
    const qint64 first = Picture()->pixmap().cacheKey();
    const int captchas = Requests("POST /b/noauth/captcha");
    QTest::mouseClick(Picture(), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return Requests("POST /b/noauth/captcha") == captchas + 1; }));
    EXPECT_NE(Picture()->pixmap().cacheKey(), first);
    auto* edit = Find<QLineEdit>(QStringLiteral("EditCaptcha"));
    QTest::keyClicks(edit, QStringLiteral("abcd"));
    QTest::keyClick(edit, Qt::Key_Return);

    ASSERT_TRUE(WaitFor([&] {
        return Page() == PageNotebooksSel && Item(QStringLiteral("ListViewNotebook"), QStringLiteral("Shared"));
    })) << Strip().toStdString();
    EXPECT_FALSE(Captcha()->IsShown());
    EXPECT_EQ(Db().Config().GetNickname(), QStringLiteral("Ann"));

    ClickItem(QStringLiteral("ListViewNotebook"), Item(QStringLiteral("ListViewNotebook"), QStringLiteral("Shared")));
    ASSERT_TRUE(WaitFor([&] { return Page() == PageHome && Titles().size() == 2; })) << Strip().toStdString();
    EXPECT_TRUE(Titles().contains(QStringLiteral("Alpha note")));
    EXPECT_TRUE(Titles().contains(QStringLiteral("Beta note")));
    EXPECT_EQ(Db().Config().GetNotebookId(), shared);
    EXPECT_TRUE(Strip().startsWith(Window().GetActionResultMsg(KVR_SUCCESS))) << Strip().toStdString();
    EXPECT_EQ(SyncButton()->toolTip(), QStringLiteral("Synchronize"));
    EXPECT_FALSE(SyncButton()->Marked());
    EXPECT_FALSE(SyncButton()->Spinning());

    // "+" makes a second notebook; choosing it while bound to the first is refused.
    Window().StartNotebookSelection();
    ASSERT_TRUE(WaitFor([&] { return Item(QStringLiteral("ListViewNotebook"), QStringLiteral("Shared")) != nullptr; }));
    Click(QStringLiteral("toolAddNotebook"));
    QInputDialog* dialog = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (dialog = Window().findChild<QInputDialog*>(QStringLiteral("DialogNotebookTitle"))); }));
    EXPECT_EQ(dialog->labelText(), Window().GetLocalText(QStringLiteral("Name")));
    QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("Other, with a comma"));
    // The call waits in an event loop: it must not start inside the
    // dialog's closing code, where that loop would delete the dialog under it.
    QPointer<QInputDialog> closing(dialog);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(closing.isNull());
    ASSERT_TRUE(
        WaitFor([&] { return Item(QStringLiteral("ListViewNotebook"), QStringLiteral("Other, with a comma")); }));
    // (The QR page polls the service meanwhile: only calls count.)
    const auto calls = [&] { return Requests(" /b/user/") + Requests(" /b/noauth/"); };
    const int before = calls();
    ClickItem(QStringLiteral("ListViewNotebook"),
              Item(QStringLiteral("ListViewNotebook"), QStringLiteral("Other, with a comma")));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (box = Window().findChild<QMessageBox*>(QStringLiteral("MessageBox"))) && box->isVisible(); }));
    EXPECT_EQ(box->text(), Window().GetLocalText(QStringLiteral("This database has been synced to another notebook!")));
    box->accept();
    Settle(200);
    EXPECT_EQ(calls(), before);
    EXPECT_EQ(Db().Config().GetNotebookId(), shared);

    // "Logout" on the open notebook's page: the sync button signs in again.
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonLogout"));
    EXPECT_EQ(Db().GetServerLoginState(), KvServerUnLogin);
    EXPECT_EQ(Db().Config().GetNotebookId(), shared);
    Window().GoToPage(PageHome);
    EXPECT_EQ(SyncButton()->toolTip(), QStringLiteral("Login"));
    QTest::mouseClick(SyncButton(), Qt::LeftButton);
    EXPECT_EQ(Page(), PageSync);
}

// Signing in as another user than the stored one asks first; Yes keeps the
// new nickname exactly as the service sent it.
TEST_F(AccountWindow, AnotherUserAsksAndKeepsTheNicknameExactly) {
    ASSERT_TRUE(_service->AddUser("bob@example.org", "Bo, the 2nd", "bobs password"));
    Device mine = Mine();
    mine.Login();
    mine.Bind(mine.CreateNotebook(QStringLiteral("Ann's")));
    Start();
    Window().GoToPage(PageOpenedDb);
    Click(QStringLiteral("ButtonLogout"));
    Window().GoToPage(PageHome);
    OpenAccountTab();
    SignIn("bob@example.org", "bobs password");
    ASSERT_TRUE(WaitFor([&] { return Window().OpenQuestion() && Window().OpenQuestion()->isVisible(); }))
        << Strip().toStdString();
    EXPECT_EQ(Window().OpenQuestion()->text(), Window().GetLocalText(QStringLiteral("AcceptToken")));
    // As with the notebook's name: the question box outlives its answer.
    QPointer<QMessageBox> closing(Window().OpenQuestion());
    QTest::mouseClick(Window().OpenQuestion()->button(QMessageBox::Yes), Qt::LeftButton);
    EXPECT_FALSE(closing.isNull());
    ASSERT_TRUE(WaitFor([&] { return Page() == PageNotebooksSel; }));
    EXPECT_EQ(Db().Config().GetNickname(), QStringLiteral("Bo, the 2nd"));
    EXPECT_EQ(Db().GetServerLoginState(), KvServerLogined);
    EXPECT_EQ(Db().Config().GetNotebookId(), 0);
}

// A start asks nothing of the service. The QR tab loads the service's QR
// page once the sign-in page is shown; approving on another device signs
// the window in, once: the same code again, or a cut one, does nothing.
TEST_F(AccountWindow, QrSignInOnceAndNothingAtStart) {
    Start();
    Settle(500);
    EXPECT_EQ(Requests(" /b/"), 0) << _service->Log();

    QTest::mouseClick(SyncButton(), Qt::LeftButton);
    ASSERT_EQ(Page(), PageSync);
    EXPECT_EQ(Find<QTabWidget>(QStringLiteral("TabLogin"))->currentIndex(), 1);
    auto* browser = Find<QWebEngineView>(QStringLiteral("WebBrowserWechat"));
    ASSERT_NE(browser, nullptr);
    QString id;
    ASSERT_TRUE(WaitFor([&] {
        browser->page()->toHtml([&](const QString& html) {
            const auto m = QRegularExpression(QStringLiteral("approve\\?r=([A-Za-z0-9]{32})")).match(html);
            if (m.hasMatch()) id = m.captured(1);
        });
        QTest::qWait(50);
        return !id.isEmpty();
    }));
    EXPECT_EQ(Requests("GET /b/pages/connect/qrconnect"), 1);

    // The other device approves with account, password and captcha.
    httplib::Client device("127.0.0.1", _service->Port());
    ASSERT_TRUE(device.Get("/b/pages/approve?r=" + id.toStdString() + "&account=" + kAccount.toStdString()));
    auto approved = device.Post("/b/pages/approve", httplib::Params{{"r", id.toStdString()},
                                                                    {"account", kAccount.toStdString()},
                                                                    {"password", kPassword.toStdString()},
                                                                    {"captcha", ServiceProcess::kCaptcha}});
    ASSERT_TRUE(approved);
    ASSERT_EQ(approved->status, 200) << approved->body;

    ASSERT_TRUE(WaitFor([&] { return Page() == PageNotebooksSel; })) << Strip().toStdString();
    EXPECT_EQ(Db().GetServerLoginState(), KvServerLogined);
    EXPECT_EQ(Db().Config().GetNickname(), QStringLiteral("Ann"));
    EXPECT_EQ(Requests("POST /b/noauth/wxlogin"), 1);

    const QString redirect = KvNetDispatcher::RedirectAddress();
    ASSERT_TRUE(WaitFor([&] { return browser->url().toString().startsWith(redirect + QStringLiteral("?code=")); }))
        << browser->url().toString().toStdString();
    const QString reached = browser->url().toString();
    for (const QString& again : {reached, redirect + QStringLiteral("?code=") + reached.right(32).left(31)}) {
        SCOPED_TRACE(again.toStdString());
        bool loaded = false;
        auto done = QObject::connect(browser, &QWebEngineView::loadFinished, [&] { loaded = true; });
        browser->load(QUrl(again));
        ASSERT_TRUE(WaitFor([&] { return loaded; }));
        QObject::disconnect(done);
        Settle(200);
        EXPECT_EQ(Requests("POST /b/noauth/wxlogin"), 1);
    }
}

// A token the service no longer takes: cleared, and the sign-in page shows.
// Repeated wrong passwords make the service ask for a wait, and the window
// shows how long (not "Server error!"). The first wait is a second, so the
// sign-ins go on until one lands inside a wait.
TEST_F(AccountWindow, RepeatedWrongPasswordsShowHowLongToWait) {
    Start();
    OpenAccountTab();
    for (int i = 0; i < 12 && !Strip().contains(QStringLiteral("Too many attempts")); ++i) {
        SignIn(kAccount, "not the password");
        ASSERT_TRUE(WaitFor([&] { return !Strip().isEmpty() && !Window().Waiter()->isVisible(); }));
        ASSERT_EQ(Page(), PageSync) << Strip().toStdString();
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Too many attempts\\. Try again in \\d+ seconds?\\.$"))
                    .match(Strip())
                    .hasMatch())
        << Strip().toStdString();
}

TEST_F(AccountWindow, RefusedTokenClearsItAndShowsSignIn) {
    Device mine = Mine();
    mine.Add("Kept\nlocally");
    mine.Login();
    mine.Bind(mine.CreateNotebook(QStringLiteral("Home")));
    mine.Sync();
    {
        SQLite::Database service(_service->Db(), SQLite::OPEN_READWRITE);
        service.exec("DELETE FROM tokens");
    }
    Start();
    ASSERT_EQ(Db().GetServerLoginState(), KvServerLoginedAndSelectedNotebook);
    QTest::mouseClick(SyncButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Page() == PageSync; }));
    EXPECT_TRUE(Db().Config().GetKvToken().isEmpty());
    EXPECT_EQ(Db().GetServerLoginState(), KvServerUnLogin);
    EXPECT_FALSE(Strip().isEmpty());
    EXPECT_FALSE(Window().Waiter()->isVisible());
    EXPECT_TRUE(Titles().contains(QStringLiteral("Kept")));
}

// A record changed on both sides is announced with its count, and the
// notebook keeps both versions.
TEST_F(AccountWindow, ConflictIsAnnouncedWithItsCount) {
    Device mine = Mine();
    const qint64 plan = mine.Add("Plan\nfirst draft");
    mine.Login();
    const qint64 notebook = mine.CreateNotebook(QStringLiteral("Home"));
    mine.Bind(notebook);
    mine.Sync();
    auto other = OtherDevice(QStringLiteral("other"));
    other->Login();
    other->Bind(notebook);
    other->Sync();
    other->Edit(other->Ok({QStringLiteral("ls")}).section(u'\t', 0, 0).toLongLong(), "Plan\nchanged over there");
    other->Sync();
    mine.Edit(plan, "Plan\nchanged here");

    Start();
    EXPECT_TRUE(SyncButton()->Marked());
    QTest::mouseClick(SyncButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Strip().startsWith(Window().GetActionResultMsg(KVR_SUCCESS)); }))
        << Strip().toStdString();
    EXPECT_EQ(Program().Net().LastSyncSummary().conflicts, 1);
    EXPECT_TRUE(Strip().contains(
        Window().GetLocalText(QStringLiteral("1 record was changed on another device too; both versions are kept"))))
        << Strip().toStdString();
    // Both versions: the record and its conflict copy, whose title says so.
    const QStringList titles = Titles();
    EXPECT_EQ(std::count_if(titles.begin(), titles.end(), [](const QString& t) { return t.startsWith(QStringLiteral("Plan")); }), 2)
        << titles.join(u'|').toStdString();
    EXPECT_FALSE(SyncButton()->Marked());
}

// The feedback page: the list with the team's message, a sent message on
// top at once, an empty one and one the service refuses shown as such,
// and "Back" to the settings page it came from; an unknown kind of call.
TEST_F(AccountWindow, FeedbackSendListAndRefusal) {
    Device mine = Mine();
    mine.Login();
    ASSERT_TRUE(_service->PostMessage(kAccount.toStdString(), "Welcome aboard"));
    LogCapture log;
    Start();
    Window().GoToPage(PageOption);
    QWidget* row = Find<QWidget>(QStringLiteral("RowComment"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(Page(), PageComment);
    QListWidget* list = List(QStringLiteral("ListViewComments"));
    auto text = [&](int i) {
        return list->itemWidget(list->item(i))->findChild<QLabel*>(QStringLiteral("CommentText"))->text();
    };
    ASSERT_TRUE(WaitFor([&] { return list->count() == 1; }));
    EXPECT_EQ(text(0), QStringLiteral("Welcome aboard"));
    auto* author = list->itemWidget(list->item(0))->findChild<QLabel*>(QStringLiteral("CommentAuthor"));
    EXPECT_EQ(author->text(), QStringLiteral("Kivero"));
    EXPECT_EQ(author->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF2979FF));

    auto* memo = Find<QPlainTextEdit>(QStringLiteral("MemoComment"));
    Click(QStringLiteral("toolSend"));
    EXPECT_EQ(Strip(), Window().GetLocalText(QStringLiteral("Input can not be empty")));

    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("Syncing <b>works</b>, thanks"));
    Click(QStringLiteral("toolSend"));
    ASSERT_TRUE(WaitFor([&] { return list->count() == 2; }));
    EXPECT_EQ(text(0), QStringLiteral("Syncing <b>works</b>, thanks"));
    EXPECT_EQ(list->itemWidget(list->item(0))->findChild<QLabel*>(QStringLiteral("CommentAuthor"))->text(),
              QStringLiteral("Ann"));
    EXPECT_TRUE(memo->toPlainText().isEmpty());

    memo->setPlainText(QString(4001, u'x'));
    Click(QStringLiteral("toolSend"));
    EXPECT_EQ(list->count(), 2);
    EXPECT_FALSE(Strip().isEmpty());
    EXPECT_NE(Strip(), Window().GetActionResultMsg(KVR_SUCCESS));
    EXPECT_EQ(memo->toPlainText().size(), 4001);

    Click(QStringLiteral("toolCommentBack"));
    EXPECT_EQ(Page(), PageOption);

    // A kind the dispatcher does not know runs nothing. The service logs a
    // request after answering it: the count is taken once it holds still.
    int calls = Requests(" /b/");
    for (int seen = -1; seen != calls;) {
        seen = calls;
        Settle(300);
        calls = Requests(" /b/");
    }
    EXPECT_EQ(Window().DoNetWork(7), KVR_UNKNOWN_ERROR);
    EXPECT_EQ(log.Count(QStringLiteral("It would not run here!")), 1);
    EXPECT_EQ(Requests(" /b/"), calls);
}

// A stopped service: the sync ends with the transport's message at once,
// the sign-in stays, and the window is usable again.
TEST_F(AccountWindow, StoppedServiceGivesTheTransportMessage) {
    Device mine = Mine();
    mine.Add("Kept\nlocally");
    mine.Login();
    mine.Bind(mine.CreateNotebook(QStringLiteral("Home")));
    Start();
    const QByteArray stopped = QByteArray::fromStdString(_service->BaseUrl());
    _service.reset();
    qputenv("KIVERO_SERVICE_URL", stopped);
    QTest::mouseClick(SyncButton(), Qt::LeftButton);
    EXPECT_FALSE(Strip().isEmpty());
    EXPECT_FALSE(Strip().startsWith(Window().GetActionResultMsg(KVR_SUCCESS))) << Strip().toStdString();
    EXPECT_FALSE(Window().Waiter()->isVisible());
    EXPECT_FALSE(SyncButton()->Spinning());
    EXPECT_EQ(Page(), PageHome);
    EXPECT_EQ(Db().GetServerLoginState(), KvServerLoginedAndSelectedNotebook);
    // The window takes clicks again.
    Click(QStringLiteral("toolAdd"));
    EXPECT_EQ(Page(), PageDetail);
}

// A service that takes the connection and never answers: the waiter turns
// (paint events arrive during the call), a click meanwhile reaches nothing,
// and the call ends with the transport's message. This needs the service
// module's transfer off the UI thread.
TEST_F(AccountWindow, SilentServiceKeepsTheWindowAliveAndDeaf) {
    Device mine = Mine();
    mine.Login();
    mine.Bind(mine.CreateNotebook(QStringLiteral("Home")));
    // A listening socket nobody accepts on: the connection is made, no
    // answer ever comes.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    Start();
    qputenv("KIVERO_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1/b").arg(ntohs(addr.sin_port)).toUtf8());

    bool sawWaiter = false;
    int turnsAtFirst = -1, turnsLater = -1;
    QTimer probe;
    probe.setInterval(100);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!Window().Waiter()->isVisible()) return;
        sawWaiter = true;
        const int turns = Window().Waiter()->Indicator()->Turns();
        if (turnsAtFirst < 0) {
            turnsAtFirst = turns;
            QTest::mouseClick(Find<QToolButton>(QStringLiteral("toolAdd")), Qt::LeftButton);
        } else {
            turnsLater = turns;
        }
    });
    probe.start();
    QTest::mouseClick(SyncButton(), Qt::LeftButton);
    probe.stop();
    close(silent);

    EXPECT_TRUE(sawWaiter);
    EXPECT_GT(turnsLater, turnsAtFirst);
    EXPECT_EQ(Page(), PageHome);
    EXPECT_FALSE(Window().Waiter()->isVisible());
    EXPECT_FALSE(Strip().isEmpty());
    EXPECT_FALSE(Strip().startsWith(Window().GetActionResultMsg(KVR_SUCCESS)));
}
