// The window tests' main: the offscreen platform, the browser's sandbox off
// and no GPU (tests run headless, often as root), then one QApplication for
// the test process.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/web/KvMdBrowser.h"

// Under the address sanitizer: the browser engine frees some of its own
// objects with a sized delete of another type when a page is destroyed
// (inside libQt6WebEngineCore, from ~QWebEnginePagePrivate). That one check
// cannot be suppressed by library, so it is off for the window tests (every
// window builds the view); every other check stays on. The engine's threads, and the udev and fontconfig state it
// sets up, also keep memory past exit; those leaks are suppressed by library,
// so a leak of our own code is still reported.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libudev.so\n"
           "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
#ifdef KV_GUI_SCALE
    // A test program of the window on a high-resolution screen.
    qputenv("QT_SCALE_FACTOR", KV_GUI_SCALE);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    KvRegisterWebSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
