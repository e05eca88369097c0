// window_list_bench: the home page's figures at 100,000 records, with the
// window offscreen on the benchmarks' own notebook (bench_notebook.h):
//
//   - start: from the top of main() to the record list's first paint with
//     rows, in a fresh process (what a user waits for), and its floor, the
//     same notebook opened into the same tables by the storage module alone
//     in a fresh process (no window);
//   - a view switch (Notes, Links, Favorites, Visited, All), each with the
//     list repainted;
//   - each key of a title search typed into the search box, and each
//     backspace that widens it again, with the list repainted;
//   - scrolling the list from top to bottom in 2,000 even jumps, each jump
//     repainted.
//
//   window_list_bench [--runs N]      N fresh processes (default 5); medians
//   window_list_bench --once          one measurement, one line per figure
//   window_list_bench --floor         one floor measurement
//
// Figures are printed, never judged: the targets (start under 1 s, a key
// or a view switch under 50 ms) are shown beside them.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_notebook.h"
#include "shell/KvAppConfig.h"
#include "storage/dmDb.h"
#include "test_home.h"
#include "window_bench_common.h"
#include "ui/web/KvMdBrowser.h"
#include "ui/window/FormMain.h"
#include "ui/window/KvApplication.h"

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
    Figure("start_ms", Ms(watch.at));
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

// The storage module alone opens the same notebook into the same tables.
int Floor() {
    TestHome home;
    const QString path = CopyNotebook(home);
    g_clock.restart();
    TdmDb module;
    const KvActionResult r = module.Db().OpenDb(path, QString());
    if (r != KVR_SUCCESS) {
        std::fprintf(stderr, "open failed: %d\n", int(r));
        return 1;
    }
    Figure("floor_open_ms", Ms(g_clock.nsecsElapsed()));
    std::printf("peak_kb %ld\n", PeakKb());
    return 0;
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--once") return Once(argc, argv);
    if (mode == "--floor") return Floor();
    int runs = 5;
    if (mode == "--runs" && argc > 2) runs = std::max(1, std::atoi(argv[2]));

    // Builds the notebook once, outside every measured process.
    KvBench::EnsureNotebook(KvBench::kBig);
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<std::string> order;
    auto window = Collect(self, QStringLiteral("--once"), runs, &order);
    auto floor = Collect(self, QStringLiteral("--floor"), runs);
    std::printf("window list at %d records, median of %d fresh processes (ms)\n", KvBench::kBig, runs);
    std::printf("  %-28s %10.1f   target < 1000; floor (storage open alone) %.1f, peak %.0f MB vs %.0f MB\n",
                "start to painted list", Median(window["start_ms"]), Median(floor["floor_open_ms"]),
                Median(window["peak_kb"]) / 1024, Median(floor["peak_kb"]) / 1024);
    for (const std::string& name : order) {
        const std::vector<double>& values = window[name];
        if (name == "start_ms" || name == "peak_kb" || name == "rows" || name == "search_rows") continue;
        const bool held = name.rfind("view_", 0) == 0 || name.rfind("key_", 0) == 0 || name.rfind("backspace_", 0) == 0;
        std::printf("  %-28s %10.2f%s\n", name.c_str(), Median(values), held ? "   target < 50" : "");
    }
    std::printf("  rows shown after the search: %.0f of %.0f\n", Median(window["search_rows"]), Median(window["rows"]));
    return 0;
}
