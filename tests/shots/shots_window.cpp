// The window's main pages: the password page of a protected notebook, the
// home page with the notebook's records, and the settings page.
#include "shots.h"

KV_SHOT("password", [](ShotContext& c) {
    if (!c.WaitForPage(PageInputPwd)) return c.Fail(QStringLiteral("the window did not start on the password page"));
    // The password typed but not yet sent: the box shows its masked dots.
    if (!c.Type(QStringLiteral("EditInputPassword"), QString::fromUtf8(ShotContext::kMasterPassword)))
        c.Fail(QStringLiteral("no password box"));
});

KV_SHOT("home", [](ShotContext& c) { c.Unlock(); });

// The same page in Chinese.
KV_SHOT("home-cn", [](ShotContext& c) { c.Unlock(); });

KV_SHOT("settings", [](ShotContext& c) {
    c.Unlock();
    if (!c.Failed()) c.OpenOption();
});
