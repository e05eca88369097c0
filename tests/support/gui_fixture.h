// The one fixture every window test starts from: a fresh user (temporary
// HOME), a QApplication on the offscreen platform, and the program built as
// main() builds it (KvApplication: the service module, the storage module,
// then the window), on a notebook the test chooses.
//
// By default the user is not new: the first-run flag is already cleared and
// the privacy notice agreed to, so the window opens the last notebook at
// once. A test of the first start asks for a new user instead.
//
// The window tests' main (gui_main.cpp) creates the QApplication; each test
// is its own process (gtest_discover_tests), so every test meets a fresh
// application and fresh settings.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStackedWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "shell/KvAppConfig.h"
#include "shell/KvGlobal.h"
#include "storage/dmDb.h"
#include "test_home.h"
#include "test_wait.h"
#include "test_notebook.h"
#include "ui/window/FormMain.h"
#include "ui/window/KvApplication.h"

class GuiFixture : public ::testing::Test {
protected:
    // Settings of a user who has started Kivero before.
    void MarkReturningUser() {
        TKvAppConfig::GetFirstRunFlag();  // reading clears it
        TKvAppConfig::SetPrivacyAgreement();
    }

    // Makes a notebook file (optionally with a master password) outside the
    // window, through the storage module, and closes it again.
    static KvActionResult MakeNotebook(const QString& path, const QString& master = QString()) {
        TestNotebook book;
        KvActionResult r = book.CreateAndOpen(path);
        if (r == KVR_SUCCESS && !master.isEmpty()) r = book.Db().ChangeMasterPassword(QString(), master);
        book.Db().CloseDb();
        return r;
    }

    // Puts the path on top of the recent list in the settings.
    static void SetLastNotebook(const QString& path) { TKvAppConfig::SaveRecentList({path}, QStringLiteral("Recent")); }

    // Starts the program as main() does and shows the window. The window's
    // language is pinned in the settings (PinLanguage), so tests that find
    // widgets by their texts do not depend on the machine's locale.
    void Start() {
        if (!_language.isEmpty()) TKvAppConfig::SaveLanguage(_language);
        _program = std::make_unique<KvApplication>();
        Window().resize(900, 700);
        Window().show();
        Settle();
    }
    // Closes the window and destroys the program, as the end of main() does.
    void Stop() {
        if (!_program) return;
        Window().close();
        Settle();
        _program.reset();
    }
    void TearDown() override { Stop(); }

    KvApplication& Program() { return *_program; }
    TFormMain& Window() { return _program->Window(); }
    TKvDb& Db() { return _program->Storage().Db(); }
    int Page() { return Window().TabMain()->currentIndex(); }

    // Puts a stand-in for the desktop launcher (xdg-open) first on PATH: it
    // appends each address it is given to a file, so a test sees what would
    // have been opened. Returns that file's path.
    QString InstallLauncherStandIn() {
        const QString bin = _home.Documents() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        const QString opened = _home.Documents() + QStringLiteral("/opened.txt");
        QFile script(bin + QStringLiteral("/xdg-open"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", bin.toUtf8() + ":" + qgetenv("PATH"));
        return opened;
    }

    // Lets queued events and short timers run.
    static void Settle(int ms = 20) { QTest::qWait(ms); }
    // Waits until cond holds or the time-out passes; returns cond().
    static bool WaitFor(const std::function<bool()>& cond, int timeoutMs = KvTestWait::kPatienceMs) {
        QElapsedTimer timer;
        timer.start();
        while (!cond() && timer.elapsed() < timeoutMs) QTest::qWait(10);
        return cond();
    }
    // A child widget of the window by object name.
    template <typename T>
    T* Find(const QString& name) {
        return Window().findChild<T*>(name);
    }

    // The language the next Start() pins: "cn" (the default), "en", or empty
    // to leave the settings as they are.
    void PinLanguage(const QString& language) { _language = language; }

    TestHome _home;
    std::unique_ptr<KvApplication> _program;
    QString _language = QStringLiteral("cn");
};
