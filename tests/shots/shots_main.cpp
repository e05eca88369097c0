// The screenshot driver's main and the shared context (shots.h).
//
// The parent process only chooses shots, starts one child process per shot
// (this same program with --one) and checks that each left a picture; a
// shot that crashes or hangs therefore spoils only its own picture. The
// child builds the demo world, starts the program as main() does, runs the
// shot's function and saves the window.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "shell/KvAppConfig.h"
#include "shots.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDb.h"
#include "storage/dmDb.h"
#include "test_home.h"
#include "test_notebook.h"
#include "ui/window/FormMain.h"
#include "ui/window/KvApplication.h"
#include "ui/web/KvMdBrowser.h"

// Under the address sanitizer: the browser engine frees some of its own
// objects with a sized delete of another type (inside libQt6WebEngineCore);
// that one check is off for this program, as for the window tests.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace {

// Time one shot may take, start-up of the browser included, before the
// parent gives up on it.
constexpr int kShotTimeoutSeconds = 300;
constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 700;

void Err(const QString& line) { std::fprintf(stderr, "kivero-shots: %s\n", line.toLocal8Bit().constData()); }

// The records of the demo notebook: a document, and for some an address and
// an account, as a user makes them in the editor.
struct DemoRecord {
    const char* doc;
    const char* url;
    const char* account;
};
constexpr DemoRecord kDemoRecords[] = {
    {"# Bank card\nThe PIN is in the safe; the card expires in 2028.", "https://bank.example", "ann"},
    {"Shopping: bread, milk, eggs, coffee", "", ""},
    {"# Trip to Lisbon\n\n- flight on Friday, 07:40\n- hotel near the river\n- tram 28", "", ""},
    {"Wi-Fi at home", "", "home-net"},
    {"# Book club\n\nNext meeting: *The Name of the Rose*, chapters 1 to 4.", "https://club.example/books", ""},
    {"Mail account", "https://mail.example", "ann@example.org"},
};

// The demo notebook at path, with its records and the master password.
bool MakeDemoNotebook(const QString& path) {
    TestNotebook book;
    KvActionResult r = book.CreateAndOpen(path);
    for (const DemoRecord& rec : kDemoRecords) {
        if (r != KVR_SUCCESS) break;
        qint64 id = 0;
        r = book.AddRecord(id, QString::fromUtf8(rec.doc), QString::fromUtf8(rec.url), QString::fromUtf8(rec.account));
    }
    if (r == KVR_SUCCESS)
        r = book.Db().ChangeMasterPassword(QString(), QString::fromUtf8(ShotContext::kMasterPassword));
    book.Db().CloseDb();
    if (r != KVR_SUCCESS) Err(QStringLiteral("cannot make the demo notebook: result %1").arg(int(r)));
    return r == KVR_SUCCESS;
}

// What the X server shows of the window (the browser's pictures included);
// the widget's own rendering where the platform cannot grab.
QPixmap GrabWindow(QWidget& window) {
    QPixmap picture;
    if (QScreen* screen = window.screen()) picture = screen->grabWindow(window.winId());
    if (picture.isNull() || picture.width() < 2) picture = window.grab();
    return picture;
}

// The child: one shot, start to finish. 0 when the picture was saved.
int RunOne(const ShotEntry& shot, const QString& outDir, int& argc, char** argv) {
    KvRegisterWebSchemes();
    QApplication app(argc, argv);
    TestHome home;
    // A returning user: the first-run flag cleared, the privacy notice agreed.
    TKvAppConfig::GetFirstRunFlag();
    TKvAppConfig::SetPrivacyAgreement();
    // The pictures are of the English window, whatever the machine's locale;
    // a shot whose name ends in "-cn" shows the Chinese one.
    TKvAppConfig::SaveLanguage(shot.name.endsWith(QStringLiteral("-cn")) ? QStringLiteral("cn") : QStringLiteral("en"));
    const QString notebook = home.Documents() + QStringLiteral("/Demo.kvdbx");
    if (!MakeDemoNotebook(notebook)) return 1;
    TKvAppConfig::SaveRecentList({notebook}, QStringLiteral("Recent"));

    auto program = std::make_unique<KvApplication>();
    ShotContext context(shot.name, notebook, *program);
    QWidget& window = context.Window();
    window.resize(kWindowWidth, kWindowHeight);
    window.move(0, 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, KvTestWait::kPatienceMs)) context.Fail(QStringLiteral("the window was never shown"));
    ShotContext::Settle(300);

    if (!context.Failed()) shot.run(context);
    int status = 1;
    if (!context.Failed()) {
        // Painting, the page animations and the browser's first frame.
        ShotContext::Settle(800);
        const QPixmap picture = GrabWindow(window);
        const QString file = QDir(outDir).filePath(shot.name + QStringLiteral(".png"));
        if (picture.isNull() || !picture.save(file, "PNG"))
            context.Fail(QStringLiteral("cannot save ") + file);
        else
            status = 0;
    }
    window.close();
    ShotContext::Settle();
    program.reset();
    return status;
}

// A build with ASan: the shot processes check for leaks with the
// suppressions of lsan.supp (system libraries on a real X server), unless
// the caller gave suppressions of its own.
void SuppressSystemLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    QByteArray options = qgetenv("LSAN_OPTIONS");
    if (options.contains("suppressions=")) return;
    if (!options.isEmpty()) options += ':';
    // Full stacks (fast_unwind_on_malloc=0) would name the GL driver's
    // frames, but make each shot take minutes with the browser engine; so
    // under ASan the shots are meant for the offscreen platform.
    options += "suppressions=" KV_SHOTS_SOURCE_DIR "/lsan.supp";
    qputenv("LSAN_OPTIONS", options);
#endif
}

// The parent: each chosen shot in a child process, with a time limit.
int RunChild(const char* self, const QString& name, const QString& outDir) {
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray outBytes = outDir.toUtf8();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        execl(self, self, "--one", nameBytes.constData(), outBytes.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (timer.elapsed() > kShotTimeoutSeconds * 1000) {
            Err(name + QStringLiteral(": no picture after %1 s; stopped").arg(kShotTimeoutSeconds));
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return 1;
        }
        usleep(50 * 1000);
    }
    if (WIFSIGNALED(status)) {
        Err(name + QStringLiteral(": ended by signal %1").arg(WTERMSIG(status)));
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

const ShotEntry* FindShot(const QString& name) {
    for (const ShotEntry& shot : ShotRegistry())
        if (shot.name == name) return &shot;
    return nullptr;
}

int Usage() {
    std::fprintf(stderr, "usage: kivero-shots OUTDIR [NAME ...]\n       kivero-shots --list\n");
    return 64;
}

}  // namespace

std::vector<ShotEntry>& ShotRegistry() {
    static std::vector<ShotEntry> shots;
    return shots;
}

TFormMain& ShotContext::Window() { return _program.Window(); }
QWidget& ShotContext::WindowWidget() { return _program.Window(); }
KvHost& ShotContext::Host() { return _program.Window(); }
TKvDb& ShotContext::Db() { return _program.Storage().Db(); }
int ShotContext::CurrentPage() { return _program.Window().TabMain()->currentIndex(); }

bool ShotContext::WaitFor(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!cond() && timer.elapsed() < timeoutMs) QTest::qWait(10);
    return cond();
}

bool ShotContext::WaitForPage(KvPage page, int timeoutMs) {
    return WaitFor([&] { return CurrentPage() == page; }, timeoutMs);
}

bool ShotContext::Click(const QString& name) {
    auto* button = Find<QAbstractButton>(name);
    if (button == nullptr || !button->isVisible() || !button->isEnabled()) return false;
    button->click();
    Settle();
    return true;
}

bool ShotContext::Type(const QString& name, const QString& text) {
    auto* edit = Find<QLineEdit>(name);
    if (edit == nullptr || !edit->isVisible()) return false;
    edit->setFocus();
    QTest::keyClicks(edit, text);
    Settle();
    return true;
}

void ShotContext::Unlock() {
    if (!WaitForPage(PageInputPwd)) return Fail(QStringLiteral("the window did not start on the password page"));
    if (!Type(QStringLiteral("EditInputPassword"), QString::fromUtf8(kMasterPassword)))
        return Fail(QStringLiteral("no password box"));
    if (!Click(QStringLiteral("Button1"))) return Fail(QStringLiteral("no Ok button"));
    if (WaitForPage(PageHome)) return;
    // The password page does not open the notebook yet: open it through the
    // host, as the page will, so the shots after it still show something.
    Note(QStringLiteral("Ok did not open the notebook; opened it through the host"));
    const KvActionResult r = Host().Db().OpenDb(_notebook, QString::fromUtf8(kMasterPassword));
    if (r != KVR_SUCCESS) return Fail(QStringLiteral("the demo notebook does not open: result %1").arg(int(r)));
    Host().AfterNotebookOpened();
    if (!WaitForPage(PageHome)) Fail(QStringLiteral("the home page did not show"));
}

void ShotContext::OpenOption() {
    if (Click(QStringLiteral("toolMore"))) {
        // The drawer slides in; its "Option" is there once it is shown.
        WaitFor([&] {
            auto* option = Find<QAbstractButton>(QStringLiteral("toolOption"));
            return option != nullptr && option->isVisible();
        });
        if (Click(QStringLiteral("toolOption")) && WaitForPage(PageOption)) return;
    }
    Note(QStringLiteral("no drawer with \"Option\" yet; showed the settings page through the host"));
    Host().GoToPage(PageOption);
    if (!WaitForPage(PageOption)) Fail(QStringLiteral("the settings page did not show"));
}

void ShotContext::Note(const QString& text) const { Err(_name + QStringLiteral(": ") + text); }

void ShotContext::Fail(const QString& why) {
    _failed = true;
    Note(QStringLiteral("FAILED: ") + why);
}

int main(int argc, char** argv) {
    // The browser's sandbox refuses to run as root, and Xvfb has no GPU.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");

    if (argc == 2 && QByteArray(argv[1]) == "--list") {
        for (const ShotEntry& shot : ShotRegistry()) std::printf("%s\n", shot.name.toUtf8().constData());
        return 0;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--one") {
        const ShotEntry* shot = FindShot(QString::fromUtf8(argv[2]));
        if (shot == nullptr) return Usage();
        int appArgc = 1;
        return RunOne(*shot, QString::fromUtf8(argv[3]), appArgc, argv);
    }
    if (argc < 2 || argv[1][0] == '-') return Usage();

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        Err(QStringLiteral("no display; run it under Xvfb: xvfb-run -a -s \"-screen 0 1280x800x24\" kivero-shots OUTDIR"));
        return 1;
    }
    const QString outDir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    if (!QDir().mkpath(outDir)) {
        Err(QStringLiteral("cannot make ") + outDir);
        return 1;
    }
    SuppressSystemLeaks();
    std::vector<QString> names;
    for (int i = 2; i < argc; ++i) names.push_back(QString::fromLocal8Bit(argv[i]));
    if (names.empty())
        for (const ShotEntry& shot : ShotRegistry()) names.push_back(shot.name);

    int saved = 0;
    int failed = 0;
    for (const QString& name : names) {
        if (FindShot(name) == nullptr) {
            Err(name + QStringLiteral(": no such shot"));
            ++failed;
            continue;
        }
        const QString file = QDir(outDir).filePath(name + QStringLiteral(".png"));
        QFile::remove(file);
        const int status = RunChild("/proc/self/exe", name, outDir);
        if (status == 0 && QFileInfo(file).size() > 0) {
            std::printf("saved %s\n", file.toLocal8Bit().constData());
            ++saved;
        } else {
            Err(name + QStringLiteral(": no picture"));
            ++failed;
        }
    }
    std::printf("%d saved, %d failed\n", saved, failed);
    return failed == 0 ? 0 : 1;
}
