// kivero: the desktop notebook. main() answers --help and --version on
// standard output without touching the toolkit (so they need no display),
// checks that there is a display to show the window on, creates the
// toolkit's application object and the program's three long-lived objects
// (KvApplication: the service module, the storage module, the window), runs
// the event loop until the window has closed, destroys them in reverse order
// and ends with exit code 0.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/web/KvMdBrowser.h"
#include "ui/window/FormMain.h"
#include "ui/window/KvApplication.h"
#include "ui/window/KvVersion.h"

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

constexpr const char* kHelp =
    "Usage: kivero [OPTION]\n"
    "\n"
    "Kivero, the desktop notebook: notes and sign-in records in one SQLite\n"
    "notebook file. Started without options it opens its window.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help and exit.\n"
    "  -V, --version  Show the version and exit.\n"
    "\n"
    "The toolkit's own options (-platform, -style, ...) are passed on to it.\n"
    "kivero-cli works on the same notebooks from a terminal; the manual pages\n"
    "kivero(1) and kivero-cli(1) say more.\n";

// Answers --help and --version before the toolkit starts: true (and the exit
// status in status) when the command line was one of them. Anything else is
// left to the toolkit and the window.
bool AnswerInfoOption(int argc, char** argv, int& status) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            status = std::fputs(kHelp, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
            return true;
        }
        if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
            status = std::printf("kivero %s\n", kKiveroVersion) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
            return true;
        }
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    if (AnswerInfoOption(argc, argv, status)) return status;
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
