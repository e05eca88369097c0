// Signing in and syncing: the sign-in page (in English and in Chinese), the
// captcha box, the notebook choice and the home page after a sync. Each
// shot starts its own kivero-service on loopback (a port of its own, the
// fixed captcha "ABCD") with the account ann@example.org.
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "../service/service_process.h"
#include "shots.h"
#include "ui/overlays/KvCaptchaBox.h"
#include "ui/overlays/KvMessageBar.h"
#include "ui/window/FormMain.h"

namespace {

const char* const kAccount = "ann@example.org";
const char* const kPassword = "correct horse";

// The service of this shot's process; it stays until the process ends.
struct ShotService {
    QTemporaryDir dir;
    std::unique_ptr<ServiceProcess> service;
};

bool StartService(ShotContext& c) {
    static ShotService s;
    s.service = std::make_unique<ServiceProcess>(s.dir.path().toStdString());
    if (s.service->Port() <= 0 || !s.service->AddUser(kAccount, "Ann", kPassword)) {
        c.Fail(QStringLiteral("kivero-service did not start"));
        return false;
    }
    const QByteArray base = QByteArray::fromStdString(s.service->BaseUrl());
    qputenv("KIVERO_SERVICE_URL", base);
    qputenv("KIVERO_LOGIN_PAGES_URL", base + "/pages/");
    qputenv("KIVERO_QR_LOGIN_URL", base + "/pages/connect/qrconnect");
    return true;
}

// The demo notebook open, the sync button pressed, the account tab with
// the account and password typed.
bool OpenSignIn(ShotContext& c) {
    if (!StartService(c)) return false;
    c.Unlock();
    if (c.Failed()) return false;
    if (!c.Click(QStringLiteral("toolSync")) || !c.WaitForPage(PageSync)) {
        c.Fail(QStringLiteral("the sync button did not open the sign-in page"));
        return false;
    }
    auto* tabs = c.Find<QTabWidget>(QStringLiteral("TabLogin"));
    if (!tabs) {
        c.Fail(QStringLiteral("no sign-in tabs"));
        return false;
    }
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    c.Type(QStringLiteral("EditSyncAccount"), QString::fromLatin1(kAccount));
    c.Type(QStringLiteral("EditSyncPassword"), QString::fromLatin1(kPassword));
    return true;
}

// "Login", and the captcha box with its picture.
bool OpenCaptcha(ShotContext& c) {
    if (!OpenSignIn(c)) return false;
    c.Click(QStringLiteral("CornerButtonLogin"));
    auto* picture = c.Find<QLabel>(QStringLiteral("ImageCaptcha"));
    if (!c.WaitFor([&] { return c.Window().CaptchaBox()->IsShown() && picture && !picture->pixmap().isNull(); })) {
        c.Fail(QStringLiteral("no captcha picture"));
        return false;
    }
    return true;
}

// The captcha typed: signed in, on the notebook choice, with two notebooks
// made with "+".
bool OpenNotebooks(ShotContext& c) {
    if (!OpenCaptcha(c)) return false;
    auto* edit = c.Find<QLineEdit>(QStringLiteral("EditCaptcha"));
    QTest::keyClicks(edit, QStringLiteral("abcd"));
    QTest::keyClick(edit, Qt::Key_Return);
    if (!c.WaitForPage(PageNotebooksSel)) {
        c.Fail(QStringLiteral("the sign-in did not lead to the notebook choice"));
        return false;
    }
    auto* list = c.Find<QListWidget>(QStringLiteral("ListViewNotebook"));
    for (const QString& name : {QStringLiteral("Personal"), QStringLiteral("Work")}) {
        const int before = list->count();
        c.Click(QStringLiteral("toolAddNotebook"));
        QInputDialog* dialog = nullptr;
        if (!c.WaitFor([&] {
                return (dialog = c.Window().findChild<QInputDialog*>(QStringLiteral("DialogNotebookTitle")));
            })) {
            c.Fail(QStringLiteral("no title dialog"));
            return false;
        }
        QTest::keyClicks(dialog->findChild<QLineEdit*>(), name);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        if (!c.WaitFor([&] { return list->count() == before + 1; })) {
            c.Fail(QStringLiteral("the notebook was not made"));
            return false;
        }
    }
    return true;
}

}  // namespace

KV_SHOT("signin", [](ShotContext& c) { OpenSignIn(c); });

// The same page in Chinese.
KV_SHOT("signin-cn", [](ShotContext& c) { OpenSignIn(c); });

KV_SHOT("captcha", [](ShotContext& c) {
    if (OpenCaptcha(c)) QTest::keyClicks(c.Find<QLineEdit>(QStringLiteral("EditCaptcha")), QStringLiteral("abcd"));
});

KV_SHOT("notebooks", [](ShotContext& c) { OpenNotebooks(c); });

// "Personal" chosen: the notebook is bound and synced, and the strip says
// what the sync did.
KV_SHOT("home-synced", [](ShotContext& c) {
    if (!OpenNotebooks(c)) return;
    auto* list = c.Find<QListWidget>(QStringLiteral("ListViewNotebook"));
    QListWidgetItem* personal = list->findItems(QStringLiteral("Personal"), Qt::MatchExactly).value(0);
    if (!personal) return c.Fail(QStringLiteral("no notebook Personal"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(personal).center());
    if (!c.WaitFor([&] { return c.CurrentPage() == PageHome && c.Window().MessageBar()->isVisible(); }))
        c.Fail(QStringLiteral("the sync did not end on the home page"));
});
