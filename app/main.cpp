// kivero: the desktop notebook. main() answers --help and --version on
// standard output without touching the toolkit (so they need no display),
// checks that there is a display to show the window on, creates the
// toolkit's application object and the program's three long-lived objects
// (KvApplication: the service module, the storage module, the window), runs
// the event loop until the window has closed, destroys them in reverse order
// and ends with exit code 0.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QTimer>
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

// For measuring start-up from outside: when KIVERO_ROWS_PAINTED_FD names
// an open descriptor, the window writes one line ("rows N") to it once the
// record list has first been painted with rows and put on screen, then
// closes it. Nothing else is written there and nothing changes otherwise.
class RowsPaintedMark : public QObject {
public:
    RowsPaintedMark(QListView* list, int fd) : QObject(list), _list(list), _fd(fd) {
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_marked && _list->model() && _list->model()->rowCount() > 0) {
            _marked = true;
            // The next turn of the loop comes after this paint has been
            // flushed to the screen.
            QTimer::singleShot(0, this, [this] {
                const QByteArray line = "rows " + QByteArray::number(_list->model()->rowCount()) + "\n";
                (void)!write(_fd, line.constData(), static_cast<size_t>(line.size()));
                close(_fd);
                _list->viewport()->removeEventFilter(this);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListView* _list;
    int _fd;
    bool _marked = false;
};

void MarkRowsPainted(QWidget& window) {
    const char* value = std::getenv("KIVERO_ROWS_PAINTED_FD");
    if (!value || !*value) return;
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    qunsetenv("KIVERO_ROWS_PAINTED_FD");
    if (*end || fd < 3 || fd > 1024) return;
    // Not handed on to the programs the window starts.
    if (fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0) return;
    auto* list = window.findChild<QListView*>(QStringLiteral("ListViewRecords"));
    if (list) new RowsPaintedMark(list, static_cast<int>(fd));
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
        MarkRowsPainted(program.Window());
        program.Window().show();
        app.exec();
    }
    return 0;
}
