// kivero: the desktop notebook. main() checks that there is a display to
// show the window on, creates the toolkit's application object and the
// program's three long-lived objects (KvApplication: the service module, the
// storage module, the window), runs the event loop until the window has closed, destroys them in
// reverse order and ends with exit code 0.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/window/FormMain.h"
#include "ui/window/KvApplication.h"
#include "ui/web/KvMdBrowser.h"

namespace {
bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Whether the toolkit will find somewhere to show the window. A platform
// chosen explicitly (offscreen, wayland, ...) is taken at its word; the
// default platform needs an X11 or a Wayland display.
bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return true;
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}
}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "kivero: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Run it on a desktop, or without one under a virtual display:\n"
                     "  xvfb-run -a ./run\n"
                     "or with no window at all: QT_QPA_PLATFORM=offscreen ./run\n");
        return 2;
    }
    // The embedded browser's sandbox refuses to run as root; switch it off
    // there only.
    if (geteuid() == 0 && !EnvSet("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    KvRegisterWebSchemes();

    QApplication app(argc, argv);
    {
        KvApplication program;
        program.Window().show();
        app.exec();
    }
    return 0;
}
