// The window tests' main: the offscreen platform, the browser's sandbox off
// and no GPU (tests run headless, often as root), then one QApplication for
// the test process.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/web/KvMdBrowser.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    ::testing::InitGoogleTest(&argc, argv);
    KvRegisterWebSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
