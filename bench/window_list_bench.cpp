// window_list_bench: the home page's figures at 100,000 records on the
// benchmarks' own notebook (bench_notebook.h), offscreen unless
// QT_QPA_PLATFORM says otherwise (xvfb-run -a with QT_QPA_PLATFORM=xcb):
//
//   - start: the real kivero program executed by the benchmark, timed from
//     just before exec to the record list's first paint with rows on
//     screen (the program writes one line to the descriptor named by
//     KIVERO_ROWS_PAINTED_FD then), in a fresh process each time: what a
//     user waits for. Its memory, once painted and settled, is the resident
//     memory of the program and of every process it started (the browser
//     engine's, if any). The floor does the same from the same exec:
//     window_list_floor opens the same notebook into the same tables with
//     the storage module alone and paints the titles in a plain list view.
//     Window and floor runs alternate.
//   - a view switch (Notes, Links, Favorites, Visited, All), each with the
//     list repainted;
//   - each key of a title search typed into the search box, and each
//     backspace that widens it again, with the list repainted;
//   - scrolling the list from top to bottom in 2,000 even jumps, each jump
//     repainted.
//
//   window_list_bench [--runs N] [--kivero PATH] [--start-only]
//                                     N runs of each (default 5); medians;
//                                     PATH: another kivero to time (one
//                                     that writes the painted-rows line);
//                                     --start-only: the start figures only
//   window_list_bench --once          one in-process measurement of the
//                                     list's figures, one line per figure
//
// Figures are printed, never judged: the targets (start under 0.8 s and
// memory under 120 MB with no note opened, a key or a view switch under
// 50 ms) are shown beside them.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_notebook.h"
#include "shell/KvAppConfig.h"
#include "storage/dmDb.h"
#include "test_home.h"
#include "ui/web/KvMdBrowser.h"
#include "ui/window/FormMain.h"
#include "ui/window/KvApplication.h"
#include "window_bench_common.h"

namespace {

using KvWindowBench::Figure;
using KvWindowBench::Ms;
using KvWindowBench::PeakKb;

QElapsedTimer g_clock;  // started first thing in main()

// The notebook copied into the temporary home, so that nothing the window
// writes on close reaches the shared original.
QString CopyNotebook(const TestHome& home) {
    const QString original = KvBench::EnsureNotebook(KvBench::kBig);
    const QString copy = home.Documents() + QStringLiteral("/bench.kvdbx");
    QFile::remove(copy);
    if (!QFile::copy(original, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(original));
        std::exit(1);
    }
    return copy;
}

// Paints the list at once and returns the time of the change plus the paint.
template <typename F>
double Timed(QListView* list, F change) {
    QElapsedTimer t;
    t.start();
    change();
    list->viewport()->repaint();
    return Ms(t.nsecsElapsed());
}

// Notes when the list's viewport has painted with rows in the model.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QListView* list) : _list(list) { list->viewport()->installEventFilter(this); }
    bool painted = false;
    qint64 at = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted && _list->model() && _list->model()->rowCount() > 0) {
            painted = true;
            at = g_clock.nsecsElapsed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListView* _list;
};

int Once(int argc, char** argv) {
    TestHome home;
    // Made before the clock's zero: the copy is set-up, not start-up.
    const QString path = CopyNotebook(home);
    TKvAppConfig::GetFirstRunFlag();
    TKvAppConfig::SetPrivacyAgreement();
    TKvAppConfig::SaveRecentList({path}, QStringLiteral("Recent"));
    g_clock.restart();

    KvRegisterWebSchemes();
    QApplication app(argc, argv);
    KvApplication program;
    TFormMain& window = program.Window();
    auto* list = window.findChild<QListView*>(QStringLiteral("ListViewRecords"));
    PaintWatch watch(list);
    window.resize(800, 600);
    window.show();
    while (!watch.painted && g_clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!watch.painted) {
        std::fprintf(stderr, "the list never painted\n");
        return 1;
    }
    // From main(), after the program's libraries were loaded: for
    // comparison with the start measured from exec.
    Figure("start_from_main_ms", Ms(watch.at));
    std::printf("rows %d\n", list->model()->rowCount());

    auto* views = window.findChild<QComboBox*>(QStringLiteral("ComboBoxView"));
    const struct {
        const char* name;
        int index;
    } switches[] = {{"view_notes_ms", kvViewNotes},
                    {"view_links_ms", kvViewLinks},
                    {"view_favorites_ms", kvViewFavorites},
                    {"view_visited_ms", kvViewVisited},
                    {"view_all_ms", kvViewAll}};
    for (const auto& s : switches) Figure(s.name, Timed(list, [&] { views->setCurrentIndex(s.index); }));

    auto* search = window.findChild<QLineEdit*>(QStringLiteral("ListViewRecordsSearch"));
    const QString typed = QStringLiteral("garden 7");
    for (int i = 0; i < typed.size(); ++i) {
        const std::string name = "key_" + std::to_string(i + 1) + "_ms";
        Figure(name.c_str(), Timed(list, [&] { QTest::keyClick(search, typed.at(i).toLatin1()); }));
    }
    std::printf("search_rows %d\n", list->model()->rowCount());
    for (int i = typed.size(); i > 0; --i) {
        const std::string name = "backspace_" + std::to_string(i) + "_ms";
        Figure(name.c_str(), Timed(list, [&] { QTest::keyClick(search, Qt::Key_Backspace); }));
    }

    QScrollBar* bar = list->verticalScrollBar();
    const int steps = 2000;
    std::vector<double> frames;
    frames.reserve(steps + 1);
    QElapsedTimer total;
    total.start();
    for (int i = 0; i <= steps; ++i) {
        const int value = static_cast<int>(static_cast<qint64>(bar->maximum()) * i / steps);
        frames.push_back(Timed(list, [&] { bar->setValue(value); }));
    }
    Figure("scroll_total_ms", Ms(total.nsecsElapsed()));
    std::sort(frames.begin(), frames.end());
    Figure("scroll_frame_median_ms", frames[frames.size() / 2]);
    Figure("scroll_frame_max_ms", frames.back());
    std::printf("peak_kb %ld\n", PeakKb());
    window.close();
    return 0;
}

// --- start from exec ---------------------------------------------------------------------

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The parent of a process from /proc/PID/stat (the field after the
// command's closing parenthesis and the state); -1 when unknown.
long ParentOf(long pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLong() : -1;
}

long StatusKb(long pid, const char* key) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(std::strlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

// The process and all its descendants.
std::vector<long> Tree(long root) {
    std::map<long, long> parents;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid > 0 && *end == 0) parents[pid] = ParentOf(pid);
        }
        closedir(proc);
    }
    std::vector<long> tree{root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i]) tree.push_back(pid);
    return tree;
}

struct StartRun {
    double startMs = -1;
    double rssMb = 0;   // the process and its descendants, settled
    double peakMb = 0;  // the process's own peak
    int processes = 0;  // the process and its descendants
    long rows = 0;
};

// Executes program (its arguments in args) with KIVERO_ROWS_PAINTED_FD set
// to a pipe's write end; the clock starts just before the fork and stops
// when the "rows N" line arrives. Then, after settleMs, it measures the
// memory of the process tree and ends the process.
StartRun ExecToPaint(const std::string& program, const std::vector<std::string>& args, int settleMs) {
    StartRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const std::string fdValue = std::to_string(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double t0 = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("KIVERO_ROWS_PAINTED_FD", fdValue.c_str(), 1);
        if (!std::getenv("WINDOW_BENCH_STDERR")) {
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, STDERR_FILENO);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
        char buf[64];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    const double t1 = NowMs();
    close(fds[0]);
    if (line.rfind("rows ", 0) == 0) {
        run.startMs = t1 - t0;
        run.rows = std::atol(line.c_str() + 5);
        usleep(static_cast<useconds_t>(settleMs) * 1000);
        const std::vector<long> tree = Tree(pid);
        run.processes = static_cast<int>(tree.size());
        for (long member : tree) run.rssMb += StatusKb(member, "VmRSS:") / 1024.0;
        run.peakMb = StatusKb(pid, "VmHWM:") / 1024.0;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return run;
}

std::string Beside(const std::string& file) {
    return QFileInfo(QCoreApplication::applicationFilePath()).absolutePath().toStdString() + "/" + file;
}

// Alternates floor and window runs, each on a fresh copy of the notebook
// made before its clock starts.
void StartFigures(const std::string& kivero, int runs) {
    TestHome home;
    TKvAppConfig::GetFirstRunFlag();
    TKvAppConfig::SetPrivacyAgreement();
    const std::string floor = Beside("window_list_floor");
    std::vector<StartRun> windows, floors;
    for (int i = 0; i < runs; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool window = (i + side) % 2 == 0;
            const QString path = CopyNotebook(home);
            TKvAppConfig::SaveRecentList({path}, QStringLiteral("Recent"));
            // The settings file is named after the program: the one written
            // here under this program's name is the executed program's too.
            const QString ini = TKvAppConfig::GetIniFileName();
            const QString programIni = QFileInfo(ini).absolutePath() + QLatin1Char('/') +
                                       QFileInfo(QString::fromStdString(kivero)).completeBaseName() +
                                       QStringLiteral(".ini");
            QFile::remove(programIni);
            if (!QFile::copy(ini, programIni)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(programIni));
                std::exit(1);
            }
            const StartRun r = window ? ExecToPaint(kivero, {}, 1500) : ExecToPaint(floor, {path.toStdString()}, 1500);
            if (r.startMs < 0) {
                std::fprintf(stderr, "%s never reported painted rows\n", window ? kivero.c_str() : floor.c_str());
                std::exit(1);
            }
            (window ? windows : floors).push_back(r);
        }
    }
    const auto median = [](const std::vector<StartRun>& v, double StartRun::*field) {
        std::vector<double> x;
        for (const StartRun& r : v) x.push_back(r.*field);
        std::sort(x.begin(), x.end());
        return x[x.size() / 2];
    };
    const double w = median(windows, &StartRun::startMs), f = median(floors, &StartRun::startMs);
    std::printf("start from exec to painted rows at %ld rows, median of %d alternated runs\n", windows[0].rows, runs);
    std::printf("  %-28s %10.1f ms   target < 800; floor %.1f ms, ratio %.2f\n", "window", w, f, w / f);
    std::printf("  %-28s %10.1f MB   target < 120 (window and its %d child processes); floor %.1f MB\n",
                "memory, no note opened", median(windows, &StartRun::rssMb), windows[0].processes - 1,
                median(floors, &StartRun::rssMb));
    std::printf("  %-28s %10.1f MB   floor %.1f MB\n", "window process peak", median(windows, &StartRun::peakMb),
                median(floors, &StartRun::peakMb));
}

// Runs this program with the argument runs times; the figures by name, and
// their names in the order they were measured.
std::map<std::string, std::vector<double>> Collect(const QString& self, const QString& mode, int runs,
                                                   std::vector<std::string>* order = nullptr) {
    std::map<std::string, std::vector<double>> figures;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, {mode});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "%s run failed\n", qPrintable(mode));
            std::exit(1);
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2) continue;
            const std::string name = parts[0].toStdString();
            if (order && !figures.count(name)) order->push_back(name);
            figures[name].push_back(parts[1].toDouble());
        }
    }
    return figures;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    g_clock.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The embedded browser's sandbox refuses to run as root (the program
    // itself does the same).
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--once") return Once(argc, argv);
    int runs = 5;
    bool startOnly = false;
    std::string kivero;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--kivero") == 0) kivero = argv[i + 1];
    }
    for (int i = 1; i < argc; ++i) startOnly |= std::strcmp(argv[i], "--start-only") == 0;

    // Builds the notebook once, outside every measured process.
    KvBench::EnsureNotebook(KvBench::kBig);
    QCoreApplication app(argc, argv);
    if (kivero.empty()) kivero = Beside("kivero");
    StartFigures(kivero, runs);
    if (startOnly) return 0;

    const QString self = QCoreApplication::applicationFilePath();
    std::vector<std::string> order;
    auto window = Collect(self, QStringLiteral("--once"), runs, &order);
    std::printf("window list at %d records, in process, median of %d fresh processes (ms)\n", KvBench::kBig, runs);
    for (const std::string& name : order) {
        const std::vector<double>& values = window[name];
        if (name == "peak_kb" || name == "rows" || name == "search_rows") continue;
        const bool held = name.rfind("view_", 0) == 0 || name.rfind("key_", 0) == 0 || name.rfind("backspace_", 0) == 0;
        std::printf("  %-28s %10.2f%s\n", name.c_str(), Median(values), held ? "   target < 50" : "");
    }
    std::printf("  rows shown after the search: %.0f of %.0f\n", Median(window["search_rows"]), Median(window["rows"]));
    return 0;
}
