// kivero-shots: pictures of the real window, for the README and for a look
// at what a user sees after a change.
//
//   kivero-shots OUTDIR [NAME ...]   every shot (or the named ones) as OUTDIR/NAME.png
//   kivero-shots --list              the names of the shots
//
// It runs on a real display (scripts/screenshots starts it under Xvfb), so
// the pictures are what the X server shows, the embedded browser included.
//
// Each shot runs in a process of its own, on a fresh world: a temporary HOME
// of a user who has started Kivero before, the notebook "Demo" with the
// master password ShotContext::kMasterPassword and a few records (made
// through the storage module), set as the last notebook; then the program
// is built exactly as main() builds it (KvApplication: the service module,
// the storage module, the window), so the window starts on the password
// page. The window is in English, or in Chinese for a shot named "...-cn".
//
// Adding a shot: a file of your own, tests/shots/shots_<name>.cpp, added to
// the driver's sources in tests/shots/CMakeLists.txt, with one macro per
// shot. The function drives the window to the state to show; when it
// returns, the driver waits for painting and saves the window.
//
//   #include "shots.h"
//
//   KV_SHOT("list-tags", [](ShotContext& c) {
//       c.Unlock();                       // type the master password, press Ok
//       if (!c.Click("ButtonTags")) return c.Fail("no tags button");
//       c.WaitFor([&] { return c.Find<QWidget>("ListTags") != nullptr; });
//   });
//
// A shot that cannot reach its state calls c.Fail(why): nothing is saved
// and the driver exits with status 1. Drive the window through its widgets
// (Click, Type, Find); where a widget is not there yet, the helpers below
// fall back on the window's host and say so on standard error.
#pragma once

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>
#include <vector>

#include "test_wait.h"
#include "ui/common/KvPageRule.h"

class KvApplication;
class KvHost;
class TFormMain;
class TKvDb;

class ShotContext {
public:
    static constexpr const char* kMasterPassword = "kivero-demo";

    ShotContext(const QString& name, const QString& notebookPath, KvApplication& program)
        : _name(name), _notebook(notebookPath), _program(program) {}

    const QString& Name() const { return _name; }
    // The demo notebook's file.
    const QString& NotebookPath() const { return _notebook; }

    KvApplication& Program() { return _program; }
    TFormMain& Window();
    KvHost& Host();
    TKvDb& Db();
    int CurrentPage();

    // A child widget of the window by object name; null when there is none.
    template <typename T>
    T* Find(const QString& name) {
        return WindowWidget().findChild<T*>(name);
    }
    // Clicks the named button when it is there, shown and enabled.
    bool Click(const QString& name);
    // Types text into the named line edit when it is there and shown.
    bool Type(const QString& name, const QString& text);

    // Lets queued events and short timers run.
    static void Settle(int ms = 50) { QTest::qWait(ms); }
    // Waits until cond holds or the time-out passes; returns cond().
    static bool WaitFor(const std::function<bool()>& cond, int timeoutMs = KvTestWait::kPatienceMs);
    bool WaitForPage(KvPage page, int timeoutMs = KvTestWait::kPatienceMs);

    // The demo notebook open on the home page: the master password typed
    // into the password page and "Ok" pressed.
    void Unlock();
    // The settings page, through the drawer's "Option".
    void OpenOption();

    // A line on standard error about this shot.
    void Note(const QString& text) const;
    // The shot cannot be taken; nothing is saved.
    void Fail(const QString& why);
    bool Failed() const { return _failed; }

private:
    QWidget& WindowWidget();

    QString _name;
    QString _notebook;
    KvApplication& _program;
    bool _failed = false;
};

using ShotFunction = std::function<void(ShotContext&)>;

struct ShotEntry {
    QString name;
    ShotFunction run;
};

// Every shot, in the order the files registered them.
std::vector<ShotEntry>& ShotRegistry();

struct ShotRegistrar {
    ShotRegistrar(const char* name, ShotFunction run) {
        ShotRegistry().push_back({QString::fromUtf8(name), std::move(run)});
    }
};

#define KV_SHOT_CONCAT2(a, b) a##b
#define KV_SHOT_CONCAT(a, b) KV_SHOT_CONCAT2(a, b)
#define KV_SHOT(name, ...) \
    static const ShotRegistrar KV_SHOT_CONCAT(kvShotRegistrar_, __COUNTER__)(name, __VA_ARGS__)
